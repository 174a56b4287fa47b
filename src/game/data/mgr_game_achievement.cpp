// The achievement operations of mgr_game: progress kept on the records, stored as a table string
// in the property "achievement", completion banners and leaderboard reports through hooks.
#include <algorithm>

#include "src/common/frame/log.h"
#include "src/common/frame/tinyutils.h"
#include "src/game/data/mgr_game.h"

namespace bm::mgr_game {

namespace {
constexpr const char* kProgressProperty = "achievement";
}

TablePtr MgrGame::getAchievementProgress() const {
    return TinyUtils::parseTable(getString(kProgressProperty));
}

// Clears every record before the stored table is read, so a record missing from that table ends
// with no progress. Neither the banner nor the report is called while restoring.
void MgrGame::initAchievement() {
    for (auto& [id, rec] : achievementData) {
        rec.progress.reset();
        rec.completed = false;
    }
    TablePtr stored = getAchievementProgress();
    for (const auto& [key, value] : stored->keyed) {
        auto it = achievementData.find(key.toText());
        if (it == achievementData.end()) continue; // unknown ids are ignored
        if (!value.isNumber()) {
            log_.debug("mgr_game: stored progress is not a number", key, value);
            continue;
        }
        it->second.progress = value.asNumber();
        // Completion is not stored but derived from max: with a max of 100, a stored 100 is
        // complete and 99 is not.
        it->second.completed = it->second.max <= value.asNumber();
    }
    if (!stored->list.empty()) log_.debug("mgr_game: stored progress has items without a value");
}

// Changes the record in memory only. Storing is left to the caller, as monitorAchievement does
// after its loop.
void MgrGame::achieve(std::string_view id, double value) {
    auto it = achievementData.find(id);
    if (it == achievementData.end()) return;
    AchievementRecord& rec = it->second;
    // An unchanged value ends here, before the banner and the report.
    if (rec.progress && *rec.progress == value) return;
    rec.progress = value;
    if (!rec.completed && value >= rec.max) {
        rec.completed = true;
        if (banner_) banner_(rec);
    }
    // Reported also for a record that was already complete.
    if (report_) report_(rec.id, value / rec.max);
}

// Passes the value to the records that watch this property. Completed ones are skipped, so they
// keep the progress that completed them.
bool MgrGame::monitorAchievement(std::string_view propertyName, double value) {
    bool any = false;
    for (auto& [id, rec] : achievementData) {
        if (rec.monitor != propertyName || rec.completed) continue;
        achieve(id, value);
        any = true;
    }
    // Written once after the loop, however many records matched.
    if (any) setAchievementProgress();
    return any;
}

void MgrGame::setAchievementProgress() {
    TablePtr t = Table::make();
    for (const auto& [id, rec] : achievementData)
        if (rec.progress) t->set(Value(id), Value(*rec.progress));
    set(kProgressProperty, TinyUtils::table2Str(Value(t)));
}

// With "sum_x" at 10, sum("x", 5) stores 15 and offers 15 to the records whose monitor is "sum_x".
void MgrGame::sum(std::string_view name, double amount) {
    const std::string prop = "sum_" + std::string(name);
    const double next = getInt(prop) + amount;
    set(prop, next);
    monitorAchievement(prop, next);
}

std::vector<AchievementRecord> MgrGame::listableAchievements() const {
    std::vector<AchievementRecord> out;
    for (const auto& [id, rec] : achievementData) {
        if (!rec.prev_achi.empty()) {
            auto prev = achievementData.find(rec.prev_achi);
            if (prev == achievementData.end() || !prev->second.completed) continue;
        }
        out.push_back(rec);
    }
    // The stable sort leaves records with equal sort values in the order of achievementData.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.sort < b.sort; });
    return out;
}

} // namespace bm::mgr_game
