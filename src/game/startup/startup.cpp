#include "src/game/startup/startup.h"

#include "platform/audio/audio.h"
#include "src/game/startup/app.h"

namespace bm::game {

int runGame(const CliArgs& args, const std::string& executable) {
    App app(args, executable);
    int code = app.start() ? app.run() : 1;
    // Headless runs end at once: the silent audio driver's thread is not waited for.
    if (args.headless) audio::leaveSilentDeviceAtExit();
    return code;
}

} // namespace bm::game
