#pragma once
// Headless backend: a virtual clock that advances exactly one frame per step, no window, and an
// off-screen software renderer made only when a screenshot is asked for.
#include <memory>

#include "platform/app/backend.h"
#include "platform/app/platform.h"

namespace bm::gfx {
class Renderer;
}

namespace bm::app::headless {

class HeadlessBackend : public Backend {
  public:
    explicit HeadlessBackend(const PlatformOptions& options);
    ~HeadlessBackend() override;
    bool isHeadless() const override { return true; }
    /// frame * 1000 / fps, computed from the frame number so no rounding piles up.
    double frameTime(long long frame) override;
    void pollEvents(Platform&) override {}
    void present(const gfx::DisplayObject&) override {}
    bool screenshot(const gfx::DisplayObject& stage, const std::string& path) override;
    /// Nothing to launch: the platform has recorded the request.
    bool openURL(const std::string&) override { return true; }
    void setTextInput(bool) override {}
    /// Starts at the system's time when the backend is made (or the options' start time) and
    /// advances with the virtual frame clock; a test may set it anywhere, backwards too.
    double wallTime(double frameMs) override { return wallBase_ + frameMs / 1000.0; }
    bool setWallTime(double seconds, double frameMs) override;
    /// Only a screenshot draws headless: 0 before the first.
    std::size_t textureMemory() const override;

  private:
    PlatformOptions options_;
    std::unique_ptr<gfx::Renderer> renderer_;
    double wallBase_ = 0; ///< wall time at frame time 0
};

} // namespace bm::app::headless
