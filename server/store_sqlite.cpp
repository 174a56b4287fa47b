// SQLite backend: one database file in WAL mode, a connection per request thread.
#include <sqlite3.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/pool.h"
#include "server/store.h"

namespace bm::server {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS launches(
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  appid TEXT NOT NULL,
  device_id TEXT NOT NULL,
  ver TEXT NOT NULL,
  os TEXT NOT NULL,
  launch_count INTEGER);
CREATE TABLE IF NOT EXISTS players(
  appid TEXT NOT NULL,
  gcid TEXT NOT NULL,
  head INTEGER NOT NULL,
  PRIMARY KEY(appid, gcid));
CREATE TABLE IF NOT EXISTS copies(
  appid TEXT NOT NULL,
  gcid TEXT NOT NULL,
  seq INTEGER NOT NULL,
  saved_at INTEGER NOT NULL,
  body BLOB NOT NULL,
  PRIMARY KEY(appid, gcid, seq));
)sql";

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
            throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Clears the previous run and binds the parameters in order.
    template <typename... Args> Statement& bind(const Args&... args) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        int i = 0;
        (bindOne(++i, args), ...);
        (void)i;
        return *this;
    }
    /// Steps once; true while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    void run() {
        while (step()) {
        }
        sqlite3_reset(stmt_);
    }
    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string blob(int col) {
        const void* p = sqlite3_column_blob(stmt_, col);
        int n = sqlite3_column_bytes(stmt_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }
    void done() { sqlite3_reset(stmt_); }

  private:
    void bindOne(int i, const std::string& s) {
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void bindOne(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bindOne(int i, const std::optional<std::int64_t>& v) {
        if (v)
            sqlite3_bind_int64(stmt_, i, *v);
        else
            sqlite3_bind_null(stmt_, i);
    }

  public:
    /// Binds bytes as a blob (after bind()), so a copy is kept byte for byte.
    void bindBlob(int i, const std::string& s) {
        sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
  public:
    /// durable: every commit reaches the disk before it returns (synchronous=FULL); otherwise the
    /// last commits may be lost in a power cut, never corrupted (WAL with synchronous=NORMAL).
    Connection(const std::filesystem::path& file, bool durable) {
        int rc = sqlite3_open_v2(file.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            throw StoreError("sqlite: cannot open " + file.string() + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 10000);
        // WAL lets readers go on while one player's copy is written.
        exec("PRAGMA journal_mode=WAL;");
        exec(durable ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;");
    }
    ~Connection() {
        statements_.clear();
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw StoreError("sqlite: " + msg);
        }
    }

    /// The prepared statement for sql, made once per connection.
    Statement& statement(const char* sql) {
        for (auto& [text, stmt] : statements_)
            if (std::string_view(text) == sql) return *stmt;
        statements_.emplace_back(sql, std::make_unique<Statement>(db_, sql));
        return *statements_.back().second;
    }

    /// Runs fn inside BEGIN IMMEDIATE ... COMMIT, rolling back when it throws. writers is held
    /// meanwhile: SQLite takes one writer at a time, and queueing here is fair and prompt where
    /// its busy handler would poll with growing sleeps.
    template <typename Fn> void writeTransaction(std::mutex& writers, Fn&& fn) {
        std::lock_guard lock(writers);
        exec("BEGIN IMMEDIATE");
        try {
            fn();
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

  private:
    sqlite3* db_ = nullptr;
    std::vector<std::pair<const char*, std::unique_ptr<Statement>>> statements_;
};

class SqliteStore final : public Store {
  public:
    SqliteStore(std::filesystem::path file, int connections)
        : file_(std::move(file)),
          pool_(connections, [this] { return std::make_unique<Connection>(file_, /*durable=*/true); }) {
        {
            auto conn = pool_.acquire();
            conn->writeTransaction(writers_, [&] { conn->exec(kSchema); });
        }
        launches_ = std::make_unique<Connection>(file_, /*durable=*/false);
    }

    // A launch record is statistics: it need not wait for the disk, which a player's copy does.
    // The next durable commit syncs the log with these records in it.
    void recordLaunch(const LaunchRecord& l) override {
        std::lock_guard lock(writers_);
        launches_
            ->statement("INSERT INTO launches(at, appid, device_id, ver, os, launch_count) "
                        "VALUES(?, ?, ?, ?, ?, ?)")
            .bind(l.at, l.appid, l.deviceId, l.ver, l.os, l.launchCount)
            .run();
    }

    // Saves that arrive while one is being written are written together in the next transaction:
    // one disk sync serves them all, where a sync each would cap the store at the disk's sync rate.
    void saveCopy(const std::string& appid, const std::string& gcid, const std::string& body,
                  std::int64_t at) override {
        PendingCopy me{appid, gcid, body, at};
        std::unique_lock lock(queueMutex_);
        queue_.push_back(&me);
        while (!me.done) {
            if (writing_) {
                queueDone_.wait(lock);
                continue;
            }
            writing_ = true;
            std::vector<PendingCopy*> batch;
            batch.swap(queue_);
            lock.unlock();
            std::exception_ptr error;
            try {
                writeBatch(batch);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            for (PendingCopy* p : batch) {
                p->error = error;
                p->done = true;
            }
            writing_ = false;
            queueDone_.notify_all();
        }
        if (me.error) std::rethrow_exception(me.error);
    }

    std::optional<std::string> latestCopy(const std::string& appid, const std::string& gcid) override {
        auto conn = pool_.acquire();
        auto& q = conn->statement("SELECT body FROM copies WHERE appid = ? AND gcid = ? "
                                  "ORDER BY seq DESC LIMIT 1");
        q.bind(appid, gcid);
        std::optional<std::string> out;
        if (q.step()) out = q.blob(0);
        q.done();
        return out;
    }

    int copyCount(const std::string& appid, const std::string& gcid) override {
        auto conn = pool_.acquire();
        auto& q = conn->statement("SELECT count(*) FROM copies WHERE appid = ? AND gcid = ?");
        q.bind(appid, gcid);
        int n = q.step() ? static_cast<int>(q.integer(0)) : 0;
        q.done();
        return n;
    }

    void ping() override {
        auto conn = pool_.acquire();
        auto& q = conn->statement("SELECT 1");
        q.bind();
        q.run();
    }

    std::string describe() const override { return "sqlite " + file_.string(); }

  private:
    struct PendingCopy {
        const std::string& appid;
        const std::string& gcid;
        const std::string& body;
        std::int64_t at;
        bool done = false;
        std::exception_ptr error;
    };

    /// Writes the copies in one transaction, in their order; all or none are stored.
    void writeBatch(const std::vector<PendingCopy*>& batch) {
        auto conn = pool_.acquire();
        conn->writeTransaction(writers_, [&] {
            for (const PendingCopy* p : batch) {
                auto& head = conn->statement("INSERT INTO players(appid, gcid, head) VALUES(?, ?, 1) "
                                             "ON CONFLICT(appid, gcid) DO UPDATE SET head = head + 1 "
                                             "RETURNING head");
                head.bind(p->appid, p->gcid);
                if (!head.step()) throw StoreError("sqlite: no player row");
                std::int64_t seq = head.integer(0);
                head.done();
                auto& insert = conn->statement("INSERT INTO copies(appid, gcid, seq, saved_at, body) "
                                               "VALUES(?, ?, ?, ?, ?)");
                insert.bind(p->appid, p->gcid, seq, p->at);
                insert.bindBlob(5, p->body);
                insert.run();
                conn->statement("DELETE FROM copies WHERE appid = ? AND gcid = ? AND seq <= ?")
                    .bind(p->appid, p->gcid, seq - 1 - kPreviousCopiesKept)
                    .run();
            }
        });
    }

    std::filesystem::path file_;
    std::mutex queueMutex_;
    std::condition_variable queueDone_;
    std::vector<PendingCopy*> queue_; ///< saves waiting for the next transaction
    bool writing_ = false;            ///< a thread is writing a batch
    std::mutex writers_;
    Pool<Connection> pool_;
    std::unique_ptr<Connection> launches_; ///< used under writers_ only
};

} // namespace

std::unique_ptr<Store> openSqliteStore(const std::filesystem::path& file, int connections) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return std::make_unique<SqliteStore>(file, connections);
}

} // namespace bm::server
