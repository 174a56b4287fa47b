/*
 * Builds modal alerts and a spinner out of display objects in the layer it is given. Each has a
 * full-screen shade that swallows touches, with its visible parts added after it. An alert stays
 * in alerts_ until a button touch, pressAlertButton() or cancelAlert() leads to closeAlert(),
 * which removes its objects and then tells the listener. The spinner turns only when update() is
 * called with the frame clock.
 */
#include "platform/app/system_ui.h"

#include <algorithm>
#include <cmath>

#include "platform/display/rect.h"
#include "platform/display/text.h"

namespace bm::app {

namespace {

std::unique_ptr<gfx::Rect> makeRect(double w, double h, Color fill, double alpha = 1) {
    auto r = gfx::Rect::create(w, h);
    r->fill = fill;
    r->alpha = alpha;
    return r;
}

// A full-screen clear layer that takes every touch and tap.
void makeBlocking(gfx::DisplayObject& o) {
    o.isHitTestable = true;
    o.touchListener = [](const gfx::TouchEvent&) { return true; };
    o.tapListener = [](const gfx::TapEvent&) { return true; };
}

} // namespace

struct SystemUi::AlertBox {
    AlertInfo info;
    AlertListener listener;
    // The layer owns the objects. This handle only finds them again on closing, and the null check
    // there covers objects already gone.
    gfx::Handle<> root;
};

SystemUi::SystemUi(Deps deps) : d_(std::move(deps)) {}

SystemUi::~SystemUi() = default;

// ---- alerts ----

AlertId SystemUi::showAlert(const std::string& title, const std::string& message,
                            std::vector<std::string> buttons, AlertListener listener) {
    // With no buttons the alert could not be dismissed by touch, and layoutAlert() divides by
    // their number.
    if (buttons.empty()) buttons.push_back("OK");
    auto box = std::make_unique<AlertBox>();
    box->info = {++lastAlertId_, title, message, std::move(buttons)};
    box->listener = std::move(listener);
    layoutAlert(*box);
    AlertId id = box->info.id;
    alerts_.push_back(std::move(box));
    return id;
}

void SystemUi::layoutAlert(AlertBox& a) {
    const double cw = d_.contentWidth, ch = d_.contentHeight;
    auto* root = d_.layer.insert(std::make_unique<gfx::Group>());
    root->name = "alert";
    a.root = root->handle();
    auto* shade = root->insert(makeRect(cw, ch, {0, 0, 0, 1}, 0.4));
    shade->anchorX = shade->anchorY = 0;
    makeBlocking(*shade);

    const double pw = std::min(cw - 20, 280.0), pad = 10, btnH = 32;
    auto font = d_.font ? d_.font() : nullptr;
    std::unique_ptr<gfx::Text> title, msg;
    if (font) {
        gfx::Text::Options o;
        o.font = font;
        o.wrapWidth = pw - 2 * pad;
        o.align = gfx::TextAlign::Center;
        o.color = {0, 0, 0, 1};
        o.text = a.info.title;
        if (!o.text.empty()) title = gfx::Text::create(o);
        o.text = a.info.message;
        if (!o.text.empty()) msg = gfx::Text::create(o);
    }
    double th = title ? title->height() : 0, mh = msg ? msg->height() : 0;
    // A title 20 high and a message 40 high give 10 + 20 + 10 + 40 + 10 + 32 + 10 = 132. The gap
    // between the texts counts only when both exist.
    double ph = pad + th + (title && msg ? pad : 0) + mh + pad + btnH + pad;
    double px = (cw - pw) / 2, py = (ch - ph) / 2;
    auto* panel = root->insert(makeRect(pw, ph, {0.95, 0.95, 0.95, 1}));
    panel->anchorX = panel->anchorY = 0;
    panel->x = px;
    panel->y = py;
    double y = py + pad;
    for (auto* t : {&title, &msg}) {
        if (!*t) continue;
        gfx::Text* raw = root->insert(std::move(*t));
        raw->anchorX = 0.5;
        raw->anchorY = 0;
        raw->x = cw / 2;
        raw->y = y;
        y += raw->height() + pad;
    }
    int n = static_cast<int>(a.info.buttons.size());
    // Two buttons on a panel 280 wide get (280 - 20 - 6) / 2 = 127 each.
    double gap = 6, bw = (pw - 2 * pad - gap * (n - 1)) / n, by = py + ph - pad - btnH;
    AlertId id = a.info.id;
    for (int i = 0; i < n; ++i) {
        auto* btn = root->insert(makeRect(bw, btnH, {0.25, 0.45, 0.8, 1}));
        btn->anchorX = btn->anchorY = 0;
        btn->x = px + pad + i * (bw + gap);
        btn->y = by;
        btn->name = "alertButton" + std::to_string(i);
        // The listener holds the alert's id, not its AlertBox, so closeAlert() can look it up and
        // do nothing if it has already gone.
        btn->touchListener = [this, id, i, btn](const gfx::TouchEvent& e) {
            if (e.phase == gfx::TouchPhase::Began) d_.setTouchFocus(btn);
            // Only a release over the button presses it; sliding off before letting go leaves the
            // alert open.
            if (e.phase == gfx::TouchPhase::Ended && btn->hitsContentPoint(e.pos))
                closeAlert(id, {AlertAction::Clicked, i});
            return true;
        };
        if (font) {
            gfx::Text::Options o;
            o.font = font;
            o.text = a.info.buttons[static_cast<std::size_t>(i)];
            o.color = {1, 1, 1, 1};
            if (auto label = gfx::Text::create(o)) {
                auto* l = root->insert(std::move(label));
                l->x = btn->x + bw / 2;
                l->y = by + btnH / 2;
            }
        }
    }
}

void SystemUi::closeAlert(AlertId id, AlertResult result) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(), [id](const auto& a) { return a->info.id == id; });
    if (it == alerts_.end()) return;
    // The box leaves alerts_ before the listener runs, so a listener that shows or cancels alerts
    // works on a list without this one. The local pointer keeps the listener alive during the
    // call.
    auto box = std::move(*it);
    alerts_.erase(it);
    if (auto* r = box->root.get()) r->removeSelf();
    if (box->listener) box->listener(result);
}

bool SystemUi::cancelAlert(AlertId id) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(), [id](const auto& a) { return a->info.id == id; });
    if (it == alerts_.end()) return false;
    closeAlert(id, {AlertAction::Cancelled, -1});
    return true;
}

std::vector<AlertInfo> SystemUi::alerts() const {
    std::vector<AlertInfo> out;
    for (auto& a : alerts_)
        out.push_back(a->info);
    return out;
}

bool SystemUi::pressAlertButton(int index) {
    if (alerts_.empty()) return false;
    // The newest alert is last in the list. An index out of range leaves it open.
    auto& top = *alerts_.back();
    if (index < 0 || index >= static_cast<int>(top.info.buttons.size())) return false;
    closeAlert(top.info.id, {AlertAction::Clicked, index});
    return true;
}

// ---- activity indicator ----

void SystemUi::setActivityIndicator(bool on, double now) {
    // Asking for the state it already has changes nothing, so a second `on` does not restart the
    // turning.
    if (on == indicatorOn_) return;
    indicatorOn_ = on;
    if (!on) {
        if (auto* o = indicator_.get()) o->removeSelf();
        indicator_ = {};
        return;
    }
    const double cw = d_.contentWidth, ch = d_.contentHeight;
    auto* root = d_.layer.insert(std::make_unique<gfx::Group>());
    root->name = "activityIndicator";
    // update() finds the spinner as child 1, so the shade has to be inserted first.
    auto* shade = root->insert(makeRect(cw, ch, {0, 0, 0, 1}, 0.2));
    shade->anchorX = shade->anchorY = 0;
    makeBlocking(*shade);
    auto* spinner = root->insert(std::make_unique<gfx::Group>());
    spinner->name = "spinner";
    spinner->x = cw / 2;
    spinner->y = ch / 2;
    // Eight spokes fading round the circle; the group turns a spoke at a time.
    for (int i = 0; i < 8; ++i) {
        auto* s = spinner->insert(makeRect(4, 10, {1, 1, 1, 1}, 0.3 + 0.7 * i / 7.0));
        // The pivot lies 16 units from the top of a spoke 10 high, which leaves a radius of 6
        // clear in the middle.
        s->anchorY = 1.6;
        s->rotation = i * 45.0;
    }
    indicator_ = root;
    indicatorStart_ = now;
}

void SystemUi::update(double now) {
    if (auto* root = indicator_.get()) {
        // 250 ms after the start gives floor(2.5) = 2 steps, a turn of 90 degrees.
        if (auto* spinner = root->child(1))
            spinner->rotation = 45.0 * std::floor((now - indicatorStart_) / 100.0);
    }
}

} // namespace bm::app
