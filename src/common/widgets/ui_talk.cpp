/*
 * Assembles a speech bubble from nine slices of a background image, a pointer and a text, and
 * types the text out through a task on the engine. The task's progress calls lead to step, which
 * turns elapsed time into a character count, reveals that many characters and fits the bubble
 * around them. Typing ends by itself through ended or early through finish, and both drop the task
 * before they call the owner. All placing is done in setFrameSize, from the insets and the pointer
 * height that create stored.
 */
#include "src/common/widgets/ui_talk.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/core/console.h"
#include "platform/display/image.h"
#include "platform/display/text.h"
#include "platform/files/files.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/resources/mgr_res.h"

namespace bm {

namespace {

// Options name images by their full resource path ("res/images/x.png"); the loader wants the name
// below res/ so that bubbles share its texture cache with every other image.
std::string_view resourceName(std::string_view path) {
    // The result is a view into the caller's string and is valid only as long as that string is.
    if (path.substr(0, 4) == "res/") path.remove_prefix(4);
    return path;
}

std::shared_ptr<gfx::Font> openFont(const TalkDeps& d, const std::string& font, double size) {
    // Rounded to whole pixels and kept at 1 or more: 14.4 gives 14, 0.2 gives 1.
    int px = std::max(1, static_cast<int>(std::lround(size)));
    if (!font.empty()) {
        if (auto p = d.fs.path(font, files::Dir::Resource))
            if (auto f = d.fonts.load(p->string(), px)) return f;
    }
    return d.systemFont.empty() ? nullptr : d.fonts.load(d.systemFont, px);
}

std::string joinFirst(const std::vector<std::string>& chars, int count) {
    std::string s;
    for (int i = 0; i < count && i < static_cast<int>(chars.size()); ++i)
        s += chars[static_cast<std::size_t>(i)];
    return s;
}

} // namespace

UiTalk::UiTalk(const TalkDeps& deps, TalkOptions options)
    : te_(deps.te), audio_(deps.audio), opt_(std::move(options)) {}

UiTalk::~UiTalk() {
    stopTask();
}

std::unique_ptr<UiTalk> UiTalk::create(const TalkDeps& deps, TalkOptions options) {
    auto bg = deps.res.newImage(resourceName(options.bgPng));
    auto pointer = deps.res.newImage(resourceName(options.pointingPng));
    if (!bg || !pointer) {
        // When both images are missing, only the background is named.
        console::print("ui_talk: missing image " + (bg ? options.pointingPng : options.bgPng));
        return nullptr;
    }
    auto font = openFont(deps, options.font, options.fontSize);
    if (!font) {
        console::print("ui_talk: no font for " + options.font);
        return nullptr;
    }

    // The options are moved away here, so the code below reads them from `opt_`.
    std::unique_ptr<UiTalk> t(new UiTalk(deps, std::move(options)));
    t->setText(t->opt_.text);

    // Pointer at x 0, its centre half its width above the origin.
    t->pointerW_ = pointer->width();
    t->pointerH_ = pointer->height();
    pointer->x = 0;
    pointer->y = -t->pointerW_ / 2;
    t->pointingPng = t->insert(std::move(pointer));

    // Nine frames cut with a third of the image as every inset.
    const int W = static_cast<int>(bg->width()), H = static_cast<int>(bg->height());
    const int L = W / 3, R = W / 3, T = H / 3, B = H / 3;
    t->insetL = L;
    t->insetR = R;
    t->insetT = T;
    t->insetB = B;
    // The middle takes what the rounding leaves: an image 100 wide is cut into 33, 34 and 33.
    const int cw = W - L - R, ch = H - T - B;
    // Listed row by row, the order that `pieces_`, the named pointers and the row * 3 + col index
    // in setFrameSize all rely on.
    std::vector<gfx::SheetFrame> frames = {{0, 0, L, T},     {L, 0, cw, T},     {W - R, 0, R, T},
                                           {0, T, L, ch},    {L, T, cw, ch},    {W - R, T, R, ch},
                                           {0, H - B, L, B}, {L, H - B, cw, B}, {W - R, H - B, R, B}};
    t->imagesheet = gfx::ImageSheet::create(bg->texture(), frames);
    if (!t->imagesheet) return nullptr;

    auto frame = std::make_unique<gfx::Group>();
    for (int i = 0; i < 9; ++i) {
        auto img = gfx::Image::create(t->imagesheet, i + 1);
        if (!img) return nullptr;
        // Anchored at the top-left corner, because setFrameSize computes corners, not centres.
        img->anchorX = 0;
        img->anchorY = 0;
        t->pieces_[i] = frame->insert(std::move(img));
    }
    gfx::Image** named[9] = {&t->obj_tl, &t->obj_tc, &t->obj_tr, &t->obj_cl, &t->obj_cc,
                             &t->obj_cr, &t->obj_bl, &t->obj_bc, &t->obj_br};
    for (int i = 0; i < 9; ++i)
        *named[i] = t->pieces_[i];

    gfx::Text::Options to;
    to.text = t->opt_.text;
    to.font = font;
    to.wrapWidth = t->opt_.width.value_or(0);
    to.align = gfx::TextAlign::Center;
    // Channels are scaled from 0..255 to 0..1 and a missing alpha means opaque; with fewer than
    // three channels the default colour stays.
    if (const auto& c = t->opt_.fontColor; c && c->size() >= 3)
        to.color = {(*c)[0] / 255, (*c)[1] / 255, (*c)[2] / 255, c->size() > 3 ? (*c)[3] / 255 : 1.0};
    auto text = gfx::Text::create(std::move(to));
    if (!text) return nullptr;
    t->lblText = frame->insert(std::move(text));
    t->frame = t->insert(std::move(frame));

    t->setFrameSize(20, 20);
    return t;
}

gfx::Image* UiTalk::piece(int i) const {
    return pieces_[i];
}

bool UiTalk::setText(const std::string& s) {
    if (s.empty()) return false;
    text = s;
    textArr = TinyUtils::utf8_str2Tab(s);
    return true;
}

void UiTalk::setFrameSize(double w, double h) {
    boxWidth = w;
    boxHeight = h;
    if (!frame) return;
    // Centred on the pointer before the shift: a width of 100 with `offx` 10 spans -40 to 60.
    frame->x = -w / 2 + opt_.offx;
    frame->y = -(pointerH_ - 2) / 2;
    // The frame reaches down over the pointer, so the pointer has to be raised to stay visible.
    if (pointingPng) pointingPng->toFront();

    // A w x h nine-slice panel whose bottom-left corner is the frame's origin (y down: it spans -h..0).
    const double L = insetL, R = insetR, T = insetT, B = insetB;
    // The corners keep their size and only the middle stretches. With insets of 10, a width of 100
    // leaves 80 for the middle; a width of 15 leaves 0, and the panel still comes out 20 wide.
    const double cw = std::max(0.0, w - L - R), ch = std::max(0.0, h - T - B);
    const double xs[3] = {0, L, L + cw};
    const double ys[3] = {-h, -h + T, -h + T + ch};
    const double ws[3] = {L, cw, R};
    const double hs[3] = {T, ch, B};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            gfx::Image* img = pieces_[row * 3 + col];
            if (!img) continue;
            img->x = xs[col];
            img->y = ys[row];
            img->setWidth(ws[col]);
            img->setHeight(hs[row]);
        }
    if (lblText) {
        lblText->x = L + cw / 2;
        lblText->y = -h + T + ch / 2;
        lblText->toFront();
    }
}

// Does nothing when no task is held, so every path that ends a typing may call it. The reset is
// what makes isTyping false.
void UiTalk::stopTask() {
    if (!textTask) return;
    textTask->close();
    textTask->remove();
    textTask.reset();
}

bool UiTalk::start(double msPerChar) {
    if (text.empty()) return false;
    stopTask();
    msPerChar_ = msPerChar;
    const int n = static_cast<int>(textArr.size());
    // The hold time is part of the same task: 10 characters at 100 ms with a wait of 500 make 1500
    // ms.
    taskSpend = opt_.waitToFinish + msPerChar * n;
    // Zero differs from any count step can reach for a text, so the first step of a restart
    // reveals and sounds again.
    lastTextCount = 0;
    currentText.clear();

    Task task;
    task.name = "textTask";
    task.spendTime = taskSpend;
    task.loop = 1;
    task.onProgressing = [this](double e, double) { step(e, msPerChar_); };
    task.onEnded = [this](TaskEngine&) { ended(); };
    textTask = te_.addTask(std::move(task));
    // The first character shows at once, not one frame later.
    step(0, msPerChar);
    return true;
}

void UiTalk::step(double elapsed, double msPerChar) {
    if (!lblText) return;
    const int n = static_cast<int>(textArr.size());
    // Counting starts at one: at 100 ms a character, 0 ms gives 1 and 250 ms gives 3. A speed of
    // zero or less shows everything at once.
    int count = msPerChar > 0 ? 1 + static_cast<int>(std::floor(elapsed / msPerChar)) : n;
    // The upper bound holds the full text during the wait; the lower one drops to 0 for an empty
    // array, which keeps the range valid.
    count = std::clamp(count, std::min(1, n), n);
    // The sound plays once per change of the count, so a slow frame that jumps from 3 to 5
    // characters plays it once.
    if (count != lastTextCount) {
        lastTextCount = count;
        currentText = joinFirst(textArr, count);
        // Cut from one rendering of the whole text: typing renders no glyph again.
        lblText->reveal(text, count);
        if (audio_) audio_->playSound("talk");
    }
    setFrameSize(lblText->width() + insetL + insetR, lblText->height() + insetT + insetB);
}

void UiTalk::ended() {
    // Dropped before the report, so a typing that the callback starts is not stopped afterwards.
    stopTask();
    // Copied first: the owner may clear and destroy the bubble from inside the callback.
    auto cb = opt_.onTextFinished;
    if (cb) cb(*this);
}

void UiTalk::finish() {
    // Without a running task there is nothing to end, so a second call does not report again.
    if (!textTask) return;
    stopTask();
    currentText = text;
    lastTextCount = static_cast<int>(textArr.size());
    if (lblText) lblText->setText(text);
    auto cb = opt_.onTextFinished;
    if (cb) cb(*this);
}

// Ends the typing without calling onTextFinished. The plain pointers are nulled because the
// objects behind them go away; step and setFrameSize test them and return early.
void UiTalk::clear() {
    stopTask();
    for (auto*& p : pieces_) {
        if (p) p->removeSelf();
        p = nullptr;
    }
    obj_tl = obj_tc = obj_tr = obj_cl = obj_cc = obj_cr = obj_bl = obj_bc = obj_br = nullptr;
    // Only forgotten here: the text is a child of the frame and leaves the bubble with it.
    lblText = nullptr;
    if (frame) frame->removeSelf();
    frame = nullptr;
    if (pointingPng) pointingPng->removeSelf();
    pointingPng = nullptr;
}

} // namespace bm
