#include "src/game/startup.h"

#include "src/game/cli_args.h"
#include "src/game/display_config.h"

#include "platform/core/console.h"

namespace bm::game {

int runGame(const CliArgs& args, const std::string& executable) {
    (void)executable;
    ContentArea area = computeContentArea(args.deviceWidth, args.deviceHeight);
    console::print(sizingLine(area));
    return 0;
}

} // namespace bm::game
