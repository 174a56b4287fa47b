#pragma once
// What the screens need of the services beside them, in one place: whether a remote configuration
// has been applied in this launch (and asking for it again), the plug-in bridge's listeners,
// rewarded adverts, initialisation and leaderboard reports, and the game reset.
//
// Listener keys name the screen on top when the listener is added: the current scene, "$", the
// current overlay or "#", "$" and a counter; events reach only listeners of the screen on top.
#include <functional>
#include <map>
#include <string>

#include "src/common/value.h"

namespace bm::game {

class App;

/// A listener of plug-in events; the event is the parsed message (keys `phase`, `action`, ...).
using PluginListener = std::function<void(const TablePtr& event)>;

class ScreenLinks {
  public:
    explicit ScreenLinks(App& app);
    ScreenLinks(const ScreenLinks&) = delete;
    ScreenLinks& operator=(const ScreenLinks&) = delete;

    /// True once a remote configuration has been applied in this launch.
    bool remoteConfigApplied() const;
    /// Sends the remote configuration request again (nothing while one is under way).
    void retryRemoteConfig();

    /// Registers a listener for the screen on top; returns its key.
    std::string addListener(PluginListener fn);
    void removeListener(const std::string& key);
    /// Asks for a rewarded advert; false when none can be shown.
    bool showADRewarded();
    /// Initialises the native plug-in bridge.
    void initPlugin();
    /// Reports achievement progress (value / max) to the leaderboard service.
    void reportAchievement(const std::string& id, double fraction);
    /// Empties the settings store (and backs the emptied store up where the build does that).
    void restart();

    /// Every plug-in event, before it is routed (the trace prints them).
    std::function<void(const TablePtr& event)> onPluginEvent;

  private:
    void dispatch(const TablePtr& event);

    App& app_;
    std::map<std::string, PluginListener> listeners_;
    long long counter_ = 0;
};

/// The first field of a listener key and the second ("#" for no overlay).
std::pair<std::string, std::string> listenerScreen(const std::string& key);

} // namespace bm::game
