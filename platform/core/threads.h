#pragma once
// Threads kept for reuse. A new system thread cannot start while the system's loader is opening a
// library (the loader holds the lock a new thread's thread-local storage needs), and start-up
// opens libraries in the background; work begun then runs at once on a thread made before.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace bm::threads {

/// Makes threads now until at least n are idle, for later work.
void reserve(int n);

/// Runs job on an idle kept thread, or on a new one when none is idle; never queues it behind other
/// work. The thread is kept for more work when job returns.
void post(std::function<void()> job);

/// post() for a thread's whole life: the future is ready once fn has returned. An exception from
/// fn ends the process, as on a thread of its own.
std::future<void> start(std::function<void()> fn);

/// post() with a future, as std::async: ready once fn has returned, holding its result or its exception.
template <class F> auto run(F&& fn) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result;
}

} // namespace bm::threads
