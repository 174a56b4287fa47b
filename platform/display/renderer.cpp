#include "platform/display/renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "platform/core/console.h"
#include "platform/core/owned.h"
#include "platform/display/soft_blit.h"
#include "platform/display/texture.h"
#include "platform/display/texture_impl.h"

namespace bm::gfx {

namespace {

struct DrawState {
    Affine m;
    double alpha = 1;
    Color tint{1, 1, 1, 1};
    bool grey = false;
    BlendMode blend = BlendMode::Normal;
};

using OwnedTexture = Owned<SDL_Texture, SDL_DestroyTexture>;

struct GpuCopy {
    std::weak_ptr<const Texture> owner;
    OwnedTexture tex;
    std::size_t bytes = 0;
};

// A texture (or a piece of it) stretched once to the whole-pixel size it is drawn at.
struct ScaledKey {
    std::uint64_t serial = 0;
    bool grey = false;
    int sx = 0, sy = 0, sw = 0, sh = 0, dw = 0, dh = 0;
    bool operator==(const ScaledKey&) const = default;
};

struct ScaledKeyHash {
    std::size_t operator()(const ScaledKey& k) const {
        std::uint64_t h = k.serial * 2 + (k.grey ? 1 : 0);
        for (int v : {k.sx, k.sy, k.sw, k.sh, k.dw, k.dh})
            h = (h ^ std::uint64_t(std::uint32_t(v))) * 0x100000001b3ull;
        return std::size_t(h);
    }
};

struct ScaledCopy {
    std::weak_ptr<const Texture> owner;
    OwnedTexture tex;
    std::uint64_t lastFrame = 0;
    std::size_t bytes = 0;
};

std::size_t textureBytes(SDL_Texture* t) {
    int w = 0, h = 0;
    if (!t || SDL_QueryTexture(t, nullptr, nullptr, &w, &h) != 0) return 0;
    return std::size_t(w) * std::size_t(h) * 4; // every copy is 32-bit ARGB
}

// What a textured draw needs to take a pre-stretched copy instead of stretching again.
struct StretchSource {
    const Texture* texture = nullptr;
    bool grey = false;
    bool neutral = true; // no colour or alpha modulation
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
};

// Frames a pre-stretched copy outlives its last use; a size seen only once is not worth keeping.
constexpr std::uint64_t kScaledKeepFrames = 30;

Uint8 to8(double v) {
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

double luma(const Color& c) {
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

SDL_BlendMode sdlBlend(BlendMode b) {
    switch (b) {
    case BlendMode::Normal:
        return SDL_BLENDMODE_BLEND;
    case BlendMode::Add:
        return SDL_BLENDMODE_ADD;
    case BlendMode::Multiply:
        return SDL_BLENDMODE_MOD; // with a factor prepared per draw, see modulatePass
    case BlendMode::Screen:
        return SDL_BLENDMODE_ADD; // the second of its two passes
    }
    return SDL_BLENDMODE_BLEND;
}

} // namespace

struct Renderer::Impl {
    // Declared in the order they are made, so they go in reverse: the textures below first, then
    // the renderer, its target or window, and the video subsystem last.
    struct Video {
        bool owned = false;
        ~Video() {
            if (owned) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    } video;
    Owned<SDL_Window, SDL_DestroyWindow> window;
    OwnedSurface target; // off-screen only
    Owned<SDL_Renderer, SDL_DestroyRenderer> sdlOwned;
    SDL_Renderer* sdl = nullptr; // sdlOwned, for the many calls that take it
    double contentW = 0, contentH = 0;
    int outW = 0, outH = 0;
    bool fixedScale = false; // off-screen with an exact pixel scale: the output is the content area
    double scale = 1;
    double offX = 0, offY = 0;
    Color background{0, 0, 0, 1};
    std::vector<DrawState> stack;
    std::vector<SDL_Rect> clips;                       // the first is the content area
    std::unordered_map<std::uint64_t, GpuCopy> copies; // key: serial * 2 + grey
    bool software = false; // SDL's own blitters stretch on the CPU: keep stretched copies
    std::uint64_t frame = 0;
    double scaledAt = 0; // the scale the stretched copies were made for
    std::unordered_map<ScaledKey, ScaledCopy, ScaledKeyHash> scaled;
    std::unordered_map<ScaledKey, std::uint64_t, ScaledKeyHash> scaledSeen; // first drawn in frame
    bool ownPaths = true;      // our own ways to SDL's very pixels; off: SDL's own drawing only
    bool clearPending = false; // the frame's clear, put off until something may show it

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        // The textures made on the renderer go before it.
        dropScaled();
        copies.clear();
    }
    void setRenderer(SDL_Renderer* r) {
        sdlOwned.reset(r);
        sdl = r;
    }

    void layout() {
        if (fixedScale) {
            offX = offY = 0;
            return;
        }
        scale = std::min(double(outW) / contentW, double(outH) / contentH);
        offX = std::floor((outW - contentW * scale) / 2);
        offY = std::floor((outH - contentH * scale) / 2);
    }

    SDL_Rect viewportRect() const {
        return {int(offX), int(offY), int(std::lround(contentW * scale)), int(std::lround(contentH * scale))};
    }

    const DrawState& top() const { return stack.back(); }

    SDL_Texture* gpu(const Texture& t, bool grey) {
        std::uint64_t key = t.serial() * 2 + (grey ? 1 : 0);
        auto it = copies.find(key);
        if (it != copies.end()) return it->second.tex.get(); // a failed upload stays failed: one error line
        SDL_Surface* s = grey ? t.impl().greySurface() : t.impl().surface.get();
        SDL_Texture* tex = s ? SDL_CreateTextureFromSurface(sdl, s) : nullptr;
        if (!tex)
            console::print("renderer: cannot upload texture " + t.name() + " (" + std::to_string(t.width()) +
                           "x" + std::to_string(t.height()) + "): " + SDL_GetError());
        GpuCopy c;
        c.owner = t.weak_from_this();
        c.tex.reset(tex);
        c.bytes = textureBytes(tex);
        copies[key] = std::move(c);
        return tex;
    }

    void purge() {
        for (auto it = copies.begin(); it != copies.end();) {
            if (it->second.owner.expired()) {
                it = copies.erase(it);
            } else {
                ++it;
            }
        }
        if (scale != scaledAt) {
            dropScaled();
            scaledAt = scale;
        }
        for (auto it = scaled.begin(); it != scaled.end();) {
            if (it->second.owner.expired() || it->second.lastFrame + kScaledKeepFrames < frame) {
                it = scaled.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(scaledSeen, [&](const auto& e) { return e.second + 1 < frame; });
    }

    void dropScaled() {
        scaled.clear();
        scaledSeen.clear();
    }

    // The copy of s stretched to d's size, when drawing it unstretched gives the very pixels SDL's
    // stretching blit would: SDL stretches into a scratch surface itself when d runs off the
    // target, and its stretching and plain blitters only part ways for nearest sampling of
    // partly transparent pixels without modulation, or when a clip cuts into d. nullptr: stretch as usual.
    SDL_Texture* stretched(const StretchSource& from, const SDL_Rect& s, const SDL_Rect& d) {
        const Texture& t = *from.texture;
        if (!software || (from.mode != SDL_BLENDMODE_BLEND && from.mode != SDL_BLENDMODE_NONE))
            return nullptr;
        bool offTarget = d.x < 0 || d.y < 0 || d.x + d.w > outW || d.y + d.h > outH;
        if (!offTarget) {
            SDL_Rect c = clips.empty() ? viewportRect() : clips.back();
            bool inClip =
                c.w > 0 && d.x >= c.x && d.y >= c.y && d.x + d.w <= c.x + c.w && d.y + d.h <= c.y + c.h;
            if (!inClip) return nullptr;
            if (t.scaleMode == ScaleMode::Nearest && !t.impl().cutOut && from.neutral) return nullptr;
        }
        ScaledKey key{t.serial(), from.grey, s.x, s.y, s.w, s.h, d.w, d.h};
        auto it = scaled.find(key);
        if (it == scaled.end()) {
            // Stretch only sizes drawn on two frames: an animated scale would make a copy per frame.
            auto [seen, fresh] = scaledSeen.try_emplace(key, frame);
            if (fresh || seen->second == frame) return nullptr;
            scaledSeen.erase(seen);
            ScaledCopy c;
            c.owner = t.weak_from_this();
            c.tex.reset(stretch(from.grey ? t.impl().greySurface() : t.impl().surface.get(), s, d.w, d.h,
                                t.scaleMode));
            c.bytes = textureBytes(c.tex.get());
            it = scaled.emplace(key, std::move(c)).first;
        }
        it->second.lastFrame = frame;
        return it->second.tex.get();
    }

    SDL_Texture* stretch(SDL_Surface* src, const SDL_Rect& s, int w, int h, ScaleMode sm) {
        if (!src) return nullptr;
        OwnedTexture tex(SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
        if (!tex) return nullptr;
        void* px = nullptr;
        int pitch = 0;
        bool ok = false;
        if (SDL_LockTexture(tex.get(), nullptr, &px, &pitch) == 0) {
            OwnedSurface dst(
                SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, pitch, SDL_PIXELFORMAT_ARGB8888));
            if (dst) {
                SDL_Rect from = s;
                ok = (sm == ScaleMode::Linear ? SDL_SoftStretchLinear(src, &from, dst.get(), nullptr)
                                              : SDL_SoftStretch(src, &from, dst.get(), nullptr)) == 0;
            }
            SDL_UnlockTexture(tex.get());
        }
        return ok ? tex.release() : nullptr;
    }

    // Our own copy onto the off-screen target, for SDL's very pixels at less cost (soft_blit.h);
    // false: SDL is to draw it.
    bool ownCopy(const StretchSource& from, const SDL_Rect& s, const SDL_Rect& d, SDL_Color col) {
        const Texture& t = *from.texture;
        // A copy at its own size samples nothing: how it would be filtered does not matter.
        const bool unscaled = s.w == d.w && s.h == d.h;
        if (!ownPaths || !target || (t.scaleMode != ScaleMode::Nearest && !unscaled)) return false;
        SDL_Surface* src = from.grey ? t.impl().greySurface() : t.impl().surface.get();
        SDL_RenderFlush(sdl); // what SDL has queued lands first
        return soft::copy(src, s, d, target.get(), ownClip(), {col.r, col.g, col.b, col.a}, from.mode);
    }

    // A pre-stretched copy drawn unmodulated, where SDL's software blit is a plain row copy (no
    // blending) or, for a cut-out picture (every pixel fully opaque or fully clear, sampled nearest,
    // so the copy is too) blended, a copy of its opaque pixels that leaves the target under its clear
    // ones. Done here because SDL's copy streams past the cache, and the next layers read that target
    // back. False: SDL is to draw it.
    bool ownPrestretched(const StretchSource& from, SDL_Texture* pre, const SDL_Rect& d) {
        const Texture& t = *from.texture;
        const bool copy = from.mode == SDL_BLENDMODE_NONE;
        if (!ownPaths || !target ||
            !(copy ||
              (from.mode == SDL_BLENDMODE_BLEND && t.impl().cutOut && t.scaleMode == ScaleMode::Nearest)))
            return false;
        SDL_Surface* out = target.get();
        if (out->format->format != SDL_PIXELFORMAT_ARGB8888 || SDL_MUSTLOCK(out)) return false;
        const SDL_Rect clip = ownClip();
        SDL_Rect v;
        if (!SDL_IntersectRect(&d, &clip, &v)) return true;
        void* px = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(pre, nullptr, &px, &pitch) != 0) return false;
        SDL_RenderFlush(sdl); // what SDL has queued lands first
        for (int y = v.y; y < v.y + v.h; ++y) {
            const auto* from8 =
                static_cast<const std::uint8_t*>(px) + std::size_t(y - d.y) * std::size_t(pitch);
            const auto* src = reinterpret_cast<const std::uint32_t*>(from8) + (v.x - d.x);
            auto* dst = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out->pixels) +
                                                         std::size_t(y) * std::size_t(out->pitch)) +
                        v.x;
            if (copy)
                std::memcpy(dst, src, std::size_t(v.w) * 4);
            else
                soft::cutOutRow(src, dst, v.w);
        }
        SDL_UnlockTexture(pre);
        return true;
    }

    // The put-off clear of the frame, before anything is drawn or read that could show it.
    void settle() {
        if (!clearPending) return;
        clearPending = false;
        SDL_Surface* out = target.get();
        if (out && out->format->format == SDL_PIXELFORMAT_ARGB8888 && !SDL_MUSTLOCK(out)) {
            // SDL's clear streams past the cache, which the first layers then read back.
            SDL_RenderFlush(sdl);
            const Uint32 c = 0xFF000000u | Uint32(to8(background.r)) << 16 | Uint32(to8(background.g)) << 8 |
                             Uint32(to8(background.b));
            for (int y = 0; y < out->h; ++y) {
                auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) +
                                                      std::size_t(y) * std::size_t(out->pitch));
                std::fill(row, row + out->w, c);
            }
            return;
        }
        SDL_SetRenderDrawColor(sdl, to8(background.r), to8(background.g), to8(background.b), 255);
        SDL_RenderClear(sdl);
    }

    // Whether drawing d under the current clip writes every pixel of the output.
    bool coversOutput(const SDL_Rect& d) const {
        const SDL_Rect& c = clips.empty() ? viewportRect() : clips.back();
        auto covers = [&](const SDL_Rect& r) {
            return r.x <= 0 && r.y <= 0 && r.x + r.w >= outW && r.y + r.h >= outH;
        };
        return covers(c) && covers(d);
    }

    // SDL's clip on the target: ours within the output (an empty one draws nothing).
    SDL_Rect ownClip() const {
        const SDL_Rect& c = clips.empty() ? viewportRect() : clips.back();
        SDL_Rect output{0, 0, outW, outH}, clip{0, 0, 0, 0};
        if (c.w > 0 && c.h > 0 && !SDL_IntersectRect(&c, &output, &clip)) clip = {0, 0, 0, 0};
        return clip;
    }

    // Places texture rectangle s (texture coordinates u0..u1, v0..v1) onto the local rectangle dst.
    void place(SDL_Texture* tex, const SDL_Rect& s, SDL_FRect uv, SDL_Color col, const Bounds& dst,
               const StretchSource* from = nullptr) {
        const Affine& m = top().m;
        double w = dst.width(), h = dst.height();
        Point p0 = m.apply({dst.xMin, dst.yMin});
        Point e1{m.a * w, m.b * w}, e2{m.c * h, m.d * h};
        if (m.b == 0 && m.c == 0) {
            // Axis-aligned: round both edges so neighbouring pieces tile without gaps.
            double x0 = std::min(p0.x, p0.x + e1.x), x1 = std::max(p0.x, p0.x + e1.x);
            double y0 = std::min(p0.y, p0.y + e2.y), y1 = std::max(p0.y, p0.y + e2.y);
            SDL_Rect d{int(std::lround(x0)), int(std::lround(y0)), 0, 0};
            d.w = int(std::lround(x1)) - d.x;
            d.h = int(std::lround(y1)) - d.y;
            if (d.w <= 0 || d.h <= 0) return;
            int flip = (e1.x < 0 ? SDL_FLIP_HORIZONTAL : 0) | (e2.y < 0 ? SDL_FLIP_VERTICAL : 0);
            // An opaque copy over the whole output leaves nothing of the clear to see.
            if (clearPending && from && from->mode == SDL_BLENDMODE_NONE && !flip && coversOutput(d))
                clearPending = false;
            settle();
            if (flip) {
                SDL_RenderCopyEx(sdl, tex, &s, &d, 0, nullptr, SDL_RendererFlip(flip));
            } else if (SDL_Texture* pre =
                           from && (d.w != s.w || d.h != s.h) ? stretched(*from, s, d) : nullptr) {
                if (from->neutral && ownPrestretched(*from, pre, d)) return;
                SDL_SetTextureColorMod(pre, col.r, col.g, col.b);
                SDL_SetTextureAlphaMod(pre, col.a);
                SDL_SetTextureBlendMode(pre, from->mode);
                SDL_RenderCopy(sdl, pre, nullptr, &d);
            } else if (!from || !ownCopy(*from, s, d, col)) {
                SDL_RenderCopy(sdl, tex, &s, &d);
            }
            return;
        }
        settle();
        double l1 = std::hypot(e1.x, e1.y), l2 = std::hypot(e2.x, e2.y);
        double dot = e1.x * e2.x + e1.y * e2.y;
        if (std::fabs(dot) <= 1e-9 * l1 * l2) {
            // Rotation (and scale, maybe a mirror): one rotated copy.
            double angle = std::atan2(e1.y, e1.x) * 180.0 / M_PI;
            Point ctr{p0.x + (e1.x + e2.x) / 2, p0.y + (e1.y + e2.y) / 2};
            SDL_FRect d{float(ctr.x - l1 / 2), float(ctr.y - l2 / 2), float(l1), float(l2)};
            SDL_RendererFlip flip = m.det() < 0 ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
            SDL_RenderCopyExF(sdl, tex, &s, &d, angle, nullptr, flip);
            return;
        }
        // Sheared (rotated child of a non-uniformly scaled group): two textured triangles.
        float u0 = uv.x, v0 = uv.y, u1 = uv.x + uv.w, v1 = uv.y + uv.h;
        Point q[4] = {p0,
                      {p0.x + e1.x, p0.y + e1.y},
                      {p0.x + e1.x + e2.x, p0.y + e1.y + e2.y},
                      {p0.x + e2.x, p0.y + e2.y}};
        SDL_Vertex v[4] = {{{float(q[0].x), float(q[0].y)}, col, {u0, v0}},
                           {{float(q[1].x), float(q[1].y)}, col, {u1, v0}},
                           {{float(q[2].x), float(q[2].y)}, col, {u1, v1}},
                           {{float(q[3].x), float(q[3].y)}, col, {u0, v1}}};
        int idx[6] = {0, 1, 2, 0, 2, 3};
        SDL_RenderGeometry(sdl, tex, v, 4, idx, 6);
    }

    // Multiplies the target by a per-pixel factor made from the source (straight alpha k = a * texel
    // alpha, colour v = texel * c): Multiply by 1 - k(1 - v), so a transparent texel leaves the
    // target alone; Screen's first pass by 1 - k*v, after which adding k*v gives v + d - v*d.
    // SDL's own multiply brightens translucent texels and the software renderer has no custom
    // blending, so every renderer takes this same path and window and headless agree.
    void modulatePass(SDL_Surface* pixels, const SDL_Rect& s, ScaleMode sm, Color c, double a, bool screen,
                      const Bounds& dst) {
        OwnedSurface invOwned(SDL_CreateRGBSurfaceWithFormat(0, s.w, s.h, 32, SDL_PIXELFORMAT_ARGB8888));
        SDL_Surface* inv = invOwned.get();
        if (!inv) return;
        SDL_LockSurface(pixels);
        SDL_LockSurface(inv);
        for (int y = 0; y < s.h; ++y) {
            int sy = std::clamp(s.y + y, 0, pixels->h - 1);
            auto* in = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(pixels->pixels) +
                                                       sy * pixels->pitch);
            auto* out = reinterpret_cast<Uint32*>(static_cast<Uint8*>(inv->pixels) + y * inv->pitch);
            for (int x = 0; x < s.w; ++x) {
                Uint32 p = in[std::clamp(s.x + x, 0, pixels->w - 1)];
                double k = a * double(p >> 24) / 255.0;
                auto ch = [&](int shift, double mod) {
                    double v = mod * double((p >> shift) & 0xff) / 255.0;
                    return Uint32(to8(screen ? 1.0 - k * v : 1.0 - k * (1.0 - v))) << shift;
                };
                out[x] = 0xff000000u | ch(16, c.r) | ch(8, c.g) | ch(0, c.b);
            }
        }
        SDL_UnlockSurface(inv);
        SDL_UnlockSurface(pixels);
        OwnedTexture tmp(SDL_CreateTextureFromSurface(sdl, inv));
        invOwned.reset();
        if (!tmp) return;
        SDL_SetTextureScaleMode(tmp.get(),
                                sm == ScaleMode::Linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(tmp.get(), SDL_BLENDMODE_MOD);
        place(tmp.get(), {0, 0, s.w, s.h}, {0, 0, 1, 1}, SDL_Color{255, 255, 255, 255}, dst);
    }

    void copy(const Texture& t, const Bounds& src, const Bounds& dst, Color mod) {
        if (dst.width() == 0 || dst.height() == 0 || src.width() <= 0 || src.height() <= 0) return;
        const DrawState& st = top();
        SDL_Texture* tex = gpu(t, st.grey);
        if (!tex) return;
        Color c{st.tint.r * mod.r, st.tint.g * mod.g, st.tint.b * mod.b, st.tint.a * mod.a};
        if (st.grey) c.r = c.g = c.b = luma(c);
        double a = st.alpha * c.a;
        if (a <= 0) return;
        SDL_Rect s{int(std::lround(src.xMin)), int(std::lround(src.yMin)), int(std::lround(src.width())),
                   int(std::lround(src.height()))};
        if (s.w <= 0 || s.h <= 0) return;
        BlendMode blend = st.blend;
        if (blend == BlendMode::Screen || blend == BlendMode::Multiply) {
            modulatePass(st.grey ? t.impl().greySurface() : t.impl().surface.get(), s, t.scaleMode, c, a,
                         blend == BlendMode::Screen, dst);
            if (blend == BlendMode::Multiply) return;
            blend = BlendMode::Add;
        }
        SDL_SetTextureScaleMode(tex, t.scaleMode == ScaleMode::Linear ? SDL_ScaleModeLinear
                                                                      : SDL_ScaleModeNearest);
        SDL_Color col{to8(c.r), to8(c.g), to8(c.b), to8(a)};
        StretchSource from;
        from.texture = &t;
        from.grey = st.grey;
        from.neutral = col.r == 255 && col.g == 255 && col.b == 255 && col.a == 255;
        from.mode = sdlBlend(blend);
        // Nothing shows through an opaque texture drawn at full alpha: copying is the same picture.
        if (blend == BlendMode::Normal && col.a == 255 && t.isOpaque()) from.mode = SDL_BLENDMODE_NONE;
        SDL_SetTextureColorMod(tex, col.r, col.g, col.b);
        SDL_SetTextureAlphaMod(tex, col.a);
        SDL_SetTextureBlendMode(tex, from.mode);
        float tw = float(t.width()), th = float(t.height());
        SDL_FRect uv{float(src.xMin) / tw, float(src.yMin) / th, float(src.width()) / tw,
                     float(src.height()) / th};
        place(tex, s, uv, col, dst, &from);
    }

    void fill(const Bounds& dst, Color c) {
        if (dst.width() <= 0 || dst.height() <= 0) return;
        const DrawState& st = top();
        Color k{c.r * st.tint.r, c.g * st.tint.g, c.b * st.tint.b, c.a * st.tint.a};
        if (st.grey) k.r = k.g = k.b = luma(k);
        double a = st.alpha * k.a;
        if (a <= 0) return;
        if (st.blend == BlendMode::Screen) {
            // As for textures: darken by the inverse, then add.
            fillShape(dst, {to8(1 - k.r * a), to8(1 - k.g * a), to8(1 - k.b * a), 255}, SDL_BLENDMODE_MOD);
            fillShape(dst, {to8(k.r), to8(k.g), to8(k.b), to8(a)}, SDL_BLENDMODE_ADD);
            return;
        }
        if (st.blend == BlendMode::Multiply) {
            fillShape(dst, {to8(1 - a * (1 - k.r)), to8(1 - a * (1 - k.g)), to8(1 - a * (1 - k.b)), 255},
                      SDL_BLENDMODE_MOD);
            return;
        }
        fillShape(dst, {to8(k.r), to8(k.g), to8(k.b), to8(a)}, sdlBlend(st.blend));
    }

    void fillShape(const Bounds& dst, SDL_Color col, SDL_BlendMode mode) {
        // SDL blends an opaque colour into exactly that colour, but pixel by pixel at several times
        // the cost of a plain fill (a full-screen backdrop: about 1 ms).
        if (ownPaths && mode == SDL_BLENDMODE_BLEND && col.a == 255) mode = SDL_BLENDMODE_NONE;
        SDL_SetRenderDrawBlendMode(sdl, mode);
        const Affine& m = top().m;
        if (m.b == 0 && m.c == 0) {
            Point p0 = m.apply({dst.xMin, dst.yMin}), p1 = m.apply({dst.xMax, dst.yMax});
            int x0 = int(std::lround(std::min(p0.x, p1.x))), x1 = int(std::lround(std::max(p0.x, p1.x)));
            int y0 = int(std::lround(std::min(p0.y, p1.y))), y1 = int(std::lround(std::max(p0.y, p1.y)));
            if (x1 <= x0 || y1 <= y0) return;
            SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
            if (clearPending && mode == SDL_BLENDMODE_NONE && coversOutput(r)) clearPending = false;
            settle();
            if (mode == SDL_BLENDMODE_BLEND && ownPaths && target) {
                SDL_RenderFlush(sdl);
                if (soft::blendFill(target.get(), r, ownClip(), col)) return;
            }
            SDL_SetRenderDrawColor(sdl, col.r, col.g, col.b, col.a);
            SDL_RenderFillRect(sdl, &r);
            return;
        }
        settle();
        Point q[4] = {m.apply({dst.xMin, dst.yMin}), m.apply({dst.xMax, dst.yMin}),
                      m.apply({dst.xMax, dst.yMax}), m.apply({dst.xMin, dst.yMax})};
        SDL_Vertex v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = {{float(q[i].x), float(q[i].y)}, col, {0, 0}};
        int idx[6] = {0, 1, 2, 0, 2, 3};
        SDL_RenderGeometry(sdl, nullptr, v, 4, idx, 6);
    }
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->layout();
    impl_->stack.push_back({});
}

Renderer::~Renderer() = default;

namespace {
std::unique_ptr<Renderer::Impl> softwareImpl(double cw, double ch, int ow, int oh) {
    if (cw <= 0 || ch <= 0 || ow <= 0 || oh <= 0) return nullptr;
    auto impl = std::make_unique<Renderer::Impl>();
    impl->contentW = cw;
    impl->contentH = ch;
    impl->outW = ow;
    impl->outH = oh;
    impl->target.reset(SDL_CreateRGBSurfaceWithFormat(0, ow, oh, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!impl->target) return nullptr;
    impl->setRenderer(SDL_CreateSoftwareRenderer(impl->target.get()));
    if (!impl->sdl) return nullptr;
    impl->software = true;
    return impl;
}
} // namespace

std::unique_ptr<Renderer> Renderer::createOffscreen(double cw, double ch, double pixelScale) {
    if (!(pixelScale > 0)) pixelScale = 1;
    auto impl = softwareImpl(cw, ch, int(std::max(1L, std::lround(cw * pixelScale))),
                             int(std::max(1L, std::lround(ch * pixelScale))));
    if (!impl) {
        console::print(std::string("renderer: cannot create off-screen renderer: ") + SDL_GetError());
        return nullptr;
    }
    impl->fixedScale = true;
    impl->scale = pixelScale;
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

std::unique_ptr<Renderer> Renderer::createOffscreenLetterboxed(double cw, double ch, int ow, int oh) {
    auto impl = softwareImpl(cw, ch, ow, oh);
    if (!impl) {
        console::print(std::string("renderer: cannot create off-screen renderer: ") + SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

WindowRenderer resolveWindowRenderer(WindowRenderer asked, const std::string& driDir) {
    if (asked != WindowRenderer::Auto) return asked;
#ifdef __linux__
    std::error_code ec;
    for (std::filesystem::directory_iterator it(driDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("renderD")) return WindowRenderer::Accelerated;
    return WindowRenderer::Software;
#else
    (void)driDir;
    return WindowRenderer::Accelerated;
#endif
}

bool parseWindowRenderer(const std::string& name, WindowRenderer& out) {
    if (name == "auto") {
        out = WindowRenderer::Auto;
    } else if (name == "software") {
        out = WindowRenderer::Software;
    } else if (name == "accelerated") {
        out = WindowRenderer::Accelerated;
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<Renderer> Renderer::createWindow(const std::string& title, double cw, double ch, int ww,
                                                 int wh, WindowRenderer kind) {
    if (cw <= 0 || ch <= 0 || ww <= 0 || wh <= 0) return nullptr;
    auto impl = std::make_unique<Impl>();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        console::print(std::string("renderer: cannot start video: ") + SDL_GetError());
        return nullptr;
    }
    impl->video.owned = true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    impl->window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!impl->window) {
        console::print(std::string("renderer: cannot open window: ") + SDL_GetError());
        return nullptr;
    }
    const bool wantGpu = resolveWindowRenderer(kind) == WindowRenderer::Accelerated;
    auto accelerated = [&] {
        impl->setRenderer(
            SDL_CreateRenderer(impl->window.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    };
    if (wantGpu) accelerated();
    if (!impl->sdl) {
        // Draw straight into the window's own framebuffer: left alone, SDL would put a GL texture
        // behind it, loading the very GL stack the software renderer is chosen to avoid.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        impl->setRenderer(SDL_CreateRenderer(impl->window.get(), -1, SDL_RENDERER_SOFTWARE));
    }
    // A video driver without a framebuffer of its own can only draw through the GPU.
    if (!impl->sdl && !wantGpu) accelerated();
    if (!impl->sdl) {
        console::print(std::string("renderer: cannot create window renderer: ") + SDL_GetError());
        return nullptr;
    }
    SDL_RendererInfo info{};
    impl->software = SDL_GetRendererInfo(impl->sdl, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    impl->contentW = cw;
    impl->contentH = ch;
    SDL_GetRendererOutputSize(impl->sdl, &impl->outW, &impl->outH);
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

bool Renderer::isWindow() const {
    return impl_->window != nullptr;
}
bool Renderer::drawsInSoftware() const {
    return impl_->software;
}
double Renderer::contentWidth() const {
    return impl_->contentW;
}
double Renderer::contentHeight() const {
    return impl_->contentH;
}
int Renderer::outputWidth() const {
    return impl_->outW;
}
int Renderer::outputHeight() const {
    return impl_->outH;
}
double Renderer::scale() const {
    return impl_->scale;
}
void* Renderer::sdlWindow() const {
    return impl_->window.get();
}
void Renderer::setBackground(Color c) {
    impl_->background = c;
}
const Affine& Renderer::transform() const {
    return impl_->top().m;
}

Bounds Renderer::viewport() const {
    SDL_Rect r = impl_->viewportRect();
    return {double(r.x), double(r.y), double(r.x + r.w), double(r.y + r.h)};
}

Point Renderer::outputToContent(Point px) const {
    return {(px.x - impl_->offX) / impl_->scale, (px.y - impl_->offY) / impl_->scale};
}

void Renderer::refreshOutputSize() {
    if (impl_->window) SDL_GetRendererOutputSize(impl_->sdl, &impl_->outW, &impl_->outH);
    impl_->layout();
}

void Renderer::beginFrame() {
    ++impl_->frame;
    if (impl_->window) refreshOutputSize();
    impl_->purge();
    SDL_RenderSetClipRect(impl_->sdl, nullptr);
    SDL_SetRenderDrawBlendMode(impl_->sdl, SDL_BLENDMODE_NONE);
    SDL_Rect vp = impl_->viewportRect();
    const Color& b = impl_->background;
    bool bars = vp.x > 0 || vp.y > 0 || vp.x + vp.w < impl_->outW || vp.y + vp.h < impl_->outH;
    if (bars) {
        SDL_SetRenderDrawColor(impl_->sdl, 0, 0, 0, 255);
        SDL_RenderClear(impl_->sdl);
    }
    SDL_SetRenderDrawColor(impl_->sdl, to8(b.r), to8(b.g), to8(b.b), 255);
    impl_->clearPending = false;
    if (bars)
        SDL_RenderFillRect(impl_->sdl, &vp);
    else if (impl_->ownPaths && impl_->target)
        impl_->clearPending = true; // most frames start with an opaque backdrop over all of it
    else
        SDL_RenderClear(impl_->sdl);
    // Nothing drawn outside the content area: the bars stay black.
    SDL_RenderSetClipRect(impl_->sdl, &vp);
    impl_->clips.assign(1, vp);
    impl_->stack.clear();
    DrawState root;
    root.m = Affine{impl_->scale, 0, 0, impl_->scale, impl_->offX, impl_->offY};
    impl_->stack.push_back(root);
}

void Renderer::drawObject(const DisplayObject& o) {
    if (!o.isVisible || o.alpha <= 0) return;
    const DrawState& parent = impl_->top();
    DrawState st;
    st.m = parent.m * o.localTransform();
    st.alpha = parent.alpha * std::min(o.alpha, 1.0);
    st.tint = {parent.tint.r * o.tint.r, parent.tint.g * o.tint.g, parent.tint.b * o.tint.b,
               parent.tint.a * o.tint.a};
    st.grey = parent.grey || o.greyscale;
    st.blend = o.blend != BlendMode::Normal ? o.blend : parent.blend;
    impl_->stack.push_back(st);
    o.draw(*this);
    impl_->stack.pop_back();
}

void Renderer::endFrame() {
    impl_->settle();
    SDL_RenderSetClipRect(impl_->sdl, nullptr);
    if (impl_->window) SDL_RenderPresent(impl_->sdl);
}

void Renderer::renderFrame(const DisplayObject& root, const std::string& screenshotPath) {
    beginFrame();
    drawObject(root);
    if (!screenshotPath.empty()) screenshot(screenshotPath);
    endFrame();
}

bool Renderer::screenshot(const std::string& path, bool wholeOutput) {
    impl_->settle();
    SDL_Rect vp = wholeOutput ? SDL_Rect{0, 0, impl_->outW, impl_->outH} : impl_->viewportRect();
    vp.w = std::min(vp.w, impl_->outW - vp.x);
    vp.h = std::min(vp.h, impl_->outH - vp.y);
    OwnedSurface owned(SDL_CreateRGBSurfaceWithFormat(0, vp.w, vp.h, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_Surface* shot = owned.get();
    if (!shot) return false;
    bool ok = SDL_RenderReadPixels(impl_->sdl, &vp, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0;
    if (ok) {
        // The target's alpha is whatever the blending left; a screenshot is opaque like the screen.
        SDL_LockSurface(shot);
        for (int yy = 0; yy < shot->h; ++yy) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(shot->pixels) + yy * shot->pitch);
            for (int xx = 0; xx < shot->w; ++xx)
                row[xx] |= 0xff000000u;
        }
        SDL_UnlockSurface(shot);
        ok = IMG_SavePNG(shot, path.c_str()) == 0;
    }
    if (!ok) console::print("renderer: cannot write screenshot " + path + ": " + SDL_GetError());
    return ok;
}

std::uint32_t Renderer::pixelAt(int px, int py) {
    if (px < 0 || py < 0 || px >= impl_->outW || py >= impl_->outH) return 0;
    impl_->settle();
    SDL_Rect r{px, py, 1, 1};
    Uint32 p = 0;
    if (SDL_RenderReadPixels(impl_->sdl, &r, SDL_PIXELFORMAT_ARGB8888, &p, 4) != 0) return 0;
    return (p << 8) | 0xffu; // ARGB -> RGBA, opaque like the screen
}

int Renderer::maxTextureSize() const {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(impl_->sdl, &info) != 0) return 0;
    int m = std::min(info.max_texture_width, info.max_texture_height);
    // The software renderer reports no limit; its surfaces are bounded by SDL's 16384-pixel pitch sanity.
    return m > 0 ? m : 16384;
}

int Renderer::gpuTextureCount() const {
    return static_cast<int>(impl_->copies.size());
}

std::size_t Renderer::textureMemory() const {
    std::size_t n = 0;
    for (const auto& [k, c] : impl_->copies)
        n += c.bytes;
    for (const auto& [k, c] : impl_->scaled)
        n += c.bytes;
    return n;
}

int Renderer::stretchedCopyCount() const {
    return static_cast<int>(impl_->scaled.size());
}

void Renderer::setOwnDrawing(bool on) {
    impl_->ownPaths = on;
}

void Renderer::resetGpuTextures() {
    impl_->dropScaled();
    impl_->copies.clear();
}

void Renderer::drawTexture(const Texture& t, const Bounds& src, const Bounds& dst, Color mod) {
    impl_->copy(t, src, dst, mod);
}

void Renderer::drawTextureClipped(const Texture& t, const Bounds& src, const Bounds& dst, const Bounds& clip,
                                  Color mod) {
    Bounds d{std::max(dst.xMin, clip.xMin), std::max(dst.yMin, clip.yMin), std::min(dst.xMax, clip.xMax),
             std::min(dst.yMax, clip.yMax)};
    if (d.xMax <= d.xMin || d.yMax <= d.yMin || dst.width() <= 0 || dst.height() <= 0) return;
    double sx = src.width() / dst.width(), sy = src.height() / dst.height();
    Bounds s{src.xMin + (d.xMin - dst.xMin) * sx, src.yMin + (d.yMin - dst.yMin) * sy,
             src.xMin + (d.xMax - dst.xMin) * sx, src.yMin + (d.yMax - dst.yMin) * sy};
    impl_->copy(t, s, d, mod);
}

void Renderer::pushClip(const Bounds& local) {
    Bounds b = transformBounds(impl_->top().m, local);
    const SDL_Rect& cur = impl_->clips.empty() ? impl_->viewportRect() : impl_->clips.back();
    int x0 = std::max(cur.x, int(std::lround(b.xMin))), y0 = std::max(cur.y, int(std::lround(b.yMin)));
    int x1 = std::min(cur.x + cur.w, int(std::lround(b.xMax))),
        y1 = std::min(cur.y + cur.h, int(std::lround(b.yMax)));
    SDL_Rect r{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    impl_->clips.push_back(r);
    if (r.w == 0 || r.h == 0) {
        // SDL reads an empty clip rectangle as "no clipping": shut drawing off with a 1x1 box
        // outside the output instead.
        SDL_Rect none{-2, -2, 1, 1};
        SDL_RenderSetClipRect(impl_->sdl, &none);
    } else {
        SDL_RenderSetClipRect(impl_->sdl, &r);
    }
}

void Renderer::popClip() {
    if (impl_->clips.size() <= 1) return;
    impl_->clips.pop_back();
    const SDL_Rect& r = impl_->clips.back();
    if (r.w == 0 || r.h == 0) {
        SDL_Rect none{-2, -2, 1, 1};
        SDL_RenderSetClipRect(impl_->sdl, &none);
    } else {
        SDL_RenderSetClipRect(impl_->sdl, &r);
    }
}

Point Renderer::windowToContent(Point p) const {
    if (impl_->window) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(impl_->window.get(), &ww, &wh);
        if (ww > 0 && wh > 0) p = {p.x * impl_->outW / ww, p.y * impl_->outH / wh};
    }
    return outputToContent(p);
}

void Renderer::fillRect(const Bounds& dst, Color c) {
    impl_->fill(dst, c);
}

} // namespace bm::gfx
