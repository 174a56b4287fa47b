// Sizes, positions, reference points, full ids and re-layout of layout trees.
#include "tests/common/tui/tui_fixture.h"

namespace bm {
namespace {

using nlohmann::json;
using testing::at;
using testing::XY;

class LayoutTest : public testing::TuiTest {};

// Builds the JSON of one group element. The third number of box and pos picks how the first two
// are read; the defaults put the element at the bottom-left corner of its parent with no children.
json group(const std::string& id, json box, json pos = {0, 0, 0}, std::vector<json> children = {}) {
    return {{"type", "group"}, {"id", id}, {"boxsize", box}, {"pos", pos}, {"children", children}};
}

TEST_F(LayoutTest, ChildPositionsByReference) {
    // A root box of 100 x 50 whose top-left corner is at the content origin.
    struct Case {
        json pos;
        XY content;
    };
    // The third number picks the corner that the offsets count from, always inwards. With (10, 20)
    // in 100 x 50, bottom-left (0) gives y = 50 - 20 = 30, top-left (1) gives y = 20, top-right
    // (2) gives x = 100 - 10 = 90, and bottom-right (3) gives (90, 30). Mode 4 takes percentages.
    // Modes 5 and 9 come out like 1 here, and a missing mode counts as 0.
    for (const auto& c :
         {Case{{10, 20, 0}, {10, 30}}, Case{{10, 20, 1}, {10, 20}}, Case{{10, 20, 2}, {90, 20}},
          Case{{10, 20, 3}, {90, 30}}, Case{{50, 50, 4}, {50, 25}}, Case{{10, 20, 5}, {10, 20}},
          Case{{10, 20, 9}, {10, 20}}, Case{{10, 20}, {10, 30}}}) {
        auto root = loadJson(group("root", {100, 50, 0}, {0, 0, 0}, {group("child", {0, 0, 0}, c.pos)}));
        ASSERT_TRUE(root);
        auto* child = root->tui_all<TuiElement>("child");
        ASSERT_TRUE(child) << c.pos;
        EXPECT_EQ(at(child->obj()), c.content) << c.pos;
        // The position found by the layout is also kept in orgX and orgY, which must match the
        // object right after loading.
        EXPECT_EQ(child->orgX, child->obj().x);
        EXPECT_EQ(child->orgY, child->obj().y);
    }
}

TEST_F(LayoutTest, SizeModesAgainstTheParentBox) {
    struct Case {
        json size;
        double w, h;
    };
    // Against a 300 x 200 parent: mode 1 takes percentages (50% and 25% give 150 x 50), mode 2
    // subtracts from the parent (300 - 20 and 200 - 10), mode 3 takes only the width as a
    // percentage and mode 4 only the height. A missing mode means plain units, and the unknown
    // mode 7 gives an empty box.
    for (const auto& c : {Case{{20, 10, 0}, 20, 10}, Case{{50, 25, 1}, 150, 50}, Case{{20, 10, 2}, 280, 190},
                          Case{{50, 10, 3}, 150, 10}, Case{{20, 50, 4}, 20, 100}, Case{{20, 10}, 20, 10},
                          Case{{20, 10, 7}, 0, 0}}) {
        auto root = loadJson(group("root", {300, 200, 0}, {0, 0, 0}, {group("child", c.size)}));
        ASSERT_TRUE(root);
        auto* child = root->tui_all<TuiElement>("child");
        ASSERT_TRUE(child) << c.size;
        EXPECT_EQ(tui->tui_contentSize(child), std::pair(c.w, c.h)) << c.size;
    }
}

TEST_F(LayoutTest, SetupGroupMakesAnElementAFreshLayoutGroup) {
    // A centred group (as a button is) turned back into a plain one: box 0 x 0, origin bottom-left.
    auto g = bm::newGroup();
    g->setSize(100, 50);
    g->setAnchor(0.5, 0.5);
    // Drops the size and the centred anchor set above, so the box has to be given again before
    // children can be placed in it.
    setupGroup(*g);
    EXPECT_TRUE(g->isTuiGroup);
    EXPECT_EQ(tui->tui_contentSize(g.get()), std::pair(0.0, 0.0));
    g->setSize(100, 50);
    // Layout offsets rise from the bottom-left origin while object coordinates grow downwards, so
    // 20 up becomes y = -20.
    Point p = g->getChildPos(10, 20, 0);
    EXPECT_EQ((XY{p.x, p.y}), (XY{10, -20}));
}

TEST_F(LayoutTest, FullScreenRootAndPlacementOfItsBox) {
    auto root = loadJson(group("root", {100, 100, 1}));
    ASSERT_TRUE(root);
    // A root has no parent, so its 100% is taken of the content area, 320 x 480 in this fixture. A
    // null element yields the same size.
    EXPECT_EQ(tui->tui_contentSize(root.get()), std::pair(320.0, 480.0));
    EXPECT_EQ(at(root->obj()), (XY{0, 480})); // origin at the box's bottom-left corner
    EXPECT_EQ(tui->tui_contentSize(nullptr), std::pair(320.0, 480.0));

    auto moved = loadJson(group("root", {40, 30, 0}, {5, 7, 0}));
    // The object stands on the bottom-left corner of its box: 7 from the top plus the height of 30
    // gives y = 37.
    EXPECT_EQ(at(moved->obj()), (XY{5, 37})); // box top-left at (5, 7)
}

TEST_F(LayoutTest, CentredKindsStandOnTheirBoxCentre) {
    putPng("images/a.png", 20, 10);
    // With a box and children, a sprite loads as a TuiSpriteGroup. Its position names the centre
    // of the box, so children placed from the bottom-left corner start at minus half the width and
    // plus half the height: (-50, 25).
    json sg = {{"type", "sprite"},        {"id", "sg"},          {"image", "images/a.png"},
               {"boxsize", {100, 50, 0}}, {"pos", {100, 50, 0}}, {"children", {group("corner", {0, 0, 0})}}};
    json rect = {{"type", "rect"},
                 {"id", "rc"},
                 {"boxsize", {30, 20, 0}},
                 {"pos", {20, 30, 1}},
                 {"color", {255, 0, 0}}};
    auto root = loadJson(group("root", {200, 100, 0}, {0, 0, 0}, {sg, rect}));
    ASSERT_TRUE(root);
    auto* s = root->tui_all<TuiSpriteGroup>("sg");
    ASSERT_TRUE(s);
    EXPECT_EQ(at(s->obj()), (XY{100, 50}));
    auto* corner = root->tui_all<TuiElement>("corner");
    EXPECT_EQ(corner->obj().x, -50);
    EXPECT_EQ(corner->obj().y, 25); // the box's bottom-left corner, y downwards
    EXPECT_EQ(at(*s->obj_bg()), (XY{100, 50}));

    auto* r = root->tui_all<TuiRect>("rc");
    ASSERT_TRUE(r);
    EXPECT_EQ(at(r->obj()), (XY{20, 30}));
    Bounds b = r->rect()->contentBounds(); // drawn from the position rightwards and upwards
    // The position is the lower left corner of the drawn area, which covers x 20 to 50 and y 10 to
    // 30.
    EXPECT_EQ((XY{b.xMin, b.yMax}), (XY{20, 30}));
    EXPECT_EQ((XY{b.width(), b.height()}), (XY{30, 20}));
}

TEST_F(LayoutTest, ImagesStandOnTheirAnchor) {
    putPng("images/a.png", 40, 20);
    struct Case {
        json anchor;
        Bounds expected;
    };
    // The offset (10, 10) from the bottom left of a 100 x 100 root is the content point (10, 90),
    // and the anchor says which point of the 40 x 20 image lands there. Without one it is the
    // image's bottom-left corner, (0.5, 0.5) is its centre, and (1, 1) is its top-right corner, as
    // the anchor's y counts upwards.
    for (const auto& c : {Case{nullptr, {10, 70, 50, 90}}, Case{{0.5, 0.5}, {-10, 80, 30, 100}},
                          Case{{1, 1}, {-30, 90, 10, 110}}}) {
        json img = {{"type", "sprite"}, {"id", "img"}, {"image", "images/a.png"}, {"pos", {10, 10, 0}}};
        // A null case leaves the key out altogether, so that the default anchor is what gets
        // tested.
        if (!c.anchor.is_null()) img["anchor"] = c.anchor;
        auto root = loadJson(group("root", {100, 100, 0}, {0, 0, 0}, {img}));
        auto* e = root->tui_all<TuiImage>("img");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->tui_type, "sprite");
        EXPECT_EQ(tui->tui_contentSize(e), std::pair(40.0, 20.0));
        Bounds b = e->contentBounds();
        EXPECT_EQ((std::array{b.xMin, b.yMin, b.xMax, b.yMax}),
                  (std::array{c.expected.xMin, c.expected.yMin, c.expected.xMax, c.expected.yMax}))
            << c.anchor;
    }
}

TEST_F(LayoutTest, ReferenceSizeServesEveryDepth) {
    putLayout("ref.tui", group("root", {10, 10, 1}, {0, 0, 0},
                               {group("a", {50, 50, 1}, {0, 0, 0},
                                      {group("b", {10, 20, 1}, {0, 0, 0}, {group("c", {100, 100, 1})})})}));
    // With both reference parts given, percentages at any depth are taken of 1000 x 500 and not of
    // the parent. So a is 50% of the reference, 500 x 250, although its parent is only 100 x 50.
    auto root = tui->loadtui("ref.tui", {}, 1000, 500);
    ASSERT_TRUE(root);
    EXPECT_EQ(tui->tui_contentSize(root.get()), std::pair(100.0, 50.0));
    EXPECT_EQ(tui->tui_contentSize(root->tui_all<TuiElement>("a")), std::pair(500.0, 250.0));
    EXPECT_EQ(tui->tui_contentSize(root->tui_all<TuiElement>("c")), std::pair(1000.0, 500.0));
    // Only one of the two parts: the parents' boxes count.
    auto half = tui->loadtui("ref.tui", {}, 1000, std::nullopt);
    // Back to parent boxes: the root is 10% of 320 x 480, which is 32 x 48, and a is half of that.
    EXPECT_EQ(tui->tui_contentSize(half->tui_all<TuiElement>("a")), std::pair(16.0, 24.0));
}

TEST_F(LayoutTest, CommonKeysApplyAfterLayout) {
    json g = group("g", {10, 10, 0});
    g["scale"] = {2, 3};
    g["flip"] = {true, false};
    g["rotation"] = 30;
    g["alpha"] = 0.25;
    g["blendmode"] = "add";
    g["tag"] = {{"k", 1}};
    auto root = loadJson(group("root", {100, 100, 0}, {0, 0, 0}, {g}));
    auto& o = root->tui_all<TuiElement>("g")->obj();
    // A flip shows up as a negative scale, so the width factor 2 becomes -2 while the unflipped
    // height keeps 3.
    EXPECT_EQ(o.xScale, -2);
    EXPECT_EQ(o.yScale, 3);
    EXPECT_EQ(o.rotation, 30);
    EXPECT_EQ(o.alpha, 0.25);
    EXPECT_EQ(o.blend, gfx::BlendMode::Add);
    // The tag is free-form JSON handed through to the element unchanged.
    EXPECT_EQ((*root->tui_all<TuiElement>("g")->tag)["k"], 1);
}

TEST_F(LayoutTest, FullIdsStopAtRootAndFollowEmbeddedFiles) {
    json lbl = {{"type", "label"}, {"id", "lblVer"}, {"boxsize", {50, 20, 0}}, {"anchor", {0, 0}}};
    putLayout("pop_settings.tui", group("root", {100, 100, 0}, {0, 0, 0},
                                        {lbl, group("grp", {10, 10, 0}, {0, 0, 0}, {{{"type", "group"}}})}));
    auto root = tui->loadtui("pop_settings.tui");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->filename, "pop_settings");
    // A full id is the file's name without its extension, followed by the ids from the root down
    // to the element.
    EXPECT_EQ(root->tui_all<TuiElement>("lblVer")->get_full_id(), "pop_settings.root.lblVer");
    // An element without an id is given the id "unknow", under which it can be looked up and which
    // also appears in its full id.
    auto* unnamed = root->tui_all<TuiElement>("unknow");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->get_full_id(), "pop_settings.root.grp.unknow");

    putLayout("ui/inner.tui", group("box", {10, 10, 0}, {0, 0, 0}, {lbl}));
    putLayout("outer.tui", group("main", {100, 100, 0}, {0, 0, 0},
                                 {{{"type", "tui"}, {"id", "slot"}, {"tui", "ui/inner.tui"}}}));
    auto outer = tui->loadtui("outer.tui");
    ASSERT_TRUE(outer);
    // The file part comes from the file that holds the label, without folder or extension, while
    // the ids run on through the embedding slot up to the outer root.
    EXPECT_EQ(outer->tui_all<TuiElement>("lblVer")->get_full_id(), "inner.main.slot.box.lblVer");
}

TEST_F(LayoutTest, EmbeddedBoxFromTheEmbeddedRoot) {
    putLayout("cell.tui", group("root", {0, 0, 0}, {0, 0, 0}, {group("x", {100, 100, 1})}));
    auto cell = json::parse(R"({"type":"group","id":"root","contentsize":[60,40,0],
                                "children":[{"type":"group","id":"x","boxsize":[100,100,1]}]})");
    putLayout("cell.tui", cell);
    json host = group("root", {300, 300, 0}, {0, 0, 0},
                      {{{"type", "tui"}, {"id", "a"}, {"tui", "cell.tui"}},
                       {{"type", "tui"}, {"id", "b"}, {"tui", "cell.tui"}, {"boxsize", {10, 20, 0}}},
                       {{"type", "tui"}, {"id", "c"}, {"tui", "cell.tui"}, {"contentsize", {5, 6, 0}}}});
    auto root = loadJson(host);
    ASSERT_TRUE(root);
    // The three hosts differ in their own size keys. Without one, a takes the embedded root's
    // contentsize of 60 x 40. The boxsize on b wins over it, but the contentsize on c does not and
    // the embedded 60 x 40 stays.
    EXPECT_EQ(tui->tui_contentSize(root->tui_all<TuiElement>("a")), std::pair(60.0, 40.0));
    EXPECT_EQ(tui->tui_contentSize(root->tui_all<TuiElement>("b")), std::pair(10.0, 20.0));
    EXPECT_EQ(tui->tui_contentSize(root->tui_all<TuiElement>("c")), std::pair(60.0, 40.0));
    // The embedded root lays out against the element's box.
    auto* a = root->tui_all<TuiElement>("a");
    EXPECT_EQ(tui->tui_contentSize(a->tui_all<TuiElement>("x")), std::pair(60.0, 40.0));
}

TEST_F(LayoutTest, ReLayoutFollowsANewParentBox) {
    // One child is sized by percentage and one placed by percentage, so a change of the root's box
    // has to travel down two levels to reach the leaf.
    auto root =
        loadJson(group("root", {100, 100, 0}, {0, 0, 0},
                       {group("mid", {50, 50, 1}, {0, 0, 1}, {group("leaf", {10, 10, 0}, {50, 50, 4})})}));
    auto* mid = root->tui_all<TuiElement>("mid");
    auto* leaf = root->tui_all<TuiElement>("leaf");
    // mid's box stands on the root's top edge (a group's box rises from its origin).
    EXPECT_EQ(at(leaf->obj()), (XY{25, -25}));
    root->setSize(200, 200);
    // The root's origin stays at content y = 100, so its top edge moves from 0 to -100. The middle
    // group stands on that edge with a box of 100 x 100, and the leaf half-way up it lies at -100
    // - 50 = -150.
    root->tui_updateChildrenLayout();
    EXPECT_EQ(tui->tui_contentSize(mid), std::pair(100.0, 100.0));
    EXPECT_EQ(at(leaf->obj()), (XY{50, -150})); // the root stays put: its box grew upwards
    // A new layout must refresh the stored position too, not just move the object.
    EXPECT_EQ(leaf->orgY, leaf->obj().y);
}

} // namespace
} // namespace bm
