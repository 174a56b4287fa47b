// Loading, the layout cache, bad input, the tree queries and tear-down.
#include "platform/core/console.h"
#include "platform/particles/particles.h"
#include "src/common/resources/enc.h"
#include "tests/common/tui/tui_fixture.h"

namespace bm {
namespace {

using nlohmann::json;

class TreeTest : public testing::TuiTest {};

// Nested calls build whole trees in one expression. The children key is written even when there
// are none, as an empty list.
json group(const std::string& id, std::vector<json> children = {}) {
    return {{"type", "group"}, {"id", id}, {"boxsize", {100, 100, 0}}, {"children", children}};
}

TEST_F(TreeTest, CacheReadsAFileOnceAndNoCacheBypassesIt) {
    putLayout("a.tui", group("first"));
    auto one = tui->loadtui("a.tui");
    ASSERT_TRUE(one);
    // The file changes on disk after the first load, so the id that comes back tells whether the
    // cache or the file was read.
    putLayout("a.tui", group("second"));
    EXPECT_EQ(tui->loadtui("a.tui")->id, "first"); // decoded once, kept
    EXPECT_EQ(tui->loadtui("a.tui", {}, {}, {}, true)->id, "second");
    EXPECT_EQ(tui->loadtui("a.tui")->id, "first"); // the fresh read did not refill the cache
    EXPECT_EQ(res.tuistoredResource.size(), 1u);

    // This file does not exist yet. The failed load must leave no trace, or the next one would not
    // find the file written in between.
    tui->loadtui("b.tui", {}, {}, {}, true);
    putLayout("b.tui", group("b"));
    EXPECT_EQ(tui->loadtui("b.tui", {}, {}, {}, true)->id, "b");
    EXPECT_EQ(res.tuistoredResource.count("b.tui"), 0u);
}

TEST_F(TreeTest, UnreadableFilesGiveNothingAndAreTriedAgain) {
    EXPECT_FALSE(tui->loadtui("missing.tui"));
    putText("broken.tui", "{\"type\": \"group\", ");
    EXPECT_FALSE(tui->loadtui("broken.tui"));
    // Neither the missing nor the broken file leaves an entry behind, which is why the same name
    // can load below once the file is there.
    EXPECT_TRUE(res.tuistoredResource.empty());
    putLayout("missing.tui", group("late"));
    EXPECT_EQ(tui->loadtui("missing.tui")->id, "late");
    // Scrambled layouts read like plain ones.
    tree.putResource("res/nz.tui", enc::scrambleFile(group("nz").dump()));
    EXPECT_EQ(tui->loadtui("nz.tui")->id, "nz");
    // A root that is not an element gives nothing too.
    putText("odd.tui", "[1, 2]");
    // The text is valid JSON and decodes, but a list cannot be a root element, so the result is
    // the same as for an unreadable file.
    EXPECT_FALSE(tui->loadtui("odd.tui"));
}

TEST_F(TreeTest, BadElementsAreSkippedWithAReason) {
    useFixture("bad_children.tui");
    putPng("images/p.png", 30, 30);
    // Has to exist before the load, as the reasons are printed while the layout is being built.
    console::Capture cap;
    auto root = tui->loadtui("bad_children.tui");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->tui_all("ok1"));
    EXPECT_TRUE(root->tui_all("ok2"));
    std::vector<std::string> built;
    root->tui_all_alltype([&](gfx::DisplayObject& o) {
        // Some display objects are not elements, such as the parts a panel draws itself with, and
        // tui::element gives null for those.
        if (auto* e = tui::element(&o)) built.push_back(e->id);
    });
    // The exact list matters: a refused element must leave nothing half built in the tree, and its
    // neighbours after it must still be made.
    EXPECT_EQ(built, (std::vector<std::string>{"root", "ok1", "okHuge", "ok2"}));
    for (const char* reason : {"unknown kind",
                               "no type",
                               "type is not text",
                               "element is not an object",
                               "pos is not a list",
                               "boxsize is not a list",
                               "anchor is not a list",
                               "alpha is not a number",
                               "flip is not a pair",
                               "touchable is not a boolean",
                               "children is not a list",
                               "no image",
                               "image cannot be made",
                               "image is neither a path nor a pair",
                               "imagesize is not",
                               "insets do not fit",
                               "wrap is not a boolean",
                               "color is not a list",
                               "text is not text",
                               "no layout file named",
                               "cannot read nowhere.tui",
                               "bad_children.tui would include itself"})
        EXPECT_TRUE(cap.contains(reason)) << reason;
}

TEST_F(TreeTest, LayoutsThatIncludeEachOtherEnd) {
    useFixture("loop_a.tui");
    useFixture("loop_b.tui");
    console::Capture cap;
    auto root = tui->loadtui("loop_a.tui");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->tui_all("bChild"));
    // The chain stops at the element that would open loop_a.tui a second time. That element is
    // dropped, while the rest of loop_b.tui is kept.
    EXPECT_FALSE(root->tui_all("toA"));
    EXPECT_TRUE(cap.contains("loop_a.tui would include itself"));
    // The same file may appear twice side by side: only a file inside itself is refused.
    putLayout("twice.tui", group("root", {{{"type", "tui"}, {"id", "x1"}, {"tui", "loop_b.tui"}},
                                          {{"type", "tui"}, {"id", "x2"}, {"tui", "loop_b.tui"}}}));
    auto twice = tui->loadtui("twice.tui");
    int copies = 0;
    // tui_all would stop at the first match, so the walk by prefix is used to count both copies.
    twice->tui_begin_with("bChild", [&](gfx::DisplayObject&) { ++copies; });
    EXPECT_EQ(copies, 2);
}

TEST_F(TreeTest, NestingIsCutAtTheTreeDepthLimit) {
    // Built from the inside out: g100 is wrapped by g99 and so on up to g1, the root. The number
    // in each id is therefore its level, and g64 is the deepest one allowed.
    json deep = group("g100");
    for (int i = 99; i >= 1; --i)
        deep = group("g" + std::to_string(i), {deep});
    console::Capture cap;
    auto root = loadJson(deep);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->tui_all("g64"));
    EXPECT_FALSE(root->tui_all("g65"));
    EXPECT_TRUE(cap.contains("skipped group \"g65\": nested deeper than 64 levels")) << cap.text();
    // Embedded layouts count towards the same depth.
    putLayout("inner.tui", group("i1", {group("i2")}));
    json viaTui = group("t63");
    viaTui["children"] = {{{"type", "tui"}, {"id", "t64"}, {"tui", "inner.tui"}}};
    for (int i = 62; i >= 1; --i)
        viaTui = group("t" + std::to_string(i), {viaTui});
    auto mixed = loadJson(viaTui);
    EXPECT_TRUE(mixed->tui_all("t64"));
    // The embedding element t64 sits at level 64 and is built, but the root of its layout would be
    // level 65, so t64 stays empty.
    EXPECT_FALSE(mixed->tui_all("i1"));
    // Ten thousand levels do not decode at all.
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += R"({"type":"group","children":[)";
    text += R"({"type":"group"})";
    // Every level opened above is closed again, so the text is well formed and only its depth can
    // make the load fail.
    for (int i = 0; i < 10000; ++i)
        text += "]}";
    putText("deep.tui", text);
    EXPECT_FALSE(tui->loadtui("deep.tui"));
}

TEST_F(TreeTest, ChildrenOnlyForGroupKinds) {
    putPng("images/p.png", 30, 30);
    // json::array forces a list with one object in it; nested braces alone can be read by the
    // library as an object or as a list.
    json kid = json::array({{{"type", "group"}, {"id", "kid"}}});
    // Taken by value because the children key is added to each one in turn.
    for (json e : {json{{"type", "rect"}, {"id", "x"}, {"color", {1, 2, 3}}},
                   json{{"type", "label"}, {"id", "x"}, {"boxsize", {10, 10, 0}}, {"anchor", {0, 0}}},
                   json{{"type", "scale9sprite"},
                        {"id", "x"},
                        {"image", {"", "images/p.png"}},
                        {"imagesize", {30, 30}}},
                   json{{"type", "tui"}, {"id", "x"}, {"tui", "empty.tui"}}}) {
        putLayout("empty.tui", group("inner"));
        e["children"] = kid;
        auto root = loadJson(group("root", {e}));
        ASSERT_TRUE(root->tui_all("x")) << e;
        // The element itself is built, and the children key is ignored without costing the element
        // its place.
        EXPECT_FALSE(root->tui_all("kid")) << e;
    }
    auto root = loadJson(group("root", {group("x", kid)}));
    EXPECT_TRUE(root->tui_all("kid"));
}

TEST_F(TreeTest, TuiAllRemembersWhatItFound) {
    auto root = loadJson(group("root", {group("a", {group("b")}), group("b")}));
    auto* rootGroup = dynamic_cast<gfx::Group*>(&root->obj());
    auto* first = root->tui_all("b");
    ASSERT_TRUE(first);
    // Two elements are called b. The walk goes into a before it reaches the root's own b, so the
    // nested one wins.
    EXPECT_EQ(tui::element(first)->parent_obj()->id, "a"); // first in pre-order

    // Misses are not remembered: a later element is found.
    EXPECT_FALSE(root->tui_all("late"));
    // Asked twice, so that a miss stored by the first call would show up here or after the insert
    // below.
    EXPECT_FALSE(root->tui_all("late"));
    putLayout("late.tui", group("late"));
    tui::insert(*rootGroup, tui->loadtui("late.tui"));
    EXPECT_TRUE(root->tui_all("late"));

    // A replacement in front of the found one does not change the answer ...
    putLayout("b.tui", group("b"));
    auto* replacement = tui::insert(*rootGroup, tui->loadtui("b.tui"));
    // At the back it comes before a in the walk, so a fresh search would find the replacement
    // first. Getting the old answer proves that it was remembered.
    replacement->obj().toBack();
    EXPECT_EQ(root->tui_all("b"), first);
    // ... nor does taking the found one out of the tree while it lives.
    auto* a = dynamic_cast<gfx::Group*>(root->tui_all("a"));
    // release hands over ownership, so the object lives on outside the tree for as long as kept
    // holds it.
    auto kept = a->release(first);
    EXPECT_EQ(root->tui_all("b"), first);
    // Once it is destroyed it is looked up afresh.
    kept.reset();
    // The new walk meets the replacement at the back ahead of the root's other b. The memory must
    // notice that its object has died rather than hand out a dangling pointer.
    EXPECT_EQ(root->tui_all("b"), &replacement->obj());
    // Each element has its own memory.
    EXPECT_EQ(tui::element(a)->tui_all("b"), nullptr);
}

TEST_F(TreeTest, WalksArePreOrderAndBeginWithStopsWithoutAnId) {
    auto root = loadJson(group("root", {group("btnA", {group("btnA2")}), group("lbl"), group("btnB")}));
    std::vector<std::string> order;
    root->tui_all_type("group", [&](TuiElement& e) { order.push_back(e.id); });
    EXPECT_EQ(order, (std::vector<std::string>{"root", "btnA", "btnA2", "lbl", "btnB"}));
    root->tui_all_type("group", {}); // no function: nothing happens

    // An object without an id hides its subtree from tui_begin_with, not from tui_all.
    auto plain = std::make_unique<gfx::Group>();
    putLayout("hidden.tui", group("btnHidden"));
    tui::insert(*plain, tui->loadtui("hidden.tui"));
    dynamic_cast<gfx::Group&>(root->obj()).insert(std::move(plain));
    std::vector<std::string> found;
    // The dereference relies on the walk visiting only objects that have an id.
    root->tui_begin_with("btn", [&](gfx::DisplayObject& o) { found.push_back(*tui::objectId(o)); });
    EXPECT_EQ(found, (std::vector<std::string>{"btnA", "btnA2", "btnB"}));
    EXPECT_TRUE(root->tui_all("btnHidden"));
    int all = 0;
    root->tui_all_alltype([&](gfx::DisplayObject&) { ++all; });
    // Five groups from the layout, the plain group without an id, and btnHidden inside it.
    EXPECT_EQ(all, 7);
}

TEST_F(TreeTest, TearDownReleasesEmittersAndEveryObject) {
    // The types must be known before the layout is loaded, because emitters are made during the
    // load. The id is "ap" plus the type name with case ignored: apSMOKE finds smoke.
    particles.init(json{{"spark", json::object()}, {"smoke", json::object()}});
    putPng("images/p.png", 30, 30);
    putLayout("fx.tui",
              group("root", {{{"type", "group"}, {"id", "apSpark"}, {"tag", 30}},
                             group("holder", {{{"type", "group"}, {"id", "apSMOKE"}}}),
                             {{"type", "scale9sprite"},
                              {"id", "pnl"},
                              {"image", {"", "images/p.png"}},
                              {"imagesize", {30, 30}},
                              {"boxsize", {60, 60, 0}}},
                             {{"type", "label"}, {"id", "lbl"}, {"boxsize", {60, 20, 0}}, {"anchor", {0, 0}}},
                             {{"type", "group"}, {"id", "apNothing"}}}));
    gfx::Group stage;
    console::Capture cap;
    auto* root = tui::insert(stage, tui->loadtui("fx.tui"));
    ASSERT_TRUE(root);
    ASSERT_EQ(root->emitters.size(), 2u); // the unknown type makes none
    EXPECT_TRUE(cap.contains("no particle type for\tapNothing"));
    auto* spark = tui::element(root->tui_all("apSpark"));
    ASSERT_TRUE(particles.getEmitter(spark->emitter));
    // The tag of the element sets the rate. The smoke element has no tag and gets 12, checked
    // below.
    EXPECT_EQ(particles.getEmitter(spark->emitter)->rate(), 30);
    EXPECT_EQ(particles.getEmitter(spark->emitter)->parent(), dynamic_cast<gfx::Group*>(&spark->obj()));
    EXPECT_EQ(particles.getEmitter(root->emitters[1])->rate(), 12);

    std::vector<gfx::Handle<>> everything;
    // Handles are collected while the tree is alive, including those of objects that are not
    // elements, so a leftover of any kind would be caught.
    root->tui_all_alltype([&](gfx::DisplayObject& o) { everything.push_back(o.handle()); });
    // A copy, since the list goes away with the root while the names are still needed to ask for
    // the emitters.
    auto names = root->emitters;
    root->tui_removeSelf();
    EXPECT_EQ(stage.numChildren(), 0);
    for (const auto& n : names)
        EXPECT_FALSE(particles.getEmitter(n)) << n;
    for (const auto& h : everything)
        EXPECT_FALSE(h);

    // A root that was never inserted empties itself; its owner's pointer still holds it.
    auto loose = tui->loadtui("fx.tui");
    loose->tui_removeSelf();
    // With no parent to remove it from, the root cannot be destroyed here, so it drops its
    // children and emitters and stays usable through loose.
    EXPECT_EQ(dynamic_cast<gfx::Group&>(loose->obj()).numChildren(), 0);
    EXPECT_TRUE(loose->emitters.empty());
}

TEST_F(TreeTest, EventsOfTouchableElementsReachTheListener) {
    std::vector<std::string> seen;
    auto listener = [&](const TuiEvent& e) {
        seen.push_back(e.id + ":" + (e.kind == TuiEvent::Kind::Tap ? "tap" : toString(e.phase)));
        return true;
    };
    json hot = {
        {"type", "rect"}, {"id", "hot"}, {"boxsize", {50, 50, 0}}, {"pos", {25, 25, 1}}, {"touchable", true}};
    json cold = {{"type", "rect"}, {"id", "cold"}, {"boxsize", {50, 50, 0}}, {"pos", {75, 25, 1}}};
    auto root = loadJson(group("root", {hot, cold}), "t.tui", listener);
    gfx::Group stage;
    auto* r = tui::insert(stage, std::move(root));
    auto* h = r->tui_all("hot");
    gfx::TouchEvent t;
    t.phase = gfx::TouchPhase::Ended;
    // The listeners are called by hand, without the platform finding a target, and the true that
    // comes back is the listener's own answer.
    EXPECT_TRUE(h->touchListener(t));
    EXPECT_TRUE(h->tapListener(gfx::TapEvent{}));
    // Without the touchable key no listener is attached, although the layout was loaded with one.
    EXPECT_FALSE(r->tui_all("cold")->touchListener);
    EXPECT_EQ(seen, (std::vector<std::string>{"hot:ended", "hot:tap"}));

    // Without a listener the element's events are dropped.
    auto quiet = loadJson(group("root", {hot}));
    EXPECT_FALSE(quiet->tui_all("hot")->touchListener);
}

} // namespace
} // namespace bm
