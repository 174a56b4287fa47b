/*
 * Turns frame timestamps into the meter's text: each positive interval becomes a whole rate,
 * stored in a ring of 30 that is rescanned for the minimum.
 */
#include "src/game/fps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bm::game {
namespace {
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14g", v);
    return buf;
}
} // namespace

void FrameRateSampler::frame(double nowMs) {
    double interval = nowMs - previousMs_;
    previousMs_ = nowMs;
    // previousMs_ has already moved, so after a backward clock step the next interval starts from
    // the new time.
    if (interval <= 0) return;
    // the epsilon keeps 1000 / (1000 / 60) from reading 59.999… on the virtual clock
    auto rate = static_cast<long long>(std::floor(1000.0 / interval + 1e-6));
    samples_[next_] = rate;
    next_ = (next_ + 1) % static_cast<int>(samples_.size());
    stored_ = std::min(stored_ + 1, static_cast<int>(samples_.size()));
    long long minimum = 10000;
    // Slots past stored_ still hold 0 and would drag the minimum to 0.
    for (int i = 0; i < stored_; ++i) minimum = std::min(minimum, samples_[i]);
    rateText_ = "FPS: " + std::to_string(rate) + "(min: " + std::to_string(minimum) + ")";
}

std::string FrameRateSampler::memoryText(double textureBytes) { return "Mem: " + num(textureBytes / 1000000.0) + " mb"; }

} // namespace bm::game
