// The real battle drawn frame after frame: kept stretched copies (made from a size's second frame
// on) must give the very picture the first frame drew, at the sizes players' screens have.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/display/renderer.h"
#include "src/game/startup/app.h"

namespace fs = std::filesystem;
using namespace bm;

namespace {
std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(BattleFrames, LaterFramesMatchTheFirstAtEveryScreenSize) {
    fs::path dir = fs::temp_directory_path() / ("bm_battle_frames_" + std::to_string(::getpid()));
    const std::pair<int, int> sizes[] = {{640, 960}, {1080, 1920}, {750, 1334}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        fs::remove_all(dir);
        game::CliArgs a;
        a.headless = true;
        a.dataDir = (dir / "data").string();
        a.deviceWidth = w;
        a.deviceHeight = h;
        a.scene = "scn_game";
        a.autoplay = "right";
        a.seed = 3;
        a.server = "http://127.0.0.1:9";
        console::Capture quiet;
        game::App app(a, "brindlemoor");
        ASSERT_TRUE(app.start());
        auto& p = app.platform();
        p.step(300);
        auto r = gfx::Renderer::createOffscreenLetterboxed(p.contentWidth(), p.contentHeight(), w, h);
        ASSERT_TRUE(r);
        r->renderFrame(p.stage(), (dir / "first.png").string());
        r->renderFrame(p.stage());
        r->renderFrame(p.stage(), (dir / "third.png").string());
        EXPECT_GT(r->stretchedCopyCount(), 0); // the backdrop at least is copied, not stretched
        EXPECT_TRUE(bytes(dir / "first.png") == bytes(dir / "third.png"));
    }
    fs::remove_all(dir);
}
