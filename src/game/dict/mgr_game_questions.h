#pragma once
// The question side of mgr_game: the dictionary connection `db`, the two random idiom queries and
// the fill-in-the-blank question generator with its look-alike and sound-alike distractors.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bm {
class Random;
}
namespace bm::dict {
class Db;
}

namespace bm::mgr_game {

/// One row of `idiom`; `riddle` and `answer` are set only for rows joined with `xiehouyu`.
struct IdiomRow {
    std::int64_t rowid = 0;
    std::string word;
    std::string pinyin;
    std::int64_t well = 0;
    std::optional<std::string> explanation;
    std::optional<std::string> abbreviation;
    std::optional<std::string> riddle;
    std::optional<std::string> answer;
};

/// Which search step offered a distractor, so that a wrong pick can be explained.
enum class DistractorRule {
    Meaning,    ///< a related-meaning character of the near table
    SoundShape, ///< same radical and same sound
    Shape,      ///< same radical, similar strokes
    Sound,      ///< same sound, any radical
    Other,      ///< similar strokes only, or any unused character
};

/// A generated question: the idiom unchanged, which characters are blanked, and the shuffled options.
struct Question {
    IdiomRow idiom;
    std::vector<bool> blank;
    std::vector<std::string> letters;
    /// The rule of each distractor, by character (the blanked characters have none).
    std::unordered_map<std::string, DistractorRule> rules;
};

/// Consecutive fruitless distractor passes after which a question takes any unused character of
/// the dictionary instead (a dictionary short of characters would otherwise widen for ever).
inline constexpr int kMaxFruitlessPasses = 64;

class Dictionary {
  public:
    /// Opens the dictionary read-only; nothing (and a reason) when it cannot be opened or read.
    /// `random` makes every draw of the queries; it must outlive the dictionary.
    static std::unique_ptr<Dictionary> open(const std::string& path, Random& random,
                                            std::string* error = nullptr);
    Dictionary(std::unique_ptr<dict::Db> db, Random& random);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    /// The askable idioms' rows, read at every start; the built dictionary's idiom_askable index
    /// serves it (length() counts characters, so these are the rows of exactly four).
    static constexpr const char* kAskableSql =
        "SELECT rowid FROM idiom WHERE well = 1 AND length(word) = 4 ORDER BY rowid";

    /// A uniformly chosen askable idiom (four characters, `well` 1), or nothing.
    std::optional<IdiomRow> getRandomIdiom();
    /// A uniformly chosen pair of an askable idiom and a saying whose answer it is, or nothing.
    std::optional<IdiomRow> getRandomIdiomWithXieHouYu();
    /// The question for `idiom` with `blanks` blanked characters (clamped to 1..length) and
    /// `options` options; nothing without an idiom. Ends short of `options` only when the whole
    /// dictionary has no unused character left.
    std::optional<Question> getLetterQuestion(const std::optional<IdiomRow>& idiom, int blanks = 1,
                                              int options = 8);

    /// The askable idiom spelt `word`, or nothing.
    std::optional<IdiomRow> idiomByWord(const std::string& word);
    /// The first reading of a character ("" when unknown).
    std::string readingOf(const std::string& ch);
    /// The English gloss of an idiom ("" when there is none or the dictionary has no such column).
    std::string englishGloss(const std::string& word);

    /// Starts reading what questions need (see readQuestionData) on a thread with a connection of
    /// its own, so that the first question need not wait for it; that question takes the result,
    /// waiting for it only if it is unfinished. Nothing when it is read or being read already.
    void prefetchQuestionData();
    /// Whether a question can be made now without reading (or waiting for) the question data.
    bool questionDataReady() const;

    /// Re-reads the askable rows and the near index. The queries call it themselves whenever
    /// another connection (a build command) has written the dictionary since the last read.
    void refresh();
    /// The characters one widening step `w` of the distractor search draws from for `ch` read as
    /// `syllable` (none: any reading), before the options' own checks; in no particular order.
    std::vector<std::string> distractorPool(const std::string& ch, const std::string* syllable, int w);
    std::size_t askableCount() const { return askable_.size(); }
    std::size_t askableXhyCount();
    dict::Db& db() { return *db_; }

  private:
    struct CharInfo;
    /// One row of `word`, held in memory: the distractor search reads it many times a question.
    struct WordRow {
        std::string word;
        std::int64_t strokes = 0;
        bool hasStrokes = false;
        std::optional<std::string> radicals;
        std::array<std::optional<std::string>, 4> readings; // pinyin .. pinyin4
        bool searchable() const { return hasStrokes && radicals && !radicals->empty(); }
    };
    void readWords();
    /// Reads what only questions need (the idioms by character, the variants, `word`), once after
    /// each refresh.
    void readQuestionData();
    bool questionDataRead_ = false;
    /// Takes the question data of a dictionary read from the same file.
    void adoptQuestionData(Dictionary& from);
    struct Prefetch;
    std::unique_ptr<Prefetch> prefetch_;
    /// A prefetching dictionary's reads end early once this is set (its owner is going).
    const std::atomic<bool>* stop_ = nullptr;
    bool stopped() const;
    void readSayings();
    bool sayingsRead_ = false;
    bool readAs(const WordRow& row, const std::array<std::string, 4>& tunes) const;
    /// Appends the words of `pool` within w strokes of the character to `found`.
    void gather(CharInfo& info, int w, std::vector<const std::string*>& found);
    /// Whether a character may join the options as a distractor.
    using Accept = std::function<bool(const std::string&)>;
    void refreshIfWritten();
    std::optional<IdiomRow> idiomByRowid(std::int64_t rowid);
    CharInfo lookup(const std::string& ch, const std::string* syllable);
    std::optional<std::string> candidate(CharInfo& info, int w, const Accept& accept);
    std::optional<std::string> sample(const CharInfo* info, int w, const Accept& accept);
    /// The blanked characters of every other idiom that the idiom becomes when only its blanks change.
    std::vector<std::vector<std::string>> rivals(const std::vector<std::string>& chars,
                                                 const std::vector<bool>& blank) const;

    std::unique_ptr<dict::Db> db_;
    Random& random_;
    std::vector<std::int64_t> askable_;                             // idiom rowids
    std::vector<std::pair<std::int64_t, std::int64_t>> askableXhy_; // idiom and xiehouyu rowids
    std::vector<std::string> nearTexts_;                            // `near` of every near row
    std::unordered_map<std::string, std::vector<std::size_t>>
        nearByChar_;                   // near rows (indexes of nearTexts_) by character of word
    std::vector<WordRow> words_;       // rowid order
    std::vector<std::int32_t> wordAt_; // index in words_ by rowid - min, -1: none
    std::unordered_map<std::string, std::int32_t> wordIndex_;              // first row of each character
    std::unordered_map<std::string, std::vector<std::int32_t>> byRadical_; // searchable rows by radical
    std::unordered_map<std::string, std::vector<std::int32_t>> byReading_; // searchable rows by any reading
    std::vector<std::int32_t> byStrokes_; // rows with strokes, by strokes then rowid
    /// Idioms (indexes into idiomsByLength_) by length, position and character at that position.
    std::unordered_map<std::size_t, std::vector<std::unordered_map<std::string, std::vector<std::int32_t>>>>
        idiomsAt_;
    // Every idiom of the table by length, its characters joined (well-formed, so they split back
    // the same): one short string each instead of a list of characters, a quarter of the memory.
    std::unordered_map<std::size_t, std::vector<std::string>> idiomsByLength_;
    std::unordered_map<std::string, std::vector<std::string>>
        variants_; // a character's traditional form, and the characters whose traditional form it is
    std::int64_t minWordRowid_ = 0, maxWordRowid_ = -1;
    std::int64_t dataVersion_ = -1;                   // PRAGMA data_version when the lists above were read
    DistractorRule lastRule_ = DistractorRule::Other; // the rule of candidate's last pick
};

} // namespace bm::mgr_game
