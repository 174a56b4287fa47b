// Kept threads: work runs at once on its own thread, results and failures reach the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/threads.h"

using namespace bm;
using namespace std::chrono_literals;

TEST(Threads, RunHandsBackTheResultOrTheExceptionFromAnotherThread) {
    auto caller = std::this_thread::get_id();
    auto where = threads::run([] { return std::this_thread::get_id(); });
    EXPECT_NE(where.get(), caller);
    auto value = threads::run([] { return 42; });
    EXPECT_EQ(value.get(), 42);
    auto fails = threads::run([]() -> int { throw std::runtime_error("broken"); });
    EXPECT_THROW(fails.get(), std::runtime_error);
}

TEST(Threads, WorkIsNeverQueuedBehindBusyThreads) {
    // Every job waits until all have begun: kept threads that queued work behind busy ones would
    // never let the last ones begin. Idle threads are kept from earlier tests, too.
    threads::reserve(1);
    constexpr int kJobs = 6;
    std::mutex m;
    std::condition_variable cv;
    int begun = 0;
    std::vector<std::future<bool>> done;
    for (int i = 0; i < kJobs; ++i)
        done.push_back(threads::run([&] {
            std::unique_lock lock(m);
            ++begun;
            cv.notify_all();
            return cv.wait_for(lock, 20s, [&] { return begun == kJobs; });
        }));
    for (auto& d : done)
        ASSERT_EQ(d.wait_for(30s), std::future_status::ready);
    for (auto& d : done)
        EXPECT_TRUE(d.get());
}

TEST(Threads, AStartedThreadsFutureIsReadyOnceItsWorkHasReturned) {
    std::atomic<bool> stop{false}, finished{false};
    auto life = threads::start([&] {
        while (!stop)
            std::this_thread::sleep_for(1ms);
        finished = true;
    });
    EXPECT_EQ(life.wait_for(20ms), std::future_status::timeout);
    stop = true;
    life.wait();
    EXPECT_TRUE(finished);
}
