#include "src/game/dict/mgr_game_questions.h"

#include <algorithm>
#include <array>
#include <functional>
#include <future>
#include <mutex>
#include <set>

#include "platform/core/random.h"
#include "platform/core/threads.h"
#include "platform/core/utf8.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/frame/value.h"
#include "src/common/resources/mgr_pinyin.h"
#include "src/game/dict/dict_db.h"
#include "src/game/dict/dict_text.h"

namespace bm::mgr_game {
namespace {

constexpr int kAnyRadicalFrom = 10; // from this widening step on, any radical is allowed
constexpr int kAnyReadingFrom = 30; // from this step on, the reading no longer matters
constexpr int kSampleTries = 64;    // random rowid probes before a large set is scanned
constexpr int kBlankDraws = 8;      // draws of the blanks before one with a second answer is kept

constexpr const char* kIdiomColumns = "rowid, word, pinyin, well, explanation, abbreviation";

template <class T> const T& pick(Random& random, const std::vector<T>& v) {
    return v[std::size_t(random.integer(0, static_cast<long long>(v.size()) - 1))];
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The house shuffle (every position swaps with a partner drawn from the whole list).
void shuffle(std::vector<std::string>& v, Random& random) {
    Table t;
    for (auto& s : v)
        t.push(Value(std::move(s)));
    TinyUtils::randTable(t, random);
    v.clear();
    for (const auto& e : t.list)
        v.push_back(e.asString());
}

// A uniform choice among the acceptable entries of `found`, testing only the entries drawn.
std::optional<std::string> pickAccepted(Random& random, std::vector<const std::string*>& found,
                                        const std::function<bool(const std::string&)>& accept) {
    while (!found.empty()) {
        auto i = std::size_t(random.integer(0, static_cast<long long>(found.size()) - 1));
        if (accept(*found[i])) return *found[i];
        found[i] = found.back();
        found.pop_back();
    }
    return std::nullopt;
}

IdiomRow readIdiom(const dict::Statement& st) {
    IdiomRow r;
    r.rowid = st.integer(0);
    r.word = st.text(1);
    r.pinyin = st.text(2);
    r.well = st.integer(3);
    r.explanation = st.optText(4);
    r.abbreviation = st.optText(5);
    return r;
}

} // namespace

struct Dictionary::CharInfo {
    std::int64_t strokes = 0;
    std::string radicals;
    std::optional<std::array<std::string, 4>> tunes;
    // Rows of this character's radical (and sound, when it has one), and rows of its sound alone, in
    // the order the indexes of the table give them (so a seed draws what it drew from the queries).
    std::optional<std::vector<std::int32_t>> radicalPool, readingPool;
};

std::unique_ptr<Dictionary> Dictionary::open(const std::string& path, Random& random, std::string* error) {
    auto db = dict::Db::open(path, dict::Db::Mode::ReadOnly, error);
    if (!db) return nullptr;
    if (!db->prepare("SELECT word, pinyin, well FROM idiom LIMIT 0") ||
        !db->prepare("SELECT strokes, radicals, pinyin, pinyin2, pinyin3, pinyin4 FROM word LIMIT 0") ||
        !db->prepare("SELECT word, near FROM near LIMIT 0") ||
        !db->prepare("SELECT riddle, answer FROM xiehouyu LIMIT 0")) {
        if (error) *error = "not a dictionary: " + db->errorMessage();
        return nullptr;
    }
    return std::make_unique<Dictionary>(std::move(db), random);
}

// The question data read by a second dictionary on the same file, on a thread of its own. Its
// connection sees the file as it was some moment after the owner's askable rows were read; the
// owner takes the result only if nothing was written since (see readQuestionData).
struct Dictionary::Prefetch {
    std::atomic<bool> stop{false};
    Random unused; // the reading dictionary draws nothing
    std::mutex m;
    dict::Db* reading = nullptr; // guarded by m: the connection to interrupt
    std::unique_ptr<Dictionary> result;
    std::future<void> worker; // ready once run() has returned

    explicit Prefetch(std::string file) {
        worker = threads::start([this, file = std::move(file)] { run(file); });
    }
    ~Prefetch() {
        // Going before the first question (a short run, a new dictionary): the reads end early.
        stop = true;
        {
            std::lock_guard lock(m);
            if (reading) reading->interrupt();
        }
        if (worker.valid()) worker.wait();
    }
    void run(const std::string& file) {
        auto db = dict::Db::open(file, dict::Db::Mode::ReadOnly);
        if (!db) return;
        dict::Db* conn = db.get();
        {
            std::lock_guard lock(m);
            if (stop) return;
            reading = conn;
        }
        auto d = std::make_unique<Dictionary>(std::move(db), unused);
        d->stop_ = &stop;
        if (!stop) d->readQuestionData();
        std::lock_guard lock(m);
        reading = nullptr;
        if (!stop) result = std::move(d);
    }
};

Dictionary::Dictionary(std::unique_ptr<dict::Db> db, Random& random) : db_(std::move(db)), random_(random) {
    // What is read often is held in memory above; the rest are scans and single rows, which the
    // system's file cache serves as well as SQLite's own 2 MB would.
    db_->exec("PRAGMA cache_size = -256");
    refresh();
}
Dictionary::~Dictionary() = default;

bool Dictionary::stopped() const {
    return stop_ && stop_->load(std::memory_order_relaxed);
}

void Dictionary::prefetchQuestionData() {
    if (questionDataRead_ || prefetch_ || stop_) return;
    const std::string file = db_->fileName();
    if (file.empty()) return;
    prefetch_ = std::make_unique<Prefetch>(file);
}

bool Dictionary::questionDataReady() const {
    if (questionDataRead_) return true;
    if (!prefetch_) return false;
    std::lock_guard lock(prefetch_->m);
    return prefetch_->result != nullptr;
}

// The askable lists and the near index stand in for live queries, so a write by another connection (the
// console's build commands) must not leave them stale: a deleted row would make a query give nothing.
static std::int64_t dataVersion(dict::Db& db) {
    auto& st = db.cached("PRAGMA data_version");
    dict::ResetOnExit done(st);
    return st.step() == dict::kRow ? st.integer(0) : -1;
}

void Dictionary::refreshIfWritten() {
    if (dataVersion(*db_) != dataVersion_) refresh();
}

void Dictionary::refresh() {
    dataVersion_ = dataVersion(*db_);
    askable_.clear();
    auto st = db_->prepare(kAskableSql);
    while (st && st.step() == dict::kRow)
        askable_.push_back(st.integer(0));
    // The rest serves only sayings and questions: read with the first one, so start-up does not
    // wait for it.
    sayingsRead_ = false;
    questionDataRead_ = false;
    prefetch_.reset(); // it may have read the file as it was before
}

void Dictionary::readSayings() {
    if (sayingsRead_) return;
    sayingsRead_ = true;
    askableXhy_.clear();
    auto st = db_->prepare(
        "SELECT idiom.rowid, xiehouyu.rowid FROM xiehouyu JOIN idiom ON idiom.word = xiehouyu.answer "
        "WHERE idiom.well = 1 AND length(idiom.word) = 4 ORDER BY xiehouyu.rowid");
    while (st && st.step() == dict::kRow)
        askableXhy_.emplace_back(st.integer(0), st.integer(1));
}

std::size_t Dictionary::askableXhyCount() {
    refreshIfWritten();
    readSayings();
    return askableXhy_.size();
}

void Dictionary::readQuestionData() {
    if (questionDataRead_) return;
    if (auto p = std::move(prefetch_)) {
        p->worker.wait();
        // Taken only when it read what this connection reads: the same rows (the same file) with
        // no write since the askable rows were read here.
        if (p->result && p->result->askable_ == askable_ && dataVersion(*db_) == dataVersion_) {
            adoptQuestionData(*p->result);
            questionDataRead_ = true;
            return;
        }
    }
    questionDataRead_ = true;
    nearByChar_.clear();
    nearTexts_.clear();
    auto st = db_->prepare("SELECT word, near FROM near ORDER BY rowid");
    while (st && !stopped() && st.step() == dict::kRow) {
        auto chars = TinyUtils::utf8_str2Tab(st.text(0));
        std::sort(chars.begin(), chars.end());
        chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
        for (const auto& c : chars)
            nearByChar_[c].push_back(nearTexts_.size());
        nearTexts_.push_back(st.text(1));
    }
    // Every idiom, for refusing a distractor that would spell one of them.
    idiomsByLength_.clear();
    idiomsAt_.clear();
    st = db_->prepare("SELECT word FROM idiom");
    while (st && !stopped() && st.step() == dict::kRow) {
        auto chars = TinyUtils::utf8_str2Tab(st.text(0));
        if (chars.empty()) continue;
        auto& list = idiomsByLength_[chars.size()];
        auto& at = idiomsAt_[chars.size()];
        at.resize(chars.size());
        std::string joined;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            at[i][chars[i]].push_back(std::int32_t(list.size()));
            joined += chars[i];
        }
        list.push_back(std::move(joined));
    }
    // Traditional forms both ways: a player who writes 適 for 适 wrote the same character.
    variants_.clear();
    st = db_->prepare("SELECT word, oldword FROM word WHERE oldword IS NOT NULL AND oldword <> word");
    while (st && !stopped() && st.step() == dict::kRow) {
        auto word = st.text(0), old = st.text(1);
        if (old.empty() || old == " ") continue;
        variants_[word].push_back(old);
        variants_[old].push_back(word);
    }
    readWords();
}

void Dictionary::adoptQuestionData(Dictionary& from) {
    nearTexts_ = std::move(from.nearTexts_);
    nearByChar_ = std::move(from.nearByChar_);
    idiomsAt_ = std::move(from.idiomsAt_);
    idiomsByLength_ = std::move(from.idiomsByLength_);
    variants_ = std::move(from.variants_);
    words_ = std::move(from.words_);
    wordAt_ = std::move(from.wordAt_);
    wordIndex_ = std::move(from.wordIndex_);
    byRadical_ = std::move(from.byRadical_);
    byReading_ = std::move(from.byReading_);
    byStrokes_ = std::move(from.byStrokes_);
    minWordRowid_ = from.minWordRowid_;
    maxWordRowid_ = from.maxWordRowid_;
}

void Dictionary::readWords() {
    words_.clear();
    wordAt_.clear();
    wordIndex_.clear();
    byRadical_.clear();
    byReading_.clear();
    byStrokes_.clear();
    minWordRowid_ = 0;
    maxWordRowid_ = -1;
    std::vector<std::int64_t> rowids;
    auto st = db_->prepare(
        "SELECT rowid, word, strokes, radicals, pinyin, pinyin2, pinyin3, pinyin4 FROM word ORDER BY rowid");
    while (st && !stopped() && st.step() == dict::kRow) {
        WordRow r;
        r.word = st.text(1);
        r.hasStrokes = !st.isNull(2);
        r.strokes = st.integer(2);
        r.radicals = st.optText(3);
        for (int c = 0; c < 4; ++c)
            r.readings[std::size_t(c)] = st.optText(4 + c);
        rowids.push_back(st.integer(0));
        words_.push_back(std::move(r));
    }
    if (words_.empty()) return;
    minWordRowid_ = rowids.front();
    maxWordRowid_ = rowids.back();
    // Rowids are dense in a built dictionary; a table with huge gaps is still read, just not probed.
    const bool dense = maxWordRowid_ - minWordRowid_ < std::int64_t(words_.size()) * 4 + 1024;
    if (dense) wordAt_.assign(std::size_t(maxWordRowid_ - minWordRowid_ + 1), -1);
    for (std::size_t i = 0; i < words_.size(); ++i) {
        const auto idx = std::int32_t(i);
        const WordRow& r = words_[i];
        if (dense) wordAt_[std::size_t(rowids[i] - minWordRowid_)] = idx;
        wordIndex_.emplace(r.word, idx);
        if (r.hasStrokes) byStrokes_.push_back(idx);
        if (!r.searchable()) continue;
        byRadical_[*r.radicals].push_back(idx);
        std::vector<std::string> seen;
        for (const auto& reading : r.readings)
            if (reading && !has(seen, *reading)) {
                seen.push_back(*reading);
                byReading_[*reading].push_back(idx);
            }
    }
    if (!dense) maxWordRowid_ = minWordRowid_ - 1;
    // The radical index orders a radical's rows by strokes, the strokes index all rows by strokes.
    auto byStrokes = [&](std::int32_t a, std::int32_t b) {
        return words_[std::size_t(a)].strokes < words_[std::size_t(b)].strokes;
    };
    std::stable_sort(byStrokes_.begin(), byStrokes_.end(), byStrokes);
    for (auto& [radical, rows] : byRadical_)
        std::stable_sort(rows.begin(), rows.end(), byStrokes);
}

bool Dictionary::readAs(const WordRow& row, const std::array<std::string, 4>& tunes) const {
    for (const auto& reading : row.readings)
        if (reading && std::find(tunes.begin(), tunes.end(), *reading) != tunes.end()) return true;
    return false;
}

std::optional<IdiomRow> Dictionary::idiomByRowid(std::int64_t rowid) {
    auto& st =
        db_->cached(std::string("SELECT ") + kIdiomColumns + " FROM idiom WHERE rowid = ?").with(rowid);
    dict::ResetOnExit done(st);
    if (st.step() != dict::kRow) return std::nullopt;
    return readIdiom(st);
}

std::optional<IdiomRow> Dictionary::getRandomIdiom() {
    refreshIfWritten();
    if (askable_.empty()) return std::nullopt;
    return idiomByRowid(pick(random_, askable_));
}

std::optional<IdiomRow> Dictionary::getRandomIdiomWithXieHouYu() {
    refreshIfWritten();
    readSayings();
    if (askableXhy_.empty()) return std::nullopt;
    auto [idiomId, xhyId] = pick(random_, askableXhy_);
    auto row = idiomByRowid(idiomId);
    if (!row) return std::nullopt;
    auto& st = db_->cached("SELECT riddle, answer FROM xiehouyu WHERE rowid = ?").with(xhyId);
    dict::ResetOnExit done(st);
    if (st.step() != dict::kRow) return std::nullopt;
    row->riddle = st.optText(0);
    row->answer = st.optText(1);
    return row;
}

std::optional<IdiomRow> Dictionary::idiomByWord(const std::string& word) {
    auto& st = db_->cached(std::string("SELECT ") + kIdiomColumns +
                           " FROM idiom WHERE word = ? AND well = 1 AND length(word) = 4 LIMIT 1");
    if (!st) return std::nullopt;
    st.with(word);
    dict::ResetOnExit done(st);
    if (st.step() != dict::kRow) return std::nullopt;
    return readIdiom(st);
}

std::string Dictionary::readingOf(const std::string& ch) {
    auto& st = db_->cached("SELECT pinyin FROM word WHERE word = ? LIMIT 1");
    if (!st) return "";
    st.with(ch);
    dict::ResetOnExit done(st);
    return st.step() == dict::kRow ? st.text(0) : "";
}

std::string Dictionary::englishGloss(const std::string& word) {
    auto& st = db_->cached("SELECT explanation_en FROM idiom WHERE word = ? LIMIT 1");
    if (!st) return "";
    st.with(word);
    dict::ResetOnExit done(st);
    return st.step() == dict::kRow ? st.text(0) : "";
}

Dictionary::CharInfo Dictionary::lookup(const std::string& ch, const std::string* syllable) {
    CharInfo info;
    auto it = wordIndex_.find(ch);
    if (it != wordIndex_.end()) {
        const WordRow& r = words_[std::size_t(it->second)];
        info.strokes = r.hasStrokes ? r.strokes : 0;
        info.radicals = r.radicals.value_or("");
    }
    if (syllable) info.tunes = mgr_pinyin::getPinYinAllTune(*syllable);
    return info;
}

// A uniform choice among the rows of one pass's filter, without the characters in `letters`.
// The rows of a pass differ from those of the pass before only by the stroke window, so each
// blanked character's pool (radical and sound, or sound alone) is read once per question and
// every pass filters it by strokes.
std::optional<std::string> Dictionary::candidate(CharInfo& info, int w, const Accept& accept) {
    const bool byReading = w < kAnyReadingFrom && info.tunes;
    const bool byRadical = w < kAnyRadicalFrom;
    if (byRadical && info.radicals.empty()) return std::nullopt; // no row can pass
    lastRule_ = byRadical ? (byReading ? DistractorRule::SoundShape : DistractorRule::Shape)
                          : (byReading ? DistractorRule::Sound : DistractorRule::Other);
    if (!byRadical && !byReading) return sample(&info, w, accept);

    std::vector<const std::string*> found;
    gather(info, w, found);
    return pickAccepted(random_, found, accept);
}

void Dictionary::gather(CharInfo& info, int w, std::vector<const std::string*>& found) {
    const bool byReading = w < kAnyReadingFrom && info.tunes;
    const bool byRadical = w < kAnyRadicalFrom;
    auto& pool = byRadical ? info.radicalPool : info.readingPool;
    if (!pool) {
        pool.emplace();
        if (byRadical) {
            auto it = byRadical_.find(info.radicals);
            if (it != byRadical_.end())
                for (auto idx : it->second)
                    if (!byReading || readAs(words_[std::size_t(idx)], *info.tunes)) pool->push_back(idx);
        } else {
            // Any radical, same sound: each row once, in the order of its character.
            for (const auto& t : *info.tunes) {
                auto it = byReading_.find(t);
                if (it != byReading_.end()) pool->insert(pool->end(), it->second.begin(), it->second.end());
            }
            auto byWord = [&](std::int32_t a, std::int32_t b) {
                return words_[std::size_t(a)].word < words_[std::size_t(b)].word;
            };
            std::sort(pool->begin(), pool->end(), byWord);
            pool->erase(std::unique(pool->begin(), pool->end()), pool->end());
        }
    }
    for (auto idx : *pool) {
        const WordRow& r = words_[std::size_t(idx)];
        if (r.strokes >= info.strokes - w && r.strokes <= info.strokes + w) found.push_back(&r.word);
    }
}

std::vector<std::string> Dictionary::distractorPool(const std::string& ch, const std::string* syllable,
                                                    int w) {
    refreshIfWritten();
    readQuestionData();
    CharInfo info = lookup(ch, syllable);
    std::vector<std::string> out;
    const bool byReading = w < kAnyReadingFrom && info.tunes;
    const bool byRadical = w < kAnyRadicalFrom;
    if (byRadical && info.radicals.empty()) return out;
    std::vector<const std::string*> found;
    if (byRadical || byReading) {
        gather(info, w, found);
    } else {
        for (auto idx : byStrokes_) {
            const WordRow& r = words_[std::size_t(idx)];
            if (r.searchable() && r.strokes >= info.strokes - w && r.strokes <= info.strokes + w &&
                !r.word.empty() && r.word != " ")
                found.push_back(&r.word);
        }
    }
    for (const auto* f : found)
        out.push_back(*f);
    return out;
}

// A uniform choice over a large part of the table: random rowids are probed first (uniform over
// the matching rows whenever one is hit), and only if they all miss is the whole filter scanned.
// Without `info` every character not in `letters` matches.
std::optional<std::string> Dictionary::sample(const CharInfo* info, int w, const Accept& accept) {
    if (words_.empty()) return std::nullopt;
    auto matches = [&](const WordRow& r) {
        if (r.word.empty() || r.word == " ") return false;
        if (!info) return true;
        return r.searchable() && r.strokes >= info->strokes - w && r.strokes <= info->strokes + w;
    };
    if (maxWordRowid_ >= minWordRowid_)
        for (int i = 0; i < kSampleTries; ++i) {
            auto idx = wordAt_[std::size_t(random_.integer(minWordRowid_, maxWordRowid_) - minWordRowid_)];
            if (idx >= 0 && matches(words_[std::size_t(idx)]) && accept(words_[std::size_t(idx)].word))
                return words_[std::size_t(idx)].word;
        }
    // Scanned in the order the strokes index (with a filter) or the table (without) gives.
    std::vector<const std::string*> found;
    if (info) {
        for (auto idx : byStrokes_)
            if (matches(words_[std::size_t(idx)])) found.push_back(&words_[std::size_t(idx)].word);
    } else {
        for (const auto& r : words_)
            if (matches(r)) found.push_back(&r.word);
    }
    return pickAccepted(random_, found, accept);
}

std::vector<std::vector<std::string>> Dictionary::rivals(const std::vector<std::string>& chars,
                                                         const std::vector<bool>& blank) const {
    std::vector<std::vector<std::string>> out;
    auto it = idiomsByLength_.find(chars.size());
    if (it == idiomsByLength_.end()) return out;
    // Only idioms sharing the kept character with the fewest idioms can fit.
    const std::vector<std::int32_t>* fewest = nullptr;
    const auto& at = idiomsAt_.at(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (blank[i]) continue;
        auto f = at[i].find(chars[i]);
        if (f == at[i].end()) return out;
        if (!fewest || f->second.size() < fewest->size()) fewest = &f->second;
    }
    std::vector<std::int32_t> all;
    if (!fewest) {
        all.resize(it->second.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = std::int32_t(i);
        fewest = &all;
    }
    std::vector<std::string_view> other;
    other.reserve(chars.size());
    for (auto k : *fewest) {
        other.clear();
        utf8::forEach(it->second[std::size_t(k)], [&](char32_t, std::string_view c) { other.push_back(c); });
        bool fits = true, differs = false;
        for (std::size_t i = 0; i < chars.size() && fits; ++i) {
            if (!blank[i])
                fits = other[i] == chars[i];
            else
                differs = differs || other[i] != chars[i];
        }
        if (!fits || !differs) continue;
        std::vector<std::string> filled;
        for (std::size_t i = 0; i < chars.size(); ++i)
            if (blank[i]) filled.emplace_back(other[i]);
        out.push_back(std::move(filled));
    }
    return out;
}

std::optional<Question> Dictionary::getLetterQuestion(const std::optional<IdiomRow>& idiom, int blanks,
                                                      int options) {
    if (!idiom) return std::nullopt;
    refreshIfWritten();
    readQuestionData();
    const auto chars = TinyUtils::utf8_str2Tab(idiom->word);
    const auto syllables = dict::splitSpaces(idiom->pinyin);
    const std::size_t n = chars.size();
    const std::size_t limit = options > 0 ? std::size_t(options) : 0;

    Question q{*idiom, std::vector<bool>(n, false), {}};
    auto add = [&](const std::string& c) {
        if (c.empty() || c == " " || q.letters.size() >= limit || has(q.letters, c)) return false;
        q.letters.push_back(c);
        return true;
    };
    if (n == 0) return q;

    // Blanks. More blanks than characters could never all be marked. Blanks whose own characters,
    // rearranged, spell another idiom (济危扶困, 济困扶危) would have two right answers: drawn again.
    const int b = std::clamp(blanks, 1, int(n));
    std::vector<std::vector<std::string>> rival;
    std::vector<std::string> answers; // the blanked characters, once per blank
    // Whether the player could tap `filled` into the blanks from the options plus `extra`: a
    // distractor's option goes once placed, a blanked character's serves as many blanks as hold it.
    auto formable = [&](const std::vector<std::string>& filled, const std::string& extra) {
        bool usesExtra = extra.empty();
        for (const auto& c : filled)
            if (c == extra)
                usesExtra = true;
            else if (!has(q.letters, c) && !has(answers, c))
                return false;
        if (!usesExtra) return false;
        for (std::size_t i = 0; i < filled.size(); ++i) {
            const auto used = std::count(filled.begin(), filled.begin() + long(i) + 1, filled[i]);
            const auto allowed = std::max<long>(1, std::count(answers.begin(), answers.end(), filled[i]));
            if (used > allowed) return false;
        }
        return true;
    };
    std::vector<std::size_t> drawn; // blanked positions in the order of drawing
    for (int draw = 0; draw < kBlankDraws; ++draw) {
        std::fill(q.blank.begin(), q.blank.end(), false);
        drawn.clear();
        while (int(drawn.size()) < b) {
            auto p = std::size_t(random_.integer(0, static_cast<long long>(n) - 1));
            if (q.blank[p]) continue;
            q.blank[p] = true;
            drawn.push_back(p);
        }
        answers.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (q.blank[i]) answers.push_back(chars[i]);
        rival = rivals(chars, q.blank);
        if (std::none_of(rival.begin(), rival.end(), [&](const auto& r) { return formable(r, ""); })) break;
    }
    for (auto p : drawn)
        add(chars[p]);

    // A distractor must not be the same character in its other form, nor spell another idiom of the
    // table in any arrangement the player could tap.
    std::set<std::string> sameCharacter;
    for (const auto& c : answers) {
        auto v = variants_.find(c);
        if (v != variants_.end()) sameCharacter.insert(v->second.begin(), v->second.end());
    }
    const Accept accept = [&](const std::string& c) {
        if (c.empty() || c == " " || has(q.letters, c) || sameCharacter.count(c)) return false;
        return std::none_of(rival.begin(), rival.end(), [&](const auto& r) { return formable(r, c); });
    };
    auto offer = [&](const std::string& c) { return accept(c) && add(c); };

    // At most one related-meaning distractor per blanked character.
    const std::vector<std::string> blanked = q.letters;
    for (const auto& c : blanked) {
        auto it = nearByChar_.find(c);
        if (it == nearByChar_.end()) continue;
        auto nearChars = TinyUtils::utf8_str2Tab(nearTexts_[pick(random_, it->second)]);
        shuffle(nearChars, random_);
        for (const auto& nc : nearChars)
            if (offer(nc)) {
                q.rules[nc] = DistractorRule::Meaning;
                break;
            }
    }

    // Sound-and-shape distractors, widening step by step.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < n; ++i)
        if (q.blank[i]) positions.push_back(i);
    std::vector<std::optional<CharInfo>> infos(n); // each blanked character is looked up once
    std::size_t cursor = positions.size() - 1;
    int w = 0;
    while (q.letters.size() < limit) {
        cursor = (cursor + 1) % positions.size();
        const std::size_t p = positions[cursor];
        if (!infos[p]) infos[p] = lookup(chars[p], p < syllables.size() ? &syllables[p] : nullptr);
        lastRule_ = DistractorRule::Other;
        std::optional<std::string> c =
            w < kMaxFruitlessPasses ? candidate(*infos[p], w, accept) : sample(nullptr, 0, accept);
        if (c && offer(*c)) {
            q.rules[*c] = lastRule_;
            w = 0;
        } else if (w >= kMaxFruitlessPasses) {
            break; // the dictionary has no unused character left
        } else {
            ++w;
        }
    }

    shuffle(q.letters, random_);
    return q;
}

} // namespace bm::mgr_game
