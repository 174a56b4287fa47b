// Registers the battle scene.
#include "src/game/app.h"

namespace bm::game {

void registerBattleScenes(App& app) { (void)app; }

} // namespace bm::game
