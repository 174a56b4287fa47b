// One layout with every element kind, drawn by the headless platform into a PNG (written to the
// build folder as tui_demo.png for looking at), with a few pixels checked.
#include "platform/display/texture.h"
#include "tests/common/tui/tui_fixture.h"

namespace bm {
namespace {

class ScreenshotTest : public testing::TuiTest {};

struct Rgb {
    int r, g, b;
};
Rgb rgb(std::uint32_t p) {
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}

TEST_F(ScreenshotTest, EveryKindDrawsWhereTheLayoutSays) {
    makeTui(true);
    for (const char* f : {"demo_all.tui", "demo_items.tui"})
        useFixture(f);
    for (const char* r :
         {"images/pnl_paper.png", "images/pnl_wood.png", "images/btn_green.png", "images/btn_green_over.png",
          "images/btn_red.png", "images/btn_red_over.png", "images/logo_icon1.png", "images/cell_letter.png",
          "font/IPix.ttf", "font/bmf_gold.fnt", "font/bmf_gold_0.png"})
        useShipped(r);
    auto* root = tui::insert(platform->sceneLayer(), tui->loadtui("demo_all.tui"));
    ASSERT_TRUE(root);
    for (const char* id : {"bg", "pnlBig", "lblTitle", "lblWrap", "pnlSmall", "pnlWide", "btnStart", "btnOff",
                           "sprIcon", "lblScore", "svItems", "lblItem3"})
        EXPECT_TRUE(root->tui_all(id)) << id;
    root->tui_all<TuiButton>("btnOff")->setEnabled(false);
    auto* small = root->tui_all<TuiScale9>("pnlSmall");
    EXPECT_EQ(testing::XY(small->boxWidth, small->boxHeight), testing::XY(20, 20));

    platform->step();
    const std::string png = std::string(BM_TEST_BINARY_DIR) + "/tui_demo.png";
    ASSERT_TRUE(platform->screenshot(png));
    auto shot = gfx::Texture::loadFile(png);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width(), 320);
    auto px = [&](int x, int y) { return rgb(shot->pixel(x, y)); };

    // The big panel's middle shows the paper image's centre.
    auto paper = gfx::Texture::loadFile((tree.root() / "res/images/pnl_paper.png").string());
    Rgb want = rgb(paper->pixel(15, 15)), got = px(160, 140);
    EXPECT_EQ((std::array{got.r, got.g, got.b}), (std::array{want.r, want.g, want.b}));
    // Outside every element: the background rectangle.
    Rgb bg = px(5, 470);
    EXPECT_EQ((std::array{bg.r, bg.g, bg.b}), (std::array{40, 48, 72}));
    // The disabled button is drawn at half brightness and the picture on it in grey.
    auto red = gfx::Texture::loadFile((tree.root() / "res/images/btn_red.png").string());
    Rgb redMid = rgb(red->pixel(10, 17)), off = px(230 - 38, 232);
    EXPECT_NEAR(off.r, redMid.r / 2.0, 2);
    EXPECT_NEAR(off.g, redMid.g / 2.0, 2);
    Rgb icon = px(230, 232);
    EXPECT_LT(std::abs(icon.r - icon.g) + std::abs(icon.g - icon.b), 6);
    Rgb on = px(90 - 38, 232);
    EXPECT_GT(on.g, on.r + 20);
    // The scroll view shows its first row (rows are blue-grey on the dark background).
    Rgb row = px(200, 480 - 30 - 130 / 2 - 43);
    EXPECT_GT(row.b, 140);
}

} // namespace
} // namespace bm
