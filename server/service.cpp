/*
 * Answers the HTTP requests for launch configuration, cloud copies, policy pages and a health
 * check. A request first meets the pre-routing checks, then its handler, then the error handler if
 * it was refused, and last the logger, which reads the timer started in the first step. Both cloud
 * handlers share one lambda that checks the query and password. Handlers catch store failures
 * themselves, so a broken store does not stop the configuration from being served.
 */
#include "server/service.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include <nlohmann/json.hpp>

#include "server/embedded.h"
#include "server/log.h"
#include "server/query.h"
#include "server/remote_config.h"
#include "server/store.h"

namespace bm::server {
namespace {

using Clock = std::chrono::steady_clock;

// The request log's timer: routing and logging of one request run on the same worker thread.
thread_local Clock::time_point requestStart;
// Without this flag, a request logged before reaching the pre-routing handler would show the time
// since an older request; it shows 0 instead.
thread_local bool requestTimed = false;

struct Endpoint {
    const char* path;
    const char* allow;
};
// Used for the 405 answer and its Allow header; the handlers are registered separately in
// install(), so a new route needs an entry in both places. HEAD stands beside GET because the
// library serves it through the Get handlers.
constexpr Endpoint kEndpoints[] = {
    {"/ad/ad.php", "GET, HEAD"},           {"/cloud/get.php", "POST"},
    {"/cloud/sync.php", "POST"},           {"/policy/privacy.html", "GET, HEAD"},
    {"/policy/potocol.html", "GET, HEAD"}, {"/healthz", "GET, HEAD"},
};

void text(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body + "\n", "text/plain; charset=utf-8");
}

// The limit of 18 digits keeps std::stoll from overflowing: the largest value, 999999999999999999,
// is below the 64-bit maximum of about 9.22e18.
bool isDigits(const std::string& s) {
    return !s.empty() && s.size() <= 18 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// A text field of the query: absent gives "", longer than kMaxFieldBytes gives nothing.
std::optional<std::string> field(const Query& q, std::string_view key) {
    auto it = q.find(key);
    if (it == q.end()) return std::string();
    if (it->second.size() > kMaxFieldBytes) return std::nullopt;
    return it->second;
}

/// Whether method is one of the comma-separated names in allow.
bool allows(std::string_view allow, std::string_view method) {
    // For "GET, HEAD" the first pass compares "GET", the second strips the space and compares
    // "HEAD". Whole names are compared, so "GE" matches nothing.
    while (!allow.empty()) {
        auto comma = allow.find(',');
        std::string_view name = allow.substr(0, comma);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        if (name == method) return true;
        allow = comma == std::string_view::npos ? std::string_view() : allow.substr(comma + 1);
    }
    return false;
}

std::int64_t now() {
    // Wall-clock seconds, unlike Clock, which is steady and fit only for measuring durations.
    return static_cast<std::int64_t>(std::time(nullptr));
}

/// The first line of a store error: PostgreSQL's detail lines may quote key values.
std::string firstLine(const std::string& s) {
    return s.substr(0, s.find('\n'));
}

/// The player named by a cloud request, after its password has been checked.
struct Player {
    // As filled by the player lambda, appid is 1 to 18 digits and gcid is not empty and at most
    // kMaxFieldBytes long.
    std::string appid, gcid;
};

} // namespace

bool sameSecret(const std::string& a, const std::string& b) {
    // Digests have one fixed size, so CRYPTO_memcmp can compare secrets of different lengths, and
    // its time does not depend on where they first differ.
    unsigned char da[SHA256_DIGEST_LENGTH], db[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), da);
    SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), db);
    return CRYPTO_memcmp(da, db, sizeof da) == 0;
}

Service::Service(Store& store, RemoteConfig& config, std::optional<std::string> cloudPassword)
    : store_(store), config_(config), cloudPassword_(std::move(cloudPassword)) {}

// The handlers capture this, so the service must stay at its address until the server has finished
// its last request.
void Service::install(httplib::Server& server) {
    server.set_payload_max_length(kMaxCopyBytes);
    server.set_keep_alive_max_count(1000);
    // Answers are small and written in pieces; without this, delayed ACKs add 40 ms to each.
    server.set_tcp_nodelay(true);

    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        requestStart = Clock::now();
        requestTimed = true;
        if (queryOf(req.target).size() > kMaxQueryBytes) {
            text(res, 414, "query string too long");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Without a length the library would wait for the client to close; such a body has no end.
        if (req.method == "POST" && !req.has_header("Content-Length") &&
            req.get_header_value("Transfer-Encoding").find("chunked") == std::string::npos) {
            text(res, 411, "Content-Length required");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A path that is not in the table falls through to the library, which answers 404.
        for (const auto& e : kEndpoints) {
            if (req.path != e.path) continue;
            if (!allows(e.allow, req.method)) {
                res.set_header("Allow", e.allow);
                text(res, 405, "method not allowed");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        double ms =
            requestTimed ? std::chrono::duration<double, std::milli>(Clock::now() - requestStart).count() : 0;
        // The worker thread goes on to other requests, so the flag must not outlast this one.
        requestTimed = false;
        logRequest(req.remote_addr, req.method, req.path, req.version, res.status, res.body.size(), ms);
    });

    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // Bodies written by text() stay as they are; this fills in refusals made by the
            // library itself, such as an unknown path or an oversized body.
            if (res.body.empty()) {
                const char* what = res.status == 404   ? "not found"
                                   : res.status == 413 ? "body too large"
                                   : res.status == 414 ? "request target too long"
                                                       : "request refused";
                text(res, res.status, what);
            }
            return httplib::Server::HandlerResponse::Handled;
        }));

    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        text(res, 500, "internal error");
    });

    server.Get("/ad/ad.php", [this](const httplib::Request& req, httplib::Response& res) {
        auto q = parseQuery(req.target);
        if (!q) return text(res, 400, "malformed query");
        LaunchRecord launch;
        auto pid = q->find("pid");
        if (pid == q->end() || !isDigits(pid->second)) return text(res, 400, "pid missing or not a number");
        launch.appid = pid->second;
        auto device = field(*q, "device_id");
        if (!device || device->empty()) return text(res, 400, "device_id missing or too long");
        launch.deviceId = *device;
        auto ver = field(*q, "ver");
        auto os = field(*q, "os");
        if (!ver || !os) return text(res, 400, "ver or os too long");
        launch.ver = *ver;
        launch.os = *os;
        auto count = q->find("launchTimes");
        // Absent or empty leaves launchCount at its default; "launchTimes=12" sets it to 12.
        if (count != q->end() && !count->second.empty()) {
            if (!isDigits(count->second)) return text(res, 400, "launchTimes not a number");
            launch.launchCount = std::stoll(count->second);
        }
        // Read once, so the recorded launch and svr_time in the answer agree.
        launch.at = now();
        try {
            store_.recordLaunch(launch);
        } catch (const std::exception& e) {
            // The game cannot start a run without its configuration: answer it anyway.
            logLine(std::string("launch not recorded: ") + firstLine(e.what()));
        }
        // Works on a copy, because the loaded members are const and shared with other threads;
        // svr_time goes into the copy alone.
        nlohmann::json answer = *config_.current();
        answer["svr_time"] = launch.at;
        // svr_time holds for this one answer, so a cached response would give the game a stale
        // clock.
        res.set_header("Cache-Control", "no-store");
        res.set_content(answer.dump(), "application/json; charset=utf-8");
    });

    // Checks the password and names the player; answers the refusal itself and gives nothing then.
    auto player = [this](const httplib::Request& req, httplib::Response& res) -> std::optional<Player> {
        auto q = parseQuery(req.target);
        // text() returns nothing, so the comma expression sends the refusal first and then yields
        // the empty result.
        if (!q) return text(res, 400, "malformed query"), std::nullopt;
        // Has to come before the comparison below, which dereferences cloudPassword_.
        if (!cloudPassword_)
            return text(res, 503, "cloud backup is not configured on this server"), std::nullopt;
        // The password is checked before appid and gcid, so a caller without it gets 403 whatever
        // those fields hold.
        auto pswd = q->find("pswd");
        if (pswd == q->end() || !sameSecret(pswd->second, *cloudPassword_))
            return text(res, 403, "wrong password"), std::nullopt;
        auto appid = q->find("appid");
        if (appid == q->end() || !isDigits(appid->second))
            return text(res, 400, "appid missing or not a number"), std::nullopt;
        auto gcid = field(*q, "gcid");
        if (!gcid || gcid->empty()) return text(res, 400, "gcid missing or too long"), std::nullopt;
        return Player{appid->second, *gcid};
    };

    // Takes player by value, since that lambda is a local of install() and is gone by the time
    // requests arrive.
    server.Post("/cloud/get.php", [this, player](const httplib::Request& req, httplib::Response& res) {
        // An empty result means the refusal is already in res, so the handler just returns.
        auto p = player(req, res);
        if (!p) return;
        try {
            auto copy = store_.latestCopy(p->appid, p->gcid);
            if (!copy) return text(res, 404, "no copy");
            res.set_header("Cache-Control", "no-store");
            res.set_content(*copy, "application/json; charset=utf-8");
        } catch (const std::exception& e) {
            logLine(std::string("copy not read: ") + firstLine(e.what()));
            text(res, 503, "store unavailable");
        }
    });

    server.Post("/cloud/sync.php", [this, player](const httplib::Request& req, httplib::Response& res) {
        auto p = player(req, res);
        if (!p) return;
        if (req.body.size() > kMaxCopyBytes) return text(res, 413, "body too large");
        std::string_view body = req.body;
        // The byte order mark is skipped for the check alone: the parsed value is dropped and
        // req.body goes to the store as received, mark included.
        if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
        if (!nlohmann::json::parse(body, nullptr, false).is_object())
            return text(res, 400, "body is not a JSON object");
        try {
            store_.saveCopy(p->appid, p->gcid, req.body, now());
            text(res, 200, "ok");
        } catch (const std::exception& e) {
            logLine(std::string("copy not stored: ") + firstLine(e.what()));
            text(res, 503, "store unavailable");
        }
    });

    auto page = [](std::string_view html) {
        // Captures the view, not the text, which works because the embedded pages last as long as
        // the program; each answer gets its own copy.
        return [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(html), "text/html; charset=utf-8");
        };
    };
    server.Get("/policy/privacy.html", page(embedded::privacy_html));
    server.Get("/policy/potocol.html", page(embedded::potocol_html));

    server.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
        try {
            // A store that throws here turns the answer into 503, even though the server itself is
            // up.
            store_.ping();
            text(res, 200, "ok");
        } catch (const std::exception& e) {
            logLine(std::string("health check failed: ") + firstLine(e.what()));
            text(res, 503, "store unavailable");
        }
    });
}

} // namespace bm::server
