/*
 * Builds a Platform on the headless or the SDL backend, as options.headless says, and gives it the
 * backend; when SDL creation yields none, callers get nullptr.
 */
#include "platform/app/headless/headless_backend.h"
#include "platform/app/platform.h"
#include "platform/app/sdl/sdl_backend.h"

namespace bm::app {

std::unique_ptr<Platform> createPlatform(const PlatformOptions& options) {
    std::unique_ptr<Backend> backend;
    if (options.headless) {
        backend = std::make_unique<headless::HeadlessBackend>(options);
    } else {
        backend = sdl::SdlBackend::create(options);
        if (!backend) return nullptr;
    }
    return std::make_unique<Platform>(options, std::move(backend));
}

} // namespace bm::app
