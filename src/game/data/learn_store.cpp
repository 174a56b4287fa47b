/*
 * Reads the learning records out of the settings, and on an answer changes them and writes them
 * back; nothing is cached between calls. Time is counted in answers: recordAnswer() advances the
 * count, and a review entry falls due when the count reaches its number. The history does not
 * store the box, so the reading methods join it in from the review list by word.
 */
#include "src/game/data/learn_store.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/core/numbers.h"
#include "platform/core/random.h"
#include "src/common/frame/mgr_settings.h"

namespace bm::game {
namespace {

using nlohmann::json;

// The fallback also names the expected type: passing json::array() rejects a stored object.
json stored(const MgrSettings& s, const char* key, json empty) {
    const auto& store = s.store();
    auto it = store.find(key);
    if (it == store.end() || it->type() != empty.type()) return empty;
    return *it;
}

// A damaged record may hold any number: integers as stored, the rest clamped.
long long whole(const json& j, std::size_t i) {
    if (!j.is_array() || i >= j.size() || !j[i].is_number()) return 0;
    const json& v = j[i];
    // The JSON parser stores non-negative integers as unsigned, and these may exceed the signed
    // range, so they take the clamped way too. Passing through double, they are exact up to 2^53.
    return v.is_number_integer() && !v.is_number_unsigned() ? v.get<long long>()
                                                            : clampToInt64(v.get<double>());
}

std::vector<ReviewEntry> readReview(const json& list) {
    std::vector<ReviewEntry> out;
    for (const auto& e : list) {
        if (!e.is_array() || e.empty() || !e[0].is_string()) continue;
        ReviewEntry r;
        r.word = e[0].get<std::string>();
        // A stored box of 9 becomes 4. The clamp also keeps the shift in dueAfter() within range.
        r.box = static_cast<int>(std::clamp<long long>(whole(e, 1), 0, LearnStore::kBoxes - 1));
        r.due = whole(e, 2);
        out.push_back(std::move(r));
    }
    return out;
}

// A record that is no array reads as all zeros. The box stays -1 here; callers fill it in.
IdiomHistory readHistory(const std::string& word, const json& e) {
    IdiomHistory h;
    h.word = word;
    h.right = clampToInt(double(whole(e, 0)));
    h.wrong = clampToInt(double(whole(e, 1)));
    h.lastSeen = whole(e, 2);
    h.retired = whole(e, 3) != 0;
    return h;
}

// At answer 100, box 0 falls due at 101 and box 4 at 116.
long long dueAfter(long long now, int box) {
    return now + (1LL << box);
}

} // namespace

long long LearnStore::asked() const {
    return clampToInt64(settings_.getInt(kAskedKey));
}

void LearnStore::recordAnswer(const std::string& word, bool right) {
    if (word.empty()) return;
    // The number of this answer itself; it is stored as the new count at the end.
    const long long now = asked() + 1;

    json hist = stored(settings_, kHistoryKey, json::object());
    IdiomHistory h = hist.contains(word) ? readHistory(word, hist[word]) : IdiomHistory{word};
    (right ? h.right : h.wrong) += 1;
    h.lastSeen = now;

    auto list = readReview(stored(settings_, kReviewKey, json::array()));
    auto it = std::find_if(list.begin(), list.end(), [&](const ReviewEntry& r) { return r.word == word; });
    if (!right) {
        if (it == list.end()) {
            list.push_back({word, 0, dueAfter(now, 0)});
            if (list.size() > kMaxReview) list.erase(list.begin(), list.end() - kMaxReview);
        } else {
            // A listed word keeps its place in the list, so a repeated miss does not make it newer
            // when the oldest are dropped.
            it->box = 0;
            it->due = dueAfter(now, 0);
        }
    } else if (it != list.end()) {
        // From box 3 a word moves to 4 and is due 16 answers later; from box 4 it leaves the list.
        if (it->box + 1 >= kBoxes) {
            list.erase(it);
            h.retired = true;
        } else {
            it->box += 1;
            it->due = dueAfter(now, it->box);
        }
    }

    // The order of the fields must match readHistory().
    hist[word] = json::array({h.right, h.wrong, h.lastSeen, h.retired ? 1 : 0});
    json out = json::array();
    for (const auto& r : list)
        out.push_back(json::array({r.word, r.box, r.due}));
    settings_.setJson(kHistoryKey, std::move(hist), true);
    settings_.setJson(kReviewKey, std::move(out), true);
    settings_.set(kAskedKey, Value(static_cast<double>(now)));
}

std::vector<IdiomHistory> LearnStore::idiomsMet() const {
    const json hist = stored(settings_, kHistoryKey, json::object());
    std::vector<IdiomHistory> out;
    out.reserve(hist.size());
    for (const auto& [word, e] : hist.items())
        out.push_back(readHistory(word, e));
    for (const auto& r : reviewList()) {
        auto it =
            std::find_if(out.begin(), out.end(), [&](const IdiomHistory& h) { return h.word == r.word; });
        if (it != out.end()) it->box = r.box;
    }
    // Words with an equal lastSeen keep the JSON object's key order.
    std::stable_sort(out.begin(), out.end(),
                     [](const IdiomHistory& a, const IdiomHistory& b) { return a.lastSeen > b.lastSeen; });
    return out;
}

std::optional<IdiomHistory> LearnStore::history(const std::string& word) const {
    const json hist = stored(settings_, kHistoryKey, json::object());
    if (!hist.contains(word)) return std::nullopt;
    IdiomHistory h = readHistory(word, hist[word]);
    for (const auto& r : reviewList())
        if (r.word == word) h.box = r.box;
    return h;
}

std::vector<ReviewEntry> LearnStore::reviewList() const {
    return readReview(stored(settings_, kReviewKey, json::array()));
}

std::vector<std::string> LearnStore::due() const {
    const long long now = asked();
    std::vector<std::string> out;
    // A word missed as answer 10 is due at 11, so another answer has to be recorded before it can
    // come back.
    for (const auto& r : reviewList())
        if (r.due <= now) out.push_back(r.word);
    return out;
}

std::optional<std::string> LearnStore::drawReview(Random& random) const {
    const auto words = due();
    if (words.empty()) return std::nullopt;
    if (random.integer(0, 2) != 0) return std::nullopt; // one time in three
    return words[static_cast<std::size_t>(random.integer(0, static_cast<long long>(words.size()) - 1))];
}

Mastery LearnStore::mastery(const IdiomHistory& h) {
    // The box is tested before the retired flag, because a retired word that is missed later
    // returns to the list with the flag still set.
    if (h.box >= 0) return h.box >= 2 ? Mastery::Known : Mastery::Learning;
    if (h.retired) return Mastery::Mastered;
    if (h.wrong > 0) return Mastery::Learning;
    return h.right >= 2 ? Mastery::Mastered : Mastery::Known;
}

} // namespace bm::game
