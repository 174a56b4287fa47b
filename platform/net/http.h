#pragma once
// HTTP client polled from the frame loop: transfers run inside poll(), and every listener call is
// made from poll() too, so callbacks arrive on the event thread.
#include "platform/files/files.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bm::net {

using RequestId = std::uint64_t; ///< 0 is never a valid request

enum class Method { Get, Post };
/// Which direction the progress events count.
enum class Progress { Off, Upload, Download };

/// A file named by directory kind, as the files module resolves it.
struct FileRef {
    std::string name;
    files::Dir dir = files::Dir::Temporary;
};

struct Request {
    Method method = Method::Get;
    std::string url; ///< http:// or https:// only
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;             ///< sent as Content-Type when not empty
    std::string body;                    ///< POST body (ignored when bodyFile is set)
    std::optional<FileRef> bodyFile;     ///< POST the bytes of this file instead of body
    std::optional<FileRef> responseFile; ///< save a 2xx answer here instead of in Event::response
    int timeoutMs = 30000;               ///< whole transfer, connection included; 0 means none
    Progress progress = Progress::Off;
    /// Most bytes the answer's body may have; a longer answer (or a longer Content-Length) ends
    /// the request in an error. 0 means no limit.
    std::int64_t maxResponseBytes = 4 << 20;
    int connectTimeoutMs = 10000; ///< to reach the server; applies even when timeoutMs is 0
    /// A transfer slower than lowSpeedBytes per second for lowSpeedSeconds ends in an error, time-out
    /// or not; 0 turns this off.
    int lowSpeedBytes = 64;
    int lowSpeedSeconds = 20;
    /// When set, a 2xx answer is delivered (or moved into responseFile) only when check(body) is
    /// true; otherwise the request ends in an error and the previous file stays.
    std::function<bool(std::string_view body)> check;
};

struct Event {
    enum class Phase { Began, Progress, Ended };
    Phase phase = Phase::Ended;
    RequestId id = 0;
    bool isError = false; ///< the transfer failed (no connection, time-out, broken answer, file error)
    long status = 0;      ///< HTTP status of the answer; 0 when there was none
    std::string response; ///< the answer's body, unless it went into the response file
    std::optional<std::filesystem::path> responseFile; ///< set only when the file was written
    std::string errorText;                             ///< why it failed, when isError
    std::int64_t bytesTransferred = 0;                 ///< in the Request::progress direction
    std::int64_t bytesEstimated = 0;                   ///< total in that direction; 0 when unknown
};

/// Receives Began and Progress events (only when progress is on) and exactly one Ended event.
using Listener = std::function<void(const Event&)>;

/// What was asked of the client, kept for tests and diagnostics (never printed: URLs may hold secrets).
struct RequestRecord {
    RequestId id = 0;
    Method method = Method::Get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
    std::size_t bodyBytes = 0;
    std::optional<FileRef> responseFile;
};

/// Percent-encodes every byte except the unreserved A-Z a-z 0-9 - . _ ~ ("a b&c" → "a%20b%26c"),
/// for one query value or path segment.
std::string percentEncode(std::string_view text);

/// Why a redirect from one absolute URL to another is not followed (a scheme other than http or
/// https, or https to http); nothing when it may be followed.
std::optional<std::string> refusedRedirect(const std::string& from, const std::string& to);
/// True when the two URLs name the same host and port (our own headers stay on one host).
bool sameHost(const std::string& a, const std::string& b);

/// Starts loading the HTTP library on the helper thread that loads libraries (once per process),
/// ahead of the first request; requests wait for it when it has not finished.
void preloadLibrary();

namespace detail {
struct Transfer;
}

class HttpClient {
  public:
    /// Files for response and body files are resolved through files, which must outlive the client.
    explicit HttpClient(const files::FileSystem& files);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// Starts a request and returns its id. The first one starts loading the HTTP library on a
    /// helper thread; the next wait() or poll() waits for it. Nothing is delivered before the next poll(); a
    /// request that cannot start (bad URL, missing body file) reports its Ended error from there too.
    /// Redirects are followed up to 5 times; one from https to http fails the request, and the
    /// request's own headers are not sent on to another host.
    RequestId request(Request request, Listener listener);
    /// Drops a request: its transfer stops and its listener is never called again. Unknown ids are ignored.
    void cancel(RequestId id);
    /// Runs transfers and delivers pending events. Call once per frame; listeners may start or cancel
    /// requests. At most kPollBytes of answers are taken in per call (the rest waits for the next),
    /// so one poll never holds up a frame.
    void poll();
    /// Blocks until a transfer has something to do or maxMs passes (for drivers that have no frame loop).
    void wait(int maxMs);
    /// Requests that have not delivered their Ended event yet.
    std::size_t active() const;

    const std::vector<RequestRecord>& requests() const { return log_; }

    static constexpr std::size_t kPollBytes = 256 * 1024;

  private:
    using Transfer = detail::Transfer;
    void startNew(); // hands the requests made since the last wait() or poll() to curl
    bool start(Transfer& t, std::string& why);
    bool redirect(Transfer& t, int curlResult);
    void finish(Transfer& t, int curlResult);
    void fail(RequestId id, std::string why);
    void deliver();

    const files::FileSystem& files_;
    void* multi_ = nullptr;
    RequestId nextId_ = 1;
    std::vector<std::unique_ptr<Transfer>> transfers_;
    std::map<RequestId, Listener> listeners_;
    std::vector<Event> pending_;
    std::vector<RequestRecord> log_;
    std::size_t budget_ = 0; // answer bytes this poll may still take in
};

} // namespace bm::net
