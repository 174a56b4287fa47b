#pragma once
// Nearest-sampled copies onto a software target that give the very pixels SDL 2's software
// renderer gives for the same SDL_RenderCopy, only faster: clear and opaque source pixels are
// skipped or copied, and a copy that runs off the target does only its visible part. Internal to
// the display module (it includes SDL).
#include <SDL.h>

namespace bm::gfx::soft {

/// Colour and alpha modulation of a copy, as SDL_SetTextureColorMod / AlphaMod take them.
struct Mods {
    Uint8 r = 255, g = 255, b = 255, a = 255;
};

/// Draws the rectangle s of src onto the rectangle d of target (both ARGB8888), clipped to clip
/// (already within the target), as the software renderer's SDL_RenderCopy with nearest sampling,
/// `mods` and `mode` would. False, having drawn nothing, for a case it leaves to SDL: another
/// format or blend mode, or an unscaled unmodulated blended copy (SDL's own is as fast).
bool copy(SDL_Surface* src, SDL_Rect s, const SDL_Rect& d, SDL_Surface* target, const SDL_Rect& clip,
          Mods mods, SDL_BlendMode mode);

/// Copies the opaque pixels of a row of n cut-out pixels (alpha 0 or 255) onto dst, leaving dst
/// where they are clear: SDL's blending of such pixels.
void cutOutRow(const Uint32* src, Uint32* dst, int n);

/// Blends colour c over the rectangle r of target (ARGB8888), clipped to clip, as SDL's software
/// renderer fills a rectangle in SDL_BLENDMODE_BLEND; false, having drawn nothing, for another format.
bool blendFill(SDL_Surface* target, const SDL_Rect& r, const SDL_Rect& clip, SDL_Color c);

} // namespace bm::gfx::soft
