// Registers the splash and level-transit scenes.
#include "src/game/app.h"

namespace bm::game {

void registerFlowScenes(App& app) { (void)app; }

} // namespace bm::game
