#pragma once
// The debug frame-rate meter's arithmetic (the on-screen part lives with the start-up).
#include <array>
#include <string>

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

} // namespace bm::game
