#pragma once
// An image button: shows its pressed image while the finger is down on it, keeps the touch
// (focus) from press to release, and reports every phase to its listener.
#include <functional>
#include <memory>
#include <string>

#include "platform/display/display_object.h"

namespace bm::gfx {
class Texture;
class Image;
} // namespace bm::gfx

namespace bm::app {

class Platform;
class ImageButton;

struct ButtonEvent {
    gfx::TouchPhase phase = gfx::TouchPhase::Began;
    bool inside = true;        ///< the finger is on the button (for Ended: released on it)
    Point pos;                 ///< content coordinates
    ImageButton* target = nullptr;
};

/// The images are centred on the button's origin. The listener's result is the touch's result.
class ImageButton : public gfx::Group {
public:
    /// `pressed` may be null: the normal image serves for both. nullptr when `normal` is null.
    static std::unique_ptr<ImageButton> create(Platform& platform, std::shared_ptr<gfx::Texture> normal,
                                               std::shared_ptr<gfx::Texture> pressed = nullptr);

    std::string id;
    std::function<bool(const ButtonEvent&)> onEvent;

    /// A disabled button ignores touches (they go on to what lies below) and shows its normal image.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    bool isPressed() const { return pressedShown_; }

    ImageButton(Platform& platform, std::unique_ptr<gfx::Image> normal, std::unique_ptr<gfx::Image> pressed);

private:
    bool onTouch(const gfx::TouchEvent& e);
    void showPressed(bool on);
    bool inside(Point p) const;

    Platform& platform_;
    gfx::Image* normal_ = nullptr;
    gfx::Image* pressed_ = nullptr;
    bool enabled_ = true;
    bool pressedShown_ = false;
    bool tracking_ = false;
};

} // namespace bm::app
