#include "platform/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace bm::net {
namespace {

CURLM* asMulti(void* m) {
    return static_cast<CURLM*>(m);
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

std::size_t onWrite(char* data, std::size_t size, std::size_t n, void* self);
int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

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

struct detail::Transfer {
    std::vector<Event>* sink = nullptr; // the client's pending events
    RequestId id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Progress progress = Progress::Off;
    std::string body; // must stay alive while curl sends it
    std::string response;
    std::optional<fs::path> target; // where a 2xx answer goes
    fs::path part;                  // the answer while it arrives
    std::FILE* out = nullptr;
    bool writeFailed = false;
    std::int64_t maxBytes = 0, received = 0;
    bool tooLong = false;
    std::int64_t reported = -1, reportedTotal = -1;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (out) std::fclose(out);
        if (!part.empty()) {
            std::error_code ec;
            fs::remove(part, ec);
        }
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

namespace {

std::size_t onWrite(char* data, std::size_t size, std::size_t n, void* self) {
    auto* t = static_cast<detail::Transfer*>(self);
    std::size_t bytes = size * n;
    t->received += static_cast<std::int64_t>(bytes);
    if (t->maxBytes > 0 && t->received > t->maxBytes) {
        t->tooLong = true;
        return 0; // aborts the transfer
    }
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

int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<detail::Transfer*>(self);
    bool up = t->progress == Progress::Upload;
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
    t->sink->push_back(std::move(e));
    return 0;
}

} // namespace

HttpClient::HttpClient(const files::FileSystem& files) : files_(files) {
    globalInit();
    multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
    for (auto& t : transfers_)
        curl_multi_remove_handle(asMulti(multi_), t->easy);
    transfers_.clear();
    curl_multi_cleanup(asMulti(multi_));
}

void HttpClient::fail(RequestId id, std::string why) {
    Event e;
    e.id = id;
    e.isError = true;
    e.errorText = std::move(why);
    pending_.push_back(std::move(e));
}

RequestId HttpClient::request(Request req, Listener listener) {
    RequestId id = nextId_++;
    listeners_[id] = std::move(listener);

    auto t = std::make_unique<Transfer>();
    t->sink = &pending_;
    t->id = id;
    t->progress = req.progress;
    t->maxBytes = req.maxResponseBytes;
    if (req.method == Method::Post) {
        if (req.bodyFile) {
            auto bytes = files_.read(req.bodyFile->name, req.bodyFile->dir);
            if (!bytes) {
                log_.push_back({id, req.method, req.url, req.headers, req.contentType, 0, req.responseFile});
                fail(id, "cannot read the body file " + req.bodyFile->name);
                return id;
            }
            t->body = std::move(*bytes);
        } else {
            t->body = std::move(req.body);
        }
    }
    log_.push_back({id, req.method, req.url, req.headers, req.contentType, t->body.size(), req.responseFile});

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

    t->easy = curl_easy_init();
    if (!t->easy) {
        fail(id, "cannot create a transfer");
        return id;
    }
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Brindlemoor/1.0");
    if (req.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeoutMs));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    if (req.progress != Progress::Off) {
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    }
    if (req.method == Method::Post) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    // Our server never asks for "100 Continue"; waiting for it would only delay large bodies.
    t->headers = curl_slist_append(t->headers, "Expect:");
    if (!req.contentType.empty())
        t->headers = curl_slist_append(t->headers, ("Content-Type: " + req.contentType).c_str());
    for (const auto& [name, value] : req.headers)
        t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    if (curl_multi_add_handle(asMulti(multi_), e) != CURLM_OK) {
        fail(id, "cannot start the transfer");
        return id;
    }
    if (req.progress != Progress::Off) {
        Event began;
        began.phase = Event::Phase::Began;
        began.id = id;
        pending_.push_back(std::move(began));
    }
    transfers_.push_back(std::move(t));
    return id;
}

void HttpClient::finish(Transfer& t, int curlResult) {
    Event e;
    e.id = t.id;
    e.status = t.status();
    if (t.progress != Progress::Off) {
        curl_off_t now = 0, total = 0;
        bool up = t.progress == Progress::Upload;
        curl_easy_getinfo(t.easy, up ? CURLINFO_SIZE_UPLOAD_T : CURLINFO_SIZE_DOWNLOAD_T, &now);
        curl_easy_getinfo(t.easy, up ? CURLINFO_CONTENT_LENGTH_UPLOAD_T : CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &total);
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
    if (curlResult != CURLE_OK || t.writeFailed || t.tooLong) {
        e.isError = true;
        e.errorText = t.tooLong       ? "the answer is longer than " + std::to_string(t.maxBytes) + " bytes"
                      : t.writeFailed ? "cannot write the response file"
                      : t.error[0]    ? std::string(t.error)
                                      : curl_easy_strerror(static_cast<CURLcode>(curlResult));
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
    if (!transfers_.empty()) {
        int running = 0;
        curl_multi_perform(asMulti(multi_), &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(asMulti(multi_), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode result = msg->data.result;
            auto it = std::find_if(transfers_.begin(), transfers_.end(),
                                   [easy](const auto& t) { return t->easy == easy; });
            if (it == transfers_.end()) continue;
            curl_multi_remove_handle(asMulti(multi_), easy);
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
    curl_multi_remove_handle(asMulti(multi_), (*it)->easy);
    transfers_.erase(it);
}

void HttpClient::wait(int maxMs) {
    if (transfers_.empty() || !pending_.empty()) return;
    curl_multi_poll(asMulti(multi_), nullptr, 0, maxMs, nullptr);
}

std::size_t HttpClient::active() const {
    return listeners_.size();
}

} // namespace bm::net
