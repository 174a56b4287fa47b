#pragma once
// Draws a display-object tree into an SDL renderer: a letterboxed window, or an off-screen
// software surface that needs no video driver. SDL stays inside the .cpp.
//
// Letterbox: the content area is scaled uniformly to fit the output, centred, with black bars.
// Textures are sampled nearest-neighbour unless a texture asks for linear sampling.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/geometry.h"
#include "platform/display/affine.h"
#include "platform/display/display_object.h"
#include "platform/display/window_renderer.h"

namespace bm::gfx {

class Texture;

class Renderer {
  public:
    struct Impl;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Content sizes are content units and may be fractional (the content area is computed from the
    // device's pixel size); output sizes are whole pixels.

    /// Off-screen software renderer on a surface of content size times pixelScale (> 0), rounded.
    static std::unique_ptr<Renderer> createOffscreen(double contentWidth, double contentHeight,
                                                     double pixelScale = 1.0);
    /// Off-screen software renderer on an outputWidth x outputHeight surface, content letterboxed in it.
    static std::unique_ptr<Renderer> createOffscreenLetterboxed(double contentWidth, double contentHeight,
                                                                int outputWidth, int outputHeight);
    /// Opens a resizable window (initialising SDL video) with its own renderer of the kind asked
    /// (see resolveWindowRenderer); nullptr and an error line when no window can be made.
    static std::unique_ptr<Renderer> createWindow(const std::string& title, double contentWidth,
                                                  double contentHeight, int windowWidth, int windowHeight,
                                                  WindowRenderer kind = WindowRenderer::Auto);

    bool isWindow() const;
    /// True when SDL's software blitters draw (every off-screen renderer; a window by choice or
    /// when no GPU renderer could be made).
    bool drawsInSoftware() const;
    double contentWidth() const;
    double contentHeight() const;
    /// Output size in pixels (window drawable or off-screen surface).
    int outputWidth() const;
    int outputHeight() const;
    /// The content area's rectangle in output pixels.
    Bounds viewport() const;
    /// Output pixels per content unit.
    double scale() const;
    /// Converts an output pixel position to content coordinates.
    Point outputToContent(Point px) const;
    /// Converts a window position as SDL events report it (points, which differ from pixels on
    /// high-density screens) to content coordinates. Off-screen: the same as outputToContent.
    Point windowToContent(Point windowPos) const;
    /// Re-reads the window size after a resize and recomputes the letterbox.
    void refreshOutputSize();
    /// Opaque SDL_Window* of a window renderer (nullptr off-screen), for the event loop.
    void* sdlWindow() const;

    /// Colour the content area is cleared to (the bars stay black). Default black.
    void setBackground(Color c);

    /// Starts a frame: clears bars and content, drops GPU copies of textures no longer alive.
    void beginFrame();
    /// Draws one tree (skipping it when invisible or fully transparent).
    void drawObject(const DisplayObject& o);
    /// Ends a frame: a window presents it. Screenshots must be taken before this.
    void endFrame();
    /// beginFrame, draw root, optional screenshot to screenshotPath, endFrame.
    void renderFrame(const DisplayObject& root, const std::string& screenshotPath = "");

    /// Writes the content area (or, with wholeOutput, the output with its bars) of what was drawn
    /// to a PNG (opaque); false and an error line on failure. A window must be read before
    /// endFrame presents; off-screen, at any time.
    bool screenshot(const std::string& pngPath, bool wholeOutput = false);
    /// Output pixel as RGBA8 packed 0xRRGGBBAA, alpha forced opaque; 0 outside the output.
    /// Same timing rule as screenshot.
    std::uint32_t pixelAt(int px, int py);

    /// Largest texture side the renderer accepts (pixels).
    int maxTextureSize() const;
    /// GPU copies currently held by this renderer.
    int gpuTextureCount() const;
    /// Pixel memory of the textures this renderer holds, its GPU copies and stretched copies
    /// (bytes). Each renderer counts its own: nothing is shared between renderers.
    std::size_t textureMemory() const;
    /// Stretched copies kept: a software renderer stretches a texture drawn at the same whole-pixel
    /// size on consecutive frames once, and copies it unstretched after, where that gives the same
    /// pixels. They go with their texture, after some frames unused, and when the scale changes.
    int stretchedCopyCount() const;
    /// Faster ways of drawing that give SDL's very pixels (an opaque colour filled without
    /// blending, ...) are on by default; off, everything goes through SDL's own drawing, which
    /// tests and benchmarks compare against.
    void setOwnDrawing(bool on);
    /// Forgets every GPU copy (after SDL reports a lost device); they are made again on next use.
    void resetGpuTextures();

    // ---- Drawing primitives for display kinds; coordinates are the drawn object's local ones. ----

    /// Draws the source rectangle (pixels of the texture) of t onto the local rectangle dst;
    /// `mod` is multiplied into the object's tint and alpha (a text colour, say).
    void drawTexture(const Texture& t, const Bounds& src, const Bounds& dst, Color mod = {});
    /// As drawTexture, clipped to the local rectangle clip.
    void drawTextureClipped(const Texture& t, const Bounds& src, const Bounds& dst, const Bounds& clip,
                            Color mod = {});
    /// Fills a local rectangle with a colour (alpha, tint, greyscale and blend of the object apply).
    void fillRect(const Bounds& dst, Color c);
    /// Narrows drawing to a local rectangle (its bounds on the output, for a rotated object) until
    /// the matching popClip; clips nest by intersection.
    void pushClip(const Bounds& local);
    void popClip();
    /// Local-to-output transform of the object being drawn.
    const Affine& transform() const;

  private:
    explicit Renderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace bm::gfx
