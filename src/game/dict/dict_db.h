#pragma once
// RAII wrappers over the SQLite C API for the idiom dictionary and its build sources.
// Every value reaches SQL as a bound parameter; SQL text is always a literal of this code.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace bm::dict {

/// SQLite primary result codes the build logic reacts to.
inline constexpr int kOk = 0;
inline constexpr int kRow = 100;
inline constexpr int kDone = 101;
inline constexpr int kConstraint = 19;

/// One prepared statement. Reset before each use; owned by whoever prepared it.
class Statement {
  public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* s) : stmt_(s) {}
    Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    explicit operator bool() const { return stmt_ != nullptr; }

    /// Resets the statement and clears its bindings.
    Statement& reset();
    /// Binds parameter i (1-based): text, integer, real or NULL.
    Statement& bind(int i, std::string_view text);
    Statement& bind(int i, const char* text) { return bind(i, std::string_view(text)); }
    Statement& bind(int i, const std::string& text) { return bind(i, std::string_view(text)); }
    Statement& bind(int i, std::int64_t v);
    Statement& bind(int i, int v) { return bind(i, std::int64_t(v)); }
    Statement& bind(int i, double v);
    Statement& bind(int i, std::nullopt_t);
    Statement& bind(int i, const std::optional<std::string>& v);

    /// Resets and binds every argument in order, starting at parameter 1.
    template <class... A> Statement& with(const A&... args) {
        reset();
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    /// Steps once: the primary result code (kRow, kDone or an error).
    int step();
    /// Runs to completion: kOk (as kDone) or the first error's primary code.
    int run();

    bool isNull(int col) const;
    std::string text(int col) const;
    std::optional<std::string> optText(int col) const;
    std::int64_t integer(int col) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

/// Resets a statement when the scope ends, so a half-read result holds no read lock that would
/// keep another connection from committing.
class ResetOnExit {
  public:
    explicit ResetOnExit(Statement& s) : s_(s) {}
    ~ResetOnExit() { s_.reset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    Statement& s_;
};

/// One open database connection; closes on destruction.
class Db {
  public:
    enum class Mode { ReadOnly, ReadWrite, Create };

    /// Opens the file; nothing (and a reason in *error) when it cannot be opened, is not a
    /// database, or (for ReadWrite/Create) cannot be written.
    static std::unique_ptr<Db> open(const std::string& path, Mode mode, std::string* error = nullptr);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    /// Runs SQL text without parameters (schema, transactions); the primary result code.
    int exec(std::string_view sql);
    /// Prepares a new statement; an empty one when the SQL does not compile.
    Statement prepare(std::string_view sql);
    /// A statement prepared once per connection and reused, reset and with bindings cleared.
    Statement& cached(std::string_view sql);

    std::string errorMessage() const;
    std::int64_t lastInsertRowid() const;
    int changes() const;
    sqlite3* handle() const { return db_; }
    /// The file the connection has open ("" for an in-memory database).
    std::string fileName() const;
    /// Makes the statements running on this connection end early with an error; safe from any thread.
    void interrupt();

  private:
    explicit Db(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    std::unordered_map<std::string, Statement> cache_;
};

/// BEGIN on construction; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
  public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool active() const { return active_; }
    /// The primary result code of COMMIT.
    int commit();

  private:
    Db& db_;
    bool active_ = false;
};

} // namespace bm::dict
