#pragma once
// A bridge on the headless platform in a fresh directory tree, with the settings, configuration
// and platform tests a test asks for. Scenes and overlays are registered by name; an overlay may
// register a listener while it is built, as the screens do.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/app/platform.h"
#include "platform/core/random.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/services/mgr_plugin.h"
#include "src/common/sprites/sptools.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm::testing {

struct BridgeSetup {
    std::string platformName = "Linux"; ///< "iPhone OS", "Android", "Linux"
    bool simulator = true;
    /// Where the bridge looks for the plug-in; empty: the build folder.
    std::filesystem::path libraryDir;
    /// Configuration records: key → text ("true"/"false" for the bool keys below).
    std::map<std::string, std::string> cfg;
};

class Bridge {
  public:
    explicit Bridge(BridgeSetup s = {}) : setup_(std::move(s)) {
        nlohmann::json doc = nlohmann::json::object();
        for (const char* b : {"simulatorpretendios", "errorprint", "errorlog"})
            doc[b] = {{"type", "bool"}, {"default", "false"}, {"apple", ""}, {"google", ""}};
        for (const auto& [k, v] : setup_.cfg) {
            bool isBool = k == "simulatorpretendios" || k == "errorprint" || k == "errorlog";
            doc[k] = {{"type", isBool ? "bool" : "string"}, {"default", v}, {"apple", ""}, {"google", ""}};
        }
        cfg_ = std::make_unique<Cfg>(doc, setup_.platformName);
        log_ = std::make_unique<Log>(*cfg_, tree_.fs(), setup_.platformName, [] { return std::int64_t(0); });
        settings_ = std::make_unique<MgrSettings>(tree_.fs(), *cfg_, "test-device", nullptr);
        sptools_ = std::make_unique<SpTools>(tree_.fs(), *cfg_, setup_.platformName, setup_.simulator);
        app::PlatformOptions po;
        po.headless = true;
        po.display.contentWidth = 320;
        po.display.contentHeight = 568;
        platform_ = app::createPlatform(po);
        MgrPluginDeps d{*cfg_, *settings_, *log_, *platform_, *sptools_, random_};
        d.libraryDir =
            setup_.libraryDir.empty() ? std::filesystem::path(BM_TEST_BINARY_DIR) : setup_.libraryDir;
        d.dataDir = tree_.fs().root(files::Dir::Documents);
        plugin_ = std::make_unique<MgrPlugin>(std::move(d));
    }
    ~Bridge() {
        plugin_.reset();
        platform_.reset();
    }

    MgrPlugin& plugin() { return *plugin_; }
    /// The bridge goes while the platform stays.
    void dropPlugin() { plugin_.reset(); }
    MgrSettings& settings() { return *settings_; }
    app::Platform& platform() { return *platform_; }
    const TempTree& tree() const { return tree_; }
    std::filesystem::path dataDir() const { return tree_.fs().root(files::Dir::Documents); }

    /// Registers a screen; `onCreate` runs while it is being built.
    void screen(const std::string& name, std::function<void()> onCreate = {}) {
        platform_->composer().registerScene(name, [onCreate] { return std::make_unique<Screen>(onCreate); });
    }
    void gotoScene(const std::string& name) {
        if (!platform_->composer().hasScene(name)) screen(name);
        platform_->composer().gotoScene(name, app::Effect::None, 0);
        step(1);
    }
    void showOverlay(const std::string& name) {
        if (!platform_->composer().hasScene(name)) screen(name);
        platform_->composer().showOverlay(name);
        step(1);
    }
    void hideOverlay() {
        platform_->composer().hideOverlay(app::Effect::None, 0);
        step(1);
    }
    void step(int frames) { platform_->step(frames); }
    /// Runs frames until ms of frame time have passed.
    void run(double ms) { step(static_cast<int>(ms * 60 / 1000) + 1); }

    /// Delivers one message as the plug-in would.
    void deliver(const std::string& message) {
        auto r = Table::make();
        r->set("message", message);
        plugin_->handleEvent(*r);
    }

  private:
    struct Screen : app::Scene {
        explicit Screen(std::function<void()> f) : onCreate(std::move(f)) {}
        void create(app::SceneEvent&) override {
            if (onCreate) onCreate();
        }
        std::function<void()> onCreate;
    };

    BridgeSetup setup_;
    TempTree tree_;
    std::unique_ptr<Cfg> cfg_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<MgrSettings> settings_;
    std::unique_ptr<SpTools> sptools_;
    std::unique_ptr<app::Platform> platform_;
    Random random_{7};
    std::unique_ptr<MgrPlugin> plugin_;
};

/// Records what listeners saw: "action" of each event (or the whole message's keys when absent).
struct Seen {
    std::vector<std::string> actions;
    MgrPlugin::Listener listener() {
        return [this](const Table& e) { actions.push_back(e.get("action").toText()); };
    }
    long count(const std::string& action) const { return std::count(actions.begin(), actions.end(), action); }
};

} // namespace bm::testing
