// The demo scene builds and draws with real fonts off-screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/console.h"
#include "platform/display/demo.h"
#include "platform/display/renderer.h"
#include "platform/display/text.h"

using namespace bm;
using namespace bm::gfx;
namespace fs = std::filesystem;

namespace {
// Looks at direct children only and returns null if none has the name. The group keeps ownership,
// so the pointer is good only as long as the demo lives.
DisplayObject* find(const Group& g, const std::string& name) {
    for (const auto& c : g.children())
        if (c->name == name) return c.get();
    return nullptr;
}
} // namespace

TEST(Demo, BuildsAndDrawsItsPieces) {
    FontCache fonts;
    auto demo = buildPlatformDemo(320, 568, fonts, "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
    ASSERT_TRUE(demo);
    for (const char* n : {"title", "rotatedImage", "halfTransparentImage", "greyscaleImage", "tintedRect",
                          "trimmedFrame", "paragraph"})
        EXPECT_TRUE(find(*demo, n)) << n;
    auto r = Renderer::createOffscreen(320, 568);
    fs::path dir = fs::path(BM_TEST_BINARY_DIR) / "tmp_display" / "demo";
    fs::create_directories(dir);
    std::string shot = (dir / "demo.png").string();
    r->renderFrame(*demo, shot);
    EXPECT_TRUE(fs::exists(shot));
    // The greyscale lantern has grey pixels where the plain one has red ones.
    DisplayObject* plain = find(*demo, "plainImage");
    DisplayObject* grey = find(*demo, "greyscaleImage");
    // Samples 20 units above each image's position. Scene coordinates serve directly as pixel
    // coordinates, since the frame is created at the scene's own size.
    std::uint32_t p = r->pixelAt(int(plain->x), int(plain->y) - 20);
    std::uint32_t q = r->pixelAt(int(grey->x), int(grey->y) - 20);
    // The top byte is red and the next is green: a clear lead of red proves the plain image is
    // coloured, so that equal channels in the other one mean something.
    EXPECT_GT(p >> 24, ((p >> 16) & 0xff) + 100);
    EXPECT_EQ(q >> 24, (q >> 16) & 0xff);
    EXPECT_EQ(q >> 24, (q >> 8) & 0xff);
}

TEST(Demo, WithoutItsFontTheDemoStillBuilds) {
    FontCache fonts;
    console::Capture cap;
    auto demo = buildPlatformDemo(320, 568, fonts, "/no/such/font.ttf");
    ASSERT_TRUE(demo);
    EXPECT_TRUE(cap.contains("/no/such/font.ttf"));
    // Only the text depends on the font; the title is left out and the rest of the scene must
    // still draw without it.
    EXPECT_FALSE(find(*demo, "title"));
    auto r = Renderer::createOffscreen(320, 568);
    r->renderFrame(*demo);
}
