#pragma once
// The debug frame-rate meter's arithmetic (the on-screen part lives with the start-up).
#include <array>
#include <memory>
#include <string>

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
    gfx::Group* group() const { return group_; }
    gfx::Text* memory() const { return memory_; }
    gfx::Text* framerate() const { return framerate_; }
    void frame(double nowMs, double textureBytes);

  private:
    std::unique_ptr<gfx::Group> owned_;
    gfx::Group* group_ = nullptr;
    gfx::Text* memory_ = nullptr;
    gfx::Text* framerate_ = nullptr;
    FrameRateSampler sampler_;
};

} // namespace bm::game
