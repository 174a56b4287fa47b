#pragma once
// Scrolling lists `ui_customlist`: a column (or row) of items in a platform scroll view. The owner
// gives records and a creation callback that turns a record into a display object; the list
// stacks the objects, keeps the scrollable length, shows a bobbing arrow while content lies beyond
// the end, and passes item touches to the owner while drags scroll the list.
//
// Indexes are 1-based, as the callbacks report them; out-of-range indexes are clamped.
// Ownership: the list group owns the scroll view, which owns the item objects; the arrow's endless
// transition runs until uninit or the list's destruction.
#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/display_object.h"
#include "src/common/tasks/transitionSP.h"

namespace bm::app {
class Platform;
}
namespace bm::widgets {
class ScrollView;
struct ScrollEvent;
} // namespace bm::widgets

namespace bm {

class MgrRes;
class TaskEngine;
class UiCustomList;
struct TuiEvent;

inline const std::string LIST_STYLE_VERTICAL = "List style vertical";
inline const std::string LIST_STYLE_HORIZONTAL = "List style horizontal";

/// One item record: the owner's data, its serial number, and the length the object claims.
struct ListItem {
    int sid = 0;   ///< from the list's counter, which starts at 0 and only grows
    std::any data; ///< the owner's record
    /// Length along the list's axis the item object carries; none: its layout box, else its size.
    std::optional<double> fixedHeight, fixedWidth;
};

struct CustomListOptions {
    std::array<double, 4> rect{0, 0, 100, 100}; ///< top, left, width, height of the visible area
    std::string style = LIST_STYLE_VERTICAL;
    /// The item's display object (the list takes it), or null; may set the record's fixed length.
    std::function<std::unique_ptr<gfx::DisplayObject>(UiCustomList&, int index, ListItem&)> onItemCreate;
    std::function<void(UiCustomList&, gfx::DisplayObject&, int index, ListItem&)> onItemAdded;
    std::function<void(UiCustomList&, gfx::DisplayObject&, int index)> onItemRemove;
    /// Called when an item's touch ends on it (not after a drag handed the touch to the list).
    std::function<void(UiCustomList&, int index, const TuiEvent&)> onItemEvent;
    /// Image name for the resource loader's newImage ("images/down_arrow.png"); empty: no arrow.
    std::string arrowfile;
    bool hideBackground = false, hideScrollBar = false, isBounceEnabled = false;
    Color color{1, 1, 1, 1}; ///< background, 0..1
};

struct CustomListDeps {
    app::Platform& platform;
    TaskEngine& te;
    MgrRes& res;
};

class UiCustomList : public gfx::Group {
  public:
    static constexpr double kDragHandOver = 15; ///< units along the axis before a touch scrolls

    /// A list whose visible area is centred on the group's origin.
    static std::unique_ptr<UiCustomList> create(const CustomListDeps& deps, CustomListOptions options);
    ~UiCustomList() override;

    /// insertItem at the end.
    bool add(std::any record = {});
    /// Inserts at position p (clamped to 1..count+1); false when onItemCreate gives no object.
    bool insertItem(int p, std::any record = {});
    int count() const { return static_cast<int>(items.size()); }
    /// Removes item k (clamped) and its object.
    void removeItem(int k);
    /// As removeItem, but the object is hidden and stays in the scroll view.
    void hideItem(int k);
    /// hideItem for every item, last first.
    void clear();
    /// Removes every item, the scroll view and the arrow (its transition cancelled).
    void uninit();
    /// Scrolls to the top in 10 ms.
    void scrollToHead();
    /// When the content is longer than the area: scrolls in 300 ms until its end meets the area's end.
    void scrollToTail();
    /// Scrolls in 300 ms so that item index starts at the top (horizontal: at the middle).
    void scrollTo(int index);
    /// The index of the item with serial number sid, or -1.
    int indexOf(int sid) const;
    void setLocked(bool locked);
    /// Shows the arrow while the content's end is out of view; false when there is no arrow.
    bool resetArrow();
    /// The relay item objects call from their listeners with their index; returns true.
    bool onTUIEvent(int k, const TuiEvent& e);

    bool isVertical() const { return style != LIST_STYLE_HORIZONTAL; }
    /// Length of an object along the list's axis (its fixed length first, when the record has one).
    double itemLength(const gfx::DisplayObject& obj, const ListItem* item) const;
    /// The record of an item object, or null.
    ListItem* dataOf(const gfx::DisplayObject* obj);

    // ---- Fields ----
    std::vector<ListItem> items;
    /// The item objects, in the scroll view's content; an item destroyed from outside counts as
    /// empty (no length) until it is removed.
    std::vector<gfx::Handle<>> layerItems;
    gfx::Handle<widgets::ScrollView> scrollView;
    gfx::Handle<> arrowSprite;
    transitionSP::TransitionPtr _trans;
    std::string style;
    double spaceSize = 0;
    double _scrollHeight = 0, _scrollWidth = 0; ///< running total of item lengths, without gaps
    int _itemSid = 0;
    CustomListOptions options;

  private:
    UiCustomList(const CustomListDeps& deps, CustomListOptions o);
    void onScroll(const widgets::ScrollEvent& e);
    void take(int k, bool destroy);
    double boxLength(const gfx::DisplayObject& obj) const;
    double areaLength() const;
    double& runningTotal() { return isVertical() ? _scrollHeight : _scrollWidth; }
    void setScrollLength(double v);
    void moveAlong(gfx::DisplayObject& obj, double d) const;
    /// itemLength of item j (0-based); 0 when its object is gone.
    double lengthAt(std::size_t j) const;
    /// Moves the items from j on along the axis by d.
    void shiftFrom(std::size_t j, double d);

    [[maybe_unused]] app::Platform& platform_;
    [[maybe_unused]] TaskEngine& te_;
    [[maybe_unused]] MgrRes& res_;
};

} // namespace bm
