#include "platform/net/http.h"

#include "platform/native/native_library.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace bm::net {
namespace {

// libcurl is not linked: on Debian it brings two dozen libraries (TLS, SSH, LDAP, Kerberos, ...)
// that would all be mapped and relocated before main. It is opened on a helper thread when the
// first client is made, and the first transfer waits for it.
struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_free) free = nullptr;
};

Curl g_curl; // written once on the loading thread, read after curlLibrary().get()

native::BackgroundLibrary& curlLibrary() {
    // The soname of libcurl's stable ABI (7.x and 8.x alike).
    // Never destroyed: the library stays loaded until the process ends, as a linked one would.
    static auto* lib =
        new native::BackgroundLibrary("libcurl.so.4", [](const native::Library& l, std::string& error) {
            Curl c;
            bool ok = native::bindSymbol(l, "curl_global_init", c.global_init, error) &&
                      native::bindSymbol(l, "curl_multi_init", c.multi_init, error) &&
                      native::bindSymbol(l, "curl_multi_cleanup", c.multi_cleanup, error) &&
                      native::bindSymbol(l, "curl_multi_add_handle", c.multi_add_handle, error) &&
                      native::bindSymbol(l, "curl_multi_remove_handle", c.multi_remove_handle, error) &&
                      native::bindSymbol(l, "curl_multi_perform", c.multi_perform, error) &&
                      native::bindSymbol(l, "curl_multi_info_read", c.multi_info_read, error) &&
                      native::bindSymbol(l, "curl_multi_poll", c.multi_poll, error) &&
                      native::bindSymbol(l, "curl_easy_init", c.easy_init, error) &&
                      native::bindSymbol(l, "curl_easy_cleanup", c.easy_cleanup, error) &&
                      native::bindSymbol(l, "curl_easy_setopt", c.easy_setopt, error) &&
                      native::bindSymbol(l, "curl_easy_getinfo", c.easy_getinfo, error) &&
                      native::bindSymbol(l, "curl_easy_pause", c.easy_pause, error) &&
                      native::bindSymbol(l, "curl_easy_strerror", c.easy_strerror, error) &&
                      native::bindSymbol(l, "curl_slist_append", c.slist_append, error) &&
                      native::bindSymbol(l, "curl_slist_free_all", c.slist_free_all, error) &&
                      native::bindSymbol(l, "curl_url", c.url, error) &&
                      native::bindSymbol(l, "curl_url_cleanup", c.url_cleanup, error) &&
                      native::bindSymbol(l, "curl_url_set", c.url_set, error) &&
                      native::bindSymbol(l, "curl_url_get", c.url_get, error) &&
                      native::bindSymbol(l, "curl_free", c.free, error);
            if (!ok) return false;
            // Thread-safe since 7.84; nothing else calls curl before this load has finished.
            if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
                error = "curl_global_init failed";
                return false;
            }
            g_curl = c;
            return true;
        });
    return *lib;
}

// libcurl's functions once it is loaded; nullptr when it cannot be.
const Curl* curl() {
    return curlLibrary().get() ? &g_curl : nullptr;
}

CURLM* asMulti(void* m) {
    return static_cast<CURLM*>(m);
}

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

std::size_t onWrite(char* data, std::size_t size, std::size_t n, void* self);
int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

} // namespace

struct detail::Transfer {
    std::vector<Event>* sink = nullptr; // the client's pending events
    std::size_t* budget = nullptr;      // the client's bytes left for this poll
    RequestId id = 0;
    Request req; // what is asked; url, method and headers follow redirects
    std::string originUrl;
    int redirects = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string response;
    std::optional<fs::path> target; // where a 2xx answer goes
    fs::path part;                  // the answer while it arrives
    std::FILE* out = nullptr;
    bool writeFailed = false;
    bool tooLarge = false;
    bool paused = false;
    std::string callbackError; // what went wrong inside a callback
    bool started = false;      // the first hop has been handed to curl
    std::int64_t received = 0;
    std::int64_t reported = -1, reportedTotal = -1;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        reset();
        if (headers) g_curl.slist_free_all(headers);
    }

    // Drops what the current hop received, before the next hop or the end.
    void reset() {
        if (out) std::fclose(out);
        out = nullptr;
        if (!part.empty()) {
            std::error_code ec;
            fs::remove(part, ec);
            part.clear();
        }
        if (easy) g_curl.easy_cleanup(easy);
        easy = nullptr;
        response.clear();
        received = 0;
        writeFailed = tooLarge = paused = false;
        error[0] = 0;
    }

    long status() const {
        long code = 0;
        if (easy) g_curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

namespace {

std::size_t takeIn(detail::Transfer* t, char* data, std::size_t bytes) {
    if (t->req.maxResponseBytes > 0 &&
        t->received + static_cast<std::int64_t>(bytes) > t->req.maxResponseBytes) {
        t->tooLarge = true;
        return 0; // aborts the transfer
    }
    if (bytes > *t->budget && bytes > 0) {
        // This poll has taken in enough; curl keeps the bytes and hands them over again on resume.
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    *t->budget -= bytes;
    t->received += static_cast<std::int64_t>(bytes);
    if (t->target && !t->out && !t->writeFailed && isSuccess(t->status())) {
        // Only a successful answer goes to the file, so an error page never replaces a good copy.
        t->part = t->target->string() + ".part" + std::to_string(t->id);
        std::error_code ec;
        fs::create_directories(t->target->parent_path(), ec);
        t->out = std::fopen(t->part.c_str(), "wb");
        if (!t->out) {
            t->writeFailed = true;
            return 0; // aborts the transfer
        }
    }
    if (t->out) {
        if (std::fwrite(data, 1, bytes, t->out) != bytes) {
            t->writeFailed = true;
            return 0;
        }
    } else {
        t->response.append(data, bytes);
    }
    return bytes;
}

// Called from inside curl: nothing may be thrown through it.
std::size_t onWrite(char* data, std::size_t size, std::size_t n, void* self) {
    auto* t = static_cast<detail::Transfer*>(self);
    try {
        return takeIn(t, data, size * n);
    } catch (const std::exception& e) {
        t->callbackError = std::string("cannot keep the answer: ") + e.what();
        return 0;
    }
}

struct UrlParts {
    std::string scheme, host; // host with its port
};

// Scheme and host of an absolute URL, in lower case; nothing when curl cannot read it.
std::optional<UrlParts> urlParts(const std::string& url) {
    const Curl* c = curl();
    CURLU* u = c ? c->url() : nullptr;
    if (!u) return std::nullopt;
    std::optional<UrlParts> out;
    if (c->url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        if (c->url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            c->url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            c->url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
            UrlParts p{scheme, std::string(host) + ":" + (port ? port : "")};
            for (std::string* part : {&p.scheme, &p.host})
                for (char& c : *part)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out = std::move(p);
        }
        c->free(scheme);
        c->free(host);
        c->free(port);
    }
    c->url_cleanup(u);
    return out;
}

int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<detail::Transfer*>(self);
    bool up = t->req.progress == Progress::Upload;
    std::int64_t now = up ? ulNow : dlNow, total = up ? ulTotal : dlTotal;
    if (now == t->reported && total == t->reportedTotal) return 0;
    if (now == 0 && total == 0) return 0; // nothing has moved yet
    t->reported = now;
    t->reportedTotal = total;
    Event e;
    e.phase = Event::Phase::Progress;
    e.id = t->id;
    e.bytesTransferred = now;
    e.bytesEstimated = total;
    try {
        t->sink->push_back(std::move(e));
    } catch (...) {
        return 1; // aborts the transfer rather than throw through curl
    }
    return 0;
}

} // namespace

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> refusedRedirect(const std::string& from, const std::string& to) {
    auto a = urlParts(from), b = urlParts(to);
    if (!b || (b->scheme != "http" && b->scheme != "https"))
        return "refused a redirect to an address that is not http or https";
    if (a && a->scheme == "https" && b->scheme == "http") return "refused a redirect from https to http";
    return std::nullopt;
}

bool sameHost(const std::string& a, const std::string& b) {
    auto pa = urlParts(a), pb = urlParts(b);
    return pa && pb && pa->host == pb->host;
}

void preloadLibrary() {
    curlLibrary().start();
}

HttpClient::HttpClient(const files::FileSystem& files) : files_(files) {}

HttpClient::~HttpClient() {
    // A load under way (curl's initialisation with it) ends before the client, and so before the
    // process may end.
    native::finishBackgroundLoads();
    if (multi_) {
        for (auto& t : transfers_)
            if (t->easy) g_curl.multi_remove_handle(asMulti(multi_), t->easy);
    }
    transfers_.clear();
    if (multi_) g_curl.multi_cleanup(asMulti(multi_));
}

void HttpClient::fail(RequestId id, std::string why) {
    Event e;
    e.id = id;
    e.isError = true;
    e.errorText = std::move(why);
    pending_.push_back(std::move(e));
}

RequestId HttpClient::request(Request req, Listener listener) {
    // A process that did not preload it loads it from the first request on.
    curlLibrary().start();
    RequestId id = nextId_++;
    listeners_[id] = std::move(listener);

    auto t = std::make_unique<Transfer>();
    t->sink = &pending_;
    t->budget = &budget_;
    t->id = id;
    if (req.method == Method::Post && req.bodyFile) {
        auto bytes = files_.read(req.bodyFile->name, req.bodyFile->dir);
        if (!bytes) {
            log_.push_back({id, req.method, req.url, req.headers, req.contentType, 0, req.responseFile});
            fail(id, "cannot read the body file " + req.bodyFile->name);
            return id;
        }
        req.body = std::move(*bytes);
    }
    if (req.method != Method::Post) req.body.clear();
    log_.push_back(
        {id, req.method, req.url, req.headers, req.contentType, req.body.size(), req.responseFile});

    if (req.responseFile) {
        auto path = req.responseFile->dir == files::Dir::Resource
                        ? std::nullopt
                        : files_.path(req.responseFile->name, req.responseFile->dir);
        if (!path) {
            fail(id, "bad response file name " + req.responseFile->name);
            return id;
        }
        t->target = *path;
    }
    t->originUrl = req.url;
    t->req = std::move(req);
    // Handed to curl by the next wait() or poll(), which may first have to wait for the library.
    transfers_.push_back(std::move(t));
    return id;
}

void HttpClient::startNew() {
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        Transfer& t = **it;
        if (t.started) {
            ++it;
            continue;
        }
        t.started = true;
        std::string why;
        if (!start(t, why)) {
            t.reset();
            fail(t.id, why);
            it = transfers_.erase(it);
            continue;
        }
        if (t.req.progress != Progress::Off) {
            Event began;
            began.phase = Event::Phase::Began;
            began.id = t.id;
            pending_.push_back(std::move(began));
        }
        ++it;
    }
}

// Sets up and adds one hop of the transfer: the first request or a redirect's.
bool HttpClient::start(Transfer& t, std::string& why) {
    if (!curl()) {
        why = "cannot load the HTTP library: " + curlLibrary().error();
        return false;
    }
    if (!multi_) multi_ = g_curl.multi_init();
    if (!multi_) {
        why = "cannot create a transfer";
        return false;
    }
    t.easy = g_curl.easy_init();
    if (!t.easy) {
        why = "cannot create a transfer";
        return false;
    }
    const Request& req = t.req;
    CURL* e = t.easy;
    g_curl.easy_setopt(e, CURLOPT_URL, req.url.c_str());
    g_curl.easy_setopt(e, CURLOPT_PRIVATE, &t);
    g_curl.easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    g_curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    g_curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by redirect(), which checks each one.
    g_curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    g_curl.easy_setopt(e, CURLOPT_USERAGENT, "Brindlemoor/1.0");
    if (req.timeoutMs > 0) g_curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeoutMs));
    if (req.connectTimeoutMs > 0)
        g_curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connectTimeoutMs));
    if (req.lowSpeedBytes > 0 && req.lowSpeedSeconds > 0) {
        g_curl.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(req.lowSpeedBytes));
        g_curl.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.lowSpeedSeconds));
    }
    if (req.maxResponseBytes > 0)
        g_curl.easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.maxResponseBytes));
    g_curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
    g_curl.easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (req.progress != Progress::Off) {
        g_curl.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        g_curl.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
        g_curl.easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    }
    if (req.method == Method::Post) {
        g_curl.easy_setopt(e, CURLOPT_POST, 1L);
        g_curl.easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
        g_curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    } else {
        g_curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    g_curl.slist_free_all(t.headers);
    t.headers = nullptr;
    // Our server never asks for "100 Continue"; waiting for it would only delay large bodies.
    t.headers = g_curl.slist_append(t.headers, "Expect:");
    if (!req.contentType.empty())
        t.headers = g_curl.slist_append(t.headers, ("Content-Type: " + req.contentType).c_str());
    for (const auto& [name, value] : req.headers)
        t.headers = g_curl.slist_append(t.headers, (name + ": " + value).c_str());
    g_curl.easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    if (g_curl.multi_add_handle(asMulti(multi_), e) != CURLM_OK) {
        why = "cannot start the transfer";
        return false;
    }
    return true;
}

// Follows a redirect answer with a new hop; false when the answer is no redirect to follow (it
// then ends normally). A refused redirect ends the request in an error here.
bool HttpClient::redirect(Transfer& t, int curlResult) {
    long status = t.status();
    if (curlResult != CURLE_OK ||
        !(status == 301 || status == 302 || status == 303 || status == 307 || status == 308))
        return false;
    char* location = nullptr;
    g_curl.easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
    if (!location || !*location) return false;
    std::string next = location;
    std::string why =
        ++t.redirects > 5 ? "too many redirects" : refusedRedirect(t.req.url, next).value_or("");
    if (!why.empty()) {
        t.reset();
        fail(t.id, why);
        return true;
    }
    // Our own headers (keys, versions) are only for the host they were meant for.
    if (!sameHost(t.originUrl, next)) t.req.headers.clear();
    if (status == 303 || ((status == 301 || status == 302) && t.req.method == Method::Post)) {
        t.req.method = Method::Get;
        t.req.body.clear();
        t.req.contentType.clear();
    }
    t.req.url = std::move(next);
    t.reset();
    if (!start(t, why)) {
        t.reset();
        fail(t.id, why);
        return true;
    }
    return true;
}

namespace {

// The caller's check over the whole answer: in memory, or read back from the file it went to
// (no longer than maxResponseBytes).
bool passesCheck(const detail::Transfer& t) {
    try {
        if (!t.part.empty()) {
            auto bytes = files::readFile(t.part);
            return bytes && t.req.check(*bytes);
        }
        return t.req.check(t.response);
    } catch (...) {
        return false;
    }
}

} // namespace

void HttpClient::finish(Transfer& t, int curlResult) {
    Event e;
    e.id = t.id;
    e.status = t.status();
    if (t.req.progress != Progress::Off) {
        curl_off_t now = 0, total = 0;
        bool up = t.req.progress == Progress::Upload;
        g_curl.easy_getinfo(t.easy, up ? CURLINFO_SIZE_UPLOAD_T : CURLINFO_SIZE_DOWNLOAD_T, &now);
        g_curl.easy_getinfo(
            t.easy, up ? CURLINFO_CONTENT_LENGTH_UPLOAD_T : CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        if (total < 0) total = 0;
        e.bytesTransferred = now;
        e.bytesEstimated = total;
        if (now != t.reported) {
            Event p = e;
            p.phase = Event::Phase::Progress;
            p.status = 0;
            pending_.push_back(std::move(p));
        }
    }
    if (t.out) {
        bool closed = std::fclose(t.out) == 0;
        t.out = nullptr;
        if (!closed) t.writeFailed = true;
    }
    if (curlResult == CURLE_FILESIZE_EXCEEDED) t.tooLarge = true;
    if (curlResult != CURLE_OK || t.writeFailed || t.tooLarge || !t.callbackError.empty()) {
        e.isError = true;
        e.errorText = t.tooLarge
                          ? "the answer is longer than " + std::to_string(t.req.maxResponseBytes) + " bytes"
                      : !t.callbackError.empty() ? t.callbackError
                      : t.writeFailed            ? "cannot write the response file"
                      : t.error[0]               ? std::string(t.error)
                                                 : g_curl.easy_strerror(static_cast<CURLcode>(curlResult));
    } else if (t.req.check && isSuccess(e.status) && !passesCheck(t)) {
        e.isError = true;
        e.errorText = "the answer failed its content check";
    } else if (t.target && isSuccess(e.status)) {
        std::error_code ec;
        if (t.part.empty()) { // an empty answer still makes an (empty) file
            fs::create_directories(t.target->parent_path(), ec);
            t.part = t.target->string() + ".part" + std::to_string(t.id);
            if (std::FILE* f = std::fopen(t.part.c_str(), "wb")) std::fclose(f);
        }
        fs::rename(t.part, *t.target, ec);
        if (ec) {
            e.isError = true;
            e.errorText = "cannot move the response file into place: " + ec.message();
        } else {
            t.part.clear();
            e.responseFile = *t.target;
        }
    } else {
        e.response = std::move(t.response);
    }
    pending_.push_back(std::move(e));
}

void HttpClient::poll() {
    startNew();
    if (!transfers_.empty()) {
        budget_ = kPollBytes;
        for (auto& t : transfers_)
            if (t->paused) {
                t->paused = false;
                g_curl.easy_pause(t->easy, CURLPAUSE_CONT);
            }
        int running = 0;
        g_curl.multi_perform(asMulti(multi_), &running);
        int left = 0;
        while (CURLMsg* msg = g_curl.multi_info_read(asMulti(multi_), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode result = msg->data.result;
            auto it = std::find_if(transfers_.begin(), transfers_.end(),
                                   [easy](const auto& t) { return t->easy == easy; });
            if (it == transfers_.end()) continue;
            g_curl.multi_remove_handle(asMulti(multi_), easy);
            if (Transfer& t = **it; redirect(t, result)) {
                if (!t.easy) transfers_.erase(it); // refused: its error is pending
                continue;
            }
            finish(**it, result);
            transfers_.erase(it);
        }
    }
    deliver();
}

void HttpClient::deliver() {
    // Listeners may start or cancel requests: events they cause wait for the next poll.
    std::vector<Event> batch;
    batch.swap(pending_);
    for (const Event& e : batch) {
        auto it = listeners_.find(e.id);
        if (it == listeners_.end()) continue; // cancelled
        Listener l = it->second;
        if (e.phase == Event::Phase::Ended) listeners_.erase(it);
        if (l) l(e);
    }
}

void HttpClient::cancel(RequestId id) {
    listeners_.erase(id);
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [id](const auto& t) { return t->id == id; });
    if (it == transfers_.end()) return;
    if ((*it)->easy) g_curl.multi_remove_handle(asMulti(multi_), (*it)->easy);
    transfers_.erase(it);
}

void HttpClient::wait(int maxMs) {
    startNew();
    if (transfers_.empty() || !pending_.empty()) return;
    // A transfer paused for the poll budget has its bytes already waiting.
    for (const auto& t : transfers_)
        if (t->paused) return;
    g_curl.multi_poll(asMulti(multi_), nullptr, 0, maxMs, nullptr);
}

std::size_t HttpClient::active() const {
    return listeners_.size();
}

} // namespace bm::net
