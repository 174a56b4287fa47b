#pragma once
// Display objects: the scene graph every screen is drawn from.
//
// Ownership: a Group owns its children (std::unique_ptr). removeSelf() destroys the object;
// anything that refers to an object across frames (tweens, timers, listeners, focus) holds a
// Handle and finds it expired once the object is gone, so a callback never reaches a dead object.
//
// Coordinates are content units (the logical content area, see DisplayConfig), y pointing down.
// Rotation is in degrees, clockwise. The anchor (reference point) is a fraction of the object's
// own size, (0,0) top-left to (1,1) bottom-right; (x, y) is where the anchor sits in the parent.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/geometry.h"
#include "platform/display/affine.h"

namespace bm::gfx {

class Group;
class DisplayObject;
class Renderer;

enum class BlendMode { Normal, Add, Multiply, Screen };

/// Properties a tween can drive.
enum class Prop { X, Y, XScale, YScale, Rotation, Alpha, Width, Height, AnchorX, AnchorY };

enum class TouchPhase { Began, Moved, Ended, Cancelled };

struct TouchEvent {
    TouchPhase phase = TouchPhase::Began;
    Point pos;   ///< content coordinates now
    Point start; ///< content coordinates where the touch began
    long long id = 0;
    DisplayObject* target = nullptr; ///< the object whose listener is being called
};

struct TapEvent {
    Point pos;
    int numTaps = 1;
    DisplayObject* target = nullptr;
};

/// Returns true when the event was handled (stops propagation to objects below).
using TouchListener = std::function<bool(const TouchEvent&)>;
using TapListener = std::function<bool(const TapEvent&)>;

/// Weak reference to a display object of kind T; expired once the object is destroyed. A handle
/// to a derived kind converts to one of its base, so the holder keeps the type it needs and no
/// caller casts.
template <class T = DisplayObject> class Handle {
  public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    /// A handle to a live object `o` (empty for null); T must be a display object kind.
    Handle(T* o);
    template <class U>
    requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& o) : obj_(o.obj_), alive_(o.alive_) {}

    T* get() const { return alive_.expired() ? nullptr : obj_; }
    /// Only on a live handle (check with bool first).
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    /// Same object (two expired handles are equal).
    template <class U> bool operator==(const Handle<U>& o) const { return get() == o.get(); }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    void reset() { *this = Handle(); }

  private:
    template <class> friend class Handle;
    T* obj_ = nullptr;
    std::weak_ptr<void> alive_;
};

class DisplayObject {
  public:
    DisplayObject();
    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    // Transform and appearance (public fields: the platform reads them every draw).
    double x = 0, y = 0;
    double xScale = 1, yScale = 1;
    double rotation = 0;
    double alpha = 1; ///< 0..1, multiplied down the tree
    bool isVisible = true;
    double anchorX = 0.5, anchorY = 0.5;
    Color tint{1, 1, 1, 1}; ///< multiplied into the object's pixels
    bool greyscale = false; ///< draw the object's pixels in grey
    BlendMode blend = BlendMode::Normal;
    bool isHitTestable = false; ///< receive touches even while invisible or transparent
    std::string name;           ///< free label for debugging and lookups

    /// Unscaled size of the object's own content (a group: the size of its children's bounds).
    virtual double width() const;
    virtual double height() const;
    /// Sets the unscaled size where the kind allows it (images stretch, rects resize); else ignored.
    virtual void setWidth(double w);
    virtual void setHeight(double h);

    double get(Prop p) const;
    void set(Prop p, double v);

    Group* parent() const { return parent_; }
    /// Detaches from the parent and destroys the object (and its children). No-op without a parent.
    void removeSelf();
    void toFront();
    void toBack();

    /// Bounds of the object on the content area, children included.
    Bounds contentBounds() const;
    Point localToContent(Point p) const;
    Point contentToLocal(Point p) const;
    /// Maps the object's local coordinates (origin at the anchor point) into its parent's.
    Affine localTransform() const;
    /// Maps the object's local coordinates onto the content area (through every ancestor).
    Affine contentTransform() const;
    /// True when the content point lies on the object's own box (groups: never; their children are hit).
    virtual bool hitsContentPoint(Point p) const;

    Handle<> handle() const { return Handle<>(const_cast<DisplayObject*>(this)); }

    TouchListener touchListener;
    TapListener tapListener;

    /// Draws this object (children included) with the renderer; called by the platform.
    virtual void draw(Renderer& r) const = 0;

  protected:
    /// The object's own local box before its transform: (-anchorX*w, -anchorY*h, w, h).
    Bounds localBox() const;

  private:
    friend class Group;
    template <class> friend class Handle;
    Group* parent_ = nullptr;
    std::shared_ptr<int> alive_;
};

template <class T> Handle<T>::Handle(T* o) {
    if (!o) return;
    obj_ = o;
    alive_ = static_cast<const DisplayObject*>(o)->alive_;
}

/// A handle of the object's own static type: `handleOf(hero)` is a Handle<ObjRole>.
template <class T> Handle<T> handleOf(T* o) {
    return Handle<T>(o);
}

/// The objects of `hs` that still live, in order.
template <class T> std::vector<T*> live(const std::vector<Handle<T>>& hs) {
    std::vector<T*> out;
    out.reserve(hs.size());
    for (const auto& h : hs)
        if (T* o = h.get()) out.push_back(o);
    return out;
}

class Group : public DisplayObject {
  public:
    Group();
    ~Group() override;

    /// Appends (on top) and takes ownership; returns the raw pointer for convenience.
    template <class T> T* insert(std::unique_ptr<T> child) {
        T* raw = child.get();
        insertAt(static_cast<int>(children_.size()), std::unique_ptr<DisplayObject>(std::move(child)));
        return raw;
    }
    /// Inserts at index (0 = bottom), clamped to the valid range; moves the child if it had a parent.
    void insertAt(int index, std::unique_ptr<DisplayObject> child);
    /// Moves an object (currently owned elsewhere in the tree) into this group, on top.
    void adopt(DisplayObject* child);
    /// Detaches a child without destroying it; the caller owns it.
    std::unique_ptr<DisplayObject> release(DisplayObject* child);
    void removeAll();

    int numChildren() const { return static_cast<int>(children_.size()); }
    DisplayObject* child(int i) const;
    const std::vector<std::unique_ptr<DisplayObject>>& children() const { return children_; }

    double width() const override;
    double height() const override;
    bool hitsContentPoint(Point) const override { return false; }
    void draw(Renderer& r) const override;

  private:
    friend class DisplayObject;
    std::vector<std::unique_ptr<DisplayObject>> children_;
};

/// A group that shows (and lets touches reach) its children only inside a rectangle of its own
/// coordinates, as a scroll view's window. Its size and bounds are the rectangle's.
class ClipGroup : public Group {
  public:
    /// The visible rectangle in the group's coordinates (origin at the group's (x, y)).
    Bounds clip;

    double width() const override { return clip.width(); }
    double height() const override { return clip.height(); }
    void draw(Renderer& r) const override;
};

} // namespace bm::gfx
