#pragma once
// A headless App over the shipped resources in a temporary data directory, with helpers to reach
// the screen on top and tap its buttons as a player would.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/app/platform.h"
#include "platform/audio/audio.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/services/mgr_ads.h"
#include "src/common/tui/tui_element.h"
#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/mgr_msgbox.h"
#include "src/game/data/mgr_game.h"
#include "src/game/startup/app.h"

namespace bm::game::testing {

class ScreensTest : public ::testing::Test {
  protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("bm_screens_" + std::to_string(::getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<App> app;

    void TearDown() override {
        app.reset();
        std::filesystem::remove_all(dir);
    }

    /// Starts the App at `scene` ("" for the splash); `prepare` runs after start-up, before the
    /// first frame builds the scene.
    void launch(const std::string& scene = "", const std::function<void(App&)>& prepare = {},
                CliArgs a = {}) {
        a.headless = true;
        a.dataDir = dir.string();
        a.scene = scene;
        // No server unless a test starts one: a closed loopback port refuses at once.
        if (a.server.empty()) a.server = "http://127.0.0.1:9";
        app = std::make_unique<App>(a, "brindlemoor");
        ASSERT_TRUE(app->start());
        if (prepare) prepare(*app);
        step();
    }
    /// Ends the App and empties the data directory, for the next case of a table.
    void fresh() {
        app.reset();
        std::filesystem::remove_all(dir);
    }
    /// A second launch over the same data directory (the first App ends first).
    void relaunch(const std::string& scene = "", const std::function<void(App&)>& prepare = {}) {
        app.reset();
        launch(scene, prepare);
    }

    app::Platform& platform() { return app->platform(); }
    app::SceneManager& composer() { return app->platform().composer(); }
    mgr_game::MgrGame& game() { return app->game(); }
    MgrSettings& settings() { return app->settings(); }
    void step(int frames = 1) { app->platform().step(frames); }
    void stepMs(double ms) { step(static_cast<int>(ms * 60 / 1000 + 0.5)); }

    /// Steps until cond holds; false after `limit` frames.
    bool until(const std::function<bool()>& cond, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            if (cond()) return true;
            step();
        }
        return cond();
    }
    /// Steps until nothing changes scene and the named screen is on top.
    bool reach(const std::string& screen, int limit = 3000) {
        return until([&] { return settledOn(screen); }, limit);
    }
    bool settledOn(const std::string& screen) {
        return !composer().isChanging() && !composer().hasPending() && top() == screen;
    }
    /// "msgbox" while one is open (a closing box still takes touches while it fades out, 300 ms),
    /// the overlay's name, or the scene's.
    std::string top() {
        if (app->msgbox().top()) return "msgbox";
        return composer().overlayName().empty() ? composer().currentSceneName() : composer().overlayName();
    }
    /// The layout tree of what is on top.
    TuiElement* topTree() {
        if (auto* b = app->msgbox().top(); b && !b->isClosing()) return b->tui;
        app::Scene* s = composer().overlay() ? composer().overlay() : composer().currentScene();
        auto* view = s ? s->view() : nullptr;
        for (int i = 0; view && i < view->numChildren(); ++i)
            if (auto* e = tui::element(view->child(i))) return e;
        return nullptr;
    }
    gfx::DisplayObject* element(const std::string& id) {
        auto* t = topTree();
        return t ? t->tui_all(id) : nullptr;
    }
    bool visible(const std::string& id) {
        for (auto* o = element(id); o; o = o->parent())
            if (!o->isVisible) return false;
        return element(id) != nullptr;
    }
    /// Taps the middle of an element of the screen on top; false when it is not there.
    bool tap(const std::string& id) {
        auto* o = element(id);
        if (!o) return false;
        auto b = o->contentBounds();
        platform().tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
        return true;
    }
    /// Presses the middle of an element, slides the finger well below it and lifts it there, as
    /// a player who changed their mind; false when the element is not there.
    bool slideOff(const std::string& id) {
        auto* o = element(id);
        if (!o) return false;
        auto b = o->contentBounds();
        const double x = (b.xMin + b.xMax) / 2, y = (b.yMin + b.yMax) / 2, away = b.yMax + 60;
        platform().touch(x, y, gfx::TouchPhase::Began);
        platform().touch(x, away, gfx::TouchPhase::Moved);
        platform().touch(x, away, gfx::TouchPhase::Ended);
        return true;
    }
    /// Message boxes fade in before their buttons answer, and take every touch while they fade out.
    /// With `settle` false it returns right after the tap.
    bool tapBox(const std::string& id, bool settle = true) {
        stepMs(250);
        if (!tap(id)) return false;
        if (settle) stepMs(400);
        return true;
    }
    double wall() { return static_cast<double>(app->wallSeconds()); }
};

} // namespace bm::game::testing
