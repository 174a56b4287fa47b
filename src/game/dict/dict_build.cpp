/*
 * Fills the dictionary database, one sub-command at a time: five kinds read a JSON array, while
 * idiom2 reads idiom.db and upd reworks the near table already stored. Builder::transit hands a
 * FileJob to the scheduler, which handles one entry per step in its own transaction;
 * Builder::transitNow runs the same job in one loop under one transaction. A source is checked in
 * full before its first row is written. Rows refused by the database are counted, or for words
 * turned into further readings, while other errors abort the job. The LineSink is held by
 * reference and must outlive the job.
 */
#include "src/game/dict/dict_build.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "src/common/resources/enc.h"
#include "src/game/dict/dict_db.h"
#include "src/game/dict/dict_text.h"

namespace bm::dict {
namespace {

using nlohmann::json;

// Run at every connect, hence IF NOT EXISTS throughout. The UNIQUE on word.word is what sends a
// repeated word to the further-reading path of handleWord, and the one on idiom.word makes a
// repeated idiom a refused row. The tables ci, xiehouyu and near have no such rule, so running
// their job again adds the rows again.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS word(word TEXT NOT NULL UNIQUE, oldword TEXT, strokes INTEGER,
    pinyin TEXT, pinyin2 TEXT, pinyin3 TEXT, pinyin4 TEXT, radicals TEXT);
CREATE TABLE IF NOT EXISTS ci(ci TEXT, explanation TEXT);
CREATE TABLE IF NOT EXISTS xiehouyu(riddle TEXT, answer TEXT);
CREATE TABLE IF NOT EXISTS idiom(word TEXT UNIQUE, pinyin TEXT, well INTEGER NOT NULL DEFAULT 0,
    explanation TEXT, abbreviation TEXT, explanation_en TEXT);
CREATE TABLE IF NOT EXISTS near(word TEXT, near TEXT);
CREATE INDEX IF NOT EXISTS word_radicals_strokes ON word(radicals, strokes);
CREATE INDEX IF NOT EXISTS word_strokes ON word(strokes);
CREATE INDEX IF NOT EXISTS word_pinyin ON word(pinyin);
CREATE INDEX IF NOT EXISTS word_pinyin2 ON word(pinyin2);
CREATE INDEX IF NOT EXISTS word_pinyin3 ON word(pinyin3);
CREATE INDEX IF NOT EXISTS word_pinyin4 ON word(pinyin4);
CREATE INDEX IF NOT EXISTS xiehouyu_answer ON xiehouyu(answer);
CREATE INDEX IF NOT EXISTS near_word ON near(word);
-- The askable idioms, read at every start (Dictionary::refresh): without it that read scans the
-- whole table, explanations and all.
CREATE INDEX IF NOT EXISTS idiom_askable ON idiom(well) WHERE well = 1 AND length(word) = 4;
)sql";

enum class Kind { Word, Ci, Xhy, Idiom, Near };

// `what` is the sub-command, `file` the source inside sourceDir, `name` opens the log lines and
// `running` the progress line. `keyField` is the JSON field quoted in progress and abort lines; it
// must be a required text in fieldsOf, because it is read without a check.
struct KindInfo {
    Kind kind;
    std::string_view what, file, name, running, keyField;
    const char* undoInsert; // removes one row this job inserted (a literal: the table is fixed)
};

// FileJob keeps a reference to its row here, which works because the table lives as long as the
// program.
constexpr KindInfo kKinds[] = {
    {Kind::Word, "word", "word.json", "Word", "Words are transiting ...", "word",
     "DELETE FROM word WHERE rowid = ?"},
    {Kind::Ci, "ci", "ci.json", "Ci", "Ci are transiting ...", "ci", "DELETE FROM ci WHERE rowid = ?"},
    {Kind::Xhy, "xhy", "xiehouyu.json", "XieHouYu", "XieHouYu are transiting ...", "riddle",
     "DELETE FROM xiehouyu WHERE rowid = ?"},
    {Kind::Idiom, "idiom", "idiom.json", "Idiom", "Idiom are transiting ...", "word",
     "DELETE FROM idiom WHERE rowid = ?"},
    {Kind::Near, "near", "nearwords.json", "NearWord", "NearWord are transiting ...", "name",
     "DELETE FROM near WHERE rowid = ?"},
};

// Fields each entry must carry, with their JSON type.
enum class Type { Text, Number, TextList };
struct Field {
    const char* name;
    Type type;
    bool optional = false; // may be missing; when present it has the type
};

// The contract between loadSource and the handlers. A handler reads these fields with no check of
// its own, and operator[] on a const json object is undefined for a missing key, so a newly read
// field has to be listed here or looked up with find.
std::vector<Field> fieldsOf(Kind k) {
    switch (k) {
    case Kind::Word:
        return {{"word", Type::Text},   {"oldword", Type::Text}, {"strokes", Type::Number},
                {"pinyin", Type::Text}, {"more", Type::Text},    {"radicals", Type::Text}};
    case Kind::Ci:
        return {{"ci", Type::Text}, {"explanation", Type::Text}};
    case Kind::Xhy:
        return {{"riddle", Type::Text}, {"answer", Type::Text}};
    case Kind::Idiom:
        return {{"word", Type::Text},
                {"pinyin", Type::Text},
                {"explanation", Type::Text},
                {"abbreviation", Type::Text},
                {"explanation_en", Type::Text, true}};
    case Kind::Near:
        return {{"name", Type::Text}, {"nearWords", Type::TextList}};
    }
    return {};
}

bool hasType(const json& v, Type t) {
    switch (t) {
    case Type::Text:
        return v.is_string();
    case Type::Number:
        return v.is_number();
    // An empty list passes, and is later stored as an empty text.
    case Type::TextList:
        if (!v.is_array()) return false;
        for (const auto& e : v)
            if (!e.is_string()) return false;
        return true;
    }
    return false;
}

const char* typeName(Type t) {
    return t == Type::Text ? "a text" : t == Type::Number ? "a number" : "a list of texts";
}

// Reads and checks a whole source before anything is written; a reason on failure.
std::optional<std::string> readPlainFile(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk, since they still have to go through
    // enc::unscrambleFile.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Checks from the outside in: readable, valid JSON, an array, then each entry and its fields. The
// first failure stops the check and leaves its reason in `why`, with entries numbered from 1.
// `out` may already hold the parsed document when false is returned, so callers go by the result.
bool loadSource(const std::optional<std::string>& content, const std::string& path, Kind kind, json& out,
                std::string& why) {
    if (!content) {
        why = path + " cannot be read";
        return false;
    }
    std::string text = enc::unscrambleFile(*content);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // The false turns exceptions off; a syntax error comes back as a discarded value instead.
    out = json::parse(text, nullptr, false);
    if (out.is_discarded()) {
        why = path + " is not valid JSON";
        return false;
    }
    if (!out.is_array()) {
        why = path + " is not a JSON array";
        return false;
    }
    const auto fields = fieldsOf(kind);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const json& e = out[i];
        if (!e.is_object()) {
            why = path + " entry " + std::to_string(i + 1) + " is not an object";
            return false;
        }
        for (const auto& f : fields) {
            auto it = e.find(f.name);
            // A missing field fails unless it is optional, and a present one must have its type
            // either way: an "explanation_en" of null is refused, an absent one is accepted. A
            // missing field gets the same "is not" message as a wrong type.
            if (it == e.end() ? !f.optional : !hasType(*it, f.type)) {
                why = path + " entry " + std::to_string(i + 1) + ": \"" + f.name + "\" is not " +
                      typeName(f.type);
                return false;
            }
        }
    }
    return true;
}

void bindNumber(Statement& st, int i, const json& v) {
    if (v.is_number_integer())
        st.bind(i, std::int64_t(v.get<std::int64_t>()));
    else
        st.bind(i, v.get<double>());
}

// Row-level refusals; anything else is a fault of the database itself and ends the job.
bool isRowRefusal(int rc) {
    return rc == kConstraint || rc == 20 /* mismatch */ || rc == 18 /* too big */;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Indexed by slot: 0 is pinyin2, 1 is pinyin3, 2 is pinyin4. These are whole statements because a
// column name cannot be a bound parameter. handleWord writes through them and undo restores
// through them.
constexpr const char* kSetSlot[] = {"UPDATE word SET pinyin2 = ? WHERE rowid = ?",
                                    "UPDATE word SET pinyin3 = ? WHERE rowid = ?",
                                    "UPDATE word SET pinyin4 = ? WHERE rowid = ?"};

// Key over idiom.db's four character columns (a separator keeps "ab"+"c" apart from "a"+"bc").
std::string charsKey(const std::vector<std::string>& c) {
    return join(c, "\x1f");
}

} // namespace

// CREATE TABLE IF NOT EXISTS leaves an existing idiom table as it is, so its newer column needs
// the separate check below. On a fresh database the check finds the column and nothing is altered.
int ensureSchema(Db& db) {
    int rc = db.exec(kSchema);
    if (rc != kOk) return rc;
    // A dictionary made before idioms kept their English gloss apart gets the column.
    auto st = db.prepare("SELECT 1 FROM pragma_table_info('idiom') WHERE name = 'explanation_en'");
    if (st && st.step() == kRow) return kOk;
    return db.exec("ALTER TABLE idiom ADD COLUMN explanation_en TEXT");
}

struct Builder::Impl {
    BuildSettings settings;
    LineSink& sink;

    std::string source(std::string_view file) const { return settings.sourceDir + "/" + std::string(file); }
    void out(std::string_view line) const {
        if (settings.stdoutLine)
            settings.stdoutLine(line);
        else
            bm::console::print(line);
    }

    // Opens the dictionary and brings its schema up to date. On failure both closing lines are
    // already in the sink, so callers only have to report the failed result.
    std::unique_ptr<Db> connect() {
        sink.add("Connecting sqlite db...");
        auto db = Db::open(settings.dictionary, Db::Mode::Create);
        // Runs before ensureSchema, so whatever the hook sets on the connection is in place for
        // the schema statements too.
        if (db && settings.onConnect) settings.onConnect(*db);
        if (!db || ensureSchema(*db) != kOk) {
            sink.add("Sqlite DB connect failed.");
            sink.add("Transit abort.");
            return nullptr;
        }
        sink.add("Sqlite DB connected");
        return db;
    }

    std::shared_ptr<class FileJob> startFileJob(const KindInfo& info, std::unique_ptr<Db> db, bool paced);
    TransitResult idiom2(Db& db);
    TransitResult upd(Db& db);
};

// One file-driven sub-command: its entries, handled one per step in file order.
class FileJob {
  public:
    FileJob(LineSink& sink, const KindInfo& info, std::unique_ptr<Db> db, json entries, bool paced)
        : sink_(sink), info_(info), db_(std::move(db)), entries_(std::move(entries)), paced_(paced) {}

    // Filled by makeFileJob after construction and before the first step; it stays empty for the
    // other kinds.
    std::unordered_map<std::string, std::string> means; // idiom.db's explanations, for `idiom`

    Db& db() { return *db_; }
    std::size_t size() const { return entries_.size(); }
    const TransitResult& result() const { return result_; }

    /// Handles the next entry; false once the job has ended (last entry or abort).
    bool step() {
        if (next_ >= entries_.size() || !result_.ok) return false;
        // next_ moves on before the entry is handled, so progress() counts the current entry: for
        // the first of 200 it passes 1 and 200.
        const json& e = entries_[next_++];
        bool ok;
        if (paced_) {
            // Each entry on its own: the frames between entries hold no lock.
            {
                Transaction t(*db_);
                ok = handle(e);
                if (ok) {
                    int rc = t.commit();
                    if (rc != kOk) ok = abort(e, rc);
                }
            } // a failed entry is rolled back here
            // undo opens a Transaction of its own, so it has to wait until the block above has
            // closed the entry's.
            if (!ok) undo();
            // Freed entry by entry: a large source freed at once at the end would hold up a frame.
            entries_[next_ - 1] = nullptr;
        } else {
            // No transaction and no undo here: transitNow holds one transaction around all steps
            // and drops it as a whole on failure.
            ok = handle(e);
        }
        // False after the last entry as well as after an abort; result().ok tells the two apart.
        return ok && next_ < entries_.size();
    }

  private:
    std::string progress(const json& e) const {
        return std::string(info_.running) + " " + e.at(std::string(info_.keyField)).get<std::string>() +
               " -" + progressFigure(next_, entries_.size()) + "%";
    }

    // Returns false in all cases, so a handler can end with `return abort(...)`. Clearing
    // result_.ok also makes each later step() stop at once.
    bool abort(const json& e, int rc) {
        sink_.add(std::string(info_.name) + " transition abort. errorcode is " + std::to_string(rc));
        sink_.add("Error " + std::string(info_.keyField) + " is " +
                  e.at(std::string(info_.keyField)).get<std::string>());
        result_.ok = false;
        return false;
    }

    // A paced job commits entry by entry (jobs started one after another write side by side), so
    // its abort takes back what it wrote itself: the rows it inserted and the readings it added.
    void undo() {
        // Everything is taken back in one transaction: if one statement fails, the commit is not
        // reached.
        Transaction t(*db_);
        int rc = kOk;
        // Newest first, and readings before rows, since a reading may have been added to a row
        // that this same job inserted. `previous` keeps null apart from an empty text, so a slot
        // gets back exactly what it held.
        for (auto it = added_.rbegin(); rc == kOk && it != added_.rend(); ++it)
            rc = db_->cached(kSetSlot[it->slot]).with(it->previous, it->rowid).run();
        for (auto it = inserted_.rbegin(); rc == kOk && it != inserted_.rend(); ++it)
            rc = db_->cached(info_.undoInsert).with(*it).run();
        if (rc == kOk) rc = t.commit();
        if (rc != kOk)
            sink_.add(std::string(info_.name) + " transition rollback failed. errorcode is " +
                      std::to_string(rc));
        inserted_.clear();
        added_.clear();
    }

    // Common result handling of the single-insert kinds.
    bool finish(const json& e, int rc) {
        if (rc == kOk) {
            // Read at once, because a later insert on this connection would change it.
            if (paced_) inserted_.push_back(db_->lastInsertRowid());
            sink_.setLast(progress(e));
            return true;
        }
        if (!isRowRefusal(rc)) return abort(e, rc);
        ++result_.refused;
        sink_.add(e.at(std::string(info_.keyField)).get<std::string>() + " has not appended.");
        if (info_.kind == Kind::Near) sink_.add(" "); // keeps the failure line above the progress
        return true;
    }

    bool handle(const json& e) {
        switch (info_.kind) {
        case Kind::Word:
            return handleWord(e);
        case Kind::Ci:
            return finish(e, db_->cached("INSERT INTO ci(ci, explanation) VALUES (?, ?)")
                                 .with(e["ci"].get<std::string>(), e["explanation"].get<std::string>())
                                 .run());
        case Kind::Xhy:
            return finish(e, db_->cached("INSERT INTO xiehouyu(riddle, answer) VALUES (?, ?)")
                                 .with(e["riddle"].get<std::string>(), e["answer"].get<std::string>())
                                 .run());
        case Kind::Idiom:
            return handleIdiom(e);
        case Kind::Near: {
            // Stored as one text joined by spaces, so ["a", "b"] becomes "a b"; upd takes the list
            // apart again with splitSpaces.
            auto words = e["nearWords"].get<std::vector<std::string>>();
            return finish(e, db_->cached("INSERT INTO near(word, near) VALUES (?, ?)")
                                 .with(e["name"].get<std::string>(), join(words, " "))
                                 .run());
        }
        }
        return false;
    }

    // Inserts a new word with its main reading and up to three others taken from the lines of
    // "more". When the word is already stored, the entry's main reading is put into the first free
    // slot of that row instead, and its other fields are not used.
    bool handleWord(const json& e) {
        const auto word = e["word"].get<std::string>();
        const auto pinyin = e["pinyin"].get<std::string>();
        const auto mainReading = normalizePinyin(pinyin);
        std::vector<std::string> alts, seen;
        for (const auto& line : splitLines(e["more"].get<std::string>())) {
            if (!isPinyin(line)) continue;
            auto n = normalizePinyin(line);
            // Compared in normalized form, so two spellings that normalize alike count once; the
            // line itself is stored as it was written.
            if (n == mainReading || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
            seen.push_back(n);
            alts.push_back(line);
        }
        // Pads to at least three so that alts[0] to alts[2] exist. One further reading gives that
        // reading and two empty texts, which the slot search below treats as free. With more than
        // three, only the first three are stored.
        alts.resize(std::max<std::size_t>(alts.size(), 3));
        auto& ins = db_->cached(
            "INSERT INTO word(word, oldword, strokes, pinyin, pinyin2, pinyin3, pinyin4, radicals) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        ins.with(word, e["oldword"].get<std::string>());
        bindNumber(ins, 3, e["strokes"]);
        ins.bind(4, mainReading).bind(5, alts[0]).bind(6, alts[1]).bind(7, alts[2]);
        ins.bind(8, e["radicals"].get<std::string>());
        int rc = ins.run();
        if (rc == kOk) {
            if (paced_) inserted_.push_back(db_->lastInsertRowid());
            sink_.setLast(progress(e));
            return true;
        }
        // Only a constraint failure means that the word is already there. The other codes of
        // isRowRefusal end the job here, where finish would merely count them.
        if (rc != kConstraint) return abort(e, rc);

        sink_.add("Word " + word + " has more pinyin to append.");
        struct Row {
            std::int64_t id;
            std::string pinyin;
            std::optional<std::string> slots[3];
        };
        // Rows are copied out and the select is run to its end before an update touches the same
        // table.
        std::vector<Row> rows;
        auto& sel = db_->cached("SELECT rowid, pinyin, pinyin2, pinyin3, pinyin4 FROM word WHERE word = ?")
                        .with(word);
        while (sel.step() == kRow)
            rows.push_back({sel.integer(0), sel.text(1), {sel.optText(2), sel.optText(3), sel.optText(4)}});
        for (const auto& r : rows) {
            if (r.pinyin == pinyin) continue;
            bool known = false;
            for (const auto& s : r.slots)
                known = known || (s && *s == pinyin);
            if (known) continue; // the same further reading twice is stored once
            // Takes the first slot that is null or empty. With pinyin2 filled and pinyin3 empty, k
            // is 1, kSetSlot[1] is run and the line says "added pinyin3". With all three filled
            // nothing is written, and the entry still counts as handled.
            for (int k = 0; k < 3; ++k) {
                if (r.slots[k] && !r.slots[k]->empty()) continue;
                int urc = db_->cached(kSetSlot[k]).with(pinyin, r.id).run();
                if (urc != kOk) return abort(e, urc);
                if (paced_) added_.push_back({r.id, k, r.slots[k]});
                sink_.add(word + " added pinyin" + std::to_string(k + 2) + " " + pinyin);
                break;
            }
        }
        // Adds a line instead of calling setLast, so that the lines written just above stay in the
        // log.
        sink_.add(progress(e));
        return true;
    }

    // For a word of four characters the meaning from idiom.db, if there is one, replaces the
    // entry's own. Characters are counted, not bytes: four Chinese characters of three bytes each
    // still give 4.
    bool handleIdiom(const json& e) {
        const auto word = e["word"].get<std::string>();
        auto explanation = e["explanation"].get<std::string>();
        auto chars = utf8Chars(word);
        if (chars.size() == 4) {
            if (auto it = means.find(charsKey(chars)); it != means.end()) explanation = it->second;
        }
        // Done after the choice, so it applies to a meaning from either source.
        explanation = stripCurlyQuotes(explanation);
        // The English gloss, for learners, beside the meaning the game shows.
        std::optional<std::string> english;
        // Without the field, english stays empty and the column is left null.
        if (auto it = e.find("explanation_en"); it != e.end())
            english = stripCurlyQuotes(it->get<std::string>());
        return finish(
            e, db_->cached("INSERT INTO idiom(word, pinyin, explanation, abbreviation, explanation_en) "
                           "VALUES (?, ?, ?, ?, ?)")
                   .with(word, e["pinyin"].get<std::string>(), explanation,
                         e["abbreviation"].get<std::string>(), english)
                   .run());
    }

    // Keeps empty lines: "a\n" gives "a" and "", and an empty text gives one empty line. The <= in
    // the loop lets the piece after a final line break through; after the last piece start is size
    // + 1, which ends it.
    static std::vector<std::string> splitLines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start <= text.size()) {
            auto p = text.find('\n', start);
            if (p == std::string::npos) p = text.size();
            out.push_back(text.substr(start, p - start));
            start = p + 1;
        }
        return out;
    }

    LineSink& sink_;
    const KindInfo& info_;
    std::unique_ptr<Db> db_;
    json entries_;
    bool paced_;
    std::size_t next_ = 0;
    TransitResult result_;
    // One reading written into an existing row: the slot as an index into kSetSlot, and what the
    // slot held before.
    struct Added {
        std::int64_t rowid;
        int slot;
        std::optional<std::string> previous;
    };
    std::vector<std::int64_t> inserted_; // kept only to take a paced job back
    std::vector<Added> added_;
};

// Loads idiom.db's explanations keyed by its four character columns; the last row with a mean wins.
static bool loadMeans(const std::string& path, std::unordered_map<std::string, std::string>& means,
                      std::string& why) {
    auto src = Db::open(path, Db::Mode::ReadOnly, &why);
    if (!src) {
        why = path + " cannot be opened: " + why;
        return false;
    }
    auto st = src->prepare("SELECT char1, char2, char3, char4, mean FROM idiom ORDER BY rowid");
    if (!st) {
        why = path + ": " + src->errorMessage();
        return false;
    }
    int rc;
    while ((rc = st.step()) == kRow) {
        auto mean = st.optText(4);
        // Rows without a meaning are passed over, so they do not blank out an earlier one with the
        // same characters.
        if (mean && !mean->empty()) means[charsKey({st.text(0), st.text(1), st.text(2), st.text(3)})] = *mean;
    }
    // Only kDone means that all rows were read. Any other code fails the load, so a partly filled
    // map is not used.
    if (rc != kDone) {
        why = path + ": " + src->errorMessage();
        return false;
    }
    return true;
}

// A source read, decoded and checked, with idiom.db's explanations for `idiom`. Touches no
// connection and no sink, so it may run on a worker.
struct LoadedSource {
    bool ok = false;
    json entries;
    std::unordered_map<std::string, std::string> means;
    std::string why;
};

// readSource, when set, stands in for the JSON file only; idiom.db is opened from sourceDir in
// both cases. The path is still built, because the failure messages quote it.
static LoadedSource loadFileSource(const KindInfo& info, const BuildSettings& settings) {
    LoadedSource l;
    const std::string path = settings.sourceDir + "/" + std::string(info.file);
    auto content = settings.readSource ? settings.readSource(info.file) : readPlainFile(path);
    l.ok = loadSource(content, path, info.kind, l.entries, l.why);
    if (l.ok && info.kind == Kind::Idiom) l.ok = loadMeans(settings.sourceDir + "/idiom.db", l.means, l.why);
    return l;
}

// The loaded line and the running line, or the failure lines; the job, or null on failure.
static std::shared_ptr<FileJob> makeFileJob(LineSink& sink, const KindInfo& info, std::unique_ptr<Db> db,
                                            LoadedSource loaded, bool paced) {
    // Takes over the connection. When null is returned, db goes out of scope here, which closes
    // it.
    const std::string name(info.name);
    if (!loaded.ok) {
        sink.add(loaded.why);
        sink.add(name + " database load failed.");
        return nullptr;
    }
    sink.add(name + " database loaded.");
    sink.add(std::string(info.running));
    auto job = std::make_shared<FileJob>(sink, info, std::move(db), std::move(loaded.entries), paced);
    job->means = std::move(loaded.means);
    return job;
}

std::shared_ptr<FileJob> Builder::Impl::startFileJob(const KindInfo& info, std::unique_ptr<Db> db,
                                                     bool paced) {
    // Logged before the load starts. transit writes this line itself, because its load may run on
    // a worker that must not touch the sink.
    sink.add(std::string(info.name) + " transition started...");
    return makeFileJob(sink, info, std::move(db), loadFileSource(info, settings), paced);
}

// Marks the idioms listed in idiom.db as well = 1: a word already in the dictionary is updated, a
// missing one is inserted with its meaning and its four readings joined by spaces.
TransitResult Builder::Impl::idiom2(Db& db) {
    sink.add("Idiom2 transition started...");
    std::string why;
    auto src = Db::open(source("idiom.db"), Db::Mode::ReadOnly, &why);
    auto st =
        src ? src->prepare("SELECT char1, char2, char3, char4, mean, pytone1, pytone2, pytone3, pytone4 "
                           "FROM idiom ORDER BY rowid")
            : Statement();
    // Covers both failures: without src, st is an empty Statement and `why` holds the reason; with
    // src, the reason comes from its connection.
    if (!st) {
        sink.add(source("idiom.db") + " cannot be opened: " + (src ? src->errorMessage() : why));
        sink.add("Idiom2 database load failed.");
        return {false, 0};
    }
    // One transaction for the whole run. An early return leaves it uncommitted, so no change of
    // this run is kept.
    Transaction t(db);
    int rc;
    while ((rc = st.step()) == kRow) {
        const std::string word = st.text(0) + st.text(1) + st.text(2) + st.text(3);
        auto& has = db.cached("SELECT 1 FROM idiom WHERE word = ?").with(word);
        int hrc = has.step();
        int wrc;
        if (hrc == kRow) {
            wrc = db.cached("UPDATE idiom SET well = 1 WHERE word = ?").with(word).run();
            out("update\t" + std::to_string(wrc));
        } else if (hrc == kDone) {
            const std::string pinyin = join({st.text(5), st.text(6), st.text(7), st.text(8)}, " ");
            wrc = db.cached("INSERT INTO idiom(word, explanation, pinyin, well) VALUES (?, ?, ?, 1)")
                      .with(word, st.optText(4), pinyin)
                      .run();
            out("insert\t" + std::to_string(wrc));
        } else {
            wrc = hrc;
        }
        // A refused row is left out and the loop goes on; unlike in FileJob, it is not counted in
        // the result.
        if (wrc != kOk && !isRowRefusal(wrc)) {
            sink.add("Idiom2 transition abort. errorcode is " + std::to_string(wrc));
            return {false, 0};
        }
    }
    if (rc != kDone || t.commit() != kOk) {
        sink.add("Idiom2 transition abort. errorcode is " +
                 std::to_string(rc == kDone ? db.exec("SELECT 1") : rc));
        return {false, 0};
    }
    return {};
}

// Makes the near relation mutual for the rows whose list contains kPivot. If the row of A lists "B
// C", then A is added to the rows of B and C, and a row is created where B or C has none.
TransitResult Builder::Impl::upd(Db& db) {
    static const std::string kPivot = "一丘之貉";
    Transaction t(db);
    struct Row {
        std::string word, near;
    };
    // Collected before the first write, because the loop changes the same table. Rows that come to
    // contain kPivot during the loop are not visited in this run.
    std::vector<Row> pivots;
    auto& sel = db.cached("SELECT word, near FROM near WHERE instr(near, ?) > 0 ORDER BY rowid").with(kPivot);
    while (sel.step() == kRow)
        pivots.push_back({sel.text(0), sel.text(1)});
    // Returning its result leaves t uncommitted, which drops the changes made so far; lines
    // already in the sink remain.
    auto fail = [&](int rc) {
        sink.add("Upd transition abort. errorcode is " + std::to_string(rc));
        return TransitResult{false, 0};
    };
    for (const auto& r : pivots) {
        for (const auto& w : splitSpaces(r.near)) {
            if (w.empty()) continue;
            // near.word is not unique, so one word can have several rows, and each of them is
            // completed.
            std::vector<std::pair<std::int64_t, std::string>> rows;
            auto& find = db.cached("SELECT rowid, near FROM near WHERE word = ? ORDER BY rowid").with(w);
            while (find.step() == kRow)
                rows.emplace_back(find.integer(0), find.text(1));
            if (rows.empty()) {
                int rc = db.cached("INSERT INTO near(word, near) VALUES (?, ?)").with(w, r.word).run();
                if (rc != kOk) return fail(rc);
                sink.add("new word " + w + " near word " + r.word);
                continue;
            }
            for (const auto& [id, list] : rows) {
                auto items = splitSpaces(list);
                // A word already in the list is not appended again.
                if (std::find(items.begin(), items.end(), r.word) != items.end()) continue;
                int rc = db.cached("UPDATE near SET near = near || ' ' || ? WHERE rowid = ?")
                             .with(r.word, id)
                             .run();
                if (rc != kOk) return fail(rc);
                sink.add("update word " + w + " near word " + r.word);
            }
        }
    }
    if (int rc = t.commit(); rc != kOk) return fail(rc);
    return {};
}

Builder::Builder(BuildSettings settings, LineSink& sink) : impl_(new Impl{std::move(settings), sink}) {}
Builder::~Builder() = default;

// Null for an unknown name. "idiom2" and "upd" have no row in kKinds, so callers test for them
// first.
static const KindInfo* fileKind(std::string_view what) {
    for (const auto& k : kKinds)
        if (k.what == what) return &k;
    return nullptr;
}

// idiom2 and upd finish, and call done, before this returns. The file kinds go on in scheduler
// steps, so `frames` and the sink must still exist then. Without an offload, a source that fails
// to load or is empty also reports before the return.
void Builder::transit(std::string_view what, FrameScheduler& frames,
                      std::function<void(TransitResult)> done) {
    auto report = [&](TransitResult r) {
        if (done) done(r);
    };
    auto db = impl_->connect();
    if (!db) return report({false, 0});
    if (what == "idiom2") return report(impl_->idiom2(*db));
    if (what == "upd") return report(impl_->upd(*db));
    const KindInfo* info = fileKind(what);
    if (!info) return report({false, 0});

    // What the rest of the job needs once the source is in: the Builder itself may be gone by then.
    auto run = [&sink = impl_->sink, &frames, info, done,
                offload = impl_->settings.offload](std::unique_ptr<Db> conn, LoadedSource loaded) {
        auto job = makeFileJob(sink, *info, std::move(conn), std::move(loaded), true);
        // An empty array is a success with nothing to schedule; a null job means that the load
        // failed and its lines are written.
        if (!job || job->size() == 0) {
            if (done) done(job ? job->result() : TransitResult{false, 0});
            return;
        }
        frames.schedule(job->size(), [job, done, offload]() mutable {
            // job is emptied when the work ends, so a further call would do nothing.
            if (!job) return false;
            if (job->step()) return true;
            // Copied out first, since the job is given away or released before done is called.
            auto r = job->result();
            // The connection closes now, not when the scheduler drops the step; with an offload
            // a large job is taken apart on the worker.
            if (offload) offload([gone = std::move(job)]() mutable { gone.reset(); }, [] {});
            job.reset();
            if (done) done(r);
            return false;
        });
    };
    impl_->sink.add(std::string(info->name) + " transition started...");
    if (!impl_->settings.offload) return run(std::move(db), loadFileSource(*info, impl_->settings));
    auto loaded = std::make_shared<LoadedSource>();
    // The unique_ptr sits inside a shared_ptr so that the closure holding it can be copied, which
    // std::function demands of what it stores.
    auto conn = std::make_shared<std::unique_ptr<Db>>(std::move(db));
    // The first closure does the loading and works on its own copy of the settings; the second
    // uses the connection and the sink to start the job. `loaded` carries the result from one to
    // the other.
    impl_->settings.offload(
        [loaded, info, settings = impl_->settings] { *loaded = loadFileSource(*info, settings); },
        [loaded, conn, run] { run(std::move(*conn), std::move(*loaded)); });
}

TransitResult Builder::transitNow(std::string_view what) {
    auto db = impl_->connect();
    if (!db) return {false, 0};
    if (what == "idiom2") return impl_->idiom2(*db);
    if (what == "upd") return impl_->upd(*db);
    const KindInfo* info = fileKind(what);
    if (!info) return {false, 0};
    auto job = impl_->startFileJob(*info, std::move(db), false);
    if (!job) return {false, 0};
    // Declared after job, so it is destroyed first, while the connection that the job owns is
    // still open.
    Transaction t(job->db());
    // Ends at the last entry or at an abort. An empty source stops at the first call, with the
    // result still ok.
    while (job->step()) {
    }
    TransitResult r = job->result();
    // After an abort the commit is skipped, and the transaction takes back all entries as it goes
    // out of scope.
    if (r.ok) {
        if (int rc = t.commit(); rc != kOk) {
            impl_->sink.add(std::string(info->name) + " transition abort. errorcode is " +
                            std::to_string(rc));
            r.ok = false;
        }
    }
    return r;
}

} // namespace bm::dict
