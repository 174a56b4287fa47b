#pragma once
// A scroll view: a window (clipped to its box) onto a content group that the player drags.
//
// Dragging moves the content with the finger; on release it glides on with the release speed,
// slowing by `friction` per 1/60 s, and, past an end, springs back inside the limits (with bounce
// on the content may be dragged past an end by up to half the window; with bounce off it stops at
// the ends). A locked axis never moves. Scroll events: "began" when a drag starts, "moved" while
// it moves, "ended" on release, and one event with limitReached (phase None) when the content
// first touches an end while moving, with the direction it was going.
//
// Content coordinates: the content group's origin is the content's top-left; scrolled to the start
// it sits at the window's top-left. Content positions are 0 at the start and negative towards the
// end, as getContentPosition reports them.
#include <functional>
#include <memory>
#include <string>

#include "platform/app/listeners.h"
#include "platform/display/display_object.h"

namespace bm::app {
class Platform;
}
namespace bm::gfx {
class Rect;
}

namespace bm::widgets {

class ScrollView;

enum class ScrollPhase { None, Began, Moved, Ended };
/// "began", "moved", "ended"; "" for None.
const char* toString(ScrollPhase p);

struct ScrollEvent {
    ScrollPhase phase = ScrollPhase::None;
    bool limitReached = false;
    std::string direction; ///< with limitReached: "up", "down", "left" or "right"
    ScrollView* target = nullptr;
};

struct ScrollViewOptions {
    double left = 0, top = 0;                 ///< the window's top-left in the parent's coordinates
    double width = 100, height = 100;         ///< the window
    double scrollWidth = 0, scrollHeight = 0; ///< scrollable size; 0: the window's size
    bool horizontalScrollDisabled = false;
    bool verticalScrollDisabled = false;
    bool hideBackground = false; ///< the background still takes touches, it is only not drawn
    bool hideScrollBar = false;
    bool isBounceEnabled = true;
    Color backgroundColor{1, 1, 1, 1};
    double friction = 0.972; ///< speed kept per 1/60 s while gliding (0..1)
    std::function<void(const ScrollEvent&)> listener;
};

/// The window is a ClipGroup centred on its (x, y) (anchor 0.5, 0.5): left/top of the options
/// place it, and changing x, y later moves it like any object. Needs the platform for the touch
/// focus and the frame clock; the platform must outlive the view.
class ScrollView : public gfx::ClipGroup {
  public:
    static std::unique_ptr<ScrollView> create(app::Platform& platform, ScrollViewOptions options);
    ~ScrollView() override;

    /// A touch on a child that travels more than this along a scrolling axis is taken over.
    static constexpr double kHandOverDistance = 15;

    /// Where the content goes (owned by the view).
    gfx::Group& content() const { return *content_; }
    /// Puts an object into the content, on top.
    template <class T> T* insert(std::unique_ptr<T> child) { return content_->insert(std::move(child)); }

    void setScrollWidth(double w);
    void setScrollHeight(double h);
    double scrollWidth() const { return scrollW_; }
    double scrollHeight() const { return scrollH_; }
    double viewWidth() const { return opt_.width; }
    double viewHeight() const { return opt_.height; }

    /// Current content offset (0 at the start, negative towards the end).
    Point getContentPosition() const { return {offX_, offY_}; }
    /// Glides the content to an offset in timeMs (0: at once, no events); stops any drag motion.
    /// onComplete runs on arrival.
    void scrollToPosition(double x, double y, double timeMs = 400, std::function<void()> onComplete = {});
    /// As scrollToPosition keeping the other axis.
    void scrollToX(double x, double timeMs = 400, std::function<void()> onComplete = {});
    void scrollToY(double y, double timeMs = 400, std::function<void()> onComplete = {});

    /// Hands the current touch (begun on a child) to the view: the child's listener gets a
    /// "cancelled" phase, the view takes the touch focus and drags from the touch's start point,
    /// so the content catches up with the finger. Nothing when the view already has the touch.
    void takeFocus(const gfx::TouchEvent& e);

    /// A locked view ignores touches (and takes no hand-over).
    void setIsLocked(bool locked);
    bool isLocked() const { return locked_; }
    bool isHorizontalScrollDisabled() const { return opt_.horizontalScrollDisabled; }
    bool isVerticalScrollDisabled() const { return opt_.verticalScrollDisabled; }
    /// True while a finger drags the content.
    bool isDragging() const { return dragging_; }
    /// True while the content moves on its own (glide, spring back or scrollTo).
    bool isMoving() const { return gliding_ || anim_.active; }
    /// Lowest offsets allowed (content end at window end; 0 when the content is shorter).
    double minX() const;
    double minY() const;

    void setListener(std::function<void(const ScrollEvent&)> fn) { opt_.listener = std::move(fn); }

  private:
    ScrollView(app::Platform& platform, ScrollViewOptions options);
    bool onTouch(const gfx::TouchEvent& e);
    void beginDrag(Point at, double now);
    void onFrame(double now);
    void apply();
    void emit(ScrollPhase phase);
    void checkLimits(double oldX, double oldY);
    double rubber(double off, double min, double view) const;

    app::Platform& platform_;
    ScrollViewOptions opt_;
    double scrollW_ = 0, scrollH_ = 0;
    gfx::Rect* background_ = nullptr;
    gfx::Group* content_ = nullptr;
    gfx::Rect* barV_ = nullptr;
    gfx::Rect* barH_ = nullptr;
    double offX_ = 0, offY_ = 0;
    bool locked_ = false;

    bool dragging_ = false;
    bool moved_ = false;
    Point dragFrom_, offFrom_, lastPos_;
    double lastTime_ = 0;
    double vx_ = 0, vy_ = 0; ///< units per ms
    bool gliding_ = false;
    double lastFrame_ = 0;
    bool atLimitX_ = false, atLimitY_ = false;

    struct Anim {
        bool active = false;
        double fromX = 0, fromY = 0, toX = 0, toY = 0, start = 0, time = 0;
        std::function<void()> onComplete;
    } anim_;
    app::ListenerId frameId_ = 0;
};

} // namespace bm::widgets
