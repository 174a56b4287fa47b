/*
 * Sends each line to one process-wide sink, or to stdout while none is installed, under a single
 * mutex.
 */
#include "platform/core/console.h"

#include <cstdio>
#include <mutex>

namespace bm::console {
namespace {
std::mutex g_mutex;
Sink g_sink;
} // namespace

void print(std::string_view line) {
    std::lock_guard lock(g_mutex);
    if (g_sink) {
        // The sink runs with the lock held, so it must not call print or setSink: the mutex is not
        // recursive.
        g_sink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Sink setSink(Sink sink) {
    std::lock_guard lock(g_mutex);
    Sink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}

Capture::Capture() {
    previous_ = setSink([this](std::string_view l) {
        text_.append(l);
        text_.push_back('\n');
    });
}

Capture::~Capture() {
    setSink(std::move(previous_));
}

} // namespace bm::console
