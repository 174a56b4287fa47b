// Registers the splash and level-transit scenes.
#include "platform/app/platform.h"
#include "src/game/battle/scn_level_transit.h"
#include "src/game/screens/scn_splash.h"
#include "src/game/startup/app.h"

namespace bm::game {

void registerFlowScenes(App& app) {
    auto& composer = app.platform().composer();
    composer.registerScene(ScnSplash::kName, [&app] { return std::make_unique<ScnSplash>(app); });
    composer.registerScene(ScnLevelTransit::kName, [&app] { return std::make_unique<ScnLevelTransit>(app); });
}

} // namespace bm::game
