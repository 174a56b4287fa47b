#pragma once
// The platform runtime the game holds: display configuration and the stage, the frame clock,
// per-frame listeners, timers, tweens, input, scenes, alerts and the other system services.
//
// One Platform per program (no globals). Everything runs on the thread that calls step()/run().
// Frame order: window events, scene requests, services, enterFrame listeners, timers, tweens,
// system UI, drawing. Input that arrives between frames is dispatched at once.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/input.h"
#include "platform/app/listeners.h"
#include "platform/app/scene.h"
#include "platform/app/system_ui.h"
#include "platform/app/timers.h"
#include "platform/app/tweens.h"
#include "platform/display/display_object.h"
#include "platform/display/window_renderer.h"

namespace bm::app {

class Backend;
}
namespace bm::widgets {
class TextField;
}
namespace bm::gfx {
class Font;
}
namespace bm::app {

/// How the content area sits on the screen: the caller's logical size (fractional allowed),
/// letterboxed (uniform scale, centred, bars) into the window at the frame rate.
struct DisplayConfig {
    double contentWidth = 320;
    double contentHeight = 480;
    int fps = 60;
};

struct PlatformOptions {
    bool headless = true;
    DisplayConfig display;
    /// Window size in pixels; 0 picks twice the content size.
    int windowWidth = 0, windowHeight = 0;
    /// The window's renderer; Auto picks software where no GPU can draw.
    gfx::WindowRenderer windowRenderer = gfx::WindowRenderer::Auto;
    std::string title = "Brindlemoor";
    /// Headless screenshots: output pixels per content unit.
    double screenshotScale = 1.0;
    /// TrueType font for the runtime's own dialogs (the App passes the shipped pixel font); empty:
    /// dialogs show their panel and buttons without text.
    std::string uiFont;
    /// Headless: the wall clock's reading (seconds since the epoch) at frame time 0; none: the
    /// system's time when the platform is made.
    std::optional<double> wallClockStart;
};

struct FrameEvent {
    long long frame = 0; ///< frames run so far, this one included (from 1)
    double time = 0;     ///< frame time in milliseconds
};

/// Stops run(): after this many frames, or once this much frame time has passed (0: no limit).
struct RunLimit {
    long long frames = 0;
    double seconds = 0;
    /// Written after the last frame when not empty.
    std::string screenshotPath;
};

class Platform {
  public:
    Platform(const PlatformOptions& options, std::unique_ptr<Backend> backend);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    bool isHeadless() const;
    const DisplayConfig& display() const { return options_.display; }
    double contentWidth() const { return options_.display.contentWidth; }
    double contentHeight() const { return options_.display.contentHeight; }

    // ---- Stage: scene layer, overlay layer, then the system layer on top. ----
    gfx::Group& stage() { return *stage_; }
    gfx::Group& sceneLayer() { return *sceneLayer_; }
    gfx::Group& overlayLayer() { return *overlayLayer_; }
    /// Alerts and the activity indicator; kept in front of anything else put on the stage.
    gfx::Group& systemLayer() { return *systemLayer_; }

    // ---- Time ----
    /// Milliseconds on the frame clock: the time of the last frame run (0 before the first).
    /// Headless, frame n is at exactly n * 1000 / fps.
    double getTimer() const { return now_; }
    long long frameCount() const { return frame_; }
    /// The wall clock in seconds since the epoch (fractional). A window reads the system's clock;
    /// headless, it advances with the frame clock from where it started or was last set.
    double wallTime() const;
    /// Headless only: sets the wall clock (backwards too); false in a window.
    bool setWallTime(double seconds);
    /// Headless only: moves the wall clock on by `seconds` (negative: back); false in a window.
    bool jumpWallTime(double seconds);

    /// Calls fn every frame; with `bound`, only while that object lives.
    ListenerId addEnterFrame(std::function<void(const FrameEvent&)> fn);
    ListenerId addEnterFrame(std::function<void(const FrameEvent&)> fn, const gfx::DisplayObject& bound);
    bool removeEnterFrame(ListenerId id);
    /// Services polled each frame before the enterFrame listeners (audio, HTTP), with the frame time.
    ListenerId addService(std::function<void(double nowMs)> fn);
    bool removeService(ListenerId id);
    /// Runs the services once at the current frame time, without a frame: a suspended application
    /// still finishes its transfers while its clock stands still.
    void runServices() { services_.dispatch(now_); }

    Timers& timer() { return timers_; }
    Tweens& transition() { return tweens_; }
    SceneManager& composer() { return *scenes_; }

    // ---- Input (backends feed these; tests call them directly at content coordinates) ----
    /// One touch phase at content point (x, y); true when handled.
    bool touch(double x, double y, gfx::TouchPhase phase, long long id = 1);
    /// A press and release at (x, y) on the same frame (a tap).
    void tap(double x, double y);
    /// Began at the start, `frames` moved phases spread along the way, one frame apart, then ended.
    void drag(double x0, double y0, double x1, double y1, int frames = 10);
    /// Sends later phases of the current touch to obj; nullptr releases.
    void setFocus(gfx::DisplayObject* obj);
    gfx::DisplayObject* focus() const;

    /// Key listeners are asked in the order added until one reports the key handled.
    ListenerId addKeyListener(std::function<bool(const KeyEvent&)> fn);
    bool removeKeyListener(ListenerId id);
    /// Dispatches a key; unhandled, "back" (pressed) leaves the application. True when handled.
    bool key(const std::string& keyName, KeyPhase phase);

    /// Text listeners are asked in the order added until one reports the text taken.
    ListenerId addTextListener(std::function<bool(const TextEvent&)> fn);
    bool removeTextListener(ListenerId id);
    /// Dispatches typed text (UTF-8); true when taken. Window text arrives only while text input is on.
    bool textInput(const std::string& utf8);
    /// Turns the system's text input on (a text field has the focus) or off. Off at start.
    void setTextInputActive(bool on);
    bool textInputActive() const { return textInputOn_; }
    /// The text field of this platform that has the text-input focus, or null (widgets keep it).
    widgets::TextField* focusedField() const { return focusedField_.get(); }
    void setFocusedField(gfx::Handle<widgets::TextField> field) { focusedField_ = field; }

    ListenerId addSystemListener(std::function<void(SystemEvent)> fn);
    bool removeSystemListener(ListenerId id);
    /// Dispatches a system event; Exit also ends run().
    void systemEvent(SystemEvent e);

    /// Starts recording input (frames counted from now).
    void startRecording();
    /// Stops and returns what was recorded.
    std::vector<InputRecord> stopRecording();
    /// Plays records back, frames counted from now: frame-0 records at once, the rest at the end
    /// of their frame, the point where they arrived in the recorded run.
    void replay(std::vector<InputRecord> records);
    bool replaying() const { return replayNext_ < replay_.size(); }

    // ---- System services ----
    /// Shows a modal dialog over everything; the listener gets the button pressed (from 0).
    /// Touches reach nothing else while an alert is open.
    AlertId showAlert(const std::string& title, const std::string& message, std::vector<std::string> buttons,
                      AlertListener listener = {});
    /// Closes an open alert; its listener gets Cancelled. False when not open.
    bool cancelAlert(AlertId id);
    /// Open alerts, oldest first (the last one is on top).
    std::vector<AlertInfo> alerts() const;
    /// Presses button `index` of the top alert, as a touch would; false when there is none.
    bool pressAlertButton(int index);

    /// Shows or hides the spinner on the system layer; it takes every touch while shown.
    void setActivityIndicator(bool on);
    bool activityIndicator() const { return systemUi_->activityIndicator(); }

    /// Opens a URL in the system browser. Only http, https and mailto URLs without control
    /// characters are passed on (the URL may come from a server). Every request is recorded.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return urls_; }

    void setBadge(int n) { badge_ = n; }
    int badge() const { return badge_; }

    // ---- Loop ----
    /// Runs `frames` frames (headless: as fast as possible; window: at the frame rate).
    void step(int frames = 1);
    /// Dispatches Start (once), then runs frames until the limit or an exit; returns frames run.
    long long run(const RunLimit& limit);
    void requestQuit() { quit_ = true; }
    bool quitRequested() const { return quit_; }
    /// Draws the stage now and writes a PNG; false on failure.
    bool screenshot(const std::string& path);
    /// Pixel memory of the textures this platform's renderer holds (bytes); its own, not the
    /// process's. Headless, only screenshots draw, so it stays 0 until the first.
    std::size_t textureMemory() const;

  private:
    void runFrame();
    void record(InputRecord r);
    void dispatchReplay();
    void deliver(const InputRecord& r);
    void dispatchSystem(SystemEvent e);
    void updateSystemUi();
    std::shared_ptr<gfx::Font> uiFont();
    bool blocked() const;

    PlatformOptions options_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<gfx::Group> stage_;
    gfx::Group* sceneLayer_ = nullptr;
    gfx::Group* overlayLayer_ = nullptr;
    gfx::Group* systemLayer_ = nullptr;

    long long frame_ = 0;
    double now_ = 0;
    double lastGiveBack_ = 0; // frame time the heap's free pages last went back
    static constexpr double kGiveBackEveryMs = 10000;
    bool started_ = false;
    bool quit_ = false;

    ListenerList<double> services_;
    ListenerList<const FrameEvent&> enterFrame_;
    Timers timers_;
    Tweens tweens_;
    std::unique_ptr<SceneManager> scenes_;
    std::unique_ptr<TouchDispatcher> touches_;
    std::map<ListenerId, std::function<bool(const KeyEvent&)>> keyListeners_;
    ListenerId lastKeyId_ = 0;
    std::map<ListenerId, std::function<bool(const TextEvent&)>> textListeners_;
    bool textInputOn_ = false;
    gfx::Handle<widgets::TextField> focusedField_;
    ListenerList<SystemEvent> systemListeners_;

    bool recording_ = false;
    long long recordStart_ = 0;
    std::vector<InputRecord> recorded_;
    std::vector<InputRecord> replay_;
    std::size_t replayNext_ = 0;
    long long replayStart_ = 0;
    bool delivering_ = false;

    std::unique_ptr<SystemUi> systemUi_;
    std::shared_ptr<gfx::Font> uiFont_;
    bool uiFontTried_ = false;
    std::vector<std::string> urls_;
    int badge_ = 0;
};

/// Makes a platform with the backend the options ask for (a window, or headless). A window that
/// cannot be opened gives nullptr and a console line.
std::unique_ptr<Platform> createPlatform(const PlatformOptions& options);

/// True for "scheme:rest" with a letter-led scheme, no control characters and no leading "-".
bool isOpenableURL(const std::string& url);

} // namespace bm::app
