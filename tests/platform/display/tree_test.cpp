// Display tree: ownership, ordering, properties, bounds, coordinate conversion and hit testing.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/display/hit_test.h"
#include "platform/display/rect.h"

using namespace bm;
using namespace bm::gfx;

namespace {

// A rect that records its destruction.
struct Probe : Rect {
    explicit Probe(bool* gone, double w = 10, double h = 10) : Rect(w, h), gone_(gone) {}
    // Writes through the pointer without a null check, so the flag must be real and must outlive
    // the probe.
    ~Probe() override { *gone_ = true; }
    bool* gone_;
};

// Names come in child order, from the bottom (index 0) to the top.
std::vector<std::string> names(const Group& g) {
    std::vector<std::string> v;
    for (const auto& c : g.children())
        v.push_back(c->name);
    return v;
}

// The group owns the rect. The returned pointer is borrowed and dangles once the rect is removed
// or the group is destroyed.
Rect* addRect(Group& g, const std::string& name, double w = 10, double h = 10) {
    auto* r = g.insert(Rect::create(w, h));
    r->name = name;
    return r;
}

} // namespace

TEST(DisplayTree, RemoveSelfDestroysObjectAndChildrenAndExpiresHandles) {
    Group root;
    bool childGone = false, grandGone = false;
    auto* g = root.insert(std::make_unique<Group>());
    auto* probe = g->insert(std::make_unique<Probe>(&childGone));
    auto* inner = g->insert(std::make_unique<Group>());
    inner->insert(std::make_unique<Probe>(&grandGone));
    // Handles are taken while the objects live. After removeSelf the raw pointers g and probe
    // dangle, so the checks below go through the flags and handles.
    Handle<> hg = g->handle(), hp = probe->handle();
    ASSERT_EQ(hp.get(), probe);

    g->removeSelf();
    EXPECT_TRUE(childGone);
    EXPECT_TRUE(grandGone);
    EXPECT_FALSE(hg);
    EXPECT_EQ(hp.get(), nullptr);
    EXPECT_EQ(root.numChildren(), 0);

    // Without a parent nothing happens (the object is owned by whoever holds it).
    Rect loose(1, 1);
    // This rect lives on the stack, so removeSelf must not try to destroy it. The handle still
    // resolving shows that it did not.
    loose.removeSelf();
    EXPECT_TRUE(loose.handle());
}

TEST(DisplayTree, TypedHandlesKeepTheirKindAndExpireWithTheObject) {
    Group root;
    bool gone = false;
    Handle<Probe> typed = root.insert(std::make_unique<Probe>(&gone, 7, 3));
    Handle<> base = typed; // a handle to a kind converts to one of its base
    // handleOf takes its kind from the static type of the pointer, so the cast yields a
    // Handle<Rect> to the same probe.
    Handle<Rect> alsoTyped = handleOf(static_cast<Rect*>(typed.get()));
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->width(), 7); // no cast to reach the kind's members
    // Handles of different kinds compare by the object they refer to.
    EXPECT_TRUE(base == typed);
    EXPECT_TRUE(alsoTyped == typed);
    // A moved-away object stays the same object: its handles follow it to the new parent.
    Group other;
    other.adopt(typed.get());
    EXPECT_TRUE(typed && base);

    // live() skips handles that are null or expired and returns raw pointers to the rest, in this
    // case one of two.
    std::vector<Handle<Probe>> list{typed, Handle<Probe>(nullptr)};
    EXPECT_EQ(live(list), std::vector<Probe*>{typed.get()});
    // The object is destroyed during this call, made through its own handle. From here on typed
    // may be tested but not dereferenced.
    typed->removeSelf();
    EXPECT_TRUE(gone);
    EXPECT_FALSE(typed || base || alsoTyped);
    EXPECT_TRUE(typed == nullptr);
    EXPECT_TRUE(live(list).empty());
}

TEST(DisplayTree, GroupDestructionAndRemoveAllDestroyChildren) {
    bool a = false, b = false;
    Handle<> h;
    {
        // The block makes the group's destructor run before the last checks, while the flags and
        // the handle outlive it.
        Group g;
        h = g.insert(std::make_unique<Probe>(&a))->handle();
        g.insert(std::make_unique<Probe>(&b));
        g.removeAll();
        EXPECT_TRUE(a && b);
        EXPECT_EQ(g.numChildren(), 0);
        // Clears the flag that removeAll set, so that the second probe's destruction by the
        // group's destructor can be seen on its own.
        a = false;
        g.insert(std::make_unique<Probe>(&a));
    }
    EXPECT_TRUE(a);
    EXPECT_FALSE(h);
}

TEST(DisplayTree, OrderingInsertAtToFrontToBack) {
    Group g;
    addRect(g, "a");
    addRect(g, "b");
    addRect(g, "c");
    // Each move works on the order the previous one left: child(2) below is "a" again, and
    // child(1) after that is "b".
    g.child(0)->toFront();
    EXPECT_EQ(names(g), (std::vector<std::string>{"b", "c", "a"}));
    g.child(2)->toBack();
    EXPECT_EQ(names(g), (std::vector<std::string>{"a", "b", "c"}));
    g.child(1)->toBack();
    EXPECT_EQ(names(g), (std::vector<std::string>{"b", "a", "c"}));

    auto d = Rect::create(1, 1);
    d->name = "d";
    g.insertAt(-5, std::move(d)); // clamped to the bottom
    auto e = Rect::create(1, 1);
    e->name = "e";
    g.insertAt(99, std::move(e)); // clamped to the top
    EXPECT_EQ(names(g), (std::vector<std::string>{"d", "b", "a", "c", "e"}));
    // Five children have indexes 0 to 4. An index outside that range gives null.
    EXPECT_EQ(g.child(5), nullptr);
    EXPECT_EQ(g.child(-1), nullptr);
}

TEST(DisplayTree, ReleaseAndAdoptMoveOwnership) {
    Group root;
    auto* g1 = root.insert(std::make_unique<Group>());
    auto* g2 = root.insert(std::make_unique<Group>());
    Rect* r = addRect(*g1, "r");
    Handle<> h = r->handle();

    // Adopting takes the rect out of its old parent without destroying it, so both the pointer and
    // the handle stay good.
    g2->adopt(r);
    EXPECT_EQ(r->parent(), g2);
    EXPECT_EQ(g1->numChildren(), 0);
    EXPECT_EQ(h.get(), r);

    // Moving a group into its own descendant would make a cycle: refused.
    g2->adopt(g1); // fine: siblings
    ASSERT_EQ(g1->parent(), g2);
    g1->adopt(g2);
    EXPECT_EQ(g2->parent(), &root);
    EXPECT_EQ(g1->parent(), g2);

    // Ownership passes to the caller. The rect stays alive through owned, which is why r may still
    // be used in the checks that follow.
    auto owned = g2->release(r);
    ASSERT_EQ(owned.get(), r);
    EXPECT_EQ(r->parent(), nullptr);
    EXPECT_EQ(g2->release(r), nullptr); // no longer a child
    EXPECT_TRUE(h);                     // released, not destroyed
    owned.reset();
    EXPECT_FALSE(h);
}

TEST(DisplayTree, PropertiesReadAndWriteThroughProp) {
    Rect r(10, 20);
    // Each case writes v and reads back expect. They differ only for alpha, which is clamped to
    // 0..1: 1.5 becomes 1 and -1 becomes 0.
    struct Case {
        Prop p;
        double v, expect;
    } cases[] = {{Prop::X, 3, 3},          {Prop::Y, -4, -4},        {Prop::XScale, 2, 2},
                 {Prop::YScale, 0.5, 0.5}, {Prop::Rotation, 45, 45}, {Prop::Alpha, 1.5, 1},
                 {Prop::Alpha, -1, 0},     {Prop::Width, 33, 33},    {Prop::Height, 7, 7},
                 {Prop::AnchorX, 0, 0},    {Prop::AnchorY, 1, 1}};
    for (const auto& c : cases) {
        // All cases write to one rect, so the width of 33 is still there for the check after the
        // loop.
        r.set(c.p, c.v);
        EXPECT_DOUBLE_EQ(r.get(c.p), c.expect) << int(c.p);
    }
    EXPECT_DOUBLE_EQ(r.width(), 33);
    // A group's size follows its children; setting it is ignored.
    Group g;
    // The group has no children, so its width stays 0 whatever is written.
    g.set(Prop::Width, 50);
    EXPECT_DOUBLE_EQ(g.get(Prop::Width), 0);
}

namespace {
// Quarter turns go through floating-point sines and cosines, so the edges are compared with a
// small tolerance.
void expectBounds(const Bounds& b, double x0, double y0, double x1, double y1, const char* what) {
    EXPECT_NEAR(b.xMin, x0, 1e-9) << what;
    EXPECT_NEAR(b.yMin, y0, 1e-9) << what;
    EXPECT_NEAR(b.xMax, x1, 1e-9) << what;
    EXPECT_NEAR(b.yMax, y1, 1e-9) << what;
}
} // namespace

TEST(DisplayTree, ContentBoundsWithAnchorScaleRotationAndGroups) {
    struct Case {
        const char* what;
        // The parent's transform applies after the rect's own. Moved and scaled group: the rect
        // spans 20..120 by 10..60 inside it, so x runs from 100 + 2 * 20 = 140 to 100 + 2 * 120 =
        // 340. Rotated group: a point (x, y) goes to (100 - y, 200 + x), which gives 40..90 by
        // 220..320.
        double gx, gy, gScale, gRot; // parent group
        // The anchor is the fraction of the size that lies on the position: 0.5 puts the left edge
        // at 20 - 50 = -30. Scale and rotation work about that point, so a quarter turn about the
        // centre swaps the sides and gives 20 - 25 = -5 to 20 + 25 = 45 across, and 10 - 50 = -40
        // to 10 + 50 = 60 down.
        double ax, ay, sx, sy, rot;  // the 100x50 rect at (20, 10)
        Bounds expect;
    } cases[] = {
        {"centre anchor", 0, 0, 1, 0, 0.5, 0.5, 1, 1, 0, {-30, -15, 70, 35}},
        {"top-left anchor", 0, 0, 1, 0, 0, 0, 1, 1, 0, {20, 10, 120, 60}},
        {"bottom-right anchor", 0, 0, 1, 0, 1, 1, 1, 1, 0, {-80, -40, 20, 10}},
        {"x scale about the anchor", 0, 0, 1, 0, 0, 0, 2, 1, 0, {20, 10, 220, 60}},
        {"negative scale mirrors", 0, 0, 1, 0, 0, 0, -1, 1, 0, {-80, 10, 20, 60}},
        {"quarter turn about the centre", 0, 0, 1, 0, 0.5, 0.5, 1, 1, 90, {-5, -40, 45, 60}},
        {"quarter turn about the top-left", 0, 0, 1, 0, 0, 0, 1, 1, 90, {-30, 10, 20, 110}},
        {"moved and scaled group", 100, 200, 2, 0, 0, 0, 1, 1, 0, {140, 220, 340, 320}},
        {"rotated group", 100, 200, 1, 90, 0, 0, 1, 1, 0, {40, 220, 90, 320}},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so no transform carries over from the last one.
        Group root;
        auto* g = root.insert(std::make_unique<Group>());
        g->x = c.gx;
        g->y = c.gy;
        g->xScale = g->yScale = c.gScale;
        g->rotation = c.gRot;
        auto* r = g->insert(Rect::create(100, 50));
        r->x = 20;
        r->y = 10;
        r->anchorX = c.ax;
        r->anchorY = c.ay;
        r->xScale = c.sx;
        r->yScale = c.sy;
        r->rotation = c.rot;
        expectBounds(r->contentBounds(), c.expect.xMin, c.expect.yMin, c.expect.xMax, c.expect.yMax, c.what);
        // The group's bounds are its children's.
        expectBounds(g->contentBounds(), c.expect.xMin, c.expect.yMin, c.expect.xMax, c.expect.yMax, c.what);
    }
}

TEST(DisplayTree, GroupAnchorDoesNotMoveChildrenAndSizeIsChildrenUnion) {
    Group g;
    g.x = 50;
    g.y = 60;
    g.anchorX = 1;
    g.anchorY = 1;
    Rect* a = addRect(g, "a", 10, 10);
    a->x = 0;
    a->y = 0; // spans -5..5
    Rect* b = addRect(g, "b", 20, 4);
    b->x = 30;
    b->y = 20; // spans 20..40, 18..22
    // The union runs from -5 to 40 across and from -5 to 22 down, hence 45 by 27. The group's
    // position then shifts it to 45..90 by 55..82, with no offset from the group's anchor of 1.
    EXPECT_DOUBLE_EQ(g.width(), 45);
    EXPECT_DOUBLE_EQ(g.height(), 27);
    expectBounds(g.contentBounds(), 45, 55, 90, 82, "group");
    // Local (0, 0) is the rect's anchor point, its centre here, and lands exactly on the group's
    // position.
    Point p = a->localToContent({0, 0});
    EXPECT_DOUBLE_EQ(p.x, 50);
    EXPECT_DOUBLE_EQ(p.y, 60);

    Group empty;
    empty.x = 7;
    empty.y = 8;
    // An empty group has a box of no size at its own position, not at the content origin.
    expectBounds(empty.contentBounds(), 7, 8, 7, 8, "empty group");
}

TEST(DisplayTree, LocalAndContentConversionRoundTrip) {
    Group root;
    auto* g = root.insert(std::make_unique<Group>());
    g->x = 100;
    g->y = 50;
    g->xScale = 2;
    g->yScale = 3;
    auto* r = g->insert(Rect::create(40, 20));
    r->x = 10;
    r->y = 5;
    r->rotation = 90;
    r->anchorX = 0;

    // Local +x points down the content area after a clockwise quarter turn; y is scaled by 3.
    Point p = r->localToContent({4, 0});
    // Step by step: (4, 0) turns into (0, 4), the rect's position makes it (10, 9), and the
    // group's scale and position give (100 + 20, 50 + 27) = (120, 77).
    EXPECT_NEAR(p.x, 100 + 2 * 10, 1e-9);
    EXPECT_NEAR(p.y, 50 + 3 * (5 + 4), 1e-9);
    // The points may lie outside the rect, since conversion does not clip. The way back inverts
    // the whole chain, including the unequal group scales.
    for (Point q : {Point{0, 0}, Point{-7.5, 3.25}, Point{123, -45}}) {
        Point back = r->contentToLocal(r->localToContent(q));
        EXPECT_NEAR(back.x, q.x, 1e-9);
        EXPECT_NEAR(back.y, q.y, 1e-9);
    }
}

TEST(HitTest, TopmostShownObjectUnderThePoint) {
    Group root;
    Rect* bottom = addRect(root, "bottom", 100, 100);
    bottom->anchorX = bottom->anchorY = 0;
    auto* g = root.insert(std::make_unique<Group>());
    Rect* top = addRect(*g, "top", 20, 20);
    top->x = top->y = 50; // 40..60

    EXPECT_EQ(hitTest(root, {50, 50}), top);
    EXPECT_EQ(hitTest(root, {10, 10}), bottom);
    EXPECT_EQ(hitTest(root, {150, 10}), nullptr);
    // All hits are listed from the topmost down.
    EXPECT_EQ(hitTestAll(root, {50, 50}), (std::vector<DisplayObject*>{top, bottom}));

    top->isVisible = false;
    EXPECT_EQ(hitTest(root, {50, 50}), bottom);
    // isHitTestable lets an object be touched while it is invisible.
    top->isHitTestable = true;
    EXPECT_EQ(hitTest(root, {50, 50}), top);

    top->isVisible = true;
    top->isHitTestable = false;
    g->alpha = 0; // a transparent group hides its children from touches
    EXPECT_EQ(hitTest(root, {50, 50}), bottom);
    // The rect's own flag is false by now, so it is the group's flag that makes the child
    // reachable again despite the group's zero alpha.
    g->isHitTestable = true;
    EXPECT_EQ(hitTest(root, {50, 50}), top);
}

TEST(HitTest, RotatedObjectIsHitOnItsOwnBoxNotItsBounds) {
    Group root;
    Rect* r = addRect(root, "r", 20, 20);
    r->x = r->y = 100;
    r->rotation = 45; // a diamond reaching ~14.1 from the centre
    // The half diagonal is 10 * sqrt(2), about 14.1. A point 13 straight below the centre is
    // inside. At (11, 11) from the centre the offsets add up to 22, more than 14.1, so it is
    // outside, though the bounds reach 14.1 both ways.
    EXPECT_EQ(hitTest(root, {100, 113}), r);
    EXPECT_EQ(hitTest(root, {111, 111}), nullptr); // inside the bounds, outside the diamond
    // A zero scale has no inverse, so no content point can be brought into the rect's own space.
    r->xScale = 0;                                 // degenerate transform: never hit
    EXPECT_EQ(hitTest(root, {100, 100}), nullptr);
}

TEST(HitTest, ClipGroupLetsTouchesReachChildrenOnlyInsideItsWindow) {
    Group root;
    auto* view = root.insert(std::make_unique<ClipGroup>());
    view->x = 100;
    // The window is in the group's own coordinates, so with x = 100 it covers 100..150 of the
    // content area. The point at 160 is 60 inside the group: within the 200 wide rect but past the
    // window.
    view->clip = {0, 0, 50, 50};
    Rect* content = addRect(*view, "content", 200, 200);
    content->anchorX = content->anchorY = 0;
    EXPECT_EQ(hitTest(root, {120, 20}), content);
    EXPECT_EQ(hitTest(root, {160, 20}), nullptr); // content is there, but outside the window
    Bounds b = view->contentBounds();
    // The bounds are cut to the window too: without it the right edge would be 300.
    EXPECT_DOUBLE_EQ(b.xMin, 100);
    EXPECT_DOUBLE_EQ(b.xMax, 150);
}
