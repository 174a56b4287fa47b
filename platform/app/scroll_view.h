#pragma once
// A scroll view: a clipped window onto a content group that the player drags, with momentum,
// optional bounce at the ends and scroll events. Objects go into content(); its origin is the
// content's top-left, shown at the window's top-left when scrolled to the start.
#include <functional>
#include <memory>
#include <string>

#include "platform/app/listeners.h"
#include "platform/display/display_object.h"

namespace bm::app {

class Platform;

enum class ScrollPhase { None, Began, Moved, Ended };

struct ScrollEvent {
    ScrollPhase phase = ScrollPhase::None; ///< None for events from momentum or a limit
    bool limitReached = false;
    std::string direction; ///< with limitReached: "up", "down", "left" or "right" (the way it was going)
};

struct ScrollViewOptions {
    double left = 0, top = 0, width = 100, height = 100; ///< window, in the parent's coordinates
    bool horizontalScrollDisabled = false;
    bool verticalScrollDisabled = false;
    bool hideBackground = false;
    bool hideScrollBar = false;
    bool isBounceEnabled = true;
    Color backgroundColor{1, 1, 1, 1};
    std::function<void(const ScrollEvent&)> listener;
};

/// The window is a ClipGroup whose reference point is its anchor (the centre by default): (x, y)
/// is where the anchor of the window sits. Needs the platform for focus, tweens and frames.
class ScrollView : public gfx::ClipGroup {
public:
    ScrollView(Platform& platform, ScrollViewOptions options);
    ~ScrollView() override;

    /// Where the content goes (owned by the view).
    gfx::Group& content() { return *content_; }
    /// Scrollable size; defaults to the window's size. Values under the window size do not scroll.
    void setScrollHeight(double h);
    void setScrollWidth(double w);
    double scrollHeight() const { return scrollH_; }
    double scrollWidth() const { return scrollW_; }
    /// Content offset: 0 at the start, negative once scrolled towards the end.
    Point getContentPosition() const { return {offX_, offY_}; }
    /// Scrolls to an offset in `timeMs` (0: at once); the axes left out stay. onComplete after.
    void scrollToPosition(double x, double y, double timeMs = 400, std::function<void()> onComplete = {});
    void scrollToY(double y, double timeMs = 400, std::function<void()> onComplete = {});
    /// Hands a touch that began elsewhere (an item's button) to the view: it drags from here on.
    void takeFocus(const gfx::TouchEvent& e);
    void setIsLocked(bool locked) { locked_ = locked; }
    bool isLocked() const { return locked_; }
    double viewWidth() const { return w_; }
    double viewHeight() const { return h_; }

private:
    bool onTouch(const gfx::TouchEvent& e);
    void onFrame(double now);
    void place();
    void stopMotion();
    void settle();
    double minX() const;
    double minY() const;
    void emitLimit(bool horizontal, double overshoot);

    Platform& platform_;
    ScrollViewOptions opt_;
    double w_, h_;
    double scrollW_, scrollH_;
    gfx::DisplayObject* background_ = nullptr;
    gfx::Group* content_ = nullptr;
    gfx::DisplayObject* bar_ = nullptr;
    double offX_ = 0, offY_ = 0;
    bool locked_ = false;

    bool dragging_ = false;
    Point dragStart_, offStart_;
    Point lastPos_;
    double lastTime_ = 0;
    double vx_ = 0, vy_ = 0; // units per millisecond
    bool gliding_ = false;
    double lastFrame_ = 0;

    struct Glide {
        bool active = false;
        double fromX = 0, fromY = 0, toX = 0, toY = 0, start = 0, time = 0;
        std::function<void()> onComplete;
    } glide_;
    ListenerId frameId_ = 0;
};

} // namespace bm::app
