#include "platform/display/soft_blit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bm::gfx::soft {

namespace {

// SDL's own arithmetic for one pixel of its generated ARGB8888-onto-ARGB8888 blitters (modulate,
// then premultiply and blend), which both its stretching blits and its modulated plain blits take.
template <bool Blend, bool ModC, bool ModA> inline Uint32 pixel(Uint32 s, Uint32 d, const Mods& m) {
    Uint32 sA = s >> 24;
    if constexpr (ModA) sA = sA * m.a / 255;
    if constexpr (Blend) {
        if (sA == 0) return d; // adds nothing and keeps all of d
        if (!ModC && !ModA && sA == 255) return s;
    }
    Uint32 sR = (s >> 16) & 0xff, sG = (s >> 8) & 0xff, sB = s & 0xff;
    if constexpr (ModC) {
        sR = sR * m.r / 255;
        sG = sG * m.g / 255;
        sB = sB * m.b / 255;
    }
    if constexpr (!Blend) {
        return sA << 24 | sR << 16 | sG << 8 | sB;
    } else {
        if (sA < 255) {
            sR = sR * sA / 255;
            sG = sG * sA / 255;
            sB = sB * sA / 255;
        }
        const Uint32 inv = 255 - sA;
        Uint32 dR = sR + inv * ((d >> 16) & 0xff) / 255, dG = sG + inv * ((d >> 8) & 0xff) / 255,
               dB = sB + inv * (d & 0xff) / 255, dA = sA + inv * (d >> 24) / 255;
        return dA << 24 | dR << 16 | dG << 8 | dB;
    }
}

// SDL's nearest stepping of s.w source columns over d.w target ones (16.16 fixed point, from the
// middle of the first step): the source column of target column i.
inline int step(Uint32 inc, int i) {
    return int((inc / 2 + Uint32(i) * inc) >> 16);
}
inline Uint32 increment(int from, int to) {
    return Uint32((from << 16) / to);
}

Uint32* at(SDL_Surface* s, int x, int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + std::ptrdiff_t(y) * s->pitch) + x;
}

// Source rectangle S stepped over target rectangle D; only v (inside D) is written, to `out` at
// (ox, oy) for v's corner. op(source, target) gives the new target pixel.
template <class Op>
void run(SDL_Surface* src, const SDL_Rect& S, const SDL_Rect& D, const SDL_Rect& v, SDL_Surface* out, int ox,
         int oy, Op op) {
    const Uint32 incx = increment(S.w, D.w), incy = increment(S.h, D.h);
    thread_local std::vector<int> cols;
    cols.resize(std::size_t(v.w));
    for (int i = 0; i < v.w; ++i)
        cols[std::size_t(i)] = S.x + step(incx, v.x - D.x + i);
    for (int j = 0; j < v.h; ++j) {
        const Uint32* in = at(src, 0, S.y + step(incy, v.y - D.y + j));
        Uint32* o = at(out, ox, oy + j);
        for (int i = 0; i < v.w; ++i)
            o[i] = op(in[cols[std::size_t(i)]], o[i]);
    }
}

template <bool Blend, bool ModC, bool ModA>
void runOp(SDL_Surface* src, const SDL_Rect& S, const SDL_Rect& D, const SDL_Rect& v, SDL_Surface* target,
           const Mods& m) {
    run(src, S, D, v, target, v.x, v.y,
        [&m](Uint32 s, Uint32 d) { return pixel<Blend, ModC, ModA>(s, d, m); });
}

void blend(SDL_Surface* src, const SDL_Rect& S, const SDL_Rect& D, const SDL_Rect& v, SDL_Surface* target,
           const Mods& m, bool blend) {
    const bool c = m.r != 255 || m.g != 255 || m.b != 255, a = m.a != 255;
    if (blend) {
        if (c && a) return runOp<true, true, true>(src, S, D, v, target, m);
        if (c) return runOp<true, true, false>(src, S, D, v, target, m);
        if (a) return runOp<true, false, true>(src, S, D, v, target, m);
        return runOp<true, false, false>(src, S, D, v, target, m);
    }
    if (c && a) return runOp<false, true, true>(src, S, D, v, target, m);
    if (c) return runOp<false, true, false>(src, S, D, v, target, m);
    if (a) return runOp<false, false, true>(src, S, D, v, target, m);
    run(src, S, D, v, target, v.x, v.y, [](Uint32 s, Uint32) { return s; });
}

} // namespace

void cutOutRow(const Uint32* src, Uint32* dst, int n) {
    int x = 0;
#if defined(__SSE2__)
    // Four at a time: each pixel is the source's where its alpha is set, else the target's.
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u)), zero = _mm_setzero_si128();
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(s, alpha), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, s)));
    }
#endif
    for (; x < n; ++x)
        if (src[x] >> 24) dst[x] = src[x];
}

bool copy(SDL_Surface* src, SDL_Rect s, const SDL_Rect& d, SDL_Surface* target, const SDL_Rect& clip,
          Mods mods, SDL_BlendMode mode) {
    if (!src || !target || src->format->format != SDL_PIXELFORMAT_ARGB8888 ||
        target->format->format != SDL_PIXELFORMAT_ARGB8888 || SDL_MUSTLOCK(src) || SDL_MUSTLOCK(target))
        return false;
    if (mode != SDL_BLENDMODE_BLEND && mode != SDL_BLENDMODE_NONE) return false;
    const bool modulated = mods.r != 255 || mods.g != 255 || mods.b != 255 || mods.a != 255;
    const bool blended = mode == SDL_BLENDMODE_BLEND;
    // SDL_RenderCopy first cuts the source rectangle to the texture and skips a copy off the output.
    const SDL_Rect whole{0, 0, src->w, src->h}, output{0, 0, target->w, target->h};
    if (!SDL_IntersectRect(&s, &whole, &s) || !SDL_HasIntersection(&d, &output)) return true;
    if (clip.w <= 0 || clip.h <= 0) return true;

    if (s.w == d.w && s.h == d.h) {
        // A plain blit: SDL's own blending is as fast unless modulated (then its generated blitter
        // runs); its plain copy streams past the cache, which the next layers then read back.
        if (!modulated && blended) return false;
        SDL_Rect v;
        if (!SDL_IntersectRect(&d, &clip, &v)) return true;
        if (!modulated) {
            for (int j = 0; j < v.h; ++j)
                std::memcpy(at(target, v.x, v.y + j), at(src, s.x + v.x - d.x, s.y + v.y - d.y + j),
                            std::size_t(v.w) * 4);
            return true;
        }
        blend(src, {s.x + v.x - d.x, s.y + v.y - d.y, v.w, v.h}, v, v, target, mods, blended);
        return true;
    }

    if (d.x < 0 || d.y < 0 || d.x + d.w > target->w || d.y + d.h > target->h) {
        // Off the target SDL stretches the whole copy into a scratch surface, then blits that plainly
        // under the clip: only the visible part is made here.
        SDL_Rect v;
        if (!SDL_IntersectRect(&d, &clip, &v)) return true;
        if (modulated || !blended) {
            // The plain blit of the scratch surface: SDL's generated blitter, or a copy.
            blend(src, s, d, v, target, mods, blended);
            return true;
        }
        // Plain blending is SDL's own blitter: hand it the visible part of the stretched picture.
        thread_local std::vector<Uint32> px;
        px.resize(std::size_t(v.w) * std::size_t(v.h));
        SDL_Surface* part =
            SDL_CreateRGBSurfaceWithFormatFrom(px.data(), v.w, v.h, 32, v.w * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!part) return false;
        run(src, s, d, v, part, 0, 0, [](Uint32 p, Uint32) { return p; });
        SDL_SetSurfaceBlendMode(part, SDL_BLENDMODE_BLEND);
        SDL_SetClipRect(target, &v);
        SDL_Rect at = v;
        SDL_BlitSurface(part, nullptr, target, &at);
        SDL_FreeSurface(part);
        return true;
    }

    // SDL's stretching blit: the clip cuts the source in floating point and both rectangles are
    // rounded again, so the stepping is that of the rounded rectangles.
    const double sw = double(d.w) / s.w, sh = double(d.h) / s.h;
    double dx0 = d.x - clip.x, dy0 = d.y - clip.y, dx1 = dx0 + d.w, dy1 = dy0 + d.h;
    double sx0 = s.x, sy0 = s.y, sx1 = sx0 + s.w, sy1 = sy0 + s.h;
    if (dx0 < 0) {
        sx0 -= dx0 / sw;
        dx0 = 0;
    }
    if (dx1 > clip.w) {
        sx1 -= (dx1 - clip.w) / sw;
        dx1 = clip.w;
    }
    if (dy0 < 0) {
        sy0 -= dy0 / sh;
        dy0 = 0;
    }
    if (dy1 > clip.h) {
        sy1 -= (dy1 - clip.h) / sh;
        dy1 = clip.h;
    }
    dx0 += clip.x;
    dx1 += clip.x;
    dy0 += clip.y;
    dy1 += clip.y;
    SDL_Rect fs{int(std::round(sx0)), int(std::round(sy0)), int(std::round(sx1 - sx0)),
                int(std::round(sy1 - sy0))};
    SDL_Rect fd{int(std::round(dx0)), int(std::round(dy0)), int(std::round(dx1 - dx0)),
                int(std::round(dy1 - dy0))};
    SDL_IntersectRect(&whole, &fs, &fs);
    SDL_IntersectRect(&clip, &fd, &fd);
    if (fd.w <= 0 || fd.h <= 0 || fs.w <= 0 || fs.h <= 0) return true;
    blend(src, fs, fd, fd, target, mods, blended);
    return true;
}

bool blendFill(SDL_Surface* target, const SDL_Rect& r, const SDL_Rect& clip, SDL_Color c) {
    if (!target || target->format->format != SDL_PIXELFORMAT_ARGB8888 || SDL_MUSTLOCK(target)) return false;
    SDL_Rect v;
    if (clip.w <= 0 || clip.h <= 0 || !SDL_IntersectRect(&r, &clip, &v)) return true;
    // SDL premultiplies the colour, then takes each channel to channel * (255 - a) / 255 + colour:
    // a table per channel gives the same result without the arithmetic per pixel.
    const Uint32 inv = 255u - c.a;
    const Uint32 add[4] = {c.b * Uint32(c.a) / 255, c.g * Uint32(c.a) / 255, c.r * Uint32(c.a) / 255, c.a};
    Uint32 lut[4][256];
    for (int ch = 0; ch < 4; ++ch)
        for (Uint32 x = 0; x < 256; ++x)
            lut[ch][x] = (inv * x / 255 + add[ch]) << (8 * ch);
    for (int y = 0; y < v.h; ++y) {
        Uint32* o = at(target, v.x, v.y + y);
        for (int x = 0; x < v.w; ++x) {
            const Uint32 d = o[x];
            o[x] = lut[0][d & 0xff] | lut[1][(d >> 8) & 0xff] | lut[2][(d >> 16) & 0xff] | lut[3][d >> 24];
        }
    }
    return true;
}

} // namespace bm::gfx::soft
