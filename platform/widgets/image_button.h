#pragma once
// An image button: a default image, and a pressed image shown while the finger is down on it.
//
// Touch flow: "began" takes the touch focus, shows the pressed image, moves the button down by
// pressOffset and calls onPress; "moved" swaps the images as the finger leaves and re-enters the
// button; "ended" restores the look and calls onRelease when released on the button. onEvent sees
// every phase. Inside a ScrollView, a touch that travels past the view's hand-over distance along
// a scrolling axis is given to the view: the button gets "cancelled" and never releases.
//
// Disabling only stops touches (they pass to whatever lies below); the look of a disabled button
// is the owner's: tint and greyscale are inherited down the tree, so set them on the button.
#include <functional>
#include <memory>
#include <string>

#include "platform/display/display_object.h"

namespace bm::gfx {
class Image;
class Texture;
} // namespace bm::gfx
namespace bm::app {
class Platform;
}

namespace bm::widgets {

class ImageButton;

enum class ButtonPhase { Began, Moved, Ended, Cancelled };
/// "began", "moved", "ended", "cancelled".
const char* toString(ButtonPhase p);

struct ButtonEvent {
    ButtonPhase phase = ButtonPhase::Began;
    gfx::TouchEvent touch;
    ImageButton* target = nullptr;
    bool isWithinBounds = false; ///< the finger is on the button now
};

/// Returns true when handled; the button reports its touches handled whatever the listener says.
using ButtonListener = std::function<bool(const ButtonEvent&)>;

struct ImageButtonOptions {
    std::string id;
    std::shared_ptr<gfx::Texture> defaultImage;
    std::shared_ptr<gfx::Texture> overImage; ///< null: the default image serves when pressed too
    double pressOffset = 0;                  ///< content units the button moves down while pressed
    ButtonListener onPress, onRelease, onEvent;
    bool isEnabled = true;
};

/// A group holding the two images centred on its origin (only one is visible at a time).
class ImageButton : public gfx::Group {
  public:
    /// nullptr when the default image is null. The platform gives the touch focus; it must outlive
    /// the button.
    static std::unique_ptr<ImageButton> create(app::Platform& platform, ImageButtonOptions options);
    ~ImageButton() override;

    const std::string& id() const { return opt_.id; }
    void setEnabled(bool on);
    bool isEnabled() const { return opt_.isEnabled; }
    /// Whether the pressed image is showing.
    bool isPressed() const { return pressed_; }

    gfx::Image& defaultView() const { return *default_; }
    gfx::Image& overView() const { return *over_; }

    void setOnPress(ButtonListener fn) { opt_.onPress = std::move(fn); }
    void setOnRelease(ButtonListener fn) { opt_.onRelease = std::move(fn); }
    void setOnEvent(ButtonListener fn) { opt_.onEvent = std::move(fn); }
    void setPressOffset(double units) { opt_.pressOffset = units; }
    double pressOffset() const { return opt_.pressOffset; }

  private:
    ImageButton(app::Platform& platform, ImageButtonOptions options);
    bool onTouch(const gfx::TouchEvent& e);
    void showPressed(bool on);
    bool within(Point contentPoint) const;
    void emit(ButtonPhase phase, const gfx::TouchEvent& e, bool inside, const ButtonListener& extra);

    app::Platform& platform_;
    ImageButtonOptions opt_;
    gfx::Image* default_ = nullptr;
    gfx::Image* over_ = nullptr;
    bool pressed_ = false;
    bool tracking_ = false;
    double restY_ = 0; ///< y before the press offset was applied
};

} // namespace bm::widgets
