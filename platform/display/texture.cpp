/*
 * Turns image files and raw pixels into ARGB8888 surfaces and hands them out as shared textures.
 * Pixels from either source pass through implFromSurface, which converts them and works out the
 * transparency flags; adopt then wraps the result in a Texture with its own serial. A prefetch
 * runs that same function ahead of time and leaves a future in a map keyed by path, guarded by a
 * mutex, until loadFile takes it or dropPrefetched clears it. TextureCache sits on top of loadFile
 * and keeps the textures that loaded.
 */
#include "platform/display/texture.h"

#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>

#include "platform/core/console.h"
#include "platform/core/threads.h"
#include "platform/display/texture_impl.h"

namespace bm::gfx {

namespace {
// Serials only name textures (renderers key their copies by them); they carry no state.
std::atomic<std::uint64_t> g_nextSerial{1};

// Counts by pitch, so row padding is included; a grey copy not made yet is null and adds 0.
std::size_t surfaceBytes(const SDL_Surface* s) {
    return s ? static_cast<std::size_t>(s->pitch) * s->h : 0;
}
} // namespace

SDL_Surface* Texture::Impl::greySurface() {
    // A failed conversion leaves grey null, so the next call tries again.
    if (grey || !surface) return grey.get();
    grey.reset(SDL_ConvertSurfaceFormat(surface.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!grey) return nullptr;
    SDL_LockSurface(grey.get());
    for (int yy = 0; yy < grey->h; ++yy) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(grey->pixels) + yy * grey->pitch);
        for (int xx = 0; xx < grey->w; ++xx) {
            std::uint32_t p = row[xx];
            std::uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // Rec. 601 luma, in integers to stay exact and fast.
            std::uint32_t l = (299 * r + 587 * g + 114 * b + 500) / 1000;
            // The weights sum to 1000 and the 500 rounds to nearest, so l stays within 255. Opaque
            // red 0xffff0000 gives (76245 + 500) / 1000 = 76, stored as 0xff4c4c4c; alpha is kept.
            row[xx] = (p & 0xff000000u) | (l << 16) | (l << 8) | l;
        }
    }
    SDL_UnlockSurface(grey.get());
    return grey.get();
}

namespace {

// Null in gives null out, so callers can pass IMG_Load's result unchecked. It also runs as a
// prefetch job, so it uses none of this file's globals.
std::unique_ptr<Texture::Impl> implFromSurface(OwnedSurface s, std::string name) {
    if (!s) return nullptr;
    if (s->format->format != SDL_PIXELFORMAT_ARGB8888) {
        s.reset(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_ARGB8888, 0));
        if (!s) return nullptr;
    }
    // The scan below needs this raw pointer, as s is moved into impl first.
    SDL_Surface* conv = s.get();
    SDL_SetSurfaceBlendMode(conv, SDL_BLENDMODE_BLEND);
    auto impl = std::make_unique<Texture::Impl>();
    impl->surface = std::move(s);
    // Both flags start true and the scan can only clear them. Alpha 0 clears opaque alone; alpha
    // 128 clears both, and the scan then stops because no later pixel could change either.
    impl->opaque = impl->cutOut = true;
    for (int yy = 0; yy < conv->h && impl->cutOut; ++yy) {
        auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(conv->pixels) +
                                                           yy * conv->pitch);
        for (int xx = 0; xx < conv->w; ++xx) {
            std::uint32_t a = row[xx] >> 24;
            if (a != 255) impl->opaque = false;
            if (a != 255 && a != 0) {
                impl->cutOut = false;
                break;
            }
        }
    }
    impl->name = std::move(name);
    return impl;
}

// Decodings started by prefetch(), by path; each is taken by one loadFile or dropped.
using Decoding = std::future<std::unique_ptr<Texture::Impl>>;
using Decodings = std::map<std::string, Decoding>;

// Waits for every decoding in the map as it goes, so none outlives what it reads.
struct WaitingDecodings {
    Decodings map;
    ~WaitingDecodings() { waitFor(map); }
    // Static, so dropPrefetched can use it on a map of its own. Waiting on a future without a
    // state is undefined, hence the valid() test.
    static void waitFor(const Decodings& m) {
        for (const auto& [path, d] : m)
            if (d.valid()) d.wait();
    }
};

std::mutex g_prefetchMutex;
WaitingDecodings g_prefetchedAll;
// The functions below use the map through this name, while the wrapper's destructor does the
// waiting at exit. It must stay below g_prefetchedAll, which it refers to.
Decodings& g_prefetched = g_prefetchedAll.map;

// The entry leaves the map under the lock, but get() waits outside it, so a slow decoding does not
// hold up other paths. Null means either no prefetch or a failed one.
std::unique_ptr<Texture::Impl> takePrefetched(const std::string& path) {
    Decoding ahead;
    {
        std::lock_guard lock(g_prefetchMutex);
        auto it = g_prefetched.find(path);
        if (it == g_prefetched.end()) return nullptr;
        ahead = std::move(it->second);
        g_prefetched.erase(it);
    }
    return ahead.get();
}

} // namespace

// Texture's methods dereference impl_ unchecked, so a failed conversion must end here as a null
// pointer and not as a Texture.
std::shared_ptr<Texture> textureFromSurface(OwnedSurface s, std::string name) {
    auto impl = implFromSurface(std::move(s), std::move(name));
    return impl ? Texture::adopt(std::move(impl)) : nullptr;
}

void Texture::prefetch(const std::string& path) {
    // Set up on this thread, so the helper only reads SDL_image's state. SDL works out the CPU's
    // features on first need, without a lock: a thread that read them half made once chose no
    // audio converters at all (no sound for the whole process), so they are made here first.
    IMG_Init(IMG_INIT_PNG);
    SDL_HasSSE2();
    // One lock covers the test and the insert, so two callers cannot both start the same path. The
    // job captures its own copy of path because it may outlive this call.
    std::lock_guard lock(g_prefetchMutex);
    if (g_prefetched.count(path)) return;
    g_prefetched.emplace(
        path, threads::run([path] { return implFromSurface(OwnedSurface(IMG_Load(path.c_str())), path); }));
}

int Texture::dropPrefetched() {
    Decodings unused;
    {
        std::lock_guard lock(g_prefetchMutex);
        // Swapping empties the shared map at once, so the wait can happen without the lock. The
        // count includes decodings that failed, as results are not looked at.
        unused.swap(g_prefetched);
    }
    WaitingDecodings::waitFor(unused);
    return static_cast<int>(unused.size());
}

// The counter is atomic, so textures made on different threads get different serials. A prefetch
// builds only an Impl; its serial is given when loadFile adopts it.
Texture::Texture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)), serial_(g_nextSerial++) {}

Texture::~Texture() = default;

std::shared_ptr<Texture> Texture::adopt(std::unique_ptr<Impl> impl) {
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<Texture>(new Texture(std::move(impl)));
}

std::shared_ptr<Texture> Texture::fromRGBA(int w, int h, const std::uint8_t* rgba, std::string name) {
    if (w <= 0 || h <= 0 || !rgba) return nullptr;
    OwnedSurface owned(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_Surface* s = owned.get();
    if (!s) return nullptr;
    SDL_LockSurface(s);
    for (int yy = 0; yy < h; ++yy) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + yy * s->pitch);
        // The source rows are tightly packed, unlike the surface's, which go by pitch. The cast
        // comes before the multiplication because a 30000 x 30000 image has offsets near 3.6
        // billion, beyond a 32-bit int.
        const std::uint8_t* src = rgba + static_cast<std::size_t>(yy) * w * 4;
        for (int xx = 0; xx < w; ++xx, src += 4)
            row[xx] = (std::uint32_t(src[3]) << 24) | (std::uint32_t(src[0]) << 16) |
                      (std::uint32_t(src[1]) << 8) | src[2];
    }
    SDL_UnlockSurface(s);
    return textureFromSurface(std::move(owned), std::move(name));
}

std::shared_ptr<Texture> Texture::loadFile(const std::string& path) {
    // A prefetch that failed is done again here, so the failure is reported as always.
    if (auto ahead = takePrefetched(path)) return adopt(std::move(ahead));
    OwnedSurface s(IMG_Load(path.c_str()));
    if (!s) {
        console::print("texture: cannot load image " + path + ": " + IMG_GetError());
        return nullptr;
    }
    auto t = textureFromSurface(std::move(s), path);
    if (!t) console::print("texture: cannot convert image " + path + ": " + SDL_GetError());
    return t;
}

int Texture::width() const {
    return impl_->surface ? impl_->surface->w : 0;
}
int Texture::height() const {
    return impl_->surface ? impl_->surface->h : 0;
}
const std::string& Texture::name() const {
    return impl_->name;
}
bool Texture::isOpaque() const {
    return impl_->opaque;
}
std::size_t Texture::bytes() const {
    return surfaceBytes(impl_->surface.get()) + surfaceBytes(impl_->grey.get());
}

std::uint32_t Texture::pixel(int px, int py) const {
    SDL_Surface* s = impl_->surface.get();
    if (!s || px < 0 || py < 0 || px >= s->w || py >= s->h) return 0;
    std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                              py * s->pitch + px * 4);
    // Rotates left by eight bits: 0x44112233 becomes 0x11223344, the order in which fromRGBA reads
    // its bytes.
    return (p << 8) | (p >> 24); // ARGB -> RGBA
}

bool Texture::savePNG(const std::string& path) const {
    return impl_->surface && IMG_SavePNG(impl_->surface.get(), path.c_str()) == 0;
}

std::shared_ptr<Texture> TextureCache::load(const std::string& path) {
    auto it = entries_.find(path);
    // The key is the path as spelled, so two spellings of one file load twice. Callers share
    // ownership, so a texture in use survives clear().
    if (it != entries_.end()) return it->second;
    auto t = Texture::loadFile(path);
    if (t) entries_.emplace(path, t);
    return t;
}

std::size_t TextureCache::bytes() const {
    std::size_t n = 0;
    // No null check is needed, since load() stores successes only.
    for (const auto& [k, t] : entries_)
        n += t->bytes();
    return n;
}

int TextureCache::largestTextureSize() const {
    // An empty cache gives 0; textures of 640 x 480 and 300 x 900 give 900.
    int m = 0;
    for (const auto& [k, t] : entries_)
        m = std::max({m, t->width(), t->height()});
    return m;
}

} // namespace bm::gfx
