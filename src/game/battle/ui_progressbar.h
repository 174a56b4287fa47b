#pragma once
// Progress bars `ui_progressbar`: a layout element holding a bar image "sprBar", an optional
// caption "lblCaption" and a background "sprBG", turned into a bar that shrinks from its right
// end with the value. The bar's left edge stays where layout put it.
//
// The bar refers to its element weakly: once the layout tree is torn down, setProgress only
// records the values.
#include <memory>
#include <string>

#include "platform/display/display_object.h"

namespace bm {

class TuiElement;

class UiProgressBar {
  public:
    /// A bar over `element` (null: a bar that shows nothing), in mode "value".
    static std::unique_ptr<UiProgressBar> create(TuiElement* element);

    /// "value": the caption's "{1}" and "{2}" show current and max; "percent": the caption shows
    /// the whole percentage followed by "%".
    std::string mode = "value";
    double current = 0, max = 0;

    /// current becomes v kept between 0 and m, max becomes m; the bar is hidden at 0, else drawn at
    /// current / m of its full width (and tinted by `urgencyTint` when `urgencyColours` is set).
    void setProgress(double v, double m);

    /// A countdown's bar: green while at least half is left, through yellow at 30 % to red at 10 %.
    bool urgencyColours = false;
    /// The tint for the fraction left (0..1), multiplied into the bar's picture.
    static Color urgencyTint(double fraction);

    /// The element the bar was made over (null once it is gone).
    TuiElement* element() const;
    gfx::DisplayObject* sprBar() const { return bar_.get(); }
    gfx::DisplayObject* lblCaption() const { return caption_.get(); }
    gfx::DisplayObject* sprBG() const { return bg_.get(); }

  private:
    UiProgressBar() = default;
    gfx::Handle<> element_, bar_, caption_, bg_;
    double barOrgX_ = 0, barFullW_ = 0;
};

} // namespace bm
