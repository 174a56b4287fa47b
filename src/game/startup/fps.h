#pragma once
// The debug frame-rate meter's arithmetic (the on-screen part lives with the start-up).
#include <array>
#include <memory>
#include <string>

#include "platform/display/display_object.h"

namespace bm::gfx {
class Group;
class Text;
class Font;
} // namespace bm::gfx

namespace bm::game {

class FrameRateSampler {
  public:
    /// Takes one frame at nowMs (platform clock). A 0 ms interval keeps the previous readout.
    void frame(double nowMs);
    /// "FPS: <rate>(min: <minimum>)"
    const std::string& frameRateText() const { return rateText_; }
    /// "Mem: <bytes / 1,000,000> mb"
    static std::string memoryText(double textureBytes);

  private:
    double previousMs_ = 0; // the first interval is the time since the start
    std::array<long long, 30> samples_{};
    int stored_ = 0;
    int next_ = 0;
    std::string rateText_ = "0";
};

/// The on-screen meter: a black box at half the content width with the memory line and the
/// frame-rate line. The caller owns `group` (it is put on the stage) and calls frame() every frame.
class FrameRateMeter {
  public:
    FrameRateMeter(double contentWidth, std::shared_ptr<gfx::Font> memoryFont,
                   std::shared_ptr<gfx::Font> rateFont);
    ~FrameRateMeter();
    /// The display group; ownership passes to whoever inserts it (take it once).
    std::unique_ptr<gfx::Group> takeGroup();
    /// Null once the stage has destroyed the group.
    gfx::Group* group() const { return group_.get(); }
    gfx::Text* memory() const { return memory_.get(); }
    gfx::Text* framerate() const { return framerate_.get(); }
    void frame(double nowMs, double textureBytes);

  private:
    std::unique_ptr<gfx::Group> owned_;
    // The stage owns the group once it is taken: reached through handles.
    gfx::Handle<gfx::Group> group_;
    gfx::Handle<gfx::Text> memory_, framerate_;
    FrameRateSampler sampler_;
};

} // namespace bm::game
