#pragma once
// Window backend: a real SDL window drawn at the frame rate in real time. The mouse stands in
// for the single touch; minimising suspends and restoring resumes; closing the window exits.
#include <memory>
#include <vector>

#include "platform/app/backend.h"
#include "platform/app/platform.h"

namespace bm::gfx {
class Renderer;
}

namespace bm::app::sdl {

class SdlBackend : public Backend {
  public:
    /// Opens the window; nullptr (and a console line) when that fails.
    static std::unique_ptr<SdlBackend> create(const PlatformOptions& options);
    ~SdlBackend() override;
    bool isHeadless() const override { return false; }
    /// Waits for the frame's slot, then returns the real milliseconds since start, time spent
    /// suspended left out.
    double frameTime(long long frame) override;
    void pollEvents(Platform& p) override;
    void present(const gfx::DisplayObject& stage) override;
    bool screenshot(const gfx::DisplayObject& stage, const std::string& path) override;
    /// Runs xdg-open with the URL as its one argument (no shell).
    bool openURL(const std::string& url) override;
    void setTextInput(bool on) override;
    /// The system's clock.
    double wallTime(double frameMs) override;
    std::size_t textureMemory() const override;

  private:
    SdlBackend(const PlatformOptions& options, std::unique_ptr<gfx::Renderer> r);
    void handle(Platform& p, const void* sdlEvent);
    double realMs() const;

    PlatformOptions options_;
    std::unique_ptr<gfx::Renderer> renderer_;
    unsigned long long startCounter_ = 0;
    double suspendedMs_ = 0;
    double frameStartMs_ = 0; // real time the pacing counts from
    long long frameBase_ = 0;
    bool suspended_ = false;
    bool mouseDown_ = false;
    std::vector<int> children_;
};

} // namespace bm::app::sdl
