#pragma once
// Texture internals shared by the SDL-side sources of this module (not for other modules).
#include <SDL.h>

#include "platform/core/owned.h"
#include "platform/display/texture.h"

namespace bm::gfx {

using OwnedSurface = Owned<SDL_Surface, SDL_FreeSurface>;

struct Texture::Impl {
    OwnedSurface surface; ///< ARGB8888
    OwnedSurface grey;    ///< luminance copy, made on first greyscale draw
    std::string name;
    bool opaque = false; ///< no pixel with alpha below 255 (checked once, the pixels never change)
    bool cutOut = false; ///< every pixel fully opaque or fully clear (opaque ones included)
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    /// The greyscale copy, made once and kept with the texture.
    SDL_Surface* greySurface();
};

/// Wraps an SDL surface in a texture; converts it to ARGB8888 first.
std::shared_ptr<Texture> textureFromSurface(OwnedSurface s, std::string name);

} // namespace bm::gfx
