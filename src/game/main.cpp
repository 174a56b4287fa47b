// The game executable: parses the flags, fixes the content area, starts the game.
#include "src/game/startup/cli_args.h"
#include "src/game/startup/display_config.h"
#include "src/game/startup/startup.h"

#include "platform/core/console.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto parsed = bm::game::parseCli(args);
    // Empty args means the parse failed: the reason and the usage go to stderr, and status 2 sets
    // this apart from the 0 of help and version.
    if (!parsed.args) {
        std::fprintf(stderr, "brindlemoor: %s\n%s", parsed.error.c_str(),
                     bm::game::usageText("brindlemoor").c_str());
        return 2;
    }
    // Help is tested before version, so with both set only the usage is printed.
    if (parsed.args->help) {
        std::fputs(bm::game::usageText("brindlemoor").c_str(), stdout);
        return 0;
    }
    if (parsed.args->version) {
        std::puts(bm::game::versionText().c_str());
        return 0;
    }
    return bm::game::runGame(*parsed.args, argv[0]);
}
