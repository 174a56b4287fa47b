/*
 * Formats log events and writes each as a whole line. Both public functions build the complete
 * text first and pass it to writeLine, whose mutex keeps lines from different threads from mixing.
 */
#include "server/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace bm::server {
namespace {

std::mutex logMutex;

std::string clfTime() {
    // gmtime_r fills a local tm, so threads can format times outside the lock; UTC matches the
    // fixed +0000.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%d/%b/%Y:%H:%M:%S +0000", &tm);
    return buf;
}

/// Keeps a logged field on one line and free of quotes, whatever a client sent.
std::string clean(const std::string& s) {
    std::string out;
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 survives; the unsigned cast keeps them from
        // comparing below 0x20.
        out.push_back(u < 0x20 || u == 0x7f || c == '"' ? '?' : c);
    }
    return out;
}

void writeLine(const std::string& line) {
    std::lock_guard lock(logMutex);
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void logLine(const std::string& text) {
    writeLine("[" + clfTime() + "] " + clean(text));
}

void logRequest(const std::string& host, const std::string& method, const std::string& path,
                const std::string& version, int status, std::size_t bytes, double millis) {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3fms", millis);
    writeLine(clean(host) + " - - [" + clfTime() + "] \"" + clean(method) + " " + clean(path) + " " +
              clean(version) + "\" " + std::to_string(status) + " " + std::to_string(bytes) + " " + ms);
}

} // namespace bm::server
