#include "src/game/console/console_builds.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "src/game/dict/dict_db.h"

namespace bm::game {

namespace fs = std::filesystem;

struct ConsoleBuilds::Load {
    std::thread worker;
    std::atomic<bool> done{false};
    std::function<void()> then;
};

ConsoleBuilds::ConsoleBuilds(TaskEngine& te, Options options) : options_(std::move(options)), frames_(te) {}

ConsoleBuilds::~ConsoleBuilds() {
    *alive_ = false;
    for (auto& l : loads_)
        if (l->worker.joinable()) l->worker.join();
    // An unfinished build is dropped; the dictionary the game reads was never touched.
    if (stagingOpen_) {
        std::error_code ec;
        fs::remove(stagingPath(), ec);
    }
}

int ConsoleBuilds::running() const {
    return jobs_ + (replaceDue_ ? 1 : 0) + static_cast<int>(loads_.size());
}

void ConsoleBuilds::offload(std::function<void()> work, std::function<void()> then) {
    auto l = std::make_unique<Load>();
    l->then = std::move(then);
    Load* raw = l.get();
    l->worker = std::thread([work = std::move(work), raw] {
        work();
        raw->done = true;
    });
    loads_.push_back(std::move(l));
}

void ConsoleBuilds::dispose(std::shared_ptr<void> what) {
    if (!options_.threaded) return;
    offload([gone = std::move(what)]() mutable { gone.reset(); }, [] {});
}

void ConsoleBuilds::poll() {
    for (std::size_t i = 0; i < loads_.size();) {
        if (!loads_[i]->done && !options_.waitForLoads) {
            ++i;
            continue;
        }
        auto l = std::move(loads_[i]);
        loads_.erase(loads_.begin() + static_cast<std::ptrdiff_t>(i));
        const auto waitFrom = std::chrono::steady_clock::now();
        l->worker.join();
        waitedMs_ +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - waitFrom).count();
        l->then(); // may start a job (and so a new load) of its own
    }
    if (replaceDue_) {
        replaceDue_ = false;
        replace();
    }
}

void ConsoleBuilds::drain() {
    while (!loads_.empty()) {
        auto l = std::move(loads_.front());
        loads_.erase(loads_.begin());
        l->worker.join();
        l->then();
    }
}

void ConsoleBuilds::transit(std::string_view what, dict::LineSink& sink) {
    // A build being copied out or put in place goes first; the new job starts from it.
    if (replacing_ || copying_) drain();
    if (stagingOpen_) return start(what, sink);

    // A fresh copy of what the game reads now; the jobs of this build write only into it. The
    // copy grows with the dictionary, so it is made on the worker.
    stagingOpen_ = copying_ = true;
    finished_ = false;
    ++jobs_;
    auto copied = std::make_shared<bool>(false);
    auto work = [from = options_.dictionary, to = stagingPath(), copied] {
        std::error_code ec;
        fs::remove(to, ec);
        ec.clear();
        if (fs::exists(from, ec)) fs::copy_file(from, to, ec);
        *copied = !ec;
        if (ec) fs::remove(to, ec);
    };
    auto then = [this, what = std::string(what), &sink, copied] {
        copying_ = false;
        --jobs_;
        if (*copied) return start(what, sink);
        sink.add("Connecting sqlite db...");
        sink.add("Sqlite DB connect failed.");
        sink.add("Transit abort.");
        if (jobs_ == 0) replaceDue_ = true; // nothing finished: the copy is dropped
    };
    if (!options_.threaded) {
        work();
        return then();
    }
    offload(std::move(work), std::move(then));
}

void ConsoleBuilds::start(std::string_view what, dict::LineSink& sink) {
    const std::string staging = stagingPath();
    ++jobs_;
    dict::BuildSettings settings;
    settings.dictionary = staging;
    settings.sourceDir = options_.sourceDir;
    settings.stdoutLine = options_.stdoutLine;
    // The staging copy is thrown away on any failure and synced once before it replaces the
    // dictionary, so per-entry commits need neither a journal on disk nor a sync each.
    settings.onConnect = [](dict::Db& db) {
        db.exec("PRAGMA journal_mode=MEMORY");
        db.exec("PRAGMA synchronous=OFF");
    };
    if (options_.threaded)
        settings.offload = [this](std::function<void()> work, std::function<void()> then) {
            offload(std::move(work), std::move(then));
        };
    dict::Builder builder(settings, sink);
    builder.transit(what, frames_, [this, alive = alive_](dict::TransitResult r) {
        if (*alive) ended(r);
    });
}

void ConsoleBuilds::ended(const dict::TransitResult& r) {
    if (r.ok) finished_ = true;
    if (--jobs_ > 0) return;
    // Replaced on the next frame, once the last job's connection has closed.
    replaceDue_ = true;
}

namespace {
bool syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

void ConsoleBuilds::replace() {
    if (jobs_ > 0) return; // a job was started since; the build goes on
    stagingOpen_ = false;
    const std::string staging = stagingPath();
    std::error_code ec;
    if (!finished_) {
        fs::remove(staging, ec);
        return;
    }
    // Syncing the copy and opening the new dictionary take a while: done on the worker.
    replacing_ = true;
    auto ready = std::make_shared<std::function<void()>>();
    auto work = [staging, target = options_.dictionary, prepare = options_.onReplaced, ready] {
        std::error_code e;
        bool ok = syncFile(staging);
        if (ok) {
            fs::rename(staging, target, e);
            ok = !e;
        }
        if (!ok) {
            fs::remove(staging, e);
            return;
        }
        if (prepare) *ready = prepare();
    };
    auto then = [this, ready] {
        replacing_ = false;
        if (*ready) (*ready)();
    };
    if (!options_.threaded) {
        work();
        return then();
    }
    offload(std::move(work), std::move(then));
}

} // namespace bm::game
