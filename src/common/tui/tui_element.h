#pragma once
// Layout elements: the display objects a layout file is built into carry these fields and
// operations on top of their platform class (a group, an image, a scroll view ...).
//
// Coordinates follow the platform: y points down. Layout files measure from the bottom-left
// corner upwards where they say so; the conversion happens in getChildPos.
//
// Ownership: elements are ordinary display objects, owned by their display parent. The root that
// loadtui returns is owned by the caller until it is inserted into a group (tui::insert).
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/display/display_object.h"

namespace bm::widgets {
struct ScrollEvent;
}

namespace bm {

class ASprite;
class TuiElement;

/// Phase of a layout event.
enum class TuiPhase { None, Began, Moved, Ended, Cancelled };
/// "began", "moved", "ended", "cancelled"; "" for None.
const char* toString(TuiPhase p);

/// What the layout listener receives.
struct TuiEvent {
    enum class Kind { Button, Touch, Tap, Scroll, SpritePlayed };
    Kind kind = Kind::Touch;
    /// Presses and touches: Began, Moved, Ended, Cancelled. A press released off its button comes
    /// as Cancelled, so Ended always means released on it. Scroll events: the view's phase (None
    /// for momentum and limit events). Tap and sprite events: None.
    TuiPhase phase = TuiPhase::None;
    /// Presses and touches: the finger is on the element (for a press: on its platform button).
    bool inside = false;
    /// The platform button for button events, else the element.
    gfx::DisplayObject* target = nullptr;
    /// The target's id.
    std::string id;
    const gfx::TouchEvent* touch = nullptr;       ///< button and touch events
    const gfx::TapEvent* tap = nullptr;           ///< tap events
    const widgets::ScrollEvent* scroll = nullptr; ///< scroll events
    gfx::DisplayObject* sprite = nullptr;         ///< "sprite_played": the animated sprite
    std::string name;                             ///< "sprite_played": its animation name
};

/// Returns true when the event was handled (touch, tap and scroll events stop there).
using TuiListener = std::function<bool(const TuiEvent&)>;

/// One record per loadtui call, shared by every element of the tree it builds.
struct TuiContext {
    std::optional<double> parent_width, parent_height;
    TuiListener onTUIEvent;
    /// The screen's content area: the box of a root's parent.
    double contentWidth = 320, contentHeight = 480;
    /// While building: the base name of the file being built, and the layout files embedded on the
    /// way down to the current element (a file met again would include itself).
    std::string currentFile;
    std::vector<std::string> embedding;
    /// While building: elements open on the way down to the current one.
    std::size_t depth = 0;
    /// Calls the listener; false (dropped) without one.
    bool send(const TuiEvent& e) const { return onTUIEvent ? onTUIEvent(e) : false; }
};
using TuiContextPtr = std::shared_ptr<TuiContext>;

/// A size triple [a, b, mode] of a layout file.
struct TuiSize {
    double a = 0, b = 0;
    int mode = 0;
};

class TuiElement {
  public:
    virtual ~TuiElement();
    TuiElement() = default;
    TuiElement(const TuiElement&) = delete;
    TuiElement& operator=(const TuiElement&) = delete;

    /// The display object this element is.
    virtual gfx::DisplayObject& obj() = 0;
    const gfx::DisplayObject& obj() const { return const_cast<TuiElement*>(this)->obj(); }

    // ---- Fields ----
    std::string id = "unknow";
    /// The kind built: "group", "sprite", "spritegroup", "scale9sprite", "rect", "button", "label",
    /// "labelbmf", "inputtext", "tui", "scrollview".
    std::string tui_type;
    std::array<double, 3> tui_pos{0, 0, 0};
    std::array<double, 2> tui_anchor{0, 0};
    std::optional<TuiSize> tui_size;
    /// The file's `tag` value (null when absent).
    std::shared_ptr<const nlohmann::json> tag;
    /// Where layout put the element.
    double orgX = 0, orgY = 0;
    /// Base name of the file the element's data came from (the full id starts with it).
    std::string dataFilename;
    /// On a root built by loadtui: the file's base name.
    std::string filename;
    /// The context of the tree the element belongs to.
    TuiContextPtr context;

    /// The parent element at build time, or null (also once it is gone).
    TuiElement* parent_obj() const;
    void setParentObj(TuiElement* p);

    // ---- Layout group (isTuiGroup): a box and an origin held as fractions of it, measured from
    // the box's top-left corner with y downwards. ----
    bool isTuiGroup = false;
    double tui_content_width = 0, tui_content_height = 0;
    double _anchorX = 0, _anchorY = 1;
    void setSize(double w, double h);
    void setAnchor(double fx, double fy);
    /// Root placement: the box's top-left corner goes to (x, y).
    void setPos(double x, double y);
    /// A child's position [x, y, reference] in this element's own coordinates.
    Point getChildPos(double x, double y, int reference) const;

    // ---- Operations every element carries ----
    /// File base name, then the ids from the nearest "root" ancestor (or the top) down to this one,
    /// joined by ".": "pop_settings.root.lblVer".
    std::string get_full_id() const;
    /// The first object with that id in this subtree (this one included), pre-order. A hit is
    /// remembered per id and answered again without a walk, even once the object has left the
    /// tree; a remembered object that has been destroyed is looked up afresh. Misses are not kept.
    gfx::DisplayObject* tui_all(std::string_view id);
    /// tui_all, as a given element class (null when the object found is of another class).
    template <class T> T* tui_all(std::string_view id) { return dynamic_cast<T*>(tui_all(id)); }
    /// Calls fn with every element of the subtree (this one included) whose tui_type is kind.
    void tui_all_type(std::string_view kind, const std::function<void(TuiElement&)>& fn);
    /// Calls fn with every object of the subtree whose id begins with prefix; objects without an
    /// id are not descended into.
    void tui_begin_with(std::string_view prefix, const std::function<void(gfx::DisplayObject&)>& fn);
    /// Calls fn with every object of the subtree.
    void tui_all_alltype(const std::function<void(gfx::DisplayObject&)>& fn);
    /// Tears the subtree down (emitters, animated sprites, children last first) and destroys it.
    /// A root that has no display parent cannot destroy itself: its owner's pointer still holds
    /// the emptied element.
    void tui_removeSelf();
    /// Resolves the element's size and position again against parent.
    void tui_updateLayout(TuiElement* parent);
    /// Applies `anchor` as the reference point, turned top-down.
    void tui_updateReference();
    /// Applies the reference point, then lays out every descendant again against its own parent.
    void tui_updateChildrenLayout();

    // ---- Conventions ----
    /// Particle emitters made for "ap" elements (names); on the root.
    std::vector<std::string> emitters;
    /// "ap" element: the name of its emitter.
    std::string emitter;
    /// Animated sprites made for "as" elements; on the root.
    std::vector<gfx::Handle<ASprite>> sprites;
    /// Releases what a convention attached (particle emitters, animated sprites); set by the loader.
    std::function<void(TuiElement&)> onTearDown;

    /// "as" element: changes the animation of its sprite.
    std::function<void(const std::string&)> setAnimation;
    /// "as" element: plays again with the same loop count and completion.
    std::function<void()> play;

  protected:
    /// Kind-specific release before the object leaves the display.
    virtual void releaseContents() {}
    /// The group whose children tear-down removes (a scroll view: its content, not its window).
    virtual gfx::Group* teardownGroup();

  private:
    void layoutSelf(TuiElement* parent);
    gfx::Handle<> parent_;
    TuiElement* parentRaw_ = nullptr;
    std::map<std::string, gfx::Handle<>, std::less<>> memory_;
};

/// A display class made into a layout element.
template <class Base> class TuiElementOf : public Base, public TuiElement {
  public:
    template <class... A> explicit TuiElementOf(A&&... args) : Base(std::forward<A>(args)...) {}
    gfx::DisplayObject& obj() override { return *this; }
};

namespace tui {

/// A file number as a whole number: truncated, out-of-range values clamped, NaN as 0.
int toInt(double v);

/// The element an object is, or null.
TuiElement* element(gfx::DisplayObject* o);
const TuiElement* element(const gfx::DisplayObject* o);
/// The id an object answers queries with: an element's id, else the object's `name` when set.
const std::string* objectId(const gfx::DisplayObject& o);
/// The box width and height of an element (its measured size when it has no box).
std::pair<double, double> contentSize(const TuiElement& e);
/// A size triple resolved against the reference size of the context when it has both parts,
/// else against the parent's box (the content area for no parent). Nothing for an unknown mode.
std::optional<std::pair<double, double>> calcContentSize(const TuiSize& size, const TuiElement* parent,
                                                         const TuiContext& ctx);
/// Inserts a root that loadtui returned into parent; returns the element (null for null).
TuiElement* insert(gfx::Group& parent, std::unique_ptr<TuiElement> root);
/// Turns an owned element into the display object it is.
std::unique_ptr<gfx::DisplayObject> toDisplay(std::unique_ptr<TuiElement> e);

} // namespace tui

} // namespace bm
