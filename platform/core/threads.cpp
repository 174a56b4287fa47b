#include "platform/core/threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace bm::threads {
namespace {

struct Park {
    std::mutex m;
    std::condition_variable work;
    std::deque<std::function<void()>> jobs;
    int idle = 0; // idle threads not yet promised a job
};

// Never destroyed: idle threads wait on it until the process ends.
Park& park() {
    static Park* p = new Park;
    return *p;
}

void serve(Park& p) {
    std::unique_lock lock(p.m);
    for (;;) {
        p.work.wait(lock, [&p] { return !p.jobs.empty(); });
        auto job = std::move(p.jobs.front());
        p.jobs.pop_front();
        lock.unlock();
        job();         // an exception ends the process, as on a thread of its own
        job = nullptr; // what it held goes before the thread counts as idle
        lock.lock();
        ++p.idle;
    }
}

void spawn(Park& p) {
    std::thread([&p] { serve(p); }).detach();
}

} // namespace

void reserve(int n) {
    Park& p = park();
    int more = 0;
    {
        std::lock_guard lock(p.m);
        more = std::max(0, n - p.idle);
        p.idle += more; // counted now: a job posted meanwhile waits for one of them
    }
    for (int i = 0; i < more; ++i)
        spawn(p);
}

void post(std::function<void()> job) {
    Park& p = park();
    bool fresh = false;
    {
        std::lock_guard lock(p.m);
        p.jobs.push_back(std::move(job));
        if (p.idle > 0)
            --p.idle;
        else
            fresh = true;
    }
    // Made outside the lock: while the system's loader works, a new thread waits for it.
    if (fresh)
        spawn(p);
    else
        p.work.notify_one();
}

std::future<void> start(std::function<void()> fn) {
    auto finished = std::make_shared<std::promise<void>>();
    auto result = finished->get_future();
    post([fn = std::move(fn), finished] {
        fn();
        finished->set_value();
    });
    return result;
}

} // namespace bm::threads
