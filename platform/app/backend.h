#pragma once
// What differs between a real window and a headless run: where time and input come from,
// whether frames are drawn, and how a URL is opened. The Platform owns one backend.
#include <cstddef>
#include <string>

#include "platform/display/display_object.h"

namespace bm::app {

class Platform;

class Backend {
  public:
    virtual ~Backend() = default;
    virtual bool isHeadless() const = 0;
    /// Frame time in milliseconds for frame number `frame` (1 for the first); a window waits here
    /// to keep the frame rate.
    virtual double frameTime(long long frame) = 0;
    /// Feeds pending window events into the platform (touches, keys, system events).
    virtual void pollEvents(Platform& p) = 0;
    /// Draws the stage when the backend shows frames.
    virtual void present(const gfx::DisplayObject& stage) = 0;
    /// Draws the stage and writes it to a PNG; false on failure.
    virtual bool screenshot(const gfx::DisplayObject& stage, const std::string& path) = 0;
    /// Hands a checked URL to the system; false when that failed.
    virtual bool openURL(const std::string& url) = 0;
    /// Turns the system's text input (keyboard text, IME) on or off.
    virtual void setTextInput(bool on) = 0;
    /// The wall clock: seconds since the epoch (fractional), read at `frameMs` on the frame clock.
    virtual double wallTime(double frameMs) = 0;
    /// Sets the wall clock to `seconds` at `frameMs` from then on; false where the clock is the
    /// system's own and cannot be set.
    virtual bool setWallTime(double /*seconds*/, double /*frameMs*/) { return false; }
    /// Pixel memory of the textures this backend's renderer holds (bytes); 0 without one.
    virtual std::size_t textureMemory() const = 0;
};

} // namespace bm::app
