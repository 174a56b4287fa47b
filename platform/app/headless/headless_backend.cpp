/*
 * Runs the platform without a window: frame time comes from the frame number, wall time is a base
 * plus that frame time, and a renderer exists only once a screenshot has been asked for.
 */
#include "platform/app/headless/headless_backend.h"

#include <chrono>
#include <cmath>

#include "platform/display/renderer.h"

namespace bm::app::headless {

HeadlessBackend::HeadlessBackend(const PlatformOptions& options) : options_(options) {
    // frameTime divides by this.
    if (options_.display.fps <= 0) options_.display.fps = 60;
    wallBase_ =
        options_.wallClockStart
            ? *options_.wallClockStart
            : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool HeadlessBackend::setWallTime(double seconds, double frameMs) {
    // Solves wallTime(frameMs) == seconds for the base: setting 1000 s at 500 ms stores 999.5, so
    // 1500 ms reads 1001.
    wallBase_ = seconds - frameMs / 1000.0;
    return true;
}

HeadlessBackend::~HeadlessBackend() = default;

double HeadlessBackend::frameTime(long long frame) {
    return static_cast<double>(frame) * 1000.0 / options_.display.fps;
}

std::size_t HeadlessBackend::textureMemory() const {
    return renderer_ ? renderer_->textureMemory() : 0;
}

bool HeadlessBackend::screenshot(const gfx::DisplayObject& stage, const std::string& path) {
    if (!renderer_) {
        // Fractional content sizes go through whole: rounding them first made a 1536x2048 device
        // come out 1536x2049.
        renderer_ = gfx::Renderer::createOffscreen(options_.display.contentWidth,
                                                   options_.display.contentHeight, options_.screenshotScale);
        // renderer_ stays null, so the next screenshot tries again.
        if (!renderer_) return false;
    }
    renderer_->beginFrame();
    renderer_->drawObject(stage);
    // The result is kept rather than returned at once, so endFrame closes the frame on failure
    // too.
    bool ok = renderer_->screenshot(path);
    renderer_->endFrame();
    return ok;
}

} // namespace bm::app::headless
