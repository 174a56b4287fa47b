// Registers the battle scene.
#include <memory>

#include "platform/app/platform.h"
#include "src/game/app.h"
#include "src/game/scn_game.h"

namespace bm::game {

void registerBattleScenes(App& app) {
    app.platform().composer().registerScene("scn_game", [&app] { return std::make_unique<ScnGame>(app); });
}

} // namespace bm::game
