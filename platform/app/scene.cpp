/*
 * Queues requests for scene changes and overlays, then carries them out from update() in the order
 * they came. An applied request builds or reuses the scene, runs its Will handlers and hands a
 * Transition to startTransition, which finishes at once or lets later updates move the views. The
 * transition's finish closure runs the Did handlers, hides or destroys what was left and so ends
 * the change. Main scenes stay in scenes_ for reuse, while applyShow builds the overlay anew and
 * overlay_ owns it. Handlers run in the middle of these steps, which is why some lookups are
 * repeated after them.
 */
#include "platform/app/scene.h"

#include <algorithm>
#include <utility>

#include "platform/app/easing.h"
#include "platform/core/console.h"
#include "platform/display/rect.h"

namespace bm::app {

namespace {

// Milliseconds of tolerance, so that rounding in start + duration does not put off the end of a
// transition by a whole frame.
constexpr double kSlack = 1e-6;

bool isSlide(Effect e) {
    return e != Effect::None && e != Effect::Fade && e != Effect::CrossFade && e != Effect::Zoom;
}

// With these effects the outgoing view stays put under the incoming one, unless outLeaves is set.
bool isFromKind(Effect e) {
    return e == Effect::FromTop || e == Effect::FromBottom || e == Effect::FromLeft || e == Effect::FromRight;
}

// Undoes whatever a transition did to a view, so that a kept scene starts clean when it is shown
// again.
void resetView(gfx::DisplayObject& o) {
    o.x = o.y = 0;
    o.xScale = o.yScale = 1;
    o.alpha = 1;
}

} // namespace

// Matching is exact and case-sensitive. "none" and an unknown name both return None, so only *ok
// tells them apart; ok may be null.
Effect effectByName(std::string_view name, bool* ok) {
    static const std::pair<std::string_view, Effect> table[] = {
        {"none", Effect::None},
        {"fade", Effect::Fade},
        {"crossFade", Effect::CrossFade},
        {"zoomOutIn", Effect::Zoom},
        {"zoom", Effect::Zoom},
        {"slideUp", Effect::SlideUp},
        {"slideDown", Effect::SlideDown},
        {"slideLeft", Effect::SlideLeft},
        {"slideRight", Effect::SlideRight},
        {"fromTop", Effect::FromTop},
        {"fromBottom", Effect::FromBottom},
        {"fromLeft", Effect::FromLeft},
        {"fromRight", Effect::FromRight},
    };
    for (auto& [n, e] : table)
        if (n == name) {
            if (ok) *ok = true;
            return e;
        }
    if (ok) *ok = false;
    return Effect::None;
}

// One running transition: the incoming and outgoing views and what finishing does.
struct SceneManager::Transition {
    Effect effect = Effect::None;
    double start = 0, duration = 0;
    gfx::Handle<> in, out, dim;
    double dimOpacity = 0;
    bool dimFadesIn = false, dimFadesOut = false;
    bool outLeaves = false; // the outgoing view moves away even for From* effects (overlay hiding)
    bool halves = false;    // Fade and Zoom between scenes: out first, then in
    std::function<void()> finish;

    // Sets a view's position, scale or alpha outright from q instead of adding to it, so skipped
    // or uneven frames do not build up error. Only slides are eased; fades and zooms run linearly.
    void place(gfx::DisplayObject& o, double q, bool incoming, double cw, double ch) const {
        // q: 0 at the start of this view's motion, 1 at its end.
        double k = isSlide(effect) ? easing::outQuad(q) : q;
        double show = incoming ? k : 1 - k; // how much of the view is "there"
        switch (effect) {
        case Effect::None:
            break;
        case Effect::Fade:
        case Effect::CrossFade:
            o.alpha = show;
            break;
        case Effect::Zoom:
            o.xScale = o.yScale = show;
            // Scaling works from the view's origin, so the origin moves to keep the centre still:
            // with cw 320 and show 0.5 the view is 160 wide and starts at x 80.
            o.x = cw / 2 * (1 - show);
            o.y = ch / 2 * (1 - show);
            break;
        default: {
            // The old scene lies still while the new one comes in over it; an overlay being hidden
            // has outLeaves set and goes on to move.
            if (!incoming && isFromKind(effect) && !outLeaves) break;
            // Offsets of the incoming view at its start (it travels to 0); the outgoing view goes
            // the same way, ending on the opposite side.
            double dx = 0, dy = 0;
            switch (effect) {
            case Effect::SlideUp:
                dy = ch;
                break;
            case Effect::SlideDown:
                dy = -ch;
                break;
            case Effect::SlideLeft:
                dx = cw;
                break;
            case Effect::SlideRight:
                dx = -cw;
                break;
            case Effect::FromTop:
                dy = -ch;
                break;
            case Effect::FromBottom:
                dy = ch;
                break;
            case Effect::FromLeft:
                dx = -cw;
                break;
            case Effect::FromRight:
                dx = cw;
                break;
            default:
                break;
            }
            if (incoming) {
                o.x = dx * (1 - k);
                o.y = dy * (1 - k);
            } else if (isFromKind(effect)) { // an overlay leaving the way it came
                o.x = dx * k;
                o.y = dy * k;
            } else {
                // Both views keep one content width or height apart, so no gap opens between them:
                // SlideLeft with cw 320 and k 0.75 puts the incoming view at x 80 and the outgoing
                // one at -240.
                o.x = -dx * k;
                o.y = -dy * k;
            }
        }
        }
    }

    // With halves, the outgoing view uses the first half of p and the incoming one the second: p
    // 0.25 gives qOut 0.5 and qIn 0, p 0.75 gives qOut 1 and qIn 0.5. Handles are resolved on each
    // call, so a view that has gone is skipped.
    void apply(double p, double cw, double ch) const {
        double qOut = halves ? std::min(1.0, 2 * p) : p;
        double qIn = halves ? std::max(0.0, 2 * p - 1) : p;
        if (auto* o = out.get()) place(*o, qOut, false, cw, ch);
        if (auto* i = in.get()) place(*i, qIn, true, cw, ch);
        if (auto* d = dim.get()) {
            if (dimFadesIn) d->alpha = dimOpacity * p;
            if (dimFadesOut) d->alpha = dimOpacity * (1 - p);
        }
    }
};

SceneManager::SceneManager(gfx::Group& sceneLayer, gfx::Group& overlayLayer, double contentWidth,
                           double contentHeight)
    : sceneLayer_(sceneLayer), overlayLayer_(overlayLayer), cw_(contentWidth), ch_(contentHeight) {}

SceneManager::~SceneManager() {
    // Views belong to the stage; drop them here so no scene object outlives its view's owner.
    transition_.reset();
    if (overlay_)
        if (auto* c = overlay_->container.get()) c->removeSelf();
    for (auto& [name, l] : scenes_)
        if (auto* v = l.scene->view()) v->removeSelf();
}

// Replacing a factory does not touch a scene already built from the old one; it counts from the
// next time the scene has to be made.
void SceneManager::registerScene(const std::string& name, SceneFactory factory) {
    factories_[name] = std::move(factory);
}

// True means that the request was queued, not that the scene has changed. The name is checked
// here, so applyGoto can rely on a registered factory.
bool SceneManager::gotoScene(const std::string& name, SceneOptions options) {
    if (!hasScene(name)) {
        console::print("scene: no scene named \"" + name + "\"");
        return false;
    }
    Op op;
    op.kind = Op::Goto;
    op.name = name;
    op.effect = options.effect;
    op.time = options.time;
    op.params = std::move(options.params);
    ops_.push_back(std::move(op));
    return true;
}

bool SceneManager::gotoScene(const std::string& name, Effect effect, double timeMs) {
    SceneOptions o;
    o.effect = effect;
    o.time = timeMs;
    return gotoScene(name, std::move(o));
}

bool SceneManager::showOverlay(const std::string& name, OverlayOptions options) {
    if (!hasScene(name)) {
        console::print("scene: no overlay named \"" + name + "\"");
        return false;
    }
    Op op;
    op.kind = Op::Show;
    op.name = name;
    op.effect = options.effect;
    op.time = options.time;
    op.params = std::move(options.params);
    op.isModal = options.isModal;
    // Out-of-range values are brought to the nearest end, so 1.5 becomes 1.
    op.dimOpacity = std::clamp(options.dimOpacity, 0.0, 1.0);
    ops_.push_back(std::move(op));
    return true;
}

void SceneManager::hideOverlay(Effect effect, double timeMs) {
    Op op;
    op.kind = Op::Hide;
    op.effect = effect;
    op.time = timeMs;
    ops_.push_back(std::move(op));
}

std::string SceneManager::getSceneName(std::string_view which) const {
    if (which == "current") return current_;
    if (which == "previous") return previous_;
    if (which == "overlay") return overlayName_;
    return "";
}

// The open overlay wins when a kept scene has the same name, since the two are held apart and may
// coexist.
Scene* SceneManager::getScene(const std::string& name) const {
    if (overlay_ && name == overlayName_) return overlay_->scene.get();
    auto it = scenes_.find(name);
    return it == scenes_.end() ? nullptr : it->second.scene.get();
}

Scene* SceneManager::currentScene() const {
    return current_.empty() ? nullptr : getScene(current_);
}

Scene* SceneManager::overlay() const {
    return overlay_ ? overlay_->scene.get() : nullptr;
}

// The overlay is not in scenes_, so it cannot be removed this way; hideOverlay does that.
bool SceneManager::removeScene(const std::string& name) {
    if (name == current_) return false;
    auto it = scenes_.find(name);
    if (it == scenes_.end()) return false;
    destroyLive(it->second);
    scenes_.erase(it);
    return true;
}

// The event points into l, so its params pointer is good only as long as l lives and its params
// are not replaced.
SceneEvent SceneManager::event(Live& l, ScenePhase phase, Scene* parent) {
    SceneEvent ev;
    ev.phase = phase;
    ev.view = l.scene->view();
    ev.params = &l.params;
    ev.parent = parent;
    return ev;
}

// The destroy handler runs first, while the view can still be reached, and only if create was run.
// Removing the container takes an overlay's dim and view together; main scenes have no container,
// so their view is removed on its own.
void SceneManager::destroyLive(Live& l) {
    if (l.created) {
        SceneEvent ev = event(l, ScenePhase::Did);
        l.scene->destroy(ev);
    }
    if (auto* c = l.container.get()) c->removeSelf();
    if (auto* v = l.scene->view()) v->removeSelf();
}

// Moves the running transition on first, then applies waiting requests until one starts a
// transition. A transition that ends in this frame therefore lets the next request begin in the
// same frame.
void SceneManager::update(double nowMs) {
    now_ = nowMs;
    // Handlers may queue more requests while this runs. Those go to the back, and n counts just
    // the ones here now, so a handler that always asks for another scene cannot keep the loop
    // going for ever.
    std::size_t n = ops_.size(); // requests made from here on wait for the next frame
    if (transition_) {
        const Transition& t = *transition_;
        double p = t.duration <= 0 ? 1 : std::min(1.0, (now_ - t.start) / t.duration);
        // Sets p to exactly 1 at the end, so the views land on their final values.
        if (now_ + kSlack >= t.start + t.duration) p = 1;
        t.apply(p, cw_, ch_);
        if (p >= 1) finishTransition();
    }
    while (n > 0 && !ops_.empty() && !transition_) {
        Op op = std::move(ops_.front());
        ops_.pop_front();
        --n;
        apply(op);
    }
}

void SceneManager::apply(Op& op) {
    switch (op.kind) {
    case Op::Goto:
        applyGoto(op);
        break;
    case Op::Show:
        applyShow(op);
        break;
    case Op::Hide:
        applyHide(op);
        break;
    }
}

// Needs now_ to be current, as update() sets it. With effect None the duration is ignored and the
// finish runs before this returns, so the Did handlers come in the same frame as the Will
// handlers.
void SceneManager::startTransition(std::unique_ptr<Transition> t) {
    if (t->effect == Effect::None || t->duration <= 0) {
        t->apply(1, cw_, ch_);
        t->finish();
        return;
    }
    t->start = now_;
    // Puts the views at their starting places now, or the incoming one would be drawn for a moment
    // where it is meant to end.
    t->apply(0, cw_, ch_);
    transition_ = std::move(t);
}

void SceneManager::finishTransition() {
    // Moved to a local first: transition_ is already null while the Did handlers run, so
    // isChanging() is false for them, yet the closure stays alive until it returns.
    auto t = std::move(transition_);
    t->finish();
}

// Handlers run in this order: create for a new view, hide Will on the old scene, show Will on the
// new one, then, from the finish closure, hide Did and show Did. Going to the current scene
// returns before the overlay is touched.
void SceneManager::applyGoto(Op& op) {
    if (op.name == current_ && scenes_.count(op.name)) return;
    removeOverlayNow();

    std::string oldName = current_;
    // Makes an empty entry if the scene is not kept. References into a std::map survive other
    // insertions, so nl stays good while handlers run.
    Live& nl = scenes_[op.name];
    if (!nl.scene) {
        nl.scene = factories_[op.name]();
        if (!nl.scene) {
            console::print("scene: the factory of \"" + op.name + "\" made nothing");
            // Takes the empty entry out again, because other code here uses l.scene without a null
            // check. current_ has not changed yet, so the old scene stays current.
            scenes_.erase(op.name);
            return;
        }
        nl.scene->name_ = op.name;
    }
    // Also true for a kept scene whose view was removed from the stage: the same Scene object gets
    // a new view, and clearing created makes create run again.
    if (!nl.scene->view()) {
        // A view shows only the content area, as a device's screen does: a zoom that shrinks it
        // must not bring in what lies beyond the edges (tiles, an opponent walking in).
        auto clipped = std::make_unique<gfx::ClipGroup>();
        clipped->clip = {0, 0, cw_, ch_};
        auto* v = sceneLayer_.insert(std::move(clipped));
        v->name = op.name;
        nl.scene->view_ = v;
        nl.created = false;
    }
    nl.params = std::move(op.params);
    previous_ = oldName;
    current_ = op.name; // the scene counts as current while it is being built
    if (!nl.created) {
        nl.created = true;
        SceneEvent ev = event(nl, ScenePhase::Will);
        nl.scene->create(ev);
    }
    Scene* ns = nl.scene.get();
    if (auto* v = ns->view()) {
        v->isVisible = true;
        resetView(*v);
        // The incoming view must be on top, or a From* effect would slide it in behind the old
        // scene.
        v->toFront();
    }
    Scene* os = oldName.empty() ? nullptr : getScene(oldName);
    if (os && os != ns) {
        SceneEvent ev = event(scenes_[oldName], ScenePhase::Will);
        os->hide(ev);
    }
    {
        SceneEvent ev = event(nl, ScenePhase::Will);
        ns->show(ev);
    }

    auto t = std::make_unique<Transition>();
    t->effect = op.effect;
    t->duration = op.time;
    t->halves = op.effect == Effect::Fade || op.effect == Effect::Zoom;
    if (ns->view()) t->in = ns->view()->handle();
    if (os && os != ns && os->view()) t->out = os->view()->handle();
    std::string newName = op.name;
    // Captures names, not references, because either scene may be removed before the transition
    // ends; each is looked up again here.
    t->finish = [this, oldName, newName] {
        auto oit = scenes_.find(oldName);
        auto nit = scenes_.find(newName);
        if (nit != scenes_.end()) {
            if (auto* v = nit->second.scene->view()) resetView(*v);
        }
        if (!oldName.empty() && oldName != newName && oit != scenes_.end()) {
            Live& ol = oit->second;
            if (auto* v = ol.scene->view()) {
                v->isVisible = false;
                resetView(*v);
            }
            SceneEvent ev = event(ol, ScenePhase::Did);
            ol.scene->hide(ev);
        }
        // Searched for again because the hide handler has just run and the earlier iterator may no
        // longer hold.
        nit = scenes_.find(newName);
        if (nit != scenes_.end()) {
            SceneEvent ev = event(nit->second, ScenePhase::Did);
            nit->second.scene->show(ev);
        }
        // Purging waits until both Did handlers have run, so the old scene gets its hide Did
        // before destroy.
        if (purge_ && !oldName.empty() && oldName != newName && oldName != current_) {
            oit = scenes_.find(oldName);
            if (oit != scenes_.end()) {
                destroyLive(oit->second);
                scenes_.erase(oldName);
            }
        }
    };
    startTransition(std::move(t));
}

// Unlike applyGoto, this calls the factory every time, so an overlay keeps nothing from its last
// showing. An open overlay is removed even if the factory then returns null.
void SceneManager::applyShow(Op& op) {
    removeOverlayNow();
    auto l = std::make_unique<Live>();
    l->scene = factories_[op.name]();
    if (!l->scene) {
        console::print("scene: the factory of \"" + op.name + "\" made nothing");
        return;
    }
    l->scene->name_ = op.name;
    l->params = std::move(op.params);
    l->dimOpacity = op.dimOpacity;

    auto* box = overlayLayer_.insert(std::make_unique<gfx::Group>());
    box->name = op.name;
    auto* dim = box->insert(gfx::Rect::create(cw_, ch_));
    dim->fill = Color{0, 0, 0, 1};
    dim->anchorX = dim->anchorY = 0;
    dim->alpha = op.dimOpacity;
    dim->name = "dim";
    if (op.isModal) {
        // The dim takes every touch and tap that the overlay's own objects leave, even when clear.
        dim->isHitTestable = true;
        dim->touchListener = [](const gfx::TouchEvent&) { return true; };
        dim->tapListener = [](const gfx::TapEvent&) { return true; };
    }
    // Inserted after the dim, so the overlay's own objects lie above it and get touches first.
    auto* view = box->insert(std::make_unique<gfx::Group>());
    view->name = op.name;
    l->container = box->handle();
    l->dim = dim->handle();
    l->scene->view_ = view;

    overlay_ = std::move(l);
    overlayName_ = op.name; // counts as the overlay while it is being built
    Live& ol = *overlay_;
    Scene* parent = currentScene();
    ol.created = true;
    {
        SceneEvent ev = event(ol, ScenePhase::Will, parent);
        ol.scene->create(ev);
    }
    // Goes on only if the create handler left this same overlay in place.
    if (!overlay_ || overlay_.get() != &ol) return;
    {
        SceneEvent ev = event(ol, ScenePhase::Will, parent);
        ol.scene->show(ev);
    }
    auto t = std::make_unique<Transition>();
    t->effect = op.effect;
    t->duration = op.time;
    if (auto* v = ol.scene->view()) t->in = v->handle();
    t->dim = ol.dim;
    t->dimOpacity = op.dimOpacity;
    // The dim follows p on its own, without easing: with dimOpacity 0.6 its alpha is 0.3 at half
    // time, whatever the effect does to the view.
    t->dimFadesIn = true;
    Live* target = &ol;
    t->finish = [this, target] {
        // Compares the pointer before using it, since target may have been freed if the overlay
        // was replaced or removed.
        if (overlay_.get() != target) return;
        if (auto* v = target->scene->view()) resetView(*v);
        if (auto* d = target->dim.get()) d->alpha = target->dimOpacity;
        SceneEvent ev = event(*target, ScenePhase::Did, currentScene());
        target->scene->show(ev);
    };
    startTransition(std::move(t));
}

// Does nothing when no overlay is open, so a surplus hide request is harmless. The overlay stays
// in overlay_, and its name stays set, until the transition finishes.
void SceneManager::applyHide(Op& op) {
    if (!overlay_) return;
    Live& ol = *overlay_;
    Scene* parent = currentScene();
    {
        SceneEvent ev = event(ol, ScenePhase::Will, parent);
        ol.scene->hide(ev);
    }
    auto t = std::make_unique<Transition>();
    t->effect = op.effect;
    t->duration = op.time;
    t->outLeaves = true;
    if (auto* v = ol.scene->view()) t->out = v->handle();
    t->dim = ol.dim;
    t->dimOpacity = ol.dimOpacity;
    t->dimFadesOut = true;
    Live* target = &ol;
    t->finish = [this, target] {
        if (overlay_.get() != target) return;
        SceneEvent ev = event(*target, ScenePhase::Did, currentScene());
        target->scene->hide(ev);
        // Taken out of overlay_ before destroyLive, so the destroy handler already finds no open
        // overlay.
        auto gone = std::move(overlay_);
        overlayName_.clear();
        destroyLive(*gone);
    };
    startTransition(std::move(t));
}

// Hides without a transition: Will and Did follow each other at once, then the overlay is
// destroyed. The repeated null checks cover a handler that caused the overlay to go.
void SceneManager::removeOverlayNow() {
    if (!overlay_) return;
    Scene* parent = currentScene();
    {
        SceneEvent ev = event(*overlay_, ScenePhase::Will, parent);
        overlay_->scene->hide(ev);
    }
    if (!overlay_) return;
    {
        SceneEvent ev = event(*overlay_, ScenePhase::Did, parent);
        overlay_->scene->hide(ev);
    }
    if (!overlay_) return;
    auto gone = std::move(overlay_);
    overlayName_.clear();
    destroyLive(*gone);
}

} // namespace bm::app
