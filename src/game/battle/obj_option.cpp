/*
 * Builds a tappable button from the text outwards: the character is measured, the panel takes that
 * size plus a margin, and the button is stretched over the panel. A touch passes from the layout's
 * event handler through a weak handle to the stored callback. setEnabled changes both the button
 * and the flag that the handler tests.
 */
#include "src/game/battle/obj_option.h"

#include "platform/widgets/image_button.h"
#include "src/common/frame/log.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/ui_label.h"

namespace bm::game {

namespace {
// The panel's margin around the character, and how far below centre it sits.
constexpr double kPadW = 32, kPadH = 24, kPanelDrop = 2;
} // namespace

std::unique_ptr<ObjOption> ObjOption::create(MgrTui& tui, const std::string& character, TapCallback onTap,
                                             double textScale) {
    std::unique_ptr<ObjOption> opt(new ObjOption());
    opt->character = character;
    opt->onTap_ = std::move(onTap);
    // The handler captures this weak handle, not a raw pointer, so an event arriving after the
    // option is gone finds null and does nothing.
    gfx::Handle<ObjOption> self = opt.get();
    auto tree = tui.loadtui("ui_option.tui", [self](const TuiEvent& e) {
        if (e.kind != TuiEvent::Kind::Button || e.id != "btnOption") return true;
        ObjOption* o = self.get();
        if (e.phase != TuiPhase::Ended || !o || !o->enabled_) return true;
        // Calls a copy, because the callback may remove the option and with it onTap_ while the
        // function is still running.
        if (auto cb = o->onTap_) cb(*o, o->character);
        return true;
    });
    if (!tree) {
        tui.deps().log.debug("obj_option: ui_option.tui cannot be built");
        return nullptr;
    }
    auto* label = tree->tui_all<UiLabel>("lblOption");
    auto* button = tree->tui_all<TuiButton>("btnOption");
    auto* panel = tree->tui_all<TuiScale9>("pnl");
    if (!label || !button || !panel)
        tui.deps().log.debug("obj_option: ui_option.tui lacks lblOption, btnOption or pnl");
    double w = 0, h = 0;
    if (label) {
        label->setText(character);
        label->xScale *= textScale, label->yScale *= textScale;
        // Measured after setText so the size is the new character's. A width of 32 at textScale
        // 1.5 gives 48, and the panel is asked for 48 + 32 = 80.
        w = label->width() * textScale;
        h = label->height() * textScale;
    }
    if (panel) {
        panel->setBoxSize(w + kPadW, h + kPadH);
        panel->x = -panel->boxWidth / 2;
        panel->y = panel->boxHeight / 2 + kPanelDrop;
        opt->boxW_ = panel->boxWidth;
        opt->boxH_ = panel->boxHeight;
    } else {
        opt->boxW_ = w + kPadW;
        opt->boxH_ = h + kPadH;
    }
    if (button) {
        // The button covers the panel, whatever size its image has.
        if (auto* b = button->button(); b && b->width() > 0 && b->height() > 0) {
            // A panel 80 wide over an image 40 wide gives a scale of 2; the size test above
            // prevents division by zero.
            button->xScale = opt->boxW_ / b->width();
            button->yScale = opt->boxH_ / b->height();
        }
        opt->button_ = button;
    }
    TuiElement* root = tui::insert(*opt, std::move(tree));
    opt->root_ = root->obj().handle();
    return opt;
}

void ObjOption::setEnabled(bool on) {
    enabled_ = on;
    if (auto* b = button_.get()) b->setEnabled(on);
    alpha = on ? 1 : kDisabledAlpha;
}

TuiElement* ObjOption::tui() const {
    return tui::element(root_.get());
}

void ObjOption::clear() {
    if (auto* e = tui()) e->tui_removeSelf();
    root_ = {};
    button_ = {};
    removeSelf();
}

} // namespace bm::game
