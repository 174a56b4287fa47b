#include "platform/native/native_library.h"

#include <SDL.h>

namespace bm::native {

std::unique_ptr<Library> Library::open(const std::filesystem::path& path, std::string* error) {
    void* h = SDL_LoadObject(path.c_str());
    if (!h) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<Library>(new Library(h, path));
}

Library::~Library() {
    SDL_UnloadObject(handle_);
}

void* Library::symbol(const std::string& name, std::string* error) const {
    void* p = SDL_LoadFunction(handle_, name.c_str());
    if (!p && error) *error = SDL_GetError();
    return p;
}

std::string libraryFileName(std::string_view name) {
#if defined(_WIN32)
    return std::string(name) + ".dll";
#elif defined(__APPLE__)
    return "lib" + std::string(name) + ".dylib";
#else
    return "lib" + std::string(name) + ".so";
#endif
}

std::filesystem::path executableDir(const std::filesystem::path& argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self.parent_path();
    return std::filesystem::weakly_canonical(argv0, ec).parent_path();
}

} // namespace bm::native
