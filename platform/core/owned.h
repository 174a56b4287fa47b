#pragma once
// Owned<T, Free>: a unique owner of a C library object that frees it with the library's own call
// (SDL_FreeSurface, TTF_CloseFont, Mix_FreeChunk ...), so no holder frees by hand. Needs no
// library header itself: the free function comes in as a template argument.
#include <memory>

namespace bm {

template <auto Free> struct FreeWith {
    template <class T> void operator()(T* p) const {
        if (p) Free(p);
    }
};

template <class T, auto Free> using Owned = std::unique_ptr<T, FreeWith<Free>>;

} // namespace bm
