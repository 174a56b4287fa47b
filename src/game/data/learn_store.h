#pragma once
// What the player has learnt, kept in the settings store (so the reset clears it and the cloud copy
// carries it): the history of every idiom met and the review list of missed idioms in Leitner boxes.
//
// Stored under three keys of their own:
//   "learn.asked"      the number of answers recorded so far (the review list's clock);
//   "learn.history"    {word: [right, wrong, lastSeen, retired]}, lastSeen the value of
//                      "learn.asked" after the idiom's latest answer, retired 1 once it left box 4;
//   "learn.reviewlist" [[word, box, due], ...] oldest first, at most kMaxReview entries.
// A value of the wrong shape reads as empty, so a damaged entry loses only itself.
//
// The store is a view: it keeps nothing itself, so a reset or a cloud download is seen at once.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace bm {
class MgrSettings;
class Random;
} // namespace bm

namespace bm::game {

/// One idiom the player has met.
struct IdiomHistory {
    std::string word;
    int right = 0, wrong = 0; ///< answers (a time-out counts as wrong)
    long long lastSeen = 0;   ///< the answer count after its latest answer; higher is more recent
    int box = -1;             ///< its review box 0..4, -1 when not on the review list
    bool retired = false;     ///< it was answered right in the last box
};

/// An entry of the review list.
struct ReviewEntry {
    std::string word;
    int box = 0;       ///< 0..kBoxes-1
    long long due = 0; ///< due once "learn.asked" reaches this
};

/// How well an idiom is known, from its review box and history.
enum class Mastery { Learning, Known, Mastered };

class LearnStore {
  public:
    static constexpr std::size_t kMaxReview = 500;
    static constexpr int kBoxes = 5;
    static constexpr const char* kAskedKey = "learn.asked";
    static constexpr const char* kHistoryKey = "learn.history";
    static constexpr const char* kReviewKey = "learn.reviewlist";

    explicit LearnStore(MgrSettings& settings) : settings_(settings) {}

    /// Records one decided question (a time-out is `right` false) and saves once: the history
    /// counts it; a miss puts the idiom into box 0 (added at the end, the oldest dropped beyond
    /// kMaxReview); a right answer moves a listed idiom up a box, and out of the list from the last.
    /// Box k is due 2^k answers later.
    void recordAnswer(const std::string& word, bool right);

    /// Every idiom met, most recently seen first.
    std::vector<IdiomHistory> idiomsMet() const;
    /// One idiom's history; nothing when it was never met.
    std::optional<IdiomHistory> history(const std::string& word) const;
    /// The review list, oldest first.
    std::vector<ReviewEntry> reviewList() const;
    /// The words of the review list that are due now, oldest first.
    std::vector<std::string> due() const;
    /// With probability 1/3 one due word (uniformly), when any is due; else nothing. Draws from
    /// `random` only when some word is due.
    std::optional<std::string> drawReview(Random& random) const;
    /// The number of answers recorded.
    long long asked() const;

    /// Learning: listed in box 0-1, or missed and no longer listed; Known: listed in box 2-4, or
    /// right once and never missed; Mastered: retired, or right at least twice and never missed.
    static Mastery mastery(const IdiomHistory& h);

  private:
    MgrSettings& settings_;
};

} // namespace bm::game
