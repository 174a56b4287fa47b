#include "platform/native/native_library.h"

#if defined(_WIN32)
#include <SDL.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace bm::native {

std::unique_ptr<Library> Library::open(const std::filesystem::path& path, std::string* error) {
#if defined(_WIN32)
    void* h = SDL_LoadObject(path.string().c_str());
    if (!h && error) *error = SDL_GetError();
#else
    // Lazy binding, as for the libraries the program links: a library's calls are resolved as they
    // are first made, so loading one with many dependencies (curl's, SDL_mixer's) does not resolve
    // every function they import. Our own entry points are looked up by symbol() at once.
    void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!h && error) {
        const char* why = dlerror();
        *error = why ? why : "cannot open " + path.string();
    }
#endif
    if (!h) return nullptr;
    return std::unique_ptr<Library>(new Library(h, path));
}

Library::~Library() {
#if defined(_WIN32)
    SDL_UnloadObject(handle_);
#else
    dlclose(handle_);
#endif
}

void* Library::symbol(const std::string& name, std::string* error) const {
#if defined(_WIN32)
    void* p = SDL_LoadFunction(handle_, name.c_str());
    if (!p && error) *error = SDL_GetError();
#else
    dlerror(); // clear an earlier failure's text
    void* p = dlsym(handle_, name.c_str());
    if (!p && error) {
        const char* why = dlerror();
        *error = why ? why : "no symbol " + name;
    }
#endif
    return p;
}

namespace {

// Every background load runs on one helper thread, first started first loaded, unless a caller
// waits for a later one (hurry). The system's loader opens one library at a time anyway, so more
// threads would only race for its lock and load in no particular order; this way what start-up
// needs first is ready first.
using Job = std::shared_ptr<std::function<void()>>;

class Loader {
  public:
    void add(Job job) {
        std::lock_guard lock(m_);
        jobs_.push_back(std::move(job));
        if (running_) return;
        if (thread_.joinable()) thread_.join(); // it has left its loop: running_ is false
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }

    // Moves job, when it has not started, ahead of the others waiting.
    void hurry(const Job& job) {
        std::lock_guard lock(m_);
        auto it = std::find(jobs_.begin(), jobs_.end(), job);
        if (it == jobs_.end() || it == jobs_.begin()) return;
        jobs_.erase(it);
        jobs_.push_front(job);
    }

    // Returns once the thread has left its loop and is joined; the jobs' own results say when
    // each load has finished.
    void join() {
        std::thread t;
        {
            std::unique_lock lock(m_);
            idle_.wait(lock, [this] { return !running_; });
            t = std::move(thread_);
        }
        if (t.joinable()) t.join();
    }

    ~Loader() { join(); }

  private:
    void run() {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(m_);
                if (jobs_.empty()) {
                    running_ = false;
                    idle_.notify_all();
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            (*job)();
        }
    }

    std::mutex m_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool running_ = false;
    std::thread thread_;
};

Loader& loader() {
    static Loader l;
    return l;
}

} // namespace

struct BackgroundLibrary::State {
    std::string name;
    Bind bind;
    std::once_flag started;
    std::shared_future<void> done;
    Job job;                      // set once started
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
        auto finished = std::make_shared<std::promise<void>>();
        s->done = finished->get_future().share();
        {
            std::lock_guard lock(g_loadsMutex);
            g_loads.push_back(s->done);
        }
        s->job = std::make_shared<std::function<void()>>([s, finished] {
            std::string why;
            std::unique_ptr<Library> lib;
            try {
                lib = Library::open(s->name, &why);
                if (lib && s->bind && !s->bind(*lib, why)) lib.reset();
            } catch (const std::exception& e) {
                lib.reset();
                why = e.what();
            }
            if (!lib) s->error = s->name + ": " + why;
            s->lib = std::move(lib);
            finished->set_value();
        });
        loader().add(s->job);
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
    if (!loads.empty()) loader().join();
}

void BackgroundLibrary::hurry() {
    start();
    loader().hurry(state_->job);
}

const Library* BackgroundLibrary::get() {
    hurry();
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
