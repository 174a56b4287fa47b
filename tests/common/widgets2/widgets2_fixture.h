#pragma once
// A headless platform of 320 x 480 over a fresh resource tree that links the shipped images, fonts
// and sounds, with the task engine and the mixer driven by the frame loop and the audio manager.
// Layouts come from tests/fixtures/widgets2/ or res/ (see layout_fixture.h for the loader).
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/app/platform.h"
#include "platform/audio/audio.h"
#include "platform/display/text.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"
#include "src/common/tasks/taskengine.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm::testing {

inline const std::filesystem::path kSourceRes = std::filesystem::path(BM_SOURCE_DIR) / "res";
inline const std::filesystem::path kWidgetFixtures =
    std::filesystem::path(BM_SOURCE_DIR) / "tests/fixtures/widgets2";

class WidgetsTest : public ::testing::Test {
  protected:
    TempTree tree;
    bool linked = link();
    std::unique_ptr<Cfg> cfg = makeCfg({});
    MgrSettings settings{tree.fs(), *cfg, "device-1", nullptr};
    SpTools sp{tree.fs(), *cfg, "Linux", false};
    Log log{*cfg, tree.fs(), "Linux", [] { return std::int64_t{0}; }};
    std::unique_ptr<audio::Mixer> mixer = audio::createMixer(audio::Backend::Headless, tree.fs());
    MgrRes res{tree.fs(), sp, log, mixer.get(), [] { return std::string("zh"); }};
    MgrLang lang{res};
    gfx::FontCache fonts;
    std::unique_ptr<app::Platform> platform = makePlatform();
    TaskEngine te{[this] { return platform->getTimer(); }};
    MgrAudio audio{*cfg, settings, log, res, *mixer, [this] { return platform->getTimer(); }, nullptr};

    void SetUp() override {
        ASSERT_TRUE(mixer->ready()) << mixer->lastError();
        audio.init();
        platform->addEnterFrame([this](const app::FrameEvent& e) {
            mixer->update(static_cast<std::int64_t>(e.time));
            te.update(e.time);
        });
    }

    /// Runs frames until the frame clock has advanced by at least ms.
    void advance(double ms) {
        const double until = platform->getTimer() + ms - 1e-6;
        while (platform->getTimer() < until)
            platform->step();
    }
    double now() const { return platform->getTimer(); }

    /// Copies a fixture layout (tests/fixtures/widgets2/) or a shipped one (res/) into the tree.
    void useLayout(const std::string& name, bool shipped = false) {
        auto from = (shipped ? kSourceRes : kWidgetFixtures) / name;
        std::ifstream in(from, std::ios::binary);
        ASSERT_TRUE(in) << from;
        tree.putResource("res/" + name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    void putLayout(const std::string& name, const nlohmann::json& j) {
        tree.putResource("res/" + name, j.dump());
    }

    /// The number of times the effect id was accepted by the mixer.
    int soundCount(const std::string& id) const {
        int n = 0;
        for (const auto& r : mixer->played())
            if (r.name == "res/audio/sfx_" + id + ".mp3") ++n;
        return n;
    }

    std::string shot(const std::string& name) const {
        return (std::filesystem::path(BM_TEST_BINARY_DIR) / name).string();
    }

  private:
    bool link() {
        for (const char* d : {"images", "font", "audio"})
            std::filesystem::create_directory_symlink(kSourceRes / d, tree.root() / "res" / d);
        return true;
    }
    static std::unique_ptr<app::Platform> makePlatform() {
        app::PlatformOptions po;
        po.headless = true;
        po.display = {320, 480, 60};
        return app::createPlatform(po);
    }
};

} // namespace bm::testing
