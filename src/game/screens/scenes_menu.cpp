// Registers the main menu, the achievements list, the idiom book and the settings, policy and defeat pop-ups.
#include <memory>

#include "platform/app/platform.h"
#include "src/game/screens/pop_defeat.h"
#include "src/game/screens/pop_settings.h"
#include "src/game/screens/scn_achievement.h"
#include "src/game/screens/scn_idiombook.h"
#include "src/game/screens/scn_mainmenu.h"
#include "src/game/startup/app.h"

namespace bm::game {

void registerMenuScenes(App& app) {
    auto& composer = app.platform().composer();
    composer.registerScene(ScnMainmenu::kName, [&app] { return std::make_unique<ScnMainmenu>(app); });
    composer.registerScene(ScnAchievement::kName, [&app] { return std::make_unique<ScnAchievement>(app); });
    composer.registerScene(ScnIdiombook::kName, [&app] { return std::make_unique<ScnIdiombook>(app); });
    composer.registerScene(PopSettings::kName, [&app] { return std::make_unique<PopSettings>(app); });
    composer.registerScene(PopPolicy::kName, [&app] { return std::make_unique<PopPolicy>(app); });
    composer.registerScene(PopDefeat::kName, [&app] { return std::make_unique<PopDefeat>(app); });
}

} // namespace bm::game
