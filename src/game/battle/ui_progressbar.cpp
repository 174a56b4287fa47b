/*
 * Turns a value and its maximum into the look of a bar made from layout elements. create looks the
 * parts up by name once and records the bar's resting x and full width. setProgress works position
 * and scale out afresh from those two numbers on each call, so repeated updates do not drift. Bar
 * and caption are handled separately, so a layout lacking one still updates the other.
 */
#include "src/game/battle/ui_progressbar.h"

#include <algorithm>
#include <cmath>

#include "src/common/frame/value.h"
#include "src/common/tui/tui_element.h"
#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/ui_label.h"

namespace bm {

std::unique_ptr<UiProgressBar> UiProgressBar::create(TuiElement* element) {
    std::unique_ptr<UiProgressBar> pb(new UiProgressBar());
    if (!element) return pb;
    pb->element_ = element->obj().handle();
    if (auto* bar = element->tui_all("sprBar")) {
        pb->bar_ = bar->handle();
        const TuiElement* e = tui::element(bar);
        pb->barOrgX_ = e ? e->orgX : bar->x;
        // A content width of 0 or less counts as unset, and the picture's own width stands in for
        // it.
        pb->barFullW_ = e && e->tui_content_width > 0 ? e->tui_content_width : bar->width();
    }
    if (auto* c = element->tui_all("lblCaption")) pb->caption_ = c->handle();
    if (auto* bg = element->tui_all("sprBG")) pb->bg_ = bg->handle();
    return pb;
}

TuiElement* UiProgressBar::element() const {
    return tui::element(element_.get());
}

Color UiProgressBar::urgencyTint(double fraction) {
    const Color green{0.35, 1, 0.35, 1}, yellow{1, 1, 1, 1}, red{1, 0.22, 0.22, 1};
    auto blend = [](const Color& a, const Color& b, double t) {
        t = std::clamp(t, 0.0, 1.0);
        return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
    };
    // The bar's picture is yellow: no tint shows yellow, a tint moves it towards green or red.
    if (fraction >= 0.3) return blend(yellow, green, (fraction - 0.3) / 0.2);
    // At 0.2 the blend is halfway, (0.2 - 0.1) / 0.2 = 0.5; at 0.1 and below the clamp holds it at
    // red.
    return blend(red, yellow, (fraction - 0.1) / 0.2);
}

void UiProgressBar::setProgress(double v, double m) {
    // The inner max keeps clamp's upper bound from falling below its lower one when m is negative.
    current = std::clamp(v, 0.0, std::max(0.0, m));
    max = m;

    if (gfx::DisplayObject* bar = bar_.get()) {
        if (current <= 0 || m <= 0) {
            bar->isVisible = false;
        } else {
            bar->isVisible = true;
            bar->xScale = current / m;
            // Keep the left edge in place: an image scales about its reference point, an image
            // group about its centre.
            const double ax = dynamic_cast<gfx::Group*>(bar) ? 0.5 : bar->anchorX;
            // With a full width of 200, anchor 0.5 and scale 0.25, x moves by 0.5 * (50 - 200) =
            // -75. The left edge was at x - 100 and is now at x - 75 - 25, the same place.
            bar->x = barOrgX_ + ax * (barFullW_ * bar->xScale - barFullW_);
            if (urgencyColours) bar->tint = urgencyTint(current / m);
        }
    }

    gfx::DisplayObject* cap = caption_.get();
    if (!cap) return;
    if (mode == "percent") {
        // current * 100 / m, not current / m * 100: 29 / 100 * 100 is 28.999... in binary.
        const double pct = m > 0 ? std::floor(current * 100 / m) : 0;
        const std::string s = numberToText(pct) + "%";
        if (auto* l = dynamic_cast<UiLabel*>(cap))
            l->setText(s);
        else if (auto* b = dynamic_cast<TuiLabelBMF*>(cap))
            b->setText(s);
    } else {
        const std::vector<Value> params{Value(current), Value(m)};
        if (auto* l = dynamic_cast<UiLabel*>(cap))
            l->setTextParams(params);
        else if (auto* b = dynamic_cast<TuiLabelBMF*>(cap))
            b->setTextParams(params);
    }
}

} // namespace bm
