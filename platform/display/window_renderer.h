#pragma once
// Which of SDL's renderers a window draws with.
#include <string>

namespace bm::gfx {

enum class WindowRenderer {
    Auto,        ///< accelerated where a GPU can draw, software otherwise (see resolveWindowRenderer)
    Software,    ///< SDL's own blitters into the window's framebuffer
    Accelerated, ///< a GPU renderer (OpenGL and the like), software only when none can be made
};

/// Auto's choice made concrete: on Linux a GPU draws only through a DRM render node
/// (`renderD*` under driDir); without one, GL would be Mesa's software rasteriser, slower to
/// load and holding a second copy of every texture, so the software renderer is chosen.
/// Elsewhere Auto is Accelerated. Software and Accelerated come back unchanged.
WindowRenderer resolveWindowRenderer(WindowRenderer asked, const std::string& driDir = "/dev/dri");

/// "auto", "software" or "accelerated" (the command line's spelling); nothing else parses.
bool parseWindowRenderer(const std::string& name, WindowRenderer& out);

} // namespace bm::gfx
