/*
 * Turns the time between frames into a rate and the lowest rate of the last 30 samples, and shows
 * both, with the texture memory, in a small box. The meter's frame() feeds the sampler first and
 * then copies its text, so the readout belongs to the same frame. The texts are reached only
 * through handles, since the group leaves the meter with takeGroup().
 */
#include "src/game/startup/fps.h"

#include "platform/display/rect.h"
#include "platform/display/text.h"
#include "src/common/frame/value.h"

#include <algorithm>
#include <cmath>

namespace bm::game {

namespace {
constexpr double kBoxHeight = 50;
} // namespace

void FrameRateSampler::frame(double nowMs) {
    double interval = nowMs - previousMs_;
    previousMs_ = nowMs;
    // A clock that stands still or steps back adds no sample, which also avoids dividing by zero;
    // previousMs_ has already moved, so the next interval counts from here.
    if (interval <= 0) return;
    // the epsilon keeps 1000 / (1000 / 60) from reading 59.999… on the virtual clock
    auto rate = static_cast<long long>(std::floor(1000.0 / interval + 1e-6));
    samples_[next_] = rate;
    next_ = (next_ + 1) % static_cast<int>(samples_.size());
    // From sample 31 on the ring overwrites its oldest slot; until then stored_ keeps the unused
    // slots, all 0, out of the minimum.
    stored_ = std::min(stored_ + 1, static_cast<int>(samples_.size()));
    long long minimum = 10000;
    for (int i = 0; i < stored_; ++i)
        minimum = std::min(minimum, samples_[i]);
    rateText_ = "FPS: " + std::to_string(rate) + "(min: " + std::to_string(minimum) + ")";
}

std::string FrameRateSampler::memoryText(double textureBytes) {
    return "Mem: " + numberToText(textureBytes / 1000000.0) + " mb";
}

FrameRateMeter::FrameRateMeter(double contentWidth, std::shared_ptr<gfx::Font> memoryFont,
                               std::shared_ptr<gfx::Font> rateFont)
    : owned_(std::make_unique<gfx::Group>()) {
    gfx::Group* group = owned_.get();
    group_ = group;
    // The box hangs from the top edge: both lines, centred on it, stay on the screen.
    group->x = contentWidth / 2;
    group->y = kBoxHeight / 2;
    group->name = "fps";
    auto box = gfx::Rect::create(175, kBoxHeight);
    box->fill = {0, 0, 0, 1};
    group->insert(std::move(box));
    auto makeLine = [&](std::shared_ptr<gfx::Font> font, const char* text, double y) -> gfx::Text* {
        gfx::Text::Options o;
        o.text = text;
        o.font = std::move(font);
        auto t = gfx::Text::create(std::move(o));
        // A line that could not be created leaves a null handle, which frame() skips.
        if (!t) return nullptr;
        t->y = y;
        return group->insert(std::move(t));
    };
    memory_ = makeLine(std::move(memoryFont), "0/10", -12);
    framerate_ = makeLine(std::move(rateFont), "0", 10);
}

FrameRateMeter::~FrameRateMeter() = default;

std::unique_ptr<gfx::Group> FrameRateMeter::takeGroup() {
    return std::move(owned_);
}

void FrameRateMeter::frame(double nowMs, double textureBytes) {
    sampler_.frame(nowMs);
    if (auto* t = framerate_.get()) t->setText(sampler_.frameRateText());
    if (auto* t = memory_.get()) t->setText(FrameRateSampler::memoryText(textureBytes));
}

} // namespace bm::game
