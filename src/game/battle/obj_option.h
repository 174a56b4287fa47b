#pragma once
// The option button `obj_option`: a display group holding the layout "ui_option.tui" (elements
// "lblOption", the character, "btnOption", the button, and "pnl", a scale-9 panel sized to the
// character). A touch that ends on the button calls the tap callback.
#include <functional>
#include <memory>
#include <string>

#include "platform/display/display_object.h"

namespace bm {
class MgrTui;
class TuiElement;
class TuiButton;
} // namespace bm

namespace bm::game {

class ObjOption : public gfx::Group {
  public:
    /// Called with the option itself and its character.
    using TapCallback = std::function<void(ObjOption&, const std::string&)>;

    /// Opacity of a disabled option.
    static constexpr double kDisabledAlpha = 0.8;

    /// An enabled option button; null (and a debug line) when the layout cannot be built.
    /// `tui` must outlive the option. The callback may remove the option. `textScale` enlarges the
    /// character, and the button with it (the big-text setting).
    static std::unique_ptr<ObjOption> create(MgrTui& tui, const std::string& character, TapCallback onTap,
                                             double textScale = 1);

    /// Enables or disables the button (a disabled one ignores touches and shows greyed).
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    /// Removes the button (tears its layout down and removes the group from its parent).
    void clear();

    /// The panel's size: the character's width + 32 by its height + 24.
    double boxWidth() const { return boxW_; }
    double boxHeight() const { return boxH_; }
    /// The layout root (null once cleared).
    TuiElement* tui() const;

    std::string character;

  private:
    ObjOption() = default;
    gfx::Handle<> root_;
    gfx::Handle<TuiButton> button_;
    TapCallback onTap_;
    bool enabled_ = true;
    double boxW_ = 0, boxH_ = 0;
};

} // namespace bm::game
