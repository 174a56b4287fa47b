// PostgreSQL backend through libpqxx: a pool of connections, one transaction per operation.
#include <pqxx/pqxx>

#include <string>

#include "server/pool.h"
#include "server/store.h"

namespace bm::server {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS launches(
  id BIGSERIAL PRIMARY KEY,
  at BIGINT NOT NULL,
  appid TEXT NOT NULL,
  device_id TEXT NOT NULL,
  ver TEXT NOT NULL,
  os TEXT NOT NULL,
  launch_count BIGINT);
CREATE TABLE IF NOT EXISTS players(
  appid TEXT NOT NULL,
  gcid TEXT NOT NULL,
  head BIGINT NOT NULL,
  PRIMARY KEY(appid, gcid));
CREATE TABLE IF NOT EXISTS copies(
  appid TEXT NOT NULL,
  gcid TEXT NOT NULL,
  seq BIGINT NOT NULL,
  saved_at BIGINT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY(appid, gcid, seq));
)sql";

// Any fixed number: servers starting together take this lock so only one creates the tables.
constexpr long long kSchemaLock = 0x62726e646c;

std::unique_ptr<pqxx::connection> connect(const std::string& uri) {
    try {
        auto c = std::make_unique<pqxx::connection>(uri);
        c->prepare("launch", "INSERT INTO launches(at, appid, device_id, ver, os, launch_count) "
                             "VALUES($1, $2, $3, $4, $5, $6)");
        c->prepare("head", "INSERT INTO players(appid, gcid, head) VALUES($1, $2, 1) "
                           "ON CONFLICT(appid, gcid) DO UPDATE SET head = players.head + 1 RETURNING head");
        c->prepare("insert",
                   "INSERT INTO copies(appid, gcid, seq, saved_at, body) VALUES($1, $2, $3, $4, $5)");
        c->prepare("trim", "DELETE FROM copies WHERE appid = $1 AND gcid = $2 AND seq <= $3");
        c->prepare("latest",
                   "SELECT body FROM copies WHERE appid = $1 AND gcid = $2 ORDER BY seq DESC LIMIT 1");
        c->prepare("count", "SELECT count(*) FROM copies WHERE appid = $1 AND gcid = $2");
        return c;
    } catch (const std::exception& e) {
        // libpq's message names host and port but never the password.
        throw StoreError(std::string("postgresql: cannot connect: ") + e.what());
    }
}

/// The host part of a connection URI, for the start-up line; the rest may hold a password.
std::string hostOf(const std::string& uri) {
    auto start = uri.find("://");
    if (start == std::string::npos) return "?";
    start += 3;
    auto end = uri.find_first_of("/?", start);
    std::string authority = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto at = authority.rfind('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}

class PostgresStore final : public Store {
  public:
    PostgresStore(std::string uri, int connections)
        : uri_(std::move(uri)), host_(hostOf(uri_)), pool_(connections, [this] { return connect(uri_); }) {
        run([](pqxx::work& w) {
            w.exec_params("SELECT pg_advisory_xact_lock($1)", kSchemaLock);
            w.exec(kSchema);
        });
    }

    void recordLaunch(const LaunchRecord& l) override {
        run([&](pqxx::work& w) {
            if (l.launchCount)
                w.exec_prepared("launch", l.at, l.appid, l.deviceId, l.ver, l.os, *l.launchCount);
            else
                w.exec_prepared("launch", l.at, l.appid, l.deviceId, l.ver, l.os, nullptr);
        });
    }

    void saveCopy(const std::string& appid, const std::string& gcid, const std::string& body,
                  std::int64_t at) override {
        run([&](pqxx::work& w) {
            // The upsert locks the player's row until commit, so two saves of one player queue up.
            auto seq = w.exec_prepared1("head", appid, gcid)[0].as<std::int64_t>();
            w.exec_prepared("insert", appid, gcid, seq, at, body);
            w.exec_prepared("trim", appid, gcid, seq - 1 - kPreviousCopiesKept);
        });
    }

    std::optional<std::string> latestCopy(const std::string& appid, const std::string& gcid) override {
        std::optional<std::string> out;
        run([&](pqxx::work& w) {
            auto r = w.exec_prepared("latest", appid, gcid);
            if (!r.empty()) out = r[0][0].as<std::string>();
        });
        return out;
    }

    int copyCount(const std::string& appid, const std::string& gcid) override {
        int n = 0;
        run([&](pqxx::work& w) { n = w.exec_prepared1("count", appid, gcid)[0].as<int>(); });
        return n;
    }

    void ping() override {
        run([](pqxx::work& w) { w.exec("SELECT 1"); });
    }

    std::string describe() const override { return "postgresql " + host_; }

  private:
    /// Runs fn in one transaction; a connection found broken is replaced and the work tried once
    /// more (nothing was committed on it).
    template <typename Fn> void run(Fn&& fn) {
        for (int attempt = 0;; ++attempt) {
            auto conn = pool_.acquire();
            try {
                pqxx::work w(*conn);
                fn(w);
                w.commit();
                return;
            } catch (const pqxx::broken_connection& e) {
                conn.discard();
                if (attempt > 0) throw StoreError(std::string("postgresql: connection lost: ") + e.what());
            } catch (const pqxx::in_doubt_error& e) {
                conn.discard();
                throw StoreError(std::string("postgresql: commit in doubt: ") + e.what());
            } catch (const StoreError&) {
                throw;
            } catch (const std::exception& e) {
                // A server shutting down ends the session with an error of its own, not a broken link.
                if (!conn->is_open()) conn.discard();
                throw StoreError(std::string("postgresql: ") + e.what());
            }
        }
    }

    std::string uri_;
    std::string host_;
    Pool<pqxx::connection> pool_;
};

} // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& uri, int connections) {
    return std::make_unique<PostgresStore>(uri, connections);
}

} // namespace bm::server
