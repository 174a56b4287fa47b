#pragma once
// Decoded images in memory, shared by every display object that shows them.
//
// A Texture holds RGBA pixels on the CPU side; each Renderer uploads its own GPU copy on first
// use, so the same objects draw in a window and in an off-screen renderer alike.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bm::gfx {

enum class ScaleMode { Nearest, Linear };

class Texture : public std::enable_shared_from_this<Texture> {
  public:
    struct Impl;
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    /// New texture from RGBA8 pixels (row-major, width*height*4 bytes, straight alpha).
    static std::shared_ptr<Texture> fromRGBA(int width, int height, const std::uint8_t* rgba,
                                             std::string name = "");
    /// Loads a PNG (or any format SDL_image reads); nullptr and one console error line on failure.
    static std::shared_ptr<Texture> loadFile(const std::string& path);
    /// Starts decoding the file at path on a helper thread, for a loadFile(path) soon after: that
    /// call then takes the decoded pixels (waiting for them if need be) instead of decoding again,
    /// and fails just as it would have. For large images that start-up reads after other work.
    static void prefetch(const std::string& path);
    /// Lets go of prefetched images that no loadFile took, once their decoding has ended; returns
    /// how many there were.
    static int dropPrefetched();

    int width() const;
    int height() const;
    /// File path or free name given at creation.
    const std::string& name() const;
    /// Unique for the process lifetime (never reused), so renderers can key their GPU copies by it.
    std::uint64_t serial() const { return serial_; }
    /// True when no pixel is even partly transparent (known at creation): drawn without blending.
    bool isOpaque() const;
    /// Bytes of pixel memory held (the grey copy included once made).
    std::size_t bytes() const;

    /// Sampling when drawn scaled; nearest-neighbour unless set otherwise.
    ScaleMode scaleMode = ScaleMode::Nearest;

    /// Pixel at (px, py) as RGBA8 packed 0xRRGGBBAA; 0 outside the image.
    std::uint32_t pixel(int px, int py) const;
    /// Writes the pixels to a PNG file; false on failure.
    bool savePNG(const std::string& path) const;

    Impl& impl() const { return *impl_; }
    /// Module-internal: wraps prepared pixels.
    static std::shared_ptr<Texture> adopt(std::unique_ptr<Impl> impl);

  private:
    explicit Texture(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::uint64_t serial_;
};

/// Textures loaded from files, keyed by path; an entry stays until clear().
class TextureCache {
  public:
    /// The cached texture for the path, loading it on first use; nullptr (and one error line) when
    /// the file is missing or damaged. Failures are not cached, so a file that appears later loads.
    std::shared_ptr<Texture> load(const std::string& path);
    bool contains(const std::string& path) const { return entries_.count(path) != 0; }
    int size() const { return static_cast<int>(entries_.size()); }
    /// Bytes held by the cached textures.
    std::size_t bytes() const;
    /// Largest width or height among the cached textures (pixels).
    int largestTextureSize() const;
    void clear() { entries_.clear(); }

  private:
    std::map<std::string, std::shared_ptr<Texture>> entries_;
};

} // namespace bm::gfx
