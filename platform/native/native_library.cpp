#include "platform/native/native_library.h"

#include <SDL.h>

#include <future>
#include <mutex>
#include <vector>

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

struct BackgroundLibrary::State {
    std::string name;
    Bind bind;
    std::once_flag started;
    std::shared_future<void> done;
    std::unique_ptr<Library> lib; // written by the helper thread before done is ready
    std::string error;
};

BackgroundLibrary::BackgroundLibrary(std::string name, Bind bind) : state_(std::make_unique<State>()) {
    state_->name = std::move(name);
    state_->bind = std::move(bind);
}

BackgroundLibrary::~BackgroundLibrary() {
    if (state_->done.valid()) state_->done.wait();
}

namespace {
std::mutex g_loadsMutex;
std::vector<std::shared_future<void>> g_loads; // every load started, for finishBackgroundLoads
} // namespace

void BackgroundLibrary::start() {
    std::call_once(state_->started, [s = state_.get()] {
        s->done = std::async(std::launch::async, [s] {
                      std::string why;
                      auto lib = Library::open(s->name, &why);
                      if (lib && s->bind && !s->bind(*lib, why)) lib.reset();
                      if (!lib) s->error = s->name + ": " + why;
                      s->lib = std::move(lib);
                  }).share();
        std::lock_guard lock(g_loadsMutex);
        g_loads.push_back(s->done);
    });
}

void finishBackgroundLoads() {
    std::vector<std::shared_future<void>> loads;
    {
        std::lock_guard lock(g_loadsMutex);
        loads = g_loads;
    }
    for (const auto& f : loads)
        f.wait();
}

const Library* BackgroundLibrary::get() {
    start();
    state_->done.wait();
    return state_->lib.get();
}

const std::string& BackgroundLibrary::error() const {
    return state_->error;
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
