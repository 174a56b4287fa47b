#pragma once
// Texture internals shared by the SDL-side sources of this module (not for other modules).
#include <SDL.h>

#include "platform/display/texture.h"

namespace bm::gfx {

struct Texture::Impl {
    SDL_Surface* surface = nullptr; ///< ARGB8888, owned
    SDL_Surface* grey = nullptr;    ///< luminance copy, made on first greyscale draw, owned
    std::string name;
    bool opaque = false; ///< no pixel with alpha below 255 (checked once, the pixels never change)
    bool cutOut = false; ///< every pixel fully opaque or fully clear (opaque ones included)
    ~Impl();
    /// The greyscale copy, made once and kept with the texture.
    SDL_Surface* greySurface();
};

/// Wraps an SDL surface (taking ownership) in a texture; converts it to ARGB8888 first.
std::shared_ptr<Texture> textureFromSurface(SDL_Surface* s, std::string name);

} // namespace bm::gfx
