/*
 * Runs the frame loop and ties the stage, input, clocks, scenes, dialogs and window backend
 * together. Input enters through touch, key, textInput and systemEvent, which record it first and
 * then dispatch it, so a replay can feed the same calls again. runFrame moves one frame count and
 * one frame time forward and hands that time to scenes, services, listeners, timers and tweens in
 * a fixed order, then draws and delivers due replay records. Dialogs and the system layer stay in
 * front of the rest, and quit_ ends run.
 */
#include "platform/app/platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/app/backend.h"
#include "platform/core/console.h"
#include "platform/core/heap.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"

namespace bm::app {

// Builds the layers back to front, since the order of insertion sets what is drawn on top. The
// managers come after the layers because they keep references to them. The callbacks capture this,
// which holds because a Platform cannot be copied.
Platform::Platform(const PlatformOptions& options, std::unique_ptr<Backend> backend)
    : options_(options), backend_(std::move(backend)), stage_(std::make_unique<gfx::Group>()) {
    if (options_.display.fps <= 0) options_.display.fps = 60;
    // Images and ten-times text come and go all game long: keep their holes from pinning the heap.
    heap::keepLargeBlocksApart();
    stage_->anchorX = stage_->anchorY = 0;
    stage_->name = "stage";
    sceneLayer_ = stage_->insert(std::make_unique<gfx::Group>());
    sceneLayer_->name = "scenes";
    overlayLayer_ = stage_->insert(std::make_unique<gfx::Group>());
    overlayLayer_->name = "overlay";
    systemLayer_ = stage_->insert(std::make_unique<gfx::Group>());
    systemLayer_->name = "system";
    scenes_ = std::make_unique<SceneManager>(*sceneLayer_, *overlayLayer_, contentWidth(), contentHeight());
    touches_ = std::make_unique<TouchDispatcher>(*stage_);
    systemUi_ = std::make_unique<SystemUi>(SystemUi::Deps{*systemLayer_, contentWidth(), contentHeight(),
                                                          [this] { return uiFont(); },
                                                          [this](gfx::DisplayObject* o) { setFocus(o); }});
    // Touches wait out scene transitions, except on an alert or the spinner above them.
    touches_->blocker = [this](const gfx::TouchEvent&) { return scenes_->isChanging() && !blocked(); };
}

Platform::~Platform() {
    // Scenes first: their views live in the stage, which goes last.
    scenes_.reset();
    // The dialogs' focus callback ends in touches_, which is a member and so still exists here;
    // members are destroyed only after this body.
    systemUi_.reset();
}

bool Platform::isHeadless() const {
    return backend_->isHeadless();
}

double Platform::wallTime() const {
    return backend_->wallTime(now_);
}

bool Platform::setWallTime(double seconds) {
    return backend_->setWallTime(seconds, now_);
}

bool Platform::jumpWallTime(double seconds) {
    // Relative to the reading at the current frame time: a clock at 1000 s with seconds = -60
    // reads 940 s from now on.
    return backend_->setWallTime(wallTime() + seconds, now_);
}

// ---- frame listeners ----

ListenerId Platform::addEnterFrame(std::function<void(const FrameEvent&)> fn) {
    return enterFrame_.add(std::move(fn));
}

ListenerId Platform::addEnterFrame(std::function<void(const FrameEvent&)> fn,
                                   const gfx::DisplayObject& bound) {
    // The true flag is needed because an empty handle alone cannot tell a listener that was never
    // bound from one whose object has been destroyed.
    return enterFrame_.add(std::move(fn), bound.handle(), true);
}

bool Platform::removeEnterFrame(ListenerId id) {
    return enterFrame_.remove(id);
}

ListenerId Platform::addService(std::function<void(double)> fn) {
    return services_.add(std::move(fn));
}

bool Platform::removeService(ListenerId id) {
    return services_.remove(id);
}

// ---- input ----

void Platform::record(InputRecord r) {
    if (!recording_) return;
    // Counted from the start of the recording: with recordStart_ = 100, input that arrives after
    // frame 103 is stamped 3. Replay adds its own start frame back.
    r.frame = frame_ - recordStart_;
    recorded_.push_back(std::move(r));
}

bool Platform::touch(double x, double y, gfx::TouchPhase phase, long long id) {
    InputRecord r;
    r.kind = InputRecord::Kind::Touch;
    r.phase = phase;
    r.x = x;
    r.y = y;
    r.touchId = id;
    // Recorded before dispatch, so the stamp is the frame of arrival even if a handler runs frames
    // itself, and the record is kept whether or not the touch is handled.
    record(r);
    return touches_->touch(phase, {x, y}, id, now_);
}

void Platform::tap(double x, double y) {
    // Both phases carry the same frame time and point, so the dispatcher sees no movement and the
    // pair stays within tapSlop. A recording holds two touch records.
    touch(x, y, gfx::TouchPhase::Began);
    touch(x, y, gfx::TouchPhase::Ended);
}

// Runs frames + 1 frames in all. From x = 0 to 100 with frames = 10, the moves land at 10, 20, up
// to 100, each after its own step, and one more step comes before the release. A count below 1
// becomes 1, which also keeps the division valid.
void Platform::drag(double x0, double y0, double x1, double y1, int frames) {
    if (frames < 1) frames = 1;
    touch(x0, y0, gfx::TouchPhase::Began);
    for (int i = 1; i <= frames; ++i) {
        step();
        double k = double(i) / frames;
        touch(x0 + (x1 - x0) * k, y0 + (y1 - y0) * k, gfx::TouchPhase::Moved);
    }
    step();
    touch(x1, y1, gfx::TouchPhase::Ended);
}

void Platform::setFocus(gfx::DisplayObject* obj) {
    touches_->setFocus(obj);
}

gfx::DisplayObject* Platform::focus() const {
    return touches_->focus();
}

ListenerId Platform::addKeyListener(std::function<bool(const KeyEvent&)> fn) {
    // The counter is shared with the text listeners, so one id never names both a key and a text
    // listener.
    ListenerId id = ++lastKeyId_;
    keyListeners_.emplace(id, std::move(fn));
    return id;
}

bool Platform::removeKeyListener(ListenerId id) {
    return keyListeners_.erase(id) > 0;
}

bool Platform::key(const std::string& keyName, KeyPhase phase) {
    InputRecord r;
    r.kind = InputRecord::Kind::Key;
    r.key = {keyName, phase};
    record(r);
    KeyEvent ev{keyName, phase};
    // Works on a snapshot of the ids, as callbacks may change the map: one removed meanwhile is
    // skipped by the lookup, one added waits for the next key.
    std::vector<ListenerId> ids;
    for (auto& [id, fn] : keyListeners_)
        ids.push_back(id);
    for (ListenerId id : ids) {
        auto it = keyListeners_.find(id);
        if (it == keyListeners_.end()) continue;
        // A copy, so the function outlives its map entry if the callback removes itself.
        auto fn = it->second;
        if (fn && fn(ev)) return true;
    }
    // Reached only when no listener took the key. The release of "back" does nothing here, so one
    // press raises a single Exit.
    if (keyName == "back" && phase == KeyPhase::Down) dispatchSystem(SystemEvent::Exit);
    return false;
}

ListenerId Platform::addTextListener(std::function<bool(const TextEvent&)> fn) {
    ListenerId id = ++lastKeyId_;
    textListeners_.emplace(id, std::move(fn));
    return id;
}

bool Platform::removeTextListener(ListenerId id) {
    return textListeners_.erase(id) > 0;
}

bool Platform::textInput(const std::string& utf8) {
    InputRecord r;
    r.kind = InputRecord::Kind::Text;
    r.text = utf8;
    record(r);
    TextEvent ev{utf8};
    std::vector<ListenerId> ids;
    for (auto& [id, fn] : textListeners_)
        ids.push_back(id);
    // Same pass as in key: the first listener that returns true takes the text and later ones are
    // not asked.
    for (ListenerId id : ids) {
        auto it = textListeners_.find(id);
        if (it == textListeners_.end()) continue;
        auto fn = it->second;
        if (fn && fn(ev)) return true;
    }
    return false;
}

void Platform::setTextInputActive(bool on) {
    textInputOn_ = on;
    backend_->setTextInput(on);
}

ListenerId Platform::addSystemListener(std::function<void(SystemEvent)> fn) {
    return systemListeners_.add(std::move(fn));
}

bool Platform::removeSystemListener(ListenerId id) {
    return systemListeners_.remove(id);
}

void Platform::systemEvent(SystemEvent e) {
    InputRecord r;
    r.kind = InputRecord::Kind::System;
    r.system = e;
    record(r);
    dispatchSystem(e);
}

// Events the platform raises itself (start, exit by the back key) are not recorded: replaying
// what caused them raises them again.
void Platform::dispatchSystem(SystemEvent e) {
    // Set before the listeners run, so a run() started from inside one does not raise Start again.
    if (e == SystemEvent::Start) started_ = true;
    systemListeners_.dispatch(e);
    // Set after the listeners, so they all hear Exit before the loop stops; the frame in progress
    // still finishes.
    if (e == SystemEvent::Exit) quit_ = true;
}

void Platform::startRecording() {
    recording_ = true;
    recordStart_ = frame_;
    recorded_.clear();
}

std::vector<InputRecord> Platform::stopRecording() {
    recording_ = false;
    return std::move(recorded_);
}

void Platform::replay(std::vector<InputRecord> records) {
    // The sort must be stable: a tap's Began and Ended share a frame number and have to keep their
    // order.
    std::stable_sort(records.begin(), records.end(),
                     [](const InputRecord& a, const InputRecord& b) { return a.frame < b.frame; });
    replay_ = std::move(records);
    replayNext_ = 0;
    replayStart_ = frame_;
    dispatchReplay();
}

// Goes through the public entry points, so replayed input takes the same path as live input and is
// itself recorded if a recording is on.
void Platform::deliver(const InputRecord& r) {
    switch (r.kind) {
    case InputRecord::Kind::Touch:
        touch(r.x, r.y, r.phase, r.touchId);
        break;
    case InputRecord::Kind::Key:
        key(r.key.keyName, r.key.phase);
        break;
    case InputRecord::Kind::System:
        systemEvent(r.system);
        break;
    case InputRecord::Kind::Text:
        textInput(r.text);
        break;
    }
}

void Platform::dispatchReplay() {
    // A handler may run frames, and each frame ends by coming back here. Without this guard the
    // next record would be delivered in the middle of the current one.
    if (delivering_) return;
    delivering_ = true;
    // With a replay begun at frame 100, records stamped 0, 3 and 3 go out at once and then, in
    // order, at the end of frame 103.
    long long rel = frame_ - replayStart_;
    while (replayNext_ < replay_.size() && replay_[replayNext_].frame <= rel)
        deliver(replay_[replayNext_++]);
    delivering_ = false;
}

bool Platform::blocked() const {
    return systemUi_->blocking();
}

// ---- alerts ----

std::shared_ptr<gfx::Font> Platform::uiFont() {
    if (!uiFontTried_) {
        // Marked before opening, so a font that fails to load is tried once and not again for
        // every dialog.
        uiFontTried_ = true;
        const std::string& file = options_.uiFont;
        if (!file.empty()) uiFont_ = gfx::Font::open(file, 16); // the pixel font's own size: crisp glyphs
    }
    return uiFont_;
}

AlertId Platform::showAlert(const std::string& title, const std::string& message,
                            std::vector<std::string> buttons, AlertListener listener) {
    return systemUi_->showAlert(title, message, std::move(buttons), std::move(listener));
}

bool Platform::cancelAlert(AlertId id) {
    return systemUi_->cancelAlert(id);
}

std::vector<AlertInfo> Platform::alerts() const {
    return systemUi_->alerts();
}

bool Platform::pressAlertButton(int index) {
    return systemUi_->pressAlertButton(index);
}

// ---- activity indicator, URLs ----

void Platform::setActivityIndicator(bool on) {
    systemUi_->setActivityIndicator(on, now_);
}

void Platform::updateSystemUi() {
    // Something put straight on the stage lands after the system layer, so the layer is moved back
    // to the last place, which is the front.
    if (systemLayer_ != stage_->child(stage_->numChildren() - 1)) systemLayer_->toFront();
    systemUi_->update(now_);
}

bool isOpenableURL(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    auto colon = url.find(':');
    // Something must follow the colon: "http:" alone is refused.
    if (colon == std::string::npos || colon + 1 >= url.size()) return false;
    // The desktop opener runs whatever handler a scheme names (file:, javascript:, custom ones):
    // only web pages and mail are ours to open.
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i)
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool Platform::openURL(const std::string& url) {
    // Noted before the check, so openedURLs also lists refused requests.
    urls_.push_back(url);
    if (!isOpenableURL(url)) {
        console::print("openURL: refused \"" + url + "\"");
        return false;
    }
    return backend_->openURL(url);
}

// ---- loop ----

void Platform::runFrame() {
    // Polled before the count goes up, so window input is stamped with the last finished frame.
    // That matches dispatchReplay, which delivers at the end of that same frame.
    backend_->pollEvents(*this);
    ++frame_;
    now_ = backend_->frameTime(frame_);
    // What this frame's handlers start counts from this frame, not the one before.
    timers_.setNow(now_);
    tweens_.setNow(now_);
    scenes_->update(now_);
    services_.dispatch(now_);
    enterFrame_.dispatch(FrameEvent{frame_, now_});
    timers_.update(now_);
    tweens_.update(now_);
    updateSystemUi();
    backend_->present(*stage_);
    dispatchReplay();
    // Texts and pictures that come and go leave holes in the heap that stay resident; a few tenths
    // of a millisecond now and then keep the process's memory at what it holds.
    if (now_ - lastGiveBack_ >= kGiveBackEveryMs) {
        // Measured in frame time, so headless runs do this once per 10000 ms of simulated time,
        // however fast they go.
        lastGiveBack_ = now_;
        heap::giveBackFreePages();
    }
}

void Platform::step(int frames) {
    for (int i = 0; i < frames; ++i)
        runFrame();
}

long long Platform::run(const RunLimit& limit) {
    if (!started_) dispatchSystem(SystemEvent::Start);
    long long ran = 0;
    double t0 = now_;
    while (!quit_) {
        if (limit.frames > 0 && ran >= limit.frames) break;
        // The small tolerance absorbs rounding in the frame time, which could otherwise cost an
        // extra frame: 2 seconds at 60 fps should stop after frame 120, at 2000 ms.
        if (limit.seconds > 0 && now_ - t0 >= limit.seconds * 1000.0 - 1e-6) break;
        runFrame();
        ++ran;
    }
    if (!limit.screenshotPath.empty() && !screenshot(limit.screenshotPath))
        console::print("screenshot: could not write " + limit.screenshotPath);
    return ran;
}

std::size_t Platform::textureMemory() const {
    return backend_->textureMemory();
}

bool Platform::screenshot(const std::string& path) {
    // Brings dialogs up to date first, so one opened since the last frame is in the picture.
    updateSystemUi();
    return backend_->screenshot(*stage_, path);
}

} // namespace bm::app
