/*
 * Opens SQLite connections, runs statements on them and scopes transactions, releasing the handles
 * in destructors. Callers take a statement from prepare or cached, bind, step, and read columns
 * only after kRow. exec, step and run return primary result codes, so callers can compare them
 * with the k constants. A statement must be destroyed before the Db that made it.
 */
#include "src/game/dict/dict_db.h"

#include <sqlite3.h>

namespace bm::dict {

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        sqlite3_finalize(stmt_);
        stmt_ = o.stmt_;
        o.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
}

Statement& Statement::bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before the step.
    sqlite3_bind_text(stmt_, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
}

Statement& Statement::bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
}

Statement& Statement::bind(int i, std::nullopt_t) {
    sqlite3_bind_null(stmt_, i);
    return *this;
}

Statement& Statement::bind(int i, const std::optional<std::string>& v) {
    return v ? bind(i, std::string_view(*v)) : bind(i, std::nullopt);
}

int Statement::step() {
    // With extended codes on, a unique violation is 2067; 2067 & 0xff = 19, which is kConstraint.
    return sqlite3_step(stmt_) & 0xff;
}

int Statement::run() {
    int rc;
    while ((rc = step()) == kRow) {
    }
    return rc == kDone ? kOk : rc;
}

bool Statement::isNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

std::string Statement::text(int col) const {
    // The text is fetched before its length because the fetch may convert the value, and the byte
    // count must describe the converted form.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
}

std::optional<std::string> Statement::optText(int col) const {
    if (isNull(col)) return std::nullopt;
    return text(col);
}

std::int64_t Statement::integer(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

std::unique_ptr<Db> Db::open(const std::string& path, Mode mode, std::string* error) {
    int flags = mode == Mode::ReadOnly    ? SQLITE_OPEN_READONLY
                : mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE
                                          : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Owned before rc is checked: SQLite can hand back a handle even when opening fails, and it
    // must still be closed.
    std::unique_ptr<Db> db(new Db(raw));
    auto fail = [&](std::string why) -> std::unique_ptr<Db> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (rc != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : "out of memory");
    sqlite3_busy_timeout(raw, 1000);
    // Opening is lazy: read the schema now so a damaged file fails here, not mid-build.
    if (db->exec("SELECT count(*) FROM sqlite_master") != kOk) return fail(db->errorMessage());
    if (mode != Mode::ReadOnly && sqlite3_db_readonly(raw, "main") != 0) return fail("database is read-only");
    return db;
}

Db::~Db() {
    // sqlite3_close refuses while statements remain, so the cached ones are finalized first.
    cache_.clear();
    sqlite3_close(db_);
}

int Db::exec(std::string_view sql) {
    return sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr) & 0xff;
}

Statement Db::prepare(std::string_view sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return Statement();
    }
    return Statement(s);
}

Statement& Db::cached(std::string_view sql) {
    auto it = cache_.find(std::string(sql));
    // A failed prepare is cached as an empty statement and not retried. Map nodes stay put on
    // rehash, so returned references last as long as the Db.
    if (it == cache_.end()) it = cache_.emplace(std::string(sql), prepare(sql)).first;
    if (it->second) it->second.reset();
    return it->second;
}

std::string Db::errorMessage() const {
    return sqlite3_errmsg(db_);
}
std::int64_t Db::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(db_);
}
std::string Db::fileName() const {
    const char* f = sqlite3_db_filename(db_, "main");
    return f ? f : "";
}
void Db::interrupt() {
    sqlite3_interrupt(db_);
}
int Db::changes() const {
    return sqlite3_changes(db_);
}

Transaction::Transaction(Db& db) : db_(db) {
    // BEGIN fails inside an open transaction; active_ then stays false, so this object never rolls
    // back the outer one.
    active_ = db_.exec("BEGIN") == kOk;
}

Transaction::~Transaction() {
    if (active_) db_.exec("ROLLBACK");
}

int Transaction::commit() {
    if (!active_) return SQLITE_MISUSE;
    int rc = db_.exec("COMMIT");
    // After a failed COMMIT, such as on a busy database, active_ stays true, so a retry or the
    // destructor's ROLLBACK can follow.
    if (rc == kOk) active_ = false;
    return rc;
}

} // namespace bm::dict
