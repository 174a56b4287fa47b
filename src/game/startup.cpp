/*
 * Runs one App from start to exit; a failed start returns 1.
 */
#include "src/game/startup.h"

#include "src/game/app.h"

namespace bm::game {

int runGame(const CliArgs& args, const std::string& executable) {
    App app(args, executable);
    if (!app.start()) return 1;
    return app.run();
}

} // namespace bm::game
