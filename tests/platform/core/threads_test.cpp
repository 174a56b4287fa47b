// Kept threads: work runs at once on its own thread, results and failures reach the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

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
    // Each job waits for the one posted after it: kept threads that queued work behind busy ones
    // would leave the first waiting for ever. Idle threads are kept from earlier tests, too.
    threads::reserve(1);
    constexpr int kChain = 6;
    std::promise<void> released[kChain];
    std::future<bool> done[kChain];
    for (int i = 0; i < kChain; ++i)
        done[i] = threads::run([&released, i] {
            if (i + 1 == kChain) return true;
            return released[i + 1].get_future().wait_for(20s) == std::future_status::ready;
        });
    for (int i = kChain - 1; i >= 0; --i) {
        released[i].set_value();
        ASSERT_EQ(done[i].wait_for(30s), std::future_status::ready) << i;
    }
    for (int i = 0; i < kChain; ++i)
        EXPECT_TRUE(done[i].get()) << i;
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
