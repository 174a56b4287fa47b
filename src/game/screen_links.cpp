/*
 * Resets the game by clearing the app's settings; remote configuration always counts as applied,
 * and a retry does nothing.
 */
#include "src/game/screen_links.h"

#include "src/common/mgr_settings.h"
#include "src/game/app.h"

namespace bm::game {

ScreenLinks::ScreenLinks(App& app) : app_(app) {}

bool ScreenLinks::remoteConfigApplied() const {
    return true;
}

void ScreenLinks::retryRemoteConfig() {}

void ScreenLinks::restart() {
    app_.settings().clear();
}

} // namespace bm::game
