// The scrolling background: built from every shipped scene record, wrapping scroll, parallax
// speeds, stacking order, backdrop cover, and records it cannot use.
#include "src/game/battle/obj_battle_scene.h"

#include <gmock/gmock.h>

#include "platform/core/console.h"
#include "platform/display/image.h"
#include "src/common/sprites/asprite.h"
#include "src/common/tasks/taskengine.h"
#include "src/game/data/mgr_game.h"
#include "tests/game/actors/actors_fixture.h"

using namespace bm;
using namespace bm::game;
using bm::game::testing::ActorTest;

namespace {

// Compares each child with what the handle points to now. The result is a stacking position, 0
// being the furthest back, and -1 means that the object is not a direct child of g.
int indexIn(const gfx::Group& g, const gfx::Handle<>& h) {
    for (int i = 0; i < g.numChildren(); ++i)
        if (g.child(i) == h.get()) return i;
    return -1;
}

// Adds its records to the App that ActorTest builds anew for each test, so a scene name has to be
// unique only within its own test.
class BattleSceneTest : public ActorTest {
  protected:
    /// A record over the grassland art with the given layer speeds and depths.
    void addScene(const std::string& name, const double (&speed)[3], const char* const (&depth)[3],
                  const std::string& sprite = "") {
        // A copy, so the shipped record stays as it was. The copy keeps grassland's images, and a
        // layer needs an image to be built at all.
        mgr_game::SceneRecord r = *app->game().scene("grassland");
        for (int i = 0; i < 3; ++i) {
            r.layers[i].speed = speed[i];
            r.layers[i].depth = depth[i];
            r.layers[i].offx = r.layers[i].offy = 0;
            r.layers[i].sprite = sprite;
        }
        // Has to happen before ObjBattleScene::create is called with this name; a record already
        // under the name is replaced.
        app->game().battleSceneData[name] = r;
    }
};

} // namespace

TEST_F(BattleSceneTest, EveryShippedSceneBuildsItsFloorLayersAndBackdrop) {
    ASSERT_FALSE(app->game().battleSceneData.empty());
    // The division drops the remainder, so one extra tile fills that and the other makes up for
    // the wrap. At a width of 350 and tiles of 64: 5 + 2 = 7 tiles, and the 6 left after a full
    // shift still span 384.
    const int floorTiles = static_cast<int>(app->content().width / 64) + 2;
    for (const auto& [name, rec] : app->game().battleSceneData) {
        SCOPED_TRACE(name);
        auto bg = ObjBattleScene::create(*app, name);
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->sceneName, name);
        auto* floor = bg->layerFloor.group.get();
        ASSERT_NE(floor, nullptr);
        EXPECT_EQ(floor->numChildren(), floorTiles);
        EXPECT_GT(bg->layerFloor.unitWidth, 0);
        // The row with the spare tiles covers the screen wherever the wrap puts it.
        EXPECT_GE(floorTiles * bg->layerFloor.unitWidth - bg->layerFloor.unitWidth, app->content().width);
        // A layer without an image is not built, so layerBG can be shorter than the record's list.
        int layers = 0;
        for (const auto& l : rec.layers)
            layers += l.image.empty() ? 0 : 1;
        ASSERT_EQ(static_cast<int>(bg->layerBG.size()), layers);
        for (size_t i = 0; i < bg->layerBG.size(); ++i) {
            const auto& l = bg->layerBG[i];
            // The number counts from one and refers to the record's list. The index i would pick
            // the wrong entry as soon as an earlier layer had been skipped.
            const auto& src = rec.layers[l.number - 1];
            auto* g = l.group.get();
            EXPECT_EQ(g->numChildren(), ObjBattleScene::kLayerTiles + static_cast<int>(l.sprites.size()));
            // Decorations come one to a tile or not at all, and they are children of the same
            // group as the tiles.
            EXPECT_EQ(l.sprites.size(), src.sprite.empty() ? 0u : size_t(ObjBattleScene::kLayerTiles));
            // Centred on the screen by its tiles' height, whatever the decorations add.
            const gfx::DisplayObject* tile = g->child(0);
            EXPECT_DOUBLE_EQ(tile->yScale, ObjBattleScene::kTileScale);
            // height() does not include the object's own scale, so the scale is multiplied in
            // before centring.
            EXPECT_DOUBLE_EQ(g->y, (app->content().height - tile->height() * tile->yScale) / 2);
            for (const auto& h : l.sprites) {
                auto* s = h.get();
                ASSERT_NE(s, nullptr);
                EXPECT_TRUE(s->isPlaying);
                EXPECT_EQ(s->currentAniName.value_or(""), src.sprite);
            }
        }
        EXPECT_EQ(static_cast<bool>(bg->mapBG), !rec.bg.empty());
        // A new scene starts at distance 1, not 0.
        EXPECT_DOUBLE_EQ(bg->distance, 1);
    }
}

TEST_F(BattleSceneTest, BackdropCoversTheScreenSizeAndSitsAboveCentre) {
    auto bg = ObjBattleScene::create(*app, "grassland");
    auto* img = bg->mapBG.get();
    ASSERT_NE(img, nullptr);
    const double cw = app->content().width, ch = app->content().height;
    EXPECT_DOUBLE_EQ(img->xScale, img->yScale);
    EXPECT_DOUBLE_EQ(img->x, cw / 2);
    // With the centre 60 higher, the lower half must reach ch / 2 + 60, so the picture has to be
    // at least ch + 120 high. On a 480 high screen the centre is at 180 and a height of 600 ends
    // exactly at 480.
    EXPECT_DOUBLE_EQ(img->y, ch / 2 - 60);
    // Raised 60 above the centre, it still reaches every edge: no bare strip at the bottom.
    const double w = img->width() * img->xScale, h = img->height() * img->yScale;
    EXPECT_GE(w, cw - 1e-9);
    EXPECT_LE(img->y - h / 2, 1e-9);
    EXPECT_GE(img->y + h / 2, ch - 1e-9);
    // And no larger than that: one side fits exactly.
    EXPECT_TRUE(std::abs(w - cw) < 1e-9 || std::abs(h - (ch + 120)) < 1e-9);
}

TEST_F(BattleSceneTest, OnALandscapeScreenLayersAndBackdropCoverTheWholeWidth) {
    for (int width : {1920, 2560}) {
        SCOPED_TRACE(width);
        // The old App goes before the next one starts on the same data directory. From here on the
        // fixture's tui pointer is stale, so this test builds its scenes from the App alone.
        app.reset();
        CliArgs a;
        a.headless = true;
        a.dataDir = dir.string();
        a.deviceWidth = width, a.deviceHeight = 1080;
        app = std::make_unique<App>(a, "brindlemoor");
        ASSERT_TRUE(app->start());
        const double cw = app->content().width, ch = app->content().height;
        // Makes sure that the content really became wide; on a narrow one the checks below would
        // prove nothing about landscape.
        ASSERT_GT(cw, 1000);
        for (const auto& [name, rec] : app->game().battleSceneData) {
            SCOPED_TRACE(name);
            auto bg = ObjBattleScene::create(*app, name);
            ASSERT_NE(bg, nullptr);
            for (const auto& l : bg->layerBG) {
                // Only images are counted, because the decorations sit in the same group and would
                // inflate numChildren().
                int tiles = 0;
                auto* g = l.group.get();
                for (int i = 0; i < g->numChildren(); ++i)
                    tiles += dynamic_cast<gfx::Image*>(g->child(i)) != nullptr;
                // Wherever the wrap leaves the row (up to one tile to the left), it reaches the edge.
                EXPECT_GE(tiles * l.unitWidth - l.unitWidth, cw);
                // The wide row needs a decoration on each of its tiles too, not just on the first
                // few.
                EXPECT_EQ(l.sprites.empty() ? 0 : int(l.sprites.size()),
                          rec.layers[l.number - 1].sprite.empty() ? 0 : tiles);
            }
            // Without a backdrop the mapBG handle is empty and there are no bounds to read.
            if (rec.bg.empty()) continue;
            // The backdrop keeps the scale a portrait screen's height needs, so its horizon stays
            // behind the floor, and its copies cover every edge.
            Bounds b = bg->mapBG.get()->contentBounds();
            EXPECT_LE(b.xMin, 0);
            EXPECT_GE(b.xMax, cw);
            EXPECT_LE(b.yMin, 1e-9);
            EXPECT_GE(b.yMax, ch - 1e-9);
            // An upper limit on the height, so that covering a wide screen by enlarging the
            // picture alone does not pass. For a content height of 480 the limit is 1200.
            EXPECT_LT(b.yMax - b.yMin, 2 * (ch + 120));
        }
    }
}

TEST_F(BattleSceneTest, FloorWrapsSeamlesslyForAnyDistance) {
    auto bg = ObjBattleScene::create(*app, "grassland");
    auto* floor = bg->layerFloor.group.get();
    const double u = bg->layerFloor.unitWidth;
    // The distances cover fractions, a hair short of one tile, exactly one tile, large values and
    // negative ones, where a plain remainder would keep the minus sign and leave the range.
    for (double d : {0.0, 1.0, 0.9 * 7, 37.25, u - 1e-7, u, 1000.0, 123456.7, -10.0, -u - 3}) {
        SCOPED_TRACE(d);
        bg->setDistance(d);
        double x = floor->x;
        // The range is half open: the row may rest a whole tile to the left but never at 0, so the
        // left edge is always covered.
        EXPECT_GE(x, -u);
        EXPECT_LT(x, 0);
        // One tile further must look the same. The tolerance allows for rounding, which grows with
        // distances such as 123456.7.
        bg->setDistance(d + u);
        EXPECT_NEAR(floor->x, x, 1e-6);
        EXPECT_DOUBLE_EQ(bg->distance, d + u);
    }
}

TEST_F(BattleSceneTest, LayersScrollByTheirSpeed) {
    addScene("speeds", {0, 0.5, 1}, {"back", "", "front"});
    auto bg = ObjBattleScene::create(*app, "speeds");
    ASSERT_EQ(bg->layerBG.size(), 3u);
    auto xs = [&] {
        std::vector<double> v{bg->layerFloor.group.get()->x};
        for (auto& l : bg->layerBG)
            v.push_back(l.group.get()->x);
        return v;
    };
    // Measured from 1 and not from 0, because an offset of zero rests at minus one tile, as the
    // speed 0 layer shows below. Between 1 and 11 no wrap falls, so the plain differences are the
    // distances moved.
    bg->setDistance(1);
    auto a = xs();
    bg->setDistance(11);
    auto b = xs();
    EXPECT_NEAR(b[0] - a[0], -10, 1e-9); // floor
    EXPECT_NEAR(b[1] - a[1], 0, 1e-9);   // speed 0 never moves
    EXPECT_NEAR(b[2] - a[2], -5, 1e-9);  // speed 0.5: half the floor's pace
    EXPECT_NEAR(b[3] - a[3], -10, 1e-9); // speed 1: with the floor
    for (double d : {500.0, 77777.0, -300.0}) {
        bg->setDistance(d);
        // Speed 0 turns any distance into offset 0, which the wrap places at minus one tile.
        EXPECT_DOUBLE_EQ(bg->layerBG[0].group.get()->x, -bg->layerBG[0].unitWidth);
    }
}

TEST_F(BattleSceneTest, StackingOrderIsRestoredOnEveryScroll) {
    struct Case {
        const char* depth[3];
        // Back to front, after the backdrop: layer numbers, 0 for the floor.
        std::vector<int> order;
    };
    // Layers marked "back" go behind the floor, a later one behind an earlier one, so two of them
    // end up as 2, 1. All others, the empty depth included, stand before the floor in rising
    // order.
    const Case cases[] = {
        {{"back", "back", "front"}, {2, 1, 0, 3}},
        {{"back", "", "front"}, {1, 0, 2, 3}},
        {{"", "", ""}, {0, 1, 2, 3}},
        {{"front", "front", "back"}, {3, 0, 1, 2}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "order" + std::to_string(n++);
        addScene(name, {0.2, 0.5, 1}, c.depth);
        auto bg = ObjBattleScene::create(*app, name);
        // Two scrolls, because the order is set anew each time: a second pass must not turn the
        // back layers round.
        for (double d : {1.0, 2.0}) {
            bg->setDistance(d);
            SCOPED_TRACE(name);
            EXPECT_EQ(indexIn(*bg, bg->mapBG), 0);
            for (size_t k = 0; k < c.order.size(); ++k) {
                const gfx::Handle<>& h =
                    c.order[k] == 0 ? bg->layerFloor.group : bg->layer(c.order[k])->group;
                // Shifted by one because the backdrop holds index 0.
                EXPECT_EQ(indexIn(*bg, h), static_cast<int>(k) + 1) << "layer " << c.order[k];
            }
        }
    }
}

TEST_F(BattleSceneTest, UnusableRecordsAndDecorationsAreLeftOut) {
    // Collects the console output, so the name of the missing scene can be looked for in it.
    console::Capture out;
    EXPECT_EQ(ObjBattleScene::create(*app, "no_such_scene"), nullptr);
    EXPECT_TRUE(out.contains("no_such_scene")) << out.text();

    // A decoration the sprite data does not have: tiles stay, sprites go.
    addScene("bad_deco", {0.2, 0.5, 1}, {"back", "", "front"}, "no_such_animation");
    auto bg = ObjBattleScene::create(*app, "bad_deco");
    ASSERT_NE(bg, nullptr);
    for (auto& l : bg->layerBG) {
        EXPECT_TRUE(l.sprites.empty());
        EXPECT_EQ(l.group.get()->numChildren(), ObjBattleScene::kLayerTiles);
    }
}

TEST_F(BattleSceneTest, ClearStopsAndRemovesTheLayers) {
    ObjBattleScene* bg = put(ObjBattleScene::create(*app, "grassland"));
    ASSERT_FALSE(bg->layerBG.empty());
    // The handles are copied out first, since clear() empties the lists they come from. A handle
    // turns false once its object is gone.
    std::vector<gfx::Handle<>> sprites, groups;
    for (auto& l : bg->layerBG) {
        groups.push_back(l.group);
        sprites.insert(sprites.end(), l.sprites.begin(), l.sprites.end());
    }
    ASSERT_FALSE(sprites.empty());
    const int tasksBefore = app->te().getActualTaskCount();
    bg->clear();
    for (auto& h : groups)
        EXPECT_FALSE(h);
    for (auto& h : sprites)
        EXPECT_FALSE(h);
    EXPECT_TRUE(bg->layerBG.empty());
    // The floor is not part of what clear() removes, which is why the scene can still scroll
    // afterwards.
    EXPECT_TRUE(bg->layerFloor.group);
    // Each playing decoration accounts for one engine task. A smaller drop would mean that a task
    // outlived its sprite.
    EXPECT_EQ(app->te().getActualTaskCount(), tasksBefore - static_cast<int>(sprites.size()));
    bg->setDistance(5); // still scrolls what is left
    // A second call finds no layers and must cope with that.
    bg->clear();
}
