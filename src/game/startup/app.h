#pragma once
// The application context: owns every service, constructed in the binding order of start-up,
// and the start-up sequence itself. Scenes reach the services through it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "src/game/startup/cli_args.h"
#include "src/game/startup/display_config.h"

namespace bm {
class Cfg;
class Log;
class MgrSettings;
class MgrRes;
class MgrLang;
class MgrAudio;
class SpTools;
class MgrTui;
class MgrMsgbox;
class Asprite;
class AParticle;
class MgrPlugin;
class TaskEngine;
class TinyUtils;
class MgrAds;
class Random;
namespace mgr_game {
class MgrGame;
}
namespace audio {
class Mixer;
}
namespace net {
class HttpClient;
}
namespace app {
class Platform;
struct KeyEvent;
} // namespace app
namespace files {
class FileSystem;
}
namespace device {
struct DeviceInfo;
}
namespace gfx {
class FontCache;
}
} // namespace bm

namespace bm::game {

class FrameRateMeter;
class App;
class GameDriver;
class ConsoleCore;
class ConsoleBuilds;
struct ConsoleHost;

/// Scene registration, one function per group of screens (each in its own file).
void registerFlowScenes(App& app);   ///< splash, level transit
void registerBattleScenes(App& app); ///< the battle
void registerMenuScenes(App& app);   ///< main menu, achievements, settings, policy, defeat
void registerAdvertDemo(App& app);   ///< a developer check of the plug-in bridge

class App {
  public:
    /// Fixes the content area and opens the platform (window or headless). Nothing else runs yet.
    App(const CliArgs& args, const std::string& executable);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// The start-up sequence up to the first scene request. False when start-up stopped (the reason
    /// has been printed), e.g. a missing configuration file or an unknown start scene.
    bool start();
    /// Runs frames until the flags' limit or an exit; returns the process exit code.
    int run();

    const CliArgs& args() const { return args_; }
    const ContentArea& content() const { return content_; }
    /// The seed of this run's random draws (--seed, or the clock when it was not given).
    std::uint64_t seed() const { return seed_; }
    /// The run's one random generator; every draw of the game comes from it.
    Random& random() { return *random_; }

    // Services, in binding order. Valid after start() succeeded.
    app::Platform& platform() { return *platform_; }
    files::FileSystem& files() { return *files_; }
    device::DeviceInfo& deviceInfo() { return *device_; }
    Cfg& cfg() { return *cfg_; }
    Log& log() { return *log_; }
    SpTools& sptools() { return *sptools_; }
    TinyUtils& tinyutils() { return *tinyutils_; }
    MgrSettings& settings() { return *settings_; }
    audio::Mixer& mixer() { return *mixer_; }
    net::HttpClient& http() { return *http_; }
    MgrRes& res() { return *res_; }
    MgrLang& lang() { return *lang_; }
    MgrAudio& audio() { return *audio_; }
    MgrTui& tui() { return *tui_; }
    MgrMsgbox& msgbox() { return *msgbox_; }
    MgrAds& ads() { return *ads_; }
    Asprite& asprite() { return *asprite_; }
    AParticle& aparticle() { return *aparticle_; }
    MgrPlugin& plugin() { return *plugin_; }
    mgr_game::MgrGame& game() { return *game_; }
    TaskEngine& te() { return *te_; }
    gfx::FontCache& fonts() { return *fonts_; }
    /// The player's driver and trace, when --autoplay or --trace asked for one.
    GameDriver* driver() { return driver_.get(); }
    /// The frame-rate meter, when cfg.debugfps made one.
    FrameRateMeter* fps() { return fps_.get(); }
    /// Creates the frame-rate meter on first call; later calls return the same meter.
    FrameRateMeter& fpsNew();

    /// The platform's wall clock in whole seconds since the epoch (what the game's time functions read).
    std::int64_t wallSeconds() const;

    /// Full path of a resource name ("res/font/IPix.ttf").
    std::string resourcePath(const std::string& name) const;
    /// The maker's server: the --server flag, else the configuration's `serverurl`.
    std::string serverUrl() const;

    /// Set by the console's "debug on" / "debug off".
    bool DEBUG_SWITCH = false;

    /// The developer console's state, commands and build jobs, made on first use; they last for
    /// the launch (the pop-up shows them while open). Open the pop-up with openConsole().
    ConsoleCore& console();
    ConsoleBuilds& consoleBuilds();
    /// Asked first for every key while set (the open console's enter and backspace); true: handled.
    std::function<bool(const app::KeyEvent&)> overlayKeys;

  private:
    void registerScenes();
    void installHandlers();
    void finishTransfers();

    CliArgs args_;
    std::string executable_;
    ContentArea content_;
    std::uint64_t seed_ = 0;
    std::unique_ptr<Random> random_;
    std::unique_ptr<files::FileSystem> files_;
    std::unique_ptr<device::DeviceInfo> device_;
    std::unique_ptr<app::Platform> platform_;
    std::unique_ptr<gfx::FontCache> fonts_;
    std::unique_ptr<Cfg> cfg_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<FrameRateMeter> fps_;
    std::unique_ptr<SpTools> sptools_;
    std::unique_ptr<TinyUtils> tinyutils_;
    std::unique_ptr<MgrSettings> settings_;
    std::unique_ptr<audio::Mixer> mixer_;
    std::unique_ptr<net::HttpClient> http_;
    std::unique_ptr<MgrRes> res_;
    std::unique_ptr<MgrLang> lang_;
    std::unique_ptr<MgrAudio> audio_;
    std::unique_ptr<MgrTui> tui_;
    std::unique_ptr<MgrMsgbox> msgbox_;
    std::unique_ptr<MgrAds> ads_;
    std::unique_ptr<Asprite> asprite_;
    std::unique_ptr<AParticle> aparticle_;
    std::unique_ptr<MgrPlugin> plugin_;
    std::unique_ptr<mgr_game::MgrGame> game_;
    std::unique_ptr<TaskEngine> te_;
    std::unique_ptr<GameDriver> driver_;
    // After the task engine: the console's jobs end before the engine goes.
    std::unique_ptr<ConsoleHost> consoleHost_;
    std::unique_ptr<ConsoleBuilds> consoleBuilds_;
    std::unique_ptr<ConsoleCore> console_;
    std::unique_ptr<class ConsoleDriver> consoleDriver_;
};

} // namespace bm::game
