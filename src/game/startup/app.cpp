#include "src/game/startup/app.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/app/platform.h"
#include "platform/audio/audio.h"
#include "platform/core/console.h"
#include "platform/core/random.h"
#include "platform/core/threads.h"
#include "platform/device/device.h"
#include "platform/display/demo.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"
#include "platform/display/texture.h"
#include "platform/files/files.h"
#include "platform/native/native_library.h"
#include "platform/net/http.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/services/mgr_ads.h"
#include "src/common/services/mgr_plugin.h"
#include "src/common/sprites/asprite.h"
#include "src/common/sprites/sptools.h"
#include "src/common/tasks/aparticle.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/mgr_msgbox.h"
#include "src/game/console/console_builds.h"
#include "src/game/console/console_core.h"
#include "src/game/console/console_driver.h"
#include "src/game/console/pop_console.h"
#include "src/game/data/mgr_game.h"
#include "src/game/dict/mgr_game_questions.h"
#include "src/game/screens/obj_achievement_tip.h"
#include "src/game/startup/autoplay.h"
#include "src/game/startup/fps.h"
#include "src/game/startup/game_driver.h"

namespace bm::game {
namespace {

constexpr const char* kDefaultFont = "res/font/IPix.ttf";
constexpr const char* kFirstScene = "scn_splash";
// How long a leaving process waits for its transfers (the backup above all) to end.
constexpr auto kExitBackupWait = std::chrono::seconds(5);
// Threads start-up's work may run on while libraries load: two pictures decoding, the settings
// writer, the text thread and the dictionary's reader.
constexpr int kStartupThreads = 5;

// A developer scene that shows what the platform draws; reachable only through --scene.
class PlatformDemoScene : public app::Scene {
  public:
    explicit PlatformDemoScene(App& app) : app_(app) {}
    void create(app::SceneEvent& e) override {
        auto demo = gfx::buildPlatformDemo(app_.content().width, app_.content().height, app_.fonts(),
                                           app_.resourcePath(kDefaultFont));
        if (demo) e.view->insert(std::move(demo));
    }

    void show(app::SceneEvent& e) override {
        if (e.phase != app::ScenePhase::Did) return;
        app::OverlayOptions o;
        o.isModal = true;
        o.dimOpacity = 0.5;
        o.effect = app::Effect::None;
        app_.platform().composer().showOverlay("demo_overlay", o);
    }

  private:
    App& app_;
};

// A small modal panel over the dimmed demo.
class PlatformDemoOverlay : public app::Scene {
  public:
    explicit PlatformDemoOverlay(App& app) : app_(app) {}
    void create(app::SceneEvent& e) override {
        const double cw = app_.content().width, ch = app_.content().height;
        auto panel = gfx::Rect::create(220, 90);
        panel->x = cw / 2;
        panel->y = ch * 0.75;
        panel->fill = {0.96, 0.91, 0.78, 1};
        panel->strokeColor = {0.55, 0.27, 0.12, 1};
        panel->strokeWidth = 3;
        e.view->insert(std::move(panel));
        gfx::Text::Options t;
        t.text = "模态弹窗：背景变暗";
        t.font = app_.fonts().load(app_.resourcePath(kDefaultFont), 16);
        t.color = {0.35, 0.16, 0.07, 1};
        if (auto label = gfx::Text::create(std::move(t))) {
            label->x = cw / 2;
            label->y = ch * 0.75;
            e.view->insert(std::move(label));
        }
    }

  private:
    App& app_;
};

} // namespace

App::App(const CliArgs& args, const std::string& executable) : args_(args), executable_(executable) {
    // The display configuration comes first: everything is laid out in the content area.
    content_ = computeContentArea(args_.deviceWidth, args_.deviceHeight);
    console::print(sizingLine(content_));
    // One generator for the whole run, seeded before anything draws; the seed is printed so any
    // run can be replayed with --seed.
    seed_ = args_.seed ? *args_.seed : static_cast<std::uint64_t>(std::time(nullptr));
    random_ = std::make_unique<Random>(seed_);
    console::print("brindlemoor: seed " + std::to_string(seed_));

    files::Roots roots = files::Roots::desktop(executable_);
    if (!args_.resourceDir.empty()) roots.resource = args_.resourceDir;
    if (!args_.dataDir.empty()) roots = files::Roots::underDataDir(roots.resource, args_.dataDir);
    files_ = std::make_unique<files::FileSystem>(roots);
    if (std::error_code ec; !std::filesystem::is_directory(roots.resource / "res" / "dat", ec))
        console::print("brindlemoor: no resources in " + roots.resource.string() + " (see --resource-dir)");

    // Threads for start-up's work are made first: while a library below loads, no new thread can
    // start (prefetched pictures, the text thread, the settings writer).
    threads::reserve(kStartupThreads);
    // The libraries loaded at run time load one after another on a helper thread while the platform
    // starts, in the order start-up needs them: the splash's sound, then the first frame's requests;
    // cryptography last, since curl's load brings it (a first start's new device identifier asks
    // for it at once and is served next).
    audio::preloadLibrary();
    net::preloadLibrary();
    device::preloadLibrary();

    device::Overrides over;
    over.platform = device::parsePlatform(args_.platform);
    over.environment = args_.environment;
    device_ = std::make_unique<device::DeviceInfo>(device::queryDevice(*files_, over));
    device_->textureMemory = [this] {
        return platform_ ? static_cast<std::uint64_t>(platform_->textureMemory()) : std::uint64_t{0};
    };

    app::PlatformOptions po;
    po.headless = args_.headless;
    gfx::parseWindowRenderer(args_.renderer, po.windowRenderer); // checked by the flag's parser
    po.display.contentWidth = content_.width;
    po.display.contentHeight = content_.height;
    po.display.fps = kFrameRate;
    // Headless screenshots come out at the device's pixel size, as the window would show them.
    // Text is rasterised at that size too, so a shot shows what a phone's screen shows.
    if (args_.screenshotScale != "device")
        po.screenshotScale = std::strtod(args_.screenshotScale.c_str(), nullptr);
    else if (content_.width > 0 && content_.height > 0)
        po.screenshotScale =
            std::min(args_.deviceWidth / content_.width, args_.deviceHeight / content_.height);
    po.title = kAppMetadata.name;
    po.uiFont = resourcePath(kDefaultFont);
    platform_ = app::createPlatform(po);
    fonts_ = std::make_unique<gfx::FontCache>();
}

App::~App() {
    // The libraries loading on helper threads finish before the process can end.
    native::finishBackgroundLoads();
}

ConsoleBuilds& App::consoleBuilds() {
    if (!consoleBuilds_) {
        ConsoleBuilds::Options o;
        o.dictionary = resourcePath("res/db/db.db");
        o.sourceDir = resourcePath("res/db");
        o.onReplaced = [this, path = o.dictionary]() -> std::function<void()> {
            // The finished build is in place: questions come from it from now on.
            auto why = std::make_shared<std::string>();
            auto db = std::make_shared<std::unique_ptr<mgr_game::Dictionary>>(
                mgr_game::Dictionary::open(path, *random_, why.get()));
            return [this, db, why] {
                if (*db) {
                    std::shared_ptr<mgr_game::Dictionary> old = std::move(game_->db);
                    game_->db = std::move(*db);
                    consoleBuilds_->dispose(std::move(old)); // its tables are large
                } else
                    log_->debug("pop_console: the new dictionary cannot be opened", *why);
            };
        };
        o.waitForLoads = args_.headless;
        consoleBuilds_ = std::make_unique<ConsoleBuilds>(*te_, std::move(o));
        platform_->addEnterFrame([this](const app::FrameEvent&) { consoleBuilds_->poll(); });
    }
    return *consoleBuilds_;
}

ConsoleCore& App::console() {
    if (!console_) {
        consoleHost_ = makeConsoleHost(*this);
        console_ = std::make_unique<ConsoleCore>(*consoleHost_);
    }
    return *console_;
}

std::string App::resourcePath(const std::string& name) const {
    auto p = files_->path(name, files::Dir::Resource);
    return p ? p->string() : std::string();
}

std::string App::serverUrl() const {
    return !args_.server.empty() ? args_.server : cfg_ ? cfg_->serverurl : std::string();
}

FrameRateMeter& App::fpsNew() {
    if (!fps_) {
        auto font = fonts_->load(resourcePath(kDefaultFont), 15);
        auto rateFont = fonts_->load(resourcePath(kDefaultFont), 20);
        fps_ = std::make_unique<FrameRateMeter>(content_.width, font, rateFont);
        platform_->stage().insert(fps_->takeGroup());
        platform_->addEnterFrame([this](const app::FrameEvent& e) {
            fps_->frame(e.time, static_cast<double>(device_->textureMemoryUsed()));
        });
    }
    return *fps_;
}

std::int64_t App::wallSeconds() const {
    return static_cast<std::int64_t>(std::floor(platform_->wallTime()));
}

bool App::start() {
    if (!platform_) return false;
    const auto wallSeconds = [this] { return this->wallSeconds(); };

    // The largest images of start-up decode on helper threads while the services below start;
    // MgrGame::init's loads take them. Whatever is not taken goes when start-up ends.
    for (const char* name : mgr_game::MgrGame::kStartupImages)
        if (auto path = files_->path(name, files::Dir::Resource)) gfx::Texture::prefetch(path->string());
    struct DropUnused {
        ~DropUnused() { gfx::Texture::dropPrefetched(); }
    } dropUnused;

    // Display and input defaults: nearest-neighbour sampling, sheet frames sampled inside their
    // rectangles and single touch are how the platform always works; nothing to switch here.
    DEBUG_SWITCH = false;

    // Bind the services in order: the configuration first, since logging reads its switches.
    try {
        cfg_ = std::make_unique<Cfg>(*files_, device_->platformName);
    } catch (const ConfigError&) {
        return false; // the line naming the file has been printed
    }
    log_ = std::make_unique<Log>(*cfg_, *files_, device_->platformName, wallSeconds);

    // The one task engine, driven by the per-frame event. Made ahead of the modules that keep a
    // reference to it; nothing adds a task before start-up has finished binding.
    te_ = std::make_unique<TaskEngine>([this] { return platform_->getTimer(); });
    platform_->addEnterFrame([this](const app::FrameEvent& e) { te_->update(e.time); });

    // The HTTP client is a platform service polled from the frame loop; the cloud transfers of
    // tinyutils use it.
    http_ = std::make_unique<net::HttpClient>(*files_);
    platform_->addService([this](double) {
        // Headless frames take no real time: a transfer under way gets up to one frame of real time
        // per frame, so answers arrive after as many frames as they would in the window.
        if (args_.headless) http_->wait(1000 / kFrameRate);
        http_->poll();
    });
    sptools_ = std::make_unique<SpTools>(*files_, *cfg_, device_->platformName, device_->isSimulator());
    tinyutils_ =
        std::make_unique<TinyUtils>(CloudDeps{*http_, *log_, wallSeconds, serverUrl(), cfg_->cloudpswd,
                                              [this] { platform_->setActivityIndicator(false); }});
    settings_ = std::make_unique<MgrSettings>(*files_, *cfg_, device_->deviceId,
                                              [this](const std::string& title, const std::string& message) {
                                                  platform_->showAlert(title, message, {"OK"});
                                              });
    // The mixer is a platform service polled from the frame loop.
    mixer_ = audio::createMixer(args_.headless ? audio::Backend::Headless : audio::Backend::Window, *files_);
    platform_->addService([this](double now) { mixer_->update(static_cast<std::int64_t>(now)); });
    // Audio and strings read files through mgr_res, so it is made before them; it asks mgr_lang
    // for the language only when it loads a sheet.
    res_ = std::make_unique<MgrRes>(*files_, *sptools_, *log_, mixer_.get(),
                                    [this] { return lang_ ? lang_->getLang() : std::string(); });
    audio_ = std::make_unique<MgrAudio>(
        *cfg_, *settings_, *log_, *res_, *mixer_, [this] { return platform_->getTimer(); },
        [this](MgrAudio::SystemHandler h) { platform_->addSystemListener(std::move(h)); });
    audio_->setSchedule([this](double ms, std::function<void()> fn) {
        platform_->timer().performWithDelay(ms, [fn = std::move(fn)](const app::TimerEvent&) { fn(); });
    });
    lang_ = std::make_unique<MgrLang>(*res_);
    asprite_ = std::make_unique<Asprite>(*res_, *log_, [this]() -> TaskEngine& { return *te_; });
    aparticle_ = std::make_unique<AParticle>(
        *random_, [this](const std::string& name) -> std::shared_ptr<gfx::Texture> {
            auto path = files_->path(name, files::Dir::Resource);
            return path ? gfx::Texture::loadFile(path->string()) : nullptr;
        });
    platform_->addEnterFrame([this](const app::FrameEvent& e) { aparticle_->update(e.time); });
    MgrTuiDeps tuiDeps{*files_, *res_, *log_, *fonts_};
    tuiDeps.cfg = cfg_.get();
    tuiDeps.lang = lang_.get();
    tuiDeps.platform = platform_.get();
    tuiDeps.te = te_.get();
    tuiDeps.particles = aparticle_.get();
    tuiDeps.asprite = asprite_.get();
    tuiDeps.contentWidth = content_.width;
    tuiDeps.contentHeight = content_.height;
    tui_ = std::make_unique<MgrTui>(tuiDeps);
    msgbox_ = std::make_unique<MgrMsgbox>(MgrMsgboxDeps{*platform_, *tui_, *te_, audio_.get(), nullptr});
    MgrAdsDeps adsDeps{*files_, *cfg_, *settings_, *http_, *log_, serverUrl()};
    adsDeps.deviceId = device_->deviceId;
    adsDeps.platformName = device_->platformName;
    adsDeps.architecture = device_->architecture;
    adsDeps.model = device_->model;
    adsDeps.deviceLanguage = device_->locale.language;
    adsDeps.contentWidth = content_.width;
    adsDeps.contentHeight = content_.height;
    adsDeps.alert = [this](const std::string& text, std::vector<std::string> buttons,
                           std::function<void(int)> listener) {
        platform_->showAlert("", text, std::move(buttons), [listener](const app::AlertResult& r) {
            if (listener) listener(r.action == app::AlertAction::Clicked ? r.index : -1);
        });
    };
    adsDeps.openURL = [this](const std::string& url) { platform_->openURL(url); };
    adsDeps.random = [this] { return random_->integer(1, 10000); };
    // The plug-in bridge is bound after the remote configuration; it is only called once an
    // answer arrives.
    adsDeps.pluginInit = [this] {
        if (plugin_) plugin_->init();
    };
    ads_ = std::make_unique<MgrAds>(std::move(adsDeps));
    MgrPluginDeps pluginDeps{*cfg_, *settings_, *log_, *platform_, *sptools_, *random_};
    // Beside the executable in a build tree; BIN/../lib/brindlemoor once installed.
    pluginDeps.libraryDir = native::executableDir(executable_);
    if (auto installed = pluginDeps.libraryDir.parent_path() / "lib" / "brindlemoor";
        std::filesystem::exists(installed / native::libraryFileName(MgrPlugin::kLibraryName)))
        pluginDeps.libraryDir = installed;
    pluginDeps.dataDir = files_->root(files::Dir::Documents);
    pluginDeps.fonts = fonts_.get();
    pluginDeps.fontFile = resourcePath(kDefaultFont);
    pluginDeps.resourcePath = [this](const std::string& name) { return resourcePath(name); };
    plugin_ = std::make_unique<MgrPlugin>(std::move(pluginDeps));
    game_ = std::make_unique<mgr_game::MgrGame>(
        *files_, *settings_, *res_, audio_.get(), aparticle_.get(), asprite_.get(), *log_,
        [this] { return platform_->getTimer(); }, wallSeconds, *random_);
    game_->bindCloud(*tinyutils_, *cfg_, [this] { return plugin_->getGCPlayerID(); });
    // Achievement progress goes to the leaderboard service through the plug-in bridge.
    game_->setAchievementHooks(
        {}, [this](const std::string& id, double fraction) { plugin_->reportGCAchievement(id, fraction); });

    if (cfg_->debugfps) fpsNew();

    platform_->composer().setPurgeOnSceneChange(true);

    settings_->init();
    for (const auto& kv : args_.settings) {
        const auto eq = kv.find('=');
        const std::string key = kv.substr(0, eq), text = kv.substr(eq + 1);
        char* end = nullptr;
        const double n = std::strtod(text.c_str(), &end);
        if (text == "true" || text == "false")
            settings_->set(key, Value(text == "true"));
        else if (!text.empty() && end && *end == '\0')
            settings_->set(key, Value(n));
        else
            settings_->set(key, Value(text));
    }
    lang_->init();
    audio_->init();
    // The remote configuration may fail in any way without stopping start-up.
    safe_call("mgr_ads.init", nullptr, [this] { ads_->init(); });
    if (!game_->init()) return false; // the line naming the file has been printed
    tui_->setSpriteData(game_->commonSpriteData);
    game_->setAchievementHooks(
        [this](const mgr_game::AchievementRecord& rec) {
            showAchievementTip(*this, rec);
            if (driver_) driver_->achievementCompleted(rec);
        },
        [this](const std::string& id, double fraction) { plugin_->reportGCAchievement(id, fraction); });
    game_->initAchievement();

    registerScenes();
    std::string first = args_.scene.empty() ? kFirstScene : args_.scene;
    if (!args_.scene.empty() && !platform_->composer().hasScene(first)) {
        console::print("brindlemoor: unknown scene " + first);
        return false;
    }
    platform_->composer().gotoScene(first, app::Effect::None, 0);

    if (!args_.autoplay.empty() || args_.trace) {
        driver_ = std::make_unique<GameDriver>(*this, autoplayMode(args_.autoplay), args_.trace);
        plugin_->onEvent = [this](const Table& e) { driver_->pluginEvent(e); };
        platform_->addEnterFrame([this](const app::FrameEvent&) { driver_->frame(); });
    }

    installHandlers();
    if (!args_.console.empty()) consoleDriver_ = std::make_unique<ConsoleDriver>(*this, args_.console);
    return true;
}

void App::registerScenes() {
    auto& composer = platform_->composer();
    composer.registerScene("demo_platform", [this] { return std::make_unique<PlatformDemoScene>(*this); });
    composer.registerScene("demo_overlay", [this] { return std::make_unique<PlatformDemoOverlay>(*this); });
    registerFlowScenes(*this);
    registerBattleScenes(*this);
    registerMenuScenes(*this);
    registerAdvertDemo(*this);
    registerConsole(*this);
}

void App::installHandlers() {
    // No key has an effect in the game: every key is reported handled, so "back" never leaves.
    platform_->addKeyListener([this](const app::KeyEvent& e) {
        if (overlayKeys) overlayKeys(e);
        return true;
    });
    platform_->addSystemListener([this](app::SystemEvent e) {
        switch (e) {
        case app::SystemEvent::Start:
        case app::SystemEvent::Resume:
            platform_->setBadge(0);
            break;
        case app::SystemEvent::Suspend:
            // Only the first suspend of a run is remembered.
            if (game_->getInt("last_suspend_time") <= 0)
                game_->set("last_suspend_time", Value(static_cast<double>(wallSeconds())));
            // A game in the background may be ended without notice: its settings go to disk now.
            settings_->flush();
            game_->upload();
            break;
        case app::SystemEvent::Exit:
            settings_->flush();
            game_->upload();
            break;
        }
    });
}

int App::run() {
    app::RunLimit limit;
    limit.frames = args_.frames > 0 ? args_.frames : 0;
    limit.seconds = args_.seconds > 0 ? args_.seconds : 0;
    // The screenshot is the run's result: a run that cannot write it has failed.
    auto shoot = [this] {
        if (args_.screenshot.empty() || platform_->screenshot(args_.screenshot)) return true;
        console::print("screenshot: could not write " + args_.screenshot);
        return false;
    };
    if (args_.frames == 0) return shoot() ? 0 : 1; // zero frames: start-up only
    if (args_.suspendAt >= 0 && args_.headless) {
        // A headless stand-in for the player leaving the game for a moment.
        const long long at = platform_->frameCount() + args_.suspendAt;
        platform_->addEnterFrame([this, at](const app::FrameEvent&) {
            if (platform_->frameCount() == at) platform_->systemEvent(app::SystemEvent::Suspend);
            if (platform_->frameCount() == at + 1) platform_->systemEvent(app::SystemEvent::Resume);
        });
    }
    platform_->run(limit);
    bool shot = shoot();
    // Running out of frames or time is leaving the game too.
    if (!platform_->quitRequested()) platform_->systemEvent(app::SystemEvent::Exit);
    finishTransfers();
    settings_->flush(); // what the transfers' answers stored, and a quit without the Exit event
    if (!shot) return 1;
    return consoleDriver_ ? consoleDriver_->exitCode() : 0;
}

void App::finishTransfers() {
    // Every transfer under way gets its chance: the backup, and a configuration answer that the
    // settings file should keep for the next start.
    auto until = std::chrono::steady_clock::now() + kExitBackupWait;
    while (http_->active() > 0 && std::chrono::steady_clock::now() < until) {
        http_->poll();
        http_->wait(50);
    }
}

} // namespace bm::game
