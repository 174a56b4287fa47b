/*
 * Drives the scrolling item list through adding, removing, scrolling, clearing and touching. A
 * record passed to add or insertItem goes to onItemCreate, and the object that returns is stacked
 * after the earlier ones and enlarges the scrollable length. Positions passed to removeItem and
 * scrollTo and returned by indexOf count from 1, while insertItem(0) means the front and the items
 * and layerItems containers count from 0. An item's sid stays the same when its position changes,
 * which lets the touch tests report the current index of a row.
 */
#include <any>
#include <vector>

#include "platform/display/rect.h"
#include "platform/widgets/scroll_view.h"
#include "src/common/widgets/ui_customlist.h"
#include "tests/common/widgets2/layout_fixture.h"

namespace bm {
namespace {

using nlohmann::json;

class CustomListTest : public testing::LayoutWidgetsTest {
  protected:
    // Records are item heights; objects are 100-wide rectangles of that height.
    CustomListOptions rects(double w = 240, double h = 240) {
        CustomListOptions o;
        o.rect = {0, 0, w, h};
        o.hideBackground = true;
        o.hideScrollBar = true;
        o.isBounceEnabled = true;
        o.arrowfile = "images/down_arrow.png";
        o.onItemCreate = [](UiCustomList&, int, ListItem& item) -> std::unique_ptr<gfx::DisplayObject> {
            // The pointer form of any_cast gives null for another type instead of throwing, so a
            // string record makes creation fail on purpose.
            const double* h = std::any_cast<double>(&item.data);
            if (!h) return nullptr;
            return gfx::Rect::create(100, *h);
        };
        return o;
    }
    // The stage takes ownership and the returned pointer only observes. The origin (160, 240) is
    // the middle of the 320 x 480 content area.
    UiCustomList* make(CustomListOptions o) {
        auto l = UiCustomList::create({*platform, te, res}, std::move(o));
        l->x = 160;
        l->y = 240;
        return platform->stage().insert(std::move(l));
    }
    // Reads the live objects only, so a destroyed row drops out while its record remains. A
    // rectangle's y is its centre.
    static std::vector<double> centresY(const UiCustomList& l) {
        std::vector<double> ys;
        for (auto* o : gfx::live(l.layerItems))
            ys.push_back(o->y);
        return ys;
    }
    // Reads the stored data, including that of destroyed rows. It throws if a record is not a
    // double.
    static std::vector<double> records(const UiCustomList& l) {
        std::vector<double> r;
        for (const auto& i : l.items)
            r.push_back(std::any_cast<double>(i.data));
        return r;
    }
    using Ys = std::vector<double>;
};

TEST_F(CustomListTest, AnItemDestroyedFromOutsideIsSkippedAndCanStillBeRemoved) {
    UiCustomList* l = make(rects());
    for (double h : {40.0, 50.0, 60.0})
        ASSERT_TRUE(l->add(h));
    l->layerItems[1].get()->removeSelf(); // an owner's screen tearing its row down itself
    // The remaining rows do not close the gap: 60 stays centred at 40 + 50 + 30 = 120.
    EXPECT_EQ(centresY(*l), (Ys{20, 120}));
    EXPECT_TRUE(l->resetArrow());
    l->scrollTo(3);
    // The destroyed row still holds position 2, so this removes the 50 record. 60 then moves to
    // position 2, and the next call removes that.
    l->removeItem(2);
    EXPECT_EQ(records(*l), (Ys{40, 60}));
    l->removeItem(2);
    EXPECT_EQ(centresY(*l), (Ys{20}));
    EXPECT_EQ(l->count(), 1);
}

TEST_F(CustomListTest, StacksItemsAndKeepsTheScrollableHeight) {
    UiCustomList* l = make(rects());
    for (double h : {40.0, 50.0, 60.0})
        ASSERT_TRUE(l->add(h));
    // Centres are the heights above plus half the item's own: 40 / 2 = 20, 40 + 25 = 65, 90 + 30 =
    // 120. The x of 120 is the middle of the 240 width.
    EXPECT_EQ(centresY(*l), (Ys{20, 65, 120}));
    for (auto* o : gfx::live(l->layerItems))
        EXPECT_EQ(o->x, 120);
    EXPECT_EQ(l->_scrollHeight, 150);
    EXPECT_EQ(l->scrollView->scrollHeight(), 150);
    EXPECT_FALSE(l->arrowSprite->isVisible);
    // The visible area is centred on the list's origin.
    const Bounds b = l->scrollView->contentBounds();
    EXPECT_DOUBLE_EQ(b.xMin, 160 - 120);
    EXPECT_DOUBLE_EQ(b.yMin, 240 - 120);

    // The rows below move up by the removed 40: 50 / 2 = 25 and 50 + 30 = 80, with 110 left to
    // scroll.
    l->removeItem(1);
    EXPECT_EQ(centresY(*l), (Ys{25, 80}));
    EXPECT_EQ(l->scrollView->scrollHeight(), 110);
    EXPECT_EQ(records(*l), (Ys{50, 60}));

    // Front and far-past-the-end insertions; a failed creation leaves nothing behind.
    ASSERT_TRUE(l->insertItem(0, 10.0));
    ASSERT_TRUE(l->insertItem(99, 30.0));
    EXPECT_FALSE(l->insertItem(2, std::string("not a height")));
    EXPECT_EQ(records(*l), (Ys{10, 50, 60, 30}));
    // Heights 10, 50, 60 and 30 give centres 5, 10 + 25 = 35, 60 + 30 = 90 and 120 + 15 = 135.
    EXPECT_EQ(centresY(*l), (Ys{5, 35, 90, 135}));
    EXPECT_EQ(l->scrollView->scrollHeight(), 150);

    // Serial numbers only grow: removed items and failed creations (sid 5) are never reused.
    std::vector<int> sids;
    for (const auto& i : l->items)
        sids.push_back(i.sid);
    // The first three items took 0, 1 and 2, and 40 took sid 0 with it. The front insertion got 3
    // and the tail 4, so the order is 3, 1, 2, 4.
    EXPECT_EQ(sids, (std::vector<int>{3, 1, 2, 4}));
    // Sid 4 sits at position 4, counting from 1. A removed or failed sid gives -1.
    EXPECT_EQ(l->indexOf(4), 4);
    EXPECT_EQ(l->indexOf(0), -1);
    EXPECT_EQ(l->indexOf(5), -1);
    l->add(20.0);
    EXPECT_EQ(l->items.back().sid, 6);

    // Out-of-range removal is clamped to the last item.
    l->removeItem(42);
    EXPECT_EQ(records(*l), (Ys{10, 50, 60, 30}));
}

TEST_F(CustomListTest, ArrowShowsWhileTheEndIsOutOfViewAndBobs) {
    UiCustomList* l = make(rects());
    for (int i = 0; i < 4; ++i)
        l->add(50.0);
    EXPECT_FALSE(l->arrowSprite->isVisible);
    l->add(50.0); // 250 > 240
    EXPECT_TRUE(l->arrowSprite->isVisible);

    // The arrow moves between the middle of the bottom edge and 5 above it.
    double lo = 1e9, hi = -1e9;
    // The arrow is sampled once per step and may not be caught exactly at its upper end, hence the
    // looser tolerance for 115. The origin is the list's centre, so the bottom edge is 240 / 2 =
    // 120.
    for (int i = 0; i < 30; ++i) {
        platform->step();
        lo = std::min(lo, l->arrowSprite->y);
        hi = std::max(hi, l->arrowSprite->y);
    }
    EXPECT_NEAR(hi, 120, 1e-9);
    EXPECT_NEAR(lo, 115, 0.5);
    EXPECT_EQ(l->arrowSprite->x, 0);

    // Scrolling takes time, so the test advances the clock before reading the position. The tail
    // is reached at 240 - 250 = -10.
    l->scrollToTail();
    advance(400);
    EXPECT_DOUBLE_EQ(l->scrollView->getContentPosition().y, -10);
    EXPECT_FALSE(l->arrowSprite->isVisible);
    l->scrollToHead();
    advance(100);
    EXPECT_DOUBLE_EQ(l->scrollView->getContentPosition().y, 0);
    EXPECT_TRUE(l->arrowSprite->isVisible);

    // Item 3 has two items of 50 above it, so the content goes to -100. That is beyond the tail
    // position of -10: scrollTo does not stop there.
    l->scrollTo(3);
    advance(400);
    EXPECT_DOUBLE_EQ(l->scrollView->getContentPosition().y, -100);
}

TEST_F(CustomListTest, HorizontalRowRunsAlongX) {
    CustomListOptions o = rects(240, 100);
    o.style = LIST_STYLE_HORIZONTAL;
    o.onItemCreate = [](UiCustomList&, int, ListItem& item) -> std::unique_ptr<gfx::DisplayObject> {
        return gfx::Rect::create(std::any_cast<double>(item.data), 30);
    };
    UiCustomList* l = make(std::move(o));
    EXPECT_TRUE(l->scrollView->isVerticalScrollDisabled());
    EXPECT_FALSE(l->scrollView->isHorizontalScrollDisabled());
    for (double w : {40.0, 50.0, 60.0})
        l->add(w);
    // The same sums as in the vertical list, now along x. Items are centred across the 100 height
    // at y 50, and the arrow moves to the right edge at 240 / 2 = 120.
    std::vector<double> xs;
    for (auto* obj : gfx::live(l->layerItems)) {
        xs.push_back(obj->x);
        EXPECT_EQ(obj->y, 50);
    }
    EXPECT_EQ(xs, (Ys{20, 65, 120}));
    EXPECT_EQ(l->scrollView->scrollWidth(), 150);
    EXPECT_EQ(l->_scrollHeight, 0);
    EXPECT_EQ(l->arrowSprite->x, 120);
    EXPECT_EQ(l->arrowSprite->y, 0);
    EXPECT_FALSE(l->arrowSprite->isVisible);
    // 150 + 100 = 250 is more than the 240 width, so the arrow appears.
    l->add(100.0);
    EXPECT_TRUE(l->arrowSprite->isVisible);
    // Taking out the 50 leaves 40, 60 and 100: the 60 is centred at 40 + 30 = 70 and the total is
    // 200.
    l->removeItem(2);
    EXPECT_EQ(l->layerItems[1]->x, 70);
    EXPECT_EQ(l->scrollView->scrollWidth(), 200);
}

TEST_F(CustomListTest, ClearHidesEveryItemAndUninitTakesTheViewAway) {
    UiCustomList* l = make(rects());
    for (double h : {40.0, 50.0, 60.0})
        l->add(h);
    // Handles go empty when their object is destroyed, which tells an item that clear only hid
    // from one that uninit took down.
    std::vector<gfx::Handle<>> objs;
    for (auto* o : gfx::live(l->layerItems))
        objs.push_back(o->handle());
    std::vector<int> removed;
    l->options.onItemRemove = [&](UiCustomList&, gfx::DisplayObject&, int k) { removed.push_back(k); };
    l->clear();
    EXPECT_EQ(l->count(), 0);
    // clear reports items from the last to the first, so an index passed to the callback is not
    // shifted by the removals before it.
    EXPECT_EQ(removed, (std::vector<int>{3, 2, 1}));
    // An empty list leaves a scroll height of 1, not 0.
    EXPECT_EQ(l->scrollView->scrollHeight(), 1);
    for (auto& h : objs) {
        ASSERT_TRUE(h); // still in the scroll view
        EXPECT_FALSE(h.get()->isVisible);
    }
    l->removeItem(1); // nothing to remove
    advance(100);
    for (auto& h : objs)
        EXPECT_FALSE(h.get()->isVisible);

    // uninit destroys the scroll view along with the hidden items, while the list object itself
    // stays on the stage and can still be asked.
    l->uninit();
    for (auto& h : objs)
        EXPECT_FALSE(h);
    EXPECT_EQ(l->scrollView, nullptr);
    EXPECT_EQ(l->numChildren(), 0);
    EXPECT_FALSE(l->resetArrow());
    advance(500); // the arrow's transition is gone with it
}

// Items are layout trees whose touches the list relays with the item's index: a button (which a
// scroll view also takes over by itself) or a touchable panel (which only the relay hands over).
class CustomListTouchTest : public CustomListTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // Item positions in the order their events arrived, counted from 1.
    std::vector<int> events;
    UiCustomList* list = nullptr;
    std::string hitId;

    void SetUp() override {
        CustomListTest::SetUp();
        json child;
        if (std::string(GetParam()) == "button") {
            hitId = "btnItem";
            child = {{"type", "button"},
                     {"id", hitId},
                     {"imagedefault", {"", "images/btn_green.png"}},
                     {"pos", {100, 20, 0}}};
        } else {
            hitId = "pnlItem";
            child = {{"type", "rect"},          {"id", hitId},
                     {"touchable", true},       {"color", {90, 160, 90}},
                     {"boxsize", {200, 40, 0}}, {"pos", {0, 0, 0}}};
        }
        putLayout("item.tui",
                  json{{"type", "group"}, {"id", "root"}, {"boxsize", {200, 40, 0}}, {"children", {child}}});
        CustomListOptions o = rects();
        o.onItemCreate = [this](UiCustomList& l, int, ListItem& item) -> std::unique_ptr<gfx::DisplayObject> {
            // The listener keeps the sid, not the position, because positions shift. After item 1
            // is removed, the row with sid 2 moves from position 3 to 2, and indexOf finds the new
            // one when the event comes.
            const int sid = item.sid;
            auto tree = tui->loadtui(
                "item.tui", [&l, sid](const TuiEvent& e) { return l.onTUIEvent(l.indexOf(sid), e); }, 310,
                100);
            return tree ? tui::toDisplay(std::move(tree)) : nullptr;
        };
        o.onItemAdded = [](UiCustomList&, gfx::DisplayObject& obj, int, ListItem&) {
            obj.x -= 100; // the box's left edge on the area's left edge
            obj.y += 20;
        };
        o.onItemEvent = [this](UiCustomList&, int k, const TuiEvent&) { events.push_back(k); };
        list = make(std::move(o));
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(list->add());
        // Ten rows of 40 make 400, more than the 240 view, so there is room to scroll.
        ASSERT_EQ(list->scrollView->scrollHeight(), 400);
    }
    // The content point of the centre of item k's touch target.
    Point centreOf(int k) {
        // Bounds are read from the current layout, so a point must be asked for again after a
        // removal or a scroll.
        auto* e = tui::element(list->layerItems[static_cast<std::size_t>(k - 1)].get());
        const Bounds b = e->tui_all(hitId)->contentBounds();
        return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
    }
};

TEST_P(CustomListTouchTest, ShortPressReachesTheItemAndADragScrollsInstead) {
    const Point p = centreOf(2);
    // The finger moves 15 upwards: still a press, and the content stays put. The drag of 16
    // further down turns into a scroll.
    platform->drag(p.x, p.y, p.x, p.y - 15, 5);
    EXPECT_EQ(events, (std::vector<int>{2}));
    EXPECT_DOUBLE_EQ(list->scrollView->getContentPosition().y, 0);

    // Removing an item above renumbers the ones below it.
    list->removeItem(1);
    const Point r = centreOf(2);
    platform->drag(r.x, r.y, r.x + 30, r.y, 5); // sideways: a vertical list does not take it
    // The row that was third now reports 2, its position after the removal.
    EXPECT_EQ(events, (std::vector<int>{2, 2}));

    events.clear();
    const Point q = centreOf(3);
    platform->drag(q.x, q.y, q.x, q.y - 16, 4);
    EXPECT_TRUE(events.empty());
    EXPECT_LT(list->scrollView->getContentPosition().y, -8); // the content follows the finger
    // Leaves time for a late event or leftover motion, so that a press delivered after the drag
    // would be noticed.
    advance(2000);
    EXPECT_TRUE(events.empty());
}

// SetUp compares the value with "button", and any other value builds the panel, so the first name
// has to match exactly.
INSTANTIATE_TEST_SUITE_P(Items, CustomListTouchTest, ::testing::Values("button", "panel"));

} // namespace
} // namespace bm
