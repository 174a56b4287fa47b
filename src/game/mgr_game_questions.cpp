#include "src/game/mgr_game_questions.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include "platform/core/random.h"
#include "src/common/mgr_pinyin.h"
#include "src/common/tinyutils.h"
#include "src/common/value.h"
#include "src/game/dict_db.h"
#include "src/game/dict_text.h"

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
    // Rows of this character's radical (and sound, when it has one), and rows of its sound alone.
    std::optional<std::vector<std::pair<std::string, std::int64_t>>> radicalPool, readingPool;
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

Dictionary::Dictionary(std::unique_ptr<dict::Db> db, Random& random) : db_(std::move(db)), random_(random) {
    refresh();
}
Dictionary::~Dictionary() = default;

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
    askableXhy_.clear();
    nearByChar_.clear();
    // length() counts characters, so these are the rows of exactly four characters.
    auto st = db_->prepare("SELECT rowid FROM idiom WHERE well = 1 AND length(word) = 4 ORDER BY rowid");
    while (st && st.step() == dict::kRow)
        askable_.push_back(st.integer(0));
    st = db_->prepare(
        "SELECT idiom.rowid, xiehouyu.rowid FROM xiehouyu JOIN idiom ON idiom.word = xiehouyu.answer "
        "WHERE idiom.well = 1 AND length(idiom.word) = 4 ORDER BY xiehouyu.rowid");
    while (st && st.step() == dict::kRow)
        askableXhy_.emplace_back(st.integer(0), st.integer(1));
    st = db_->prepare("SELECT rowid, word FROM near ORDER BY rowid");
    while (st && st.step() == dict::kRow) {
        auto chars = TinyUtils::utf8_str2Tab(st.text(1));
        std::sort(chars.begin(), chars.end());
        chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
        for (const auto& c : chars)
            nearByChar_[c].push_back(st.integer(0));
    }
    // Every idiom, for refusing a distractor that would spell one of them.
    idiomsByLength_.clear();
    st = db_->prepare("SELECT word FROM idiom");
    while (st && st.step() == dict::kRow) {
        auto chars = TinyUtils::utf8_str2Tab(st.text(0));
        if (!chars.empty()) idiomsByLength_[chars.size()].push_back(std::move(chars));
    }
    // Traditional forms both ways: a player who writes 適 for 适 wrote the same character.
    variants_.clear();
    st = db_->prepare("SELECT word, oldword FROM word WHERE oldword IS NOT NULL AND oldword <> word");
    while (st && st.step() == dict::kRow) {
        auto word = st.text(0), old = st.text(1);
        if (old.empty() || old == " ") continue;
        variants_[word].push_back(old);
        variants_[old].push_back(word);
    }
    st = db_->prepare("SELECT min(rowid), max(rowid) FROM word");
    if (st && st.step() == dict::kRow && !st.isNull(0)) {
        minWordRowid_ = st.integer(0);
        maxWordRowid_ = st.integer(1);
    } else {
        minWordRowid_ = 0;
        maxWordRowid_ = -1;
    }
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
    auto& st = db_->cached("SELECT strokes, radicals FROM word WHERE word = ? LIMIT 1").with(ch);
    dict::ResetOnExit done(st);
    if (st.step() == dict::kRow) {
        info.strokes = st.integer(0);
        info.radicals = st.text(1);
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

    auto& pool = byRadical ? info.radicalPool : info.readingPool;
    if (!pool) {
        dict::Statement* st;
        if (byRadical && byReading) {
            st = &db_->cached(
                "SELECT word, strokes FROM word WHERE radicals = ?1 AND strokes IS NOT NULL AND "
                "(pinyin IN (?2, ?3, ?4, ?5) OR pinyin2 IN (?2, ?3, ?4, ?5) OR pinyin3 IN (?2, ?3, ?4, ?5) "
                "OR pinyin4 IN (?2, ?3, ?4, ?5))");
        } else if (byRadical) {
            st = &db_->cached("SELECT word, strokes FROM word WHERE radicals = ?1 AND strokes IS NOT NULL");
        } else {
            // Any radical, same sound: one indexed lookup per reading column.
            st = &db_->cached("SELECT word, strokes FROM word WHERE pinyin IN (?2, ?3, ?4, ?5) AND radicals "
                              "<> '' AND strokes IS NOT NULL "
                              "UNION SELECT word, strokes FROM word WHERE pinyin2 IN (?2, ?3, ?4, ?5) AND "
                              "radicals <> '' AND strokes IS NOT NULL "
                              "UNION SELECT word, strokes FROM word WHERE pinyin3 IN (?2, ?3, ?4, ?5) AND "
                              "radicals <> '' AND strokes IS NOT NULL "
                              "UNION SELECT word, strokes FROM word WHERE pinyin4 IN (?2, ?3, ?4, ?5) AND "
                              "radicals <> '' AND strokes IS NOT NULL");
        }
        st->bind(1, info.radicals);
        if (byReading)
            for (int t = 0; t < 4; ++t)
                st->bind(2 + t, (*info.tunes)[std::size_t(t)]);
        pool.emplace();
        while (st->step() == dict::kRow)
            pool->emplace_back(st->text(0), st->integer(1));
    }
    std::vector<const std::string*> found;
    for (const auto& [word, strokes] : *pool)
        if (strokes >= info.strokes - w && strokes <= info.strokes + w) found.push_back(&word);
    return pickAccepted(random_, found, accept);
}

// A uniform choice over a large part of the table: random rowids are probed first (uniform over
// the matching rows whenever one is hit), and only if they all miss is the whole filter scanned.
// Without `info` every character not in `letters` matches.
std::optional<std::string> Dictionary::sample(const CharInfo* info, int w, const Accept& accept) {
    if (maxWordRowid_ < minWordRowid_) return std::nullopt;
    auto matches = [&](const dict::Statement& st) {
        const auto word = st.text(0);
        if (word.empty() || word == " ") return false;
        if (!info) return true;
        if (st.isNull(1) || st.isNull(2) || st.text(2).empty()) return false;
        auto s = st.integer(1);
        return s >= info->strokes - w && s <= info->strokes + w;
    };
    auto& probe = db_->cached("SELECT word, strokes, radicals FROM word WHERE rowid = ?");
    dict::ResetOnExit done(probe);
    for (int i = 0; i < kSampleTries; ++i) {
        probe.with(std::int64_t(random_.integer(minWordRowid_, maxWordRowid_)));
        if (probe.step() == dict::kRow && matches(probe) && accept(probe.text(0))) return probe.text(0);
    }
    auto& scan = info ? db_->cached("SELECT word, strokes, radicals FROM word WHERE radicals <> '' AND "
                                    "strokes BETWEEN ? AND ?")
                            .with(info->strokes - w, info->strokes + w)
                      : db_->cached("SELECT word, strokes, radicals FROM word");
    std::vector<std::string> words;
    while (scan.step() == dict::kRow)
        if (matches(scan)) words.push_back(scan.text(0));
    std::vector<const std::string*> found;
    for (const auto& word : words)
        found.push_back(&word);
    return pickAccepted(random_, found, accept);
}

std::vector<std::vector<std::string>> Dictionary::rivals(const std::vector<std::string>& chars,
                                                         const std::vector<bool>& blank) const {
    std::vector<std::vector<std::string>> out;
    auto it = idiomsByLength_.find(chars.size());
    if (it == idiomsByLength_.end()) return out;
    for (const auto& other : it->second) {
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
            if (blank[i]) filled.push_back(other[i]);
        out.push_back(std::move(filled));
    }
    return out;
}

std::optional<Question> Dictionary::getLetterQuestion(const std::optional<IdiomRow>& idiom, int blanks,
                                                      int options) {
    if (!idiom) return std::nullopt;
    refreshIfWritten();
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
        auto& st = db_->cached("SELECT near FROM near WHERE rowid = ?").with(pick(random_, it->second));
        dict::ResetOnExit done(st);
        if (st.step() != dict::kRow) continue;
        auto nearChars = TinyUtils::utf8_str2Tab(st.text(0));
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
