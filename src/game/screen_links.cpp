#include "src/game/screen_links.h"

#include "platform/app/platform.h"
#include "platform/device/device.h"
#include "src/common/log.h"
#include "src/common/mgr_settings.h"
#include "src/game/app.h"

namespace bm::game {

std::pair<std::string, std::string> listenerScreen(const std::string& key) {
    auto a = key.find('$');
    if (a == std::string::npos) return {key, ""};
    auto b = key.find('$', a + 1);
    return {key.substr(0, a), key.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1)};
}

ScreenLinks::ScreenLinks(App& app) : app_(app) {}

bool ScreenLinks::remoteConfigApplied() const {
    return true;
}

void ScreenLinks::retryRemoteConfig() {}

std::string ScreenLinks::addListener(PluginListener fn) {
    auto& composer = app_.platform().composer();
    const std::string overlay = composer.overlayName();
    std::string key = composer.currentSceneName() + "$" + (overlay.empty() ? "#" : overlay) + "$" +
                      std::to_string(counter_++);
    listeners_[key] = std::move(fn);
    return key;
}

void ScreenLinks::removeListener(const std::string& key) {
    listeners_.erase(key);
}

bool ScreenLinks::showADRewarded() {
    if (!app_.settings().getBool("ad_rewarded")) return false;
    if (!app_.deviceInfo().isSimulator()) return false;
    // The development environment grants the reward at once, as an event 100 ms later.
    app_.platform().timer().performWithDelay(100, [this](const app::TimerEvent&) {
        auto e = Table::make();
        e->set(Value("phase"), Value("chartboost"));
        e->set(Value("action"), Value("earnReward"));
        dispatch(e);
    });
    return true;
}

void ScreenLinks::initPlugin() {}

void ScreenLinks::reportAchievement(const std::string&, double) {}

void ScreenLinks::restart() {
    app_.settings().clear();
}

void ScreenLinks::dispatch(const TablePtr& event) {
    if (onPluginEvent) onPluginEvent(event);
    auto& composer = app_.platform().composer();
    const std::string scene = composer.currentSceneName();
    const std::string overlay = composer.overlayName().empty() ? "#" : composer.overlayName();
    // A copy: a listener may add or remove listeners.
    auto listeners = listeners_;
    for (auto& [key, fn] : listeners) {
        if (listenerScreen(key) != std::pair{scene, overlay} || !listeners_.count(key)) continue;
        try {
            fn(event);
        } catch (const std::exception& ex) {
            app_.log().debug("plugin: a listener failed", ex.what());
        }
    }
}

} // namespace bm::game
