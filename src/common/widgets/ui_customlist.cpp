/*
 * Keeps a scrolling column or row of display objects that the caller's callbacks build from
 * records. items holds the records and layerItems the matching objects, index for index, and a
 * change to one has to be matched in the other. insertItem() asks for an object, makes room,
 * places it and lengthens the scroll area; take() does the reverse for both removing and hiding.
 * Item positions passed in count from 1. Scrolling and insertions lead to resetArrow(), which
 * decides whether the arrow for further content shows.
 */
#include "src/common/widgets/ui_customlist.h"

#include <algorithm>
#include <cmath>

#include "platform/app/platform.h"
#include "platform/display/image.h"
#include "platform/widgets/scroll_view.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/tui_element.h"

namespace bm {

UiCustomList::UiCustomList(const CustomListDeps& deps, CustomListOptions o)
    : style(o.style), options(std::move(o)), platform_(deps.platform), te_(deps.te), res_(deps.res) {}

UiCustomList::~UiCustomList() {
    transitionSP::cancel(_trans);
}

std::unique_ptr<UiCustomList> UiCustomList::create(const CustomListDeps& deps, CustomListOptions o) {
    std::unique_ptr<UiCustomList> list(new UiCustomList(deps, std::move(o)));
    const auto& r = list->options.rect;
    const double w = r[2], h = r[3];

    widgets::ScrollViewOptions so;
    so.top = r[0];
    so.left = r[1];
    so.width = w;
    so.height = h;
    so.horizontalScrollDisabled = list->isVertical();
    so.verticalScrollDisabled = !list->isVertical();
    so.hideBackground = list->options.hideBackground;
    so.hideScrollBar = list->options.hideScrollBar;
    so.isBounceEnabled = list->options.isBounceEnabled;
    so.backgroundColor = list->options.color;
    UiCustomList* self = list.get();
    // The list stays at the same address when the unique_ptr is handed on, so the bare pointer
    // holds for the list's lifetime.
    so.listener = [self](const widgets::ScrollEvent& e) { self->onScroll(e); };
    auto view = widgets::ScrollView::create(deps.platform, std::move(so));
    // The view's reference point is its centre: the visible area is centred on the list's origin.
    view->x = 0;
    view->y = 0;
    list->scrollView = list->insert(std::move(view));

    if (!list->options.arrowfile.empty()) {
        if (auto arrow = deps.res.newImage(list->options.arrowfile)) {
            arrow->isVisible = false;
            const bool v = list->isVertical();
            // The view is centred on the origin, so half its length is the far edge. A column 400
            // high puts the arrow at y 200, and the frames below move it between 200 and 195.
            const double rest = (v ? h : w) / 2;
            arrow->x = v ? 0 : rest;
            arrow->y = v ? rest : 0;
            list->arrowSprite = list->insert(std::move(arrow));
            const gfx::Prop axis = v ? gfx::Prop::Y : gfx::Prop::X;
            transitionSP::KeyframeList frames(2);
            frames[0].time = 300;
            frames[0].props = {{axis, rest}};
            frames[1].time = 100;
            frames[1].props = {{axis, rest - 5}};
            list->_trans = transitionSP::to(deps.platform.transition(), *list->arrowSprite.get(),
                                            std::move(frames), {}, true);
        }
    }
    return list;
}

double UiCustomList::boxLength(const gfx::DisplayObject& obj) const {
    if (const TuiElement* e = tui::element(&obj)) {
        const double box = isVertical() ? e->tui_content_height : e->tui_content_width;
        if (box > 0) return box;
    }
    return isVertical() ? obj.height() : obj.width();
}

double UiCustomList::itemLength(const gfx::DisplayObject& obj, const ListItem* item) const {
    if (item) {
        const auto& fixed = isVertical() ? item->fixedHeight : item->fixedWidth;
        if (fixed) return *fixed;
    }
    return boxLength(obj);
}

double UiCustomList::areaLength() const {
    return isVertical() ? options.rect[3] : options.rect[2];
}

void UiCustomList::setScrollLength(double v) {
    if (!scrollView) return;
    if (isVertical())
        scrollView->setScrollHeight(v);
    else
        scrollView->setScrollWidth(v);
}

void UiCustomList::moveAlong(gfx::DisplayObject& obj, double d) const {
    if (isVertical())
        obj.y += d;
    else
        obj.x += d;
}

// An entry whose object is gone counts as 0, so callers can sum over the whole list.
double UiCustomList::lengthAt(std::size_t j) const {
    const gfx::DisplayObject* o = layerItems[j].get();
    return o ? itemLength(*o, &items[j]) : 0;
}

void UiCustomList::shiftFrom(std::size_t j, double d) {
    for (; j < layerItems.size(); ++j)
        if (auto* o = layerItems[j].get()) moveAlong(*o, d);
}

// The pointer leads into items, so it must not be kept across an insertion or removal.
ListItem* UiCustomList::dataOf(const gfx::DisplayObject* obj) {
    if (!obj) return nullptr;
    for (std::size_t i = 0; i < layerItems.size(); ++i)
        if (layerItems[i].get() == obj) return &items[i];
    return nullptr;
}

bool UiCustomList::add(std::any record) {
    return insertItem(count() + 1, std::move(record));
}

bool UiCustomList::insertItem(int p, std::any record) {
    if (!scrollView) return false;
    // Out-of-range positions go to the nearest end: with 3 items, 0 becomes 1 and 9 becomes 4.
    const int i = std::clamp(p, 1, count() + 1);
    const auto at = static_cast<std::ptrdiff_t>(i - 1);
    ListItem item;
    // A sid is used up even when creation fails below, so numbers may be skipped but are not
    // handed out twice.
    item.sid = _itemSid++;
    item.data = std::move(record);
    items.insert(items.begin() + at, std::move(item));

    std::unique_ptr<gfx::DisplayObject> made;
    // The record goes in first so that the callback gets the stored item. Until layerItems
    // follows, items is one entry longer and the two do not match from this position on; without
    // an object the record is taken out again.
    if (options.onItemCreate) made = options.onItemCreate(*this, i, items[static_cast<std::size_t>(at)]);
    if (!made) {
        items.erase(items.begin() + at);
        return false;
    }
    // Runs before the new object enters layerItems, so only the items after it move.
    shiftFrom(static_cast<std::size_t>(at), boxLength(*made));

    gfx::DisplayObject* obj = made.get();
    layerItems.insert(layerItems.begin() + at, obj);
    scrollView->content().insertAt(scrollView->content().numChildren(), std::move(made));

    const double len = itemLength(*obj, &items[static_cast<std::size_t>(at)]);
    // Items are placed by their centre. After two items of 40 with spaceSize 10, a new one of 60
    // gets before = 100 and lies at 100 + 30 = 130.
    double before = 0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(at); ++j)
        before += lengthAt(j) + spaceSize;
    if (isVertical()) {
        obj->x = options.rect[2] / 2;
        obj->y = before + len / 2;
    } else {
        obj->x = before + len / 2;
        obj->y = options.rect[3] / 2;
    }
    runningTotal() += len;
    setScrollLength(runningTotal());

    if (options.onItemAdded) options.onItemAdded(*this, *obj, i, items[static_cast<std::size_t>(at)]);
    resetArrow();
    return true;
}

void UiCustomList::take(int k, bool destroy) {
    if (items.empty()) return;
    k = std::clamp(k, 1, count());
    const auto at = static_cast<std::size_t>(k - 1);
    gfx::DisplayObject* obj = layerItems[at].get();
    // The callback runs while the item is still listed, so k and its record are valid inside it.
    if (obj && options.onItemRemove) options.onItemRemove(*this, *obj, k);
    obj = layerItems[at].get(); // the callback may have destroyed it
    double& total = runningTotal();
    // The length must be read before the erasures, since lengthAt() needs both the record and the
    // object.
    total -= lengthAt(at);
    setScrollLength(std::max(total, 1.0));
    if (obj) shiftFrom(at, -boxLength(*obj));
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
    layerItems.erase(layerItems.begin() + static_cast<std::ptrdiff_t>(at));
    if (!obj) return;
    // A hidden object stays in the scroll content, but the list no longer tracks it.
    if (destroy)
        obj->removeSelf();
    else
        obj->isVisible = false;
}

void UiCustomList::removeItem(int k) {
    take(k, true);
}
void UiCustomList::hideItem(int k) {
    take(k, false);
}

void UiCustomList::clear() {
    // Going from the back, no remaining item has to shift and k stays in range.
    for (int k = count(); k >= 1; --k)
        hideItem(k);
}

void UiCustomList::uninit() {
    // Items go before the scroll view so that onItemRemove still gets live objects.
    for (int k = count(); k >= 1; --k)
        removeItem(k);
    if (scrollView) scrollView->removeSelf();
    scrollView = nullptr;
    transitionSP::cancel(_trans);
    _trans.reset();
    if (arrowSprite) arrowSprite->removeSelf();
    arrowSprite = nullptr;
}

void UiCustomList::scrollToHead() {
    if (!scrollView) return;
    auto done = [this] { resetArrow(); };
    if (isVertical())
        scrollView->scrollToY(0, 10, done);
    else
        scrollView->scrollToX(0, 10, done);
}

void UiCustomList::scrollToTail() {
    if (!scrollView) return;
    // Content of 1000 in an area of 400 scrolls to -600, which brings the end of the content to
    // the end of the area; content that fits stays where it is.
    const double content = runningTotal(), area = areaLength();
    if (content <= area) return;
    auto done = [this] { resetArrow(); };
    if (isVertical())
        scrollView->scrollToY(-(content - area), 300, done);
    else
        scrollView->scrollToX(-(content - area), 300, done);
}

void UiCustomList::scrollTo(int index) {
    if (!scrollView || items.empty()) return;
    index = std::clamp(index, 1, count());
    double before = 0;
    for (int j = 0; j < index - 1; ++j)
        before += lengthAt(static_cast<std::size_t>(j));
    auto done = [this] { resetArrow(); };
    if (isVertical()) {
        scrollView->scrollToY(-before, 300, done);
    } else {
        // A row brings the item to the middle, taking the first item's fixed width as typical.
        // With a list 300 wide, items fixed at 100 and no spacing, index 3 has before = 200 and
        // scrolls to -200 + 150 - 50 = -100; its centre at 250 then shows at 150.
        const double firstHalf = items[0].fixedWidth.value_or(0) / 2;
        scrollView->scrollToX(-before + options.rect[2] / 2 - firstHalf, 300, done);
    }
}

int UiCustomList::indexOf(int sid) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].sid == sid) return static_cast<int>(i) + 1;
    return -1;
}

void UiCustomList::setLocked(bool locked) {
    if (scrollView) scrollView->setIsLocked(locked);
}

bool UiCustomList::resetArrow() {
    if (!arrowSprite) return false;
    arrowSprite->isVisible = false;
    if (!scrollView) return true;
    double content = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        content += lengthAt(i) + spaceSize;
    const double area = areaLength();
    if (content < area) return true;
    const Point pos = scrollView->getContentPosition();
    // Rows take a further 80 units off the end position.
    const double end = isVertical() ? -(content - area) : -(content - area) - 80;
    // The arrow shows until the end is reached. For a column with content 1000 and area 400 the
    // end is -600: at -250 the arrow shows, at -600 it is hidden.
    arrowSprite->isVisible = (isVertical() ? pos.y : pos.x) > end;
    return true;
}

void UiCustomList::onScroll(const widgets::ScrollEvent& e) {
    if (e.phase == widgets::ScrollPhase::Began || e.phase == widgets::ScrollPhase::Ended || e.limitReached)
        resetArrow();
}

bool UiCustomList::onTUIEvent(int k, const TuiEvent& e) {
    if (e.phase == TuiPhase::Moved && e.touch && scrollView) {
        const double travelled =
            isVertical() ? e.touch->pos.y - e.touch->start.y : e.touch->pos.x - e.touch->start.x;
        // Only travel along the scroll axis counts, measured from where the touch began; past
        // kDragHandOver the scroll view takes the touch over from the item.
        if (std::abs(travelled) > kDragHandOver) scrollView->takeFocus(*e.touch);
    } else if (e.phase == TuiPhase::Ended) {
        if (k >= 1 && k <= count() && options.onItemEvent) options.onItemEvent(*this, k, e);
    }
    return true;
}

} // namespace bm
