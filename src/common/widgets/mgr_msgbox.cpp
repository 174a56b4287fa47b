/*
 * Opens modal boxes from layout files and keeps them in a linked stack, each box pointing by weak
 * handle at the one below. show() loads the tree, binds the buttons, pushes the box and fades the
 * tree in; button events then reach onEvent(), which runs the bound callback and closes the box
 * where the binding asks for it. destroy() takes the box out of the stack at once, while the
 * object itself stays until its fade-out ends. Manager and boxes share one MsgBoxStack, so a box
 * can unlink itself without calling the manager.
 */
#include "src/common/widgets/mgr_msgbox.h"

#include <vector>

#include "platform/app/platform.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tasks/transitionSP.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/tui/tui_element.h"
#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/ui_label.h"

namespace bm {

struct MsgBoxStack {
    gfx::Handle<MsgBox> top;
};

namespace {

constexpr double kFadeInMs = 200;
constexpr double kFadeOutMs = 300;

transitionSP::Keyframe alphaFrame(double ms, double alpha) {
    transitionSP::Keyframe k;
    k.time = ms;
    k.props = {{gfx::Prop::Alpha, alpha}};
    return k;
}

void setCaption(TuiElement* button, const std::string& text) {
    if (!button) return;
    gfx::DisplayObject* c = button->tui_all("lblCaption");
    if (auto* l = dynamic_cast<UiLabel*>(c))
        l->setText(text);
    else if (auto* b = dynamic_cast<TuiLabelBMF*>(c))
        b->setText(text);
}

} // namespace

// ---- Box ----

MsgBox* MsgBox::prev() const {
    return prev_.get();
}

bool MsgBox::saveFlag() {
    if (!tui || !tui->tui_all("layerSave")) return false;
    gfx::DisplayObject* noSave = tui->tui_all("btnNoSave");
    return noSave && noSave->isVisible;
}

void MsgBox::setButtonsEnabled(bool on) {
    if (!tui) return;
    tui->tui_all_type("button", [on](TuiElement& e) {
        if (auto* b = dynamic_cast<TuiButton*>(&e)) b->setEnabled(on);
    });
}

bool MsgBox::onEvent(const TuiEvent& e) {
    // Only a press released on its button counts: a finger slid off "reset all game data" must
    // not confirm it.
    if (e.kind != TuiEvent::Kind::Button || e.phase != TuiPhase::Ended || !e.inside || closing_) return true;
    // show() keys bindings_ by the element's own display object, and the event's target is a child
    // of it, so the parent is what gets looked up.
    gfx::DisplayObject* element = e.target ? e.target->parent() : nullptr;
    if (audio_) audio_->playSound("button");
    const Binding* bound = nullptr;
    if (auto it = bindings_.find(element); it != bindings_.end()) bound = &it->second;
    // Callbacks may open or close boxes, this one included: hold on to the box until we are done.
    const gfx::Handle<MsgBox> self = this;

    if (e.id == "btnOk") {
        if (bound && bound->onEvent) {
            // The copy keeps the callback alive if it destroys the box, and with it bindings_,
            // while running.
            auto cb = bound->onEvent;
            // Returning here skips the closing step below, which is how an OK callback keeps its
            // box open.
            if (cb(saveFlag())) return true;
        }
    } else if (e.id == "btnCancel" || e.id == "btnClose" || e.id == "btnClose2") {
        if (bound && bound->onEvent) {
            auto cb = bound->onEvent;
            cb(saveFlag());
        }
    } else if (e.id == "btnNoSave" || e.id == "btnSave") {
        // The toggle: each of the two hides itself and shows the other.
        const bool noSavePressed = e.id == "btnNoSave";
        if (auto* a = tui->tui_all("btnNoSave")) a->isVisible = !noSavePressed;
        if (auto* b = tui->tui_all("btnSave")) b->isVisible = noSavePressed;
    }
    if (!self) return true;
    if (auto it = bindings_.find(element); it != bindings_.end() && it->second.closes) destroy();
    return true;
}

void MsgBox::destroy() {
    if (closing_) return;
    closing_ = true;
    if (auto stack = stack_) {
        // Unlinking needs prev_ intact, so it comes before the reset below. With A below B below
        // C, closing C makes B the top; closing B points C at A, and the top stays C.
        if (stack->top.get() == this) {
            stack->top = prev_;
        } else {
            // Closed from below the top: the box above it now rests on this one's predecessor.
            for (MsgBox* b = stack->top.get(); b; b = b->prev())
                if (b->prev() == this) {
                    b->prev_ = prev_;
                    break;
                }
        }
    }
    prev_ = {};
    setButtonsEnabled(false);
    const gfx::Handle<MsgBox> self = this;
    transitionSP::to(*tweens_, *this, transitionSP::KeyframeList{alphaFrame(kFadeOutMs, 0)}, [self] {
        auto* box = self.get();
        if (!box) return;
        if (box->tui) box->tui->tui_removeSelf();
        box->tui = nullptr;
        box->removeSelf();
    });
}

// ---- Manager ----

MgrMsgbox::MgrMsgbox(MgrMsgboxDeps deps) : deps_(deps), stack_(std::make_shared<MsgBoxStack>()) {}

// Without a stack, a box skips the unlinking in destroy() but still fades out and removes itself.
MgrMsgbox::~MgrMsgbox() {
    // Open boxes outlive the manager on their layer; they no longer report to it.
    for (MsgBox* b = top(); b; b = b->prev())
        b->stack_.reset();
}

MsgBox* MgrMsgbox::top() const {
    return stack_->top.get();
}

MsgBox* MgrMsgbox::show(std::string_view file, MsgBoxOptions o) {
    if (file.empty()) return nullptr;
    auto owned = std::unique_ptr<MsgBox>(new MsgBox());
    MsgBox* box = owned.get();
    box->stack_ = stack_;
    box->audio_ = deps_.audio;
    box->tweens_ = &deps_.platform.transition();

    // The listener keeps a bare pointer to the box; the tree becomes the box's child further down.
    // On failure, owned deletes the box before anything has been put on the layer or the stack.
    auto tree = deps_.tui.loadtui(file, [box](const TuiEvent& e) { return box->onEvent(e); });
    if (!tree) return nullptr;

    // The dim takes every touch, so nothing below the box can be reached.
    const double cw = deps_.platform.contentWidth(), ch = deps_.platform.contentHeight();
    auto dim = gfx::Rect::create(cw * 1.5, ch * 1.5);
    dim->fill = {0, 0, 0, 1};
    dim->alpha = 0.5;
    dim->x = cw / 2;
    dim->y = ch / 2;
    dim->touchListener = [](const gfx::TouchEvent&) { return true; };
    dim->tapListener = [](const gfx::TapEvent&) { return true; };
    box->insert(std::move(dim));

    TuiElement* t = tui::insert(*box, std::move(tree));
    box->tui = t;
    // The toggle starts at not saving: btnSave shows and btnNoSave is hidden, so saveFlag() gives
    // false. Pressing btnSave swaps the two, and saveFlag() then gives true.
    if (t->tui_all("layerSave")) {
        if (auto* a = t->tui_all("btnNoSave")) a->isVisible = false;
        if (auto* b = t->tui_all("btnSave")) b->isVisible = true;
    }

    if (gfx::DisplayObject* msg = t->tui_all("lblMsg")) {
        if (auto* l = dynamic_cast<UiLabel*>(msg)) {
            if (o.wrapWidth) l->setWrapWidth(*o.wrapWidth);
            l->setText(o.msg);
        } else if (auto* b = dynamic_cast<TuiLabelBMF*>(msg)) {
            b->setText(o.msg, o.wrapWidth);
        }
    }

    auto elementOf = [t](const std::string& id) { return tui::element(t->tui_all(id)); };
    TuiElement* ok = elementOf(o.btnOk);
    TuiElement* cancel = elementOf(o.btnCancel);
    std::vector<TuiElement*> closers = {elementOf("btnClose"), elementOf("btnClose2")};
    if (o.ok) setCaption(ok, *o.ok);
    if (o.cancel) setCaption(cancel, *o.cancel);

    if (ok) {
        box->bindings_[&ok->obj()] = {o.onOk, true};
        ok->obj().isVisible = static_cast<bool>(o.onOk);
    }
    std::function<bool(bool)> onCancel;
    if (o.onCancel)
        onCancel = [cb = o.onCancel](bool save) {
            cb(save);
            return false;
        };
    for (TuiElement* c : {cancel, closers[0], closers[1]}) {
        if (!c) continue;
        box->bindings_[&c->obj()] = {onCancel, true};
        c->obj().isVisible = static_cast<bool>(o.onCancel);
    }
    if (ok && !o.onCancel) ok->obj().x = 0;

    gfx::Group& layer = deps_.layer ? *deps_.layer : deps_.platform.stage();
    // prev_ takes the old top before that is replaced; the other way round the box would name
    // itself as its predecessor.
    box->prev_ = stack_->top;
    layer.insert(std::move(owned));
    stack_->top = box;

    // With neither callback the OK and cancel buttons are hidden, so a timer closes the box
    // instead. If the box is already closing when the timer fires, destroy() returns at once.
    if (!o.onOk && !o.onCancel) {
        deps_.platform.timer().performWithDelay(
            o.time, [box](const app::TimerEvent&) { box->destroy(); }, 1, box->handle());
    }

    // Fading in, the box cannot be answered.
    box->setButtonsEnabled(false);
    const gfx::Handle<MsgBox> self = box;
    // Only the layout tree fades in, so the dim is there at its full 0.5 from the start; destroy()
    // fades the whole box, dim included. The isClosing() check keeps the buttons off when the box
    // was closed during the fade-in.
    transitionSP::to(deps_.platform.transition(), t->obj(),
                     transitionSP::KeyframeList{alphaFrame(0, 0), alphaFrame(kFadeInMs, 1)}, [self] {
                         auto* b = self.get();
                         if (b && !b->isClosing()) b->setButtonsEnabled(true);
                     });
    return box;
}

// destroy() unlinks straight away, so a second call during the fade-out closes the next box down.
bool MgrMsgbox::closeTop() {
    MsgBox* b = top();
    if (!b) return false;
    b->destroy();
    return true;
}

} // namespace bm
