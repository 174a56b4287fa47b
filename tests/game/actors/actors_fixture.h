#pragma once
// A headless App in a temporary data directory with a layout loader, for building actors on its
// stage and driving them frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "src/common/tui/mgr_tui.h"
#include "src/game/battle/obj_battle_scene.h"
#include "src/game/startup/app.h"

namespace bm::game::testing {

class ActorTest : public ::testing::Test {
  protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("bm_actors_" + std::to_string(::getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<App> app;
    MgrTui* tui = nullptr;
    std::vector<gfx::Handle<>> placed;

    void SetUp() override {
        CliArgs a;
        a.headless = true;
        a.dataDir = dir.string();
        app = std::make_unique<App>(a, "brindlemoor");
        ASSERT_TRUE(app->start());
        tui = &app->tui();
    }
    void TearDown() override {
        // Trees go before the App whose loader built them.
        for (auto& h : placed)
            if (auto* o = h.get()) o->removeSelf();
        app.reset();
        std::filesystem::remove_all(dir);
    }

    /// Puts an object on top of the stage at (x, y).
    template <class T> T* put(std::unique_ptr<T> o, double x = 0, double y = 0) {
        if (!o) return nullptr;
        o->x = x;
        o->y = y;
        T* raw = app->platform().stage().insert(std::move(o));
        placed.push_back(raw->handle());
        return raw;
    }
    /// Runs whole frames covering ms milliseconds of the virtual clock.
    void runMs(double ms) { app->platform().step(static_cast<int>(std::ceil(ms * 60 / 1000))); }
};

} // namespace bm::game::testing
