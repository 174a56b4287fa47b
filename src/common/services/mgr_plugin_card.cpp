/*
 * Draws the poster from plain display objects under one group on the system layer and counts it
 * down to a single result. The constructor builds everything and starts a one-second repeating
 * timer whose ticks lower left_ and rewrite the label. A press of the close button takes a
 * zero-delay timer instead, and both paths meet in finish, where done_ lets just the first one
 * report. Display objects are held through handles, so each use first checks that the object still
 * exists.
 */
#include "src/common/services/mgr_plugin_card.h"

#include <algorithm>
#include <cmath>

#include "platform/app/platform.h"
#include "platform/display/image.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"
#include "platform/display/texture.h"

namespace bm {
namespace {

constexpr Color kBackdrop{0.09, 0.08, 0.13, 1};
constexpr Color kPaper{0.96, 0.91, 0.78, 1};
constexpr Color kBrown{0.45, 0.22, 0.10, 1};
constexpr Color kRed{0.72, 0.16, 0.12, 1};
constexpr Color kGreen{0.20, 0.55, 0.27, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr double kCloseSize = 36;

// Both listeners answer true, so a touch or tap ends at this object instead of reaching the
// screens beneath.
void takeTouches(gfx::DisplayObject& o) {
    o.isHitTestable = true;
    o.touchListener = [](const gfx::TouchEvent&) { return true; };
    o.tapListener = [](const gfx::TapEvent&) { return true; };
}

gfx::Rect* addRect(gfx::Group& g, double x, double y, double w, double h, Color fill) {
    auto* r = g.insert(gfx::Rect::create(w, h));
    r->x = x;
    r->y = y;
    r->fill = fill;
    return r;
}

// x and y name the text's centre, though the label is anchored at its top-left corner: with x 160
// and a width of 61 the left edge is 129.5, rounded to 130. Returns null without a font or when
// the text cannot be made.
gfx::Text* addText(gfx::Group& g, const AdvertCard::Options& o, const std::string& text, int size, double x,
                   double y, Color color) {
    if (!o.fonts || o.fontFile.empty()) return nullptr;
    gfx::Text::Options t;
    t.text = text;
    t.font = o.fonts->load(o.fontFile, size);
    t.color = color;
    t.align = gfx::TextAlign::Center;
    auto label = gfx::Text::create(std::move(t));
    if (!label) return nullptr;
    // Whole-pixel corners keep the pixel font sharp.
    label->anchorX = label->anchorY = 0;
    label->x = std::round(x - label->measuredWidth() / 2);
    label->y = std::round(y - label->measuredHeight() / 2);
    return g.insert(std::move(label));
}

gfx::Image* addImage(gfx::Group& g, const std::string& file, double x, double y, double scale) {
    if (file.empty()) return nullptr;
    auto img = gfx::Image::create(gfx::Texture::loadFile(file));
    if (!img) return nullptr;
    img->x = x;
    img->y = y;
    img->xScale = img->yScale = scale;
    return g.insert(std::move(img));
}

std::string networkTitle(const std::string& network) {
    if (network == "chartboost") return "Chartboost";
    if (network == "vungle") return "Vungle";
    if (network == "pangle") return "Pangle";
    return network;
}

} // namespace

// At least one second is counted, so seconds of 0 or less still gives the timer one tick.
AdvertCard::AdvertCard(app::Platform& platform, Options options, Closed closed)
    : platform_(platform), o_(std::move(options)), closed_(std::move(closed)),
      left_(std::max(1, o_.seconds)) {
    const double cw = platform_.contentWidth(), ch = platform_.contentHeight();
    auto* root = platform_.systemLayer().insert(std::make_unique<gfx::Group>());
    root->name = "advertCard";
    root_ = root->handle();

    auto* back = addRect(*root, cw / 2, ch / 2, cw, ch, kBackdrop);
    takeTouches(*back);

    // The poster: a house advert for this game.
    const double pw = std::min(cw - 40, 300.0), ph = std::min(ch * 0.64, 380.0);
    // On a 320 by 480 content area the poster is 280 by 307.2, centred at y 225.6, so its top is
    // at 72. The rows below are placed as fractions of ph from there.
    const double px = cw / 2, py = ch * 0.47, top = py - ph / 2;
    auto* paper = addRect(*root, px, py, pw, ph, kPaper);
    paper->strokeColor = kBrown;
    paper->strokeWidth = 3;

    const double left = px - pw / 2;
    addRect(*root, left + 26, top + 16, 36, 18, kRed);
    addText(*root, o_, "广告", 12, left + 26, top + 16, kWhite);
    addText(*root, o_, networkTitle(o_.network) + " · 自家广告", 12, px + pw / 4, top + 16, kBrown);

    addImage(*root, o_.logoFile, px, top + ph * 0.26, 2.5);
    addText(*root, o_, "Brindlemoor", 24, px, top + ph * 0.47, kRed);
    addText(*root, o_, "四字成语 · 横版闯关", 16, px, top + ph * 0.59, kBrown);
    addText(*root, o_, "答对进攻，答错受伤", 16, px, top + ph * 0.68, kBrown);
    addText(*root, o_, "关关有首领，越战越强", 16, px, top + ph * 0.75, kBrown);
    addRect(*root, px, top + ph * 0.88, pw * 0.55, 34, kGreen);
    addText(*root, o_, "立即下载", 16, px, top + ph * 0.88, kWhite);

    if (auto* t = addText(*root, o_, countdownText(), 16, cw / 2, py + ph / 2 + 30, kWhite)) countdown_ = t;

    // The close button, always there: closing before the end forfeits the reward.
    auto pos = closeButtonCenter();
    // The scale turns a 24-pixel picture into one of kCloseSize. A null result selects the drawn
    // box, which gets the same name and listener.
    gfx::DisplayObject* btn = addImage(*root, o_.closeFile, pos.x, pos.y, kCloseSize / 24.0);
    if (!btn) {
        btn = addRect(*root, pos.x, pos.y, kCloseSize, kCloseSize, {0.3, 0.3, 0.35, 1});
        addText(*root, o_, "X", 18, pos.x, pos.y, kWhite);
    }
    btn->name = "btnClose";
    btn->isHitTestable = true;
    btn->touchListener = [this](const gfx::TouchEvent& e) {
        if (e.phase == gfx::TouchPhase::Ended) pressClose();
        return true;
    };
    close_ = btn->handle();

    // left_ is also the number of repeats: with 5 seconds the fifth tick brings it to 0 and
    // finishes the card.
    timer_ = platform_.timer().performWithDelay(
        1000, [this](const app::TimerEvent&) { tick(); }, left_);
}

// Both timers must be cancelled because their callbacks capture this object.
AdvertCard::~AdvertCard() {
    platform_.timer().cancel(timer_);
    platform_.timer().cancel(closeTimer_);
    if (auto* r = root_.get()) r->removeSelf();
}

Point AdvertCard::closeButtonCenter() const {
    return {platform_.contentWidth() - 12 - kCloseSize / 2, 12 + kCloseSize / 2};
}

std::string AdvertCard::countdownText() const {
    std::string n = std::to_string(left_);
    if (o_.kind == "rewarded") return left_ > 0 ? n + " 秒后获得奖励" : "奖励已获得";
    return n + " 秒后自动关闭";
}

// The label's left edge is recomputed around its old centre, since the text changes width, for
// example from 10 to 9.
void AdvertCard::tick() {
    if (done_) return;
    --left_;
    if (auto* t = countdown_.get()) {
        double centre = t->x + t->measuredWidth() / 2;
        t->setText(countdownText());
        t->x = std::round(centre - t->measuredWidth() / 2);
    }
    if (left_ <= 0) finish(true);
}

// A second press finds closeTimer_ set and schedules nothing more.
void AdvertCard::pressClose() {
    if (done_ || closeTimer_) return;
    // Not from inside the button's own touch handler: the card is gone once closed_ returns.
    closeTimer_ =
        platform_.timer().performWithDelay(0, [this](const app::TimerEvent&) { finish(left_ <= 0); });
}

// done_ is set before the callback runs, so a late tick or close cannot report again. The callback
// is called through a local copy because the member may die with the card, and no member may be
// touched after that call.
void AdvertCard::finish(bool watched) {
    if (done_) return;
    done_ = true;
    platform_.timer().cancel(timer_);
    auto closed = closed_; // may destroy this card
    if (closed) closed(watched);
}

} // namespace bm
