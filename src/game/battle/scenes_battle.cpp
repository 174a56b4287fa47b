// Registers the battle scene.
#include <memory>

#include "platform/app/platform.h"
#include "src/game/battle/scn_game.h"
#include "src/game/startup/app.h"
#include "src/game/startup/autoplay.h"

namespace bm::game {

void registerBattleScenes(App& app) {
    app.platform().composer().registerScene("scn_game", [&app] {
        auto scene = std::make_unique<ScnGame>(app);
        // --autoplay and --trace: each battle gets a driver of its own, seeded from the run's seed.
        if (!app.args().autoplay.empty() || app.args().trace)
            scene->onCreated = [&app](ScnGame& s) {
                s.attachDriver(std::make_unique<BattleDriver>(s, autoplayMode(app.args().autoplay),
                                                              app.args().trace,
                                                              app.seed() ^ 0x9e3779b97f4a7c15ULL));
            };
        return scene;
    });
}

} // namespace bm::game
