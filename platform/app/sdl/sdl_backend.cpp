/*
 * Runs the program in a real SDL window. create() picks a window size, starts SDL events and opens
 * the renderer; after that pollEvents() turns SDL events into Platform calls, frameTime() holds a
 * frame back to its slot and present() draws it. The suspended_ flag ties events to the clock:
 * while it is set, pollEvents() keeps control unless a quit is requested, and the time spent there
 * is taken out of what realMs() reports.
 */
#include "platform/app/sdl/sdl_backend.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "platform/core/console.h"
#include "platform/display/renderer.h"

extern char** environ;

namespace bm::app::sdl {

namespace {

// Yields the lower-case name passed to Platform::key. Three keys get fixed names; the rest take
// SDL's own, so Space becomes "space", and a key SDL has no name for gives an empty string.
std::string keyName(SDL_Keycode k) {
    switch (k) {
    case SDLK_AC_BACK:
        return "back";
    case SDLK_ESCAPE:
        return "escape";
    case SDLK_RETURN:
        return "enter";
    default:
        break;
    }
    std::string s = SDL_GetKeyName(k);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

std::unique_ptr<SdlBackend> SdlBackend::create(const PlatformOptions& options) {
    int cw = static_cast<int>(std::lround(options.display.contentWidth));
    int ch = static_cast<int>(std::lround(options.display.contentHeight));
    int ww = options.windowWidth, wh = options.windowHeight;
    // One missing dimension discards both. For 320 by 480 content on a desktop with 1366 by 768
    // usable, the scale is min(2, 3.84, 1.44) = 1.44 and the window 460 by 691.
    if (ww <= 0 || wh <= 0) {
        // Twice the content size, shrunk to fit the desktop so the whole phone screen is visible.
        double scale = 2.0;
        SDL_Rect usable{0, 0, 0, 0};
        // Video is started here only to measure the desktop. SDL counts subsystem starts, so this
        // one needs its own quit. If measuring fails the scale stays 2.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
                scale = std::min({scale, 0.9 * usable.w / cw, 0.9 * usable.h / ch});
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        ww = std::max(1, static_cast<int>(cw * scale));
        wh = std::max(1, static_cast<int>(ch * scale));
    }
    // Single touch: the mouse stands in for it, and real touches arrive as mouse events.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        console::print(std::string("app: cannot start SDL events: ") + SDL_GetError());
        return nullptr;
    }
    auto r = gfx::Renderer::createWindow(options.title, cw, ch, ww, wh, options.windowRenderer);
    if (!r) {
        SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_TIMER);
        console::print("app: cannot open the game window");
        return nullptr;
    }
    return std::unique_ptr<SdlBackend>(new SdlBackend(options, std::move(r)));
}

SdlBackend::SdlBackend(const PlatformOptions& options, std::unique_ptr<gfx::Renderer> r)
    : options_(options), renderer_(std::move(r)), startCounter_(SDL_GetPerformanceCounter()) {
    // frameTime() divides by fps, so zero or less must not get through.
    if (options_.display.fps <= 0) options_.display.fps = 60;
    SDL_StopTextInput(); // on by default on desktops; a text field turns it on while focused
}

SdlBackend::~SdlBackend() {
    for (int pid : children_)
        waitpid(pid, nullptr, WNOHANG);
    // Reset by hand because members are destroyed after this body, when SDL's subsystems would
    // already have been released.
    renderer_.reset();
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_TIMER);
}

// Time since construction less the time suspended: 10 s after the start, with 4 s of it suspended,
// gives 6000.
double SdlBackend::realMs() const {
    auto ticks = SDL_GetPerformanceCounter() - startCounter_;
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency()) -
           suspendedMs_;
}

// At 60 fps the period is 16.67 ms, so the third frame after frameBase_ is due 50 ms after
// frameStartMs_. The result is the time actually reached, not the slot's nominal time.
double SdlBackend::frameTime(long long frame) {
    const double period = 1000.0 / options_.display.fps;
    double target = frameStartMs_ + static_cast<double>(frame - frameBase_) * period;
    double now = realMs();
    if (now < target) {
        // The cast drops the fraction of a millisecond; the loop below spins through what is left,
        // so the frame does not start early.
        SDL_Delay(static_cast<Uint32>(target - now));
        while ((now = realMs()) < target) {
        }
    } else if (now - target > 4 * period) {
        // Far behind (a debugger stop, a slow load): start pacing afresh instead of racing.
        frameStartMs_ = now;
        frameBase_ = frame;
    }
    return now;
}

void SdlBackend::handle(Platform& p, const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    auto toContent = [this](int x, int y) {
        // Mouse positions are in window points; the renderer works in drawable pixels.
        int ww = 1, wh = 1;
        SDL_GetWindowSize(static_cast<SDL_Window*>(renderer_->sdlWindow()), &ww, &wh);
        double sx = ww > 0 ? double(renderer_->outputWidth()) / ww : 1;
        double sy = wh > 0 ? double(renderer_->outputHeight()) / wh : 1;
        return renderer_->outputToContent({x * sx, y * sy});
    };
    switch (e.type) {
    case SDL_QUIT:
        p.systemEvent(SystemEvent::Exit);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
            // The flag lets only the first of repeated events through. Restoring may bring both
            // RESTORED and SHOWN, which must give a single Resume.
            if (!suspended_) {
                suspended_ = true;
                p.systemEvent(SystemEvent::Suspend);
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            if (suspended_) {
                suspended_ = false;
                p.systemEvent(SystemEvent::Resume);
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            renderer_->refreshOutputSize();
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        // mouseDown_ keeps the touch sequence whole: one Began, Moved only while held, then one
        // Ended.
        if (e.button.button == SDL_BUTTON_LEFT && !mouseDown_) {
            mouseDown_ = true;
            Point c = toContent(e.button.x, e.button.y);
            p.touch(c.x, c.y, gfx::TouchPhase::Began);
        }
        break;
    case SDL_MOUSEMOTION:
        if (mouseDown_) {
            Point c = toContent(e.motion.x, e.motion.y);
            p.touch(c.x, c.y, gfx::TouchPhase::Moved);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
            mouseDown_ = false;
            Point c = toContent(e.button.x, e.button.y);
            p.touch(c.x, c.y, gfx::TouchPhase::Ended);
        }
        break;
    case SDL_TEXTINPUT:
        p.textInput(e.text.text);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!e.key.repeat)
            p.key(keyName(e.key.keysym.sym), e.type == SDL_KEYDOWN ? KeyPhase::Down : KeyPhase::Up);
        break;
    default:
        break;
    }
}

void SdlBackend::pollEvents(Platform& p) {
    // waitpid gives 0 for a child still running. Its pid, or -1 on an error, means there is
    // nothing left to wait for, so the entry goes.
    children_.erase(std::remove_if(children_.begin(), children_.end(),
                                   [](int pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                    children_.end());
    SDL_Event e;
    while (SDL_PollEvent(&e))
        handle(p, &e);
    if (!suspended_) return;
    // Suspended: no frames run and the clock stands still until the window comes back.
    double before = realMs() + suspendedMs_;
    while (suspended_ && !p.quitRequested()) {
        if (SDL_WaitEventTimeout(&e, 100)) handle(p, &e);
        p.runServices(); // the backup started on suspend still reaches the server
    }
    suspendedMs_ += realMs() + suspendedMs_ - before;
}

void SdlBackend::present(const gfx::DisplayObject& stage) {
    renderer_->renderFrame(stage);
}

bool SdlBackend::screenshot(const gfx::DisplayObject& stage, const std::string& path) {
    renderer_->beginFrame();
    renderer_->drawObject(stage);
    bool ok = renderer_->screenshot(path);
    renderer_->endFrame();
    return ok;
}

std::size_t SdlBackend::textureMemory() const {
    return renderer_->textureMemory();
}

double SdlBackend::wallTime(double) {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void SdlBackend::setTextInput(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

bool SdlBackend::openURL(const std::string& url) {
    std::string prog = "xdg-open";
    // argv needs writable char pointers, hence the copies. A true result means the process was
    // started, not that a page opened; pollEvents() reaps it later.
    std::string arg = url;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
        console::print("openURL: cannot run xdg-open");
        return false;
    }
    children_.push_back(pid);
    return true;
}

} // namespace bm::app::sdl
