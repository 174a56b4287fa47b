#pragma once
// The network side of the framework against a socket server on loopback whose answer a test sets
// (and may change between requests): a temporary tree, a configuration with the network keys, the
// settings store, logging and the HTTP client, polled like the frame loop.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/net/http.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_cfg.h"
#include "tests/common/frame/frame_fixture.h"
#include "tests/platform/net/loopback_server.h"

namespace bm::testing {

using testnet::LoopbackServer;
using testnet::Received;

/// A configuration with the keys the network code reads.
inline std::unique_ptr<Cfg> netCfg(const std::string& password = "pelmar", bool guest = false) {
    auto rec = [](const char* type, std::string v) {
        return nlohmann::json{{"type", type}, {"default", v}, {"apple", ""}, {"google", ""}};
    };
    nlohmann::json doc = {{"productid", rec("string", "1001")},
                          {"ver", rec("string", "100")},
                          {"serverurl", rec("string", "http://127.0.0.1:9")},
                          {"cloudpswd", rec("string", password)},
                          {"guest", rec("bool", guest ? "true" : "false")},
                          {"settings_compressed", rec("bool", "false")}};
    return std::make_unique<Cfg>(doc, "Linux");
}

/// A server whose answer is the current handler: set it before the request it should serve.
class AnswerServer {
  public:
    using Handler = LoopbackServer::Handler;
    AnswerServer()
        : server_([this](const Received& r, int fd, const std::atomic<bool>& stopping) {
              Handler h;
              {
                  std::lock_guard lock(mutex_);
                  h = handler_;
              }
              if (h) h(r, fd, stopping);
          }) {}
    void answer(Handler h) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(h);
    }
    /// Every request gets this status and body.
    void answer(int status, std::string body) {
        answer([status, body](const Received&, int fd, const std::atomic<bool>&) {
            LoopbackServer::respond(fd, status, body);
        });
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    std::vector<Received> received() const { return server_.received(); }

  private:
    std::mutex mutex_;
    Handler handler_;
    LoopbackServer server_;
};

/// A port where nothing listens.
inline int deadPort() {
    LoopbackServer gone{[](const Received&, int, const std::atomic<bool>&) {}};
    return gone.port();
}

/// The value of one query field ("" when absent), percent-decoded.
inline std::string queryField(const std::string& target, const std::string& key) {
    auto q = target.find('?');
    if (q == std::string::npos) return "";
    std::string rest = target.substr(q + 1);
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        std::size_t amp = rest.find('&', pos);
        if (amp == std::string::npos) amp = rest.size();
        std::string pair = rest.substr(pos, amp - pos);
        auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == key) {
            std::string v = pair.substr(eq + 1), out;
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (v[i] == '%' && i + 2 < v.size()) {
                    out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    out += v[i];
                }
            }
            return out;
        }
        pos = amp + 1;
    }
    return "";
}

struct NetRig {
    explicit NetRig(std::unique_ptr<Cfg> c = netCfg()) : cfg(std::move(c)) {}

    /// Polls the client like the frame loop until done() holds or every request has ended; false
    /// when that took longer than a generous real-time limit.
    bool pump(const std::function<bool()>& done = {}) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            http.poll();
            if (done ? done() : http.active() == 0) return true;
            http.wait(10);
        }
        return false;
    }

    TempTree tree;
    std::unique_ptr<Cfg> cfg;
    MgrSettings settings{tree.fs(), *cfg, "device-1", nullptr};
    Log log{*cfg, tree.fs(), "Linux", [] { return std::int64_t{0}; }};
    net::HttpClient http{tree.fs()};
};

} // namespace bm::testing
