// Misbehaving servers against the HTTP client as the game uses it (default limits): an endless
// body, a 1 TB Content-Length, a slow drip and a redirect to another host. For each: how it ended,
// how long it took, the longest single poll, resident memory before and after, and the process's
// peak resident memory so far (a case that grew memory while it ran shows there).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/net/http.h"
#include "tests/platform/net/loopback_server.h"

namespace {

using namespace bm;
using Clock = std::chrono::steady_clock;

/// A "Vm...:" line of /proc/self/status in kB: VmRSS (now) or VmHWM (the peak so far).
long statusKb(const char* key) {
    // Opened anew on every call, because the kernel writes the figures at the time of reading; -1
    // means that no line had the key.
    std::ifstream in("/proc/self/status");
    std::string line;
    // With the colon the key has to match the whole name at the start of a line; stol then skips
    // the blanks and stops before the unit, so "VmRSS:   5120 kB" gives 5120.
    const std::string k = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(k, 0) == 0) return std::stol(line.substr(k.size()));
    return -1;
}

// send may take only part of the bytes, so the loop goes on from `done`: if 40000 of 65536 went
// out, the next call offers the other 25536. False means the connection can take no more.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the SIGPIPE
        // raised otherwise would end the whole benchmark.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends the head once, then the same chunk until the server stops or a send fails. `stopping` is
// looked at only between chunks, so with a pause of 1000 ms it may be noticed a second late.
void pour(int fd, const std::atomic<bool>& stopping, const std::string& head, const std::string& chunk,
          int pauseMs) {
    if (!sendAll(fd, head)) return;
    while (!stopping && sendAll(fd, chunk))
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
}

// The bodies are never counted against the announced length: /terabyte pours 64 KiB chunks for as
// long as the client takes them, and /drip would need 1,000,000 seconds for its length, far beyond
// the time limit in main.
void route(const testnet::Received& r, int fd, const std::atomic<bool>& stopping) {
    const std::string& p = r.target;
    if (p == "/endless")
        return pour(fd, stopping, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(65536, 'e'), 0);
    if (p == "/terabyte")
        return pour(fd, stopping, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n",
                    std::string(65536, 't'), 0);
    if (p == "/drip")
        return pour(fd, stopping, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", "d", 1000);
    if (p == "/headers")
        return testnet::LoopbackServer::respond(fd, 200, r.headers.count("x-key") ? "key seen" : "no key");
    if (p == "/away") {
        std::string host = r.headers.count("host") ? r.headers.at("host") : "";
        return testnet::LoopbackServer::respond(
            fd, 302, "", "Location: http://localhost:" + host.substr(host.find(':') + 1) + "/headers\r\n");
    }
    testnet::LoopbackServer::respond(fd, 404, "");
}

} // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("bm_http_faults_" + std::to_string(::getpid()));
    files::FileSystem fs(files::Roots::underDataDir(dir, dir / "data"));
    // Locals are destroyed in reverse order, so the client goes before the server it talks to and
    // the file system it was given.
    testnet::LoopbackServer server(route);
    net::HttpClient http(fs);
    struct Case {
        const char* name;
        const char* path;
        bool toFile;
    };
    std::printf("%-28s %-6s %-44s %8s %6s %8s %8s %8s %8s %8s\n", "case", "ended", "how", "seconds", "polls",
                ">2 ms", "max ms", "RSS0 kB", "RSS1 kB", "peak kB");
    for (const Case& c :
         {Case{"endless body", "/endless", false}, Case{"endless body into a file", "/endless", true},
          Case{"1 TB Content-Length", "/terabyte", true}, Case{"slow drip (1 B/s)", "/drip", false},
          Case{"redirect to another host", "/away", false}}) {
        long before = statusKb("VmRSS");
        net::Request req;
        req.url = server.url(c.path);
        req.headers = {{"x-key", "k"}};
        if (c.toFile) req.responseFile = net::FileRef{"download.bin", files::Dir::Caches};
        net::Event end;
        bool done = false;
        // The handler keeps the event and sets `done`, which ends the polling loop below.
        http.request(req, [&](const net::Event& e) {
            end = e;
            done = true;
        });
        double longest = 0;
        int polls = 0, slow = 0;
        auto t0 = Clock::now();
        // A case that has not ended after 120 s is given up and printed as "still running"; at one
        // poll per 16.667 ms that is at most about 7200 polls.
        while (!done && Clock::now() - t0 < std::chrono::seconds(120)) {
            // Only the poll is timed, not the sleep after it, so `longest` and `slow` (over 2 ms)
            // show what one frame of the game would lose to the client.
            auto p0 = Clock::now();
            http.poll();
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - p0).count();
            ++polls;
            if (ms > 2) ++slow;
            longest = std::max(longest, ms);
            std::this_thread::sleep_for(std::chrono::microseconds(16667)); // one frame
        }
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        // The error text or the response body; the format cuts it to 44 characters, so a long body
        // cannot spoil the table.
        std::string what = !done ? "still running" : end.isError ? end.errorText : end.response;
        std::printf("%-28s %-6s %-44.44s %8.2f %6d %8d %8.2f %8ld %8ld %8ld\n", c.name, done ? "yes" : "no",
                    what.c_str(), secs, polls, slow, longest, before, statusKb("VmRSS"), statusKb("VmHWM"));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
