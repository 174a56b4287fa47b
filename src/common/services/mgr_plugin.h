#pragma once
// `mgr_plugin`: the bridge to the game's native plug-in (advert networks, leaderboard, player
// identity). It loads the plug-in on the first `init` (never in the desktop development
// environment), turns the plug-in's text messages into event tables and routes each event to the
// listeners of the screen on top only: the current scene with the current overlay ("#" when none).
//
// Everything runs on the platform's event thread: the plug-in queues its events and the bridge
// drains them once per frame; a simulated reward comes from the platform's timer.
//
// Dependencies: the configuration, the settings store (advert switches and identifiers), logging,
// the platform (scene names, timer, frame services, the stage for the advert card) and the
// platform tests of sptools.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/common/frame/value.h"

namespace bm::app {
class Platform;
}
namespace bm::gfx {
class FontCache;
}
namespace bm {

class Cfg;
class Random;
class Log;
class MgrSettings;
class SpTools;
class AdvertCard;
struct PluginApi;

struct MgrPluginDeps {
    const Cfg& cfg;
    MgrSettings& settings;
    Log& log;
    app::Platform& platform;
    const SpTools& sptools;
    /// Draws the advert network.
    Random& random;
    /// Folder that holds the plug-in library (the executable's folder).
    std::filesystem::path libraryDir;
    /// Folder the plug-in keeps its files in (the documents directory).
    std::filesystem::path dataDir;
    /// For the advert card; without fonts the card is drawn without text.
    gfx::FontCache* fonts = nullptr;
    std::string fontFile;
    /// Full path of a resource name ("res/images/logo_icon1.png"); empty when not found.
    std::function<std::string(const std::string&)> resourcePath;
};

class MgrPlugin {
  public:
    /// Gets the parsed event; runs inside a protected call.
    using Listener = std::function<void(const Table& event)>;

    /// The library's base name; the file is native::libraryFileName of it, next to the executable.
    static constexpr std::string_view kLibraryName = "brindlemoor_plugin";
    /// Identity texts in the desktop development environment.
    static constexpr std::string_view kSimulatorPlayerId = "YAR_XFL_QNPVVQ";
    static constexpr std::string_view kSimulatorPlayerName = "WIN_SIM_TESTNAME";

    explicit MgrPlugin(MgrPluginDeps deps);
    /// Closes an open advert card, stops pending timers and unloads the plug-in.
    ~MgrPlugin();
    MgrPlugin(const MgrPlugin&) = delete;
    MgrPlugin& operator=(const MgrPlugin&) = delete;

    /// A plug-in message as an event table: "key:value" entries keyed, bare values in order.
    /// Keys that read as numbers become numbers; values become numbers, then booleans ("TRUE" /
    /// "FALSE" in any case), else stay text. Empty entries and a lone space add nothing; a third
    /// ":" field is ignored. Never fails.
    static TablePtr parseMessage(std::string_view message);

    /// Loads the plug-in (not in the desktop development environment) and initialises it, the
    /// leaderboard and every network that has identifiers, settings first, then configuration.
    /// Each call repeats the whole sequence.
    void init();
    /// True once the plug-in is loaded.
    bool isAvailabled() const { return api_ != nullptr; }

    /// Registers a listener for the screen on top now; returns its key "scene$overlay$n".
    std::string addListener(Listener fn);
    void removeListener(const std::string& key);
    /// Handles a record with `message` 100 ms later on the platform's timer.
    void dispatchPlugin(TablePtr record);

    /// True when an advert was asked for (granted 100 ms later in the desktop development
    /// environment); false when rewarded adverts are off, there is no plug-in or no network.
    bool showADRewarded();
    /// Shows an interstitial on every N-th call (setting ad_interstitial_interval, default 3).
    void showADInterstitial();

    /// Leaderboard calls reach the plug-in only on iOS with the plug-in loaded.
    void reportGCAchievement(const std::string& achievementId, double progress);
    void setGCScore(const std::string& boardId, double score);
    void showGCLeaderboard(const std::string& boardId);
    std::string getGCPlayerID() const;
    std::string getGCPlayerName() const;
    bool isGameCenterAvailable() const;
    bool recordStart();
    bool recordStop();

    /// The event handler: logs the raw message, parses it and routes it to the screen on top.
    void handleEvent(const Table& record);
    /// Sees every parsed event before it is routed (the game's trace prints them).
    std::function<void(const Table& event)> onEvent;

    /// Where the plug-in library is looked for.
    std::filesystem::path libraryPath() const;
    /// The advert card while one is shown (tests press its close button); else nullptr.
    AdvertCard* advertCard() const { return card_.get(); }
    std::size_t listenerCount() const { return listeners_.size(); }

  private:
    bool load();
    void unload();
    void route(const Table& event);
    /// One network drawn uniformly from the setting `ad`; "" when the list is empty.
    std::string pickNetwork() const;
    void showCard(const std::string& network, const std::string& kind, int seconds);
    void closeCard(bool watchedToEnd);
    bool isiOS() const;
    bool isAndroid() const;
    bool isSimulator() const;

    MgrPluginDeps d_;
    std::unique_ptr<PluginApi> api_;
    std::map<std::string, Listener> listeners_;
    std::uint64_t listenerCounter_ = 0;
    std::optional<double> interstitial_interval_;
    std::set<std::uint64_t> timers_;
    std::uint64_t service_ = 0;
    std::unique_ptr<AdvertCard> card_;
};

} // namespace bm
