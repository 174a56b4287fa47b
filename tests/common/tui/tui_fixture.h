#pragma once
// A layout loader over a fresh resource tree: fixture layouts from tests/fixtures/tui/, generated
// PNGs, the shipped font, and optionally a headless platform for touches and screenshots.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/app/platform.h"
#include "platform/core/random.h"
#include "platform/display/text.h"
#include "platform/display/texture.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/asprite.h"
#include "src/common/sprites/sptools.h"
#include "src/common/tasks/aparticle.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/mgr_tui.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm::testing {

inline const std::filesystem::path kTuiFixtures = std::filesystem::path(BM_SOURCE_DIR) / "tests/fixtures/tui";

class TuiTest : public ::testing::Test {
  protected:
    TempTree tree;
    std::unique_ptr<Cfg> cfg = makeCfg({});
    SpTools sp{tree.fs(), *cfg, "Linux", false};
    Log log{*cfg, tree.fs(), "Linux", [] { return std::int64_t{0}; }};
    MgrRes res{tree.fs(), sp, log, nullptr, [] { return std::string("zh"); }};
    MgrLang lang{res};
    gfx::FontCache fonts;
    TaskEngine te;
    Random random;
    AParticle particles{random};
    Asprite asprite{res, log, [this]() -> TaskEngine& { return te; }};
    std::unique_ptr<app::Platform> platform;
    std::unique_ptr<MgrTui> tui;

    void SetUp() override { makeTui(false); }

    /// Rebuilds the loader, with a headless platform of 320 x 480 when asked.
    void makeTui(bool withPlatform) {
        tui.reset();
        if (withPlatform && !platform) {
            app::PlatformOptions po;
            po.headless = true;
            po.display = {320, 480, 60};
            platform = app::createPlatform(po);
        }
        MgrTuiDeps d{tree.fs(), res, log, fonts};
        d.cfg = cfg.get();
        d.lang = &lang;
        d.platform = withPlatform ? platform.get() : nullptr;
        d.te = &te;
        d.particles = &particles;
        d.asprite = &asprite;
        tui = std::make_unique<MgrTui>(d);
    }

    /// A layout text at a resource name below res/.
    void putText(const std::string& name, const std::string& text) { tree.putResource("res/" + name, text); }
    void putLayout(const std::string& name, const nlohmann::json& j) { putText(name, j.dump()); }
    /// Copies a fixture layout from tests/fixtures/tui/.
    void useFixture(const std::string& name) {
        std::ifstream in(kTuiFixtures / name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        putText(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    /// Copies a shipped resource (path relative to res/) into the tree.
    void useShipped(const std::string& name) {
        auto to = tree.root() / "res" / name;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(std::filesystem::path(BM_SOURCE_DIR) / "res" / name, to,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    /// A real PNG of w x h pixels of one colour (0xRRGGBBAA) at a path relative to res/.
    void putPng(const std::string& name, int w, int h, std::uint32_t rgba = 0xC8C8C8FF) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
        for (std::size_t i = 0; i < px.size(); i += 4) {
            px[i] = static_cast<std::uint8_t>(rgba >> 24);
            px[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
            px[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
            px[i + 3] = static_cast<std::uint8_t>(rgba);
        }
        auto tex = gfx::Texture::fromRGBA(w, h, px.data());
        auto p = tree.root() / "res" / name;
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(tex->savePNG(p.string()));
    }

    /// Loads a layout made of one root element.
    std::unique_ptr<TuiElement> loadJson(const nlohmann::json& root, const std::string& name = "t.tui",
                                         TuiListener listener = {}) {
        putLayout(name, root);
        return tui->loadtui(name, std::move(listener), {}, {}, true);
    }
};

using XY = std::pair<double, double>;

/// Where an object's local point lands on the content area, rounded to 1/1000.
inline XY at(const gfx::DisplayObject& o, Point local = {0, 0}) {
    Point p = o.localToContent(local);
    auto r = [](double v) { return std::round(v * 1000) / 1000 + 0.0; };
    return {r(p.x), r(p.y)};
}

} // namespace bm::testing
