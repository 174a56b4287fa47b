#pragma once
// The game data manager `mgr_game`: the static data tables, the typed property table over the
// settings store, the run record `globalData`, sprite and item-image factories, sound playback by
// sound id, the game's time functions, the achievements and (folded in from mgr_game_questions)
// the idiom dictionary with its question generator.
//
// Construct it once the settings store, strings, audio, task engine and particle module exist,
// then call init() and initAchievement(). Everything runs on the platform's event thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "src/common/frame/value.h"
#include "src/game/dict/mgr_game_questions.h"

namespace bm {
class Cfg;
class TinyUtils;
class MgrSettings;
class MgrRes;
class MgrAudio;
class AParticle;
class Random;
class Log;
class ASprite;
class Asprite;
struct SpriteData;
namespace files {
class FileSystem;
}
namespace gfx {
class ImageSheet;
}
namespace texture_items {
class ItemSprite;
}
} // namespace bm

namespace bm::mgr_game {

/// Sound record of "dat/audio.jsn".
struct SoundRecord {
    std::string type; ///< "bgm" or "sfx"; anything else plays nothing
    std::string v3_fn, v2_fn, v1_fn;
    int loop = 1;
    /// The first file id of v3_fn, v2_fn, v1_fn that is not "".
    const std::string& fileId() const;
};

enum class PropertyType { Number, String, Bool };

/// Property record of "dat/base_properties.jsn".
struct PropertyRecord {
    std::string key;
    PropertyType type = PropertyType::Number;
    Value defaultValue; ///< `default`, written on first run unconverted
};

/// One parallax layer of a scene record (layer n of `layer<n>`, `layer<n>_speed`, ...).
struct SceneLayer {
    std::string image; ///< tile image under "images/scene/"; "" for no layer
    double speed = 0;
    std::string depth; ///< "back", "front" or anything else
    double offx = 0, offy = 0;
    std::string sprite; ///< animation of the common sprite data on every tile; "" for none
    double sprite_offx = 0, sprite_offy = 0;
};

/// Scene record of "dat/battlescene.jsn".
struct SceneRecord {
    std::string bg;    ///< backdrop under "images/scene/", or ""
    std::string floor; ///< floor tile under "images/scene/"
    double floor_offy = 0;
    SceneLayer layers[3];
};

/// Role record of "dat/role.jsn".
struct RoleRecord {
    std::string sprite; ///< stem of the sprite data file "dat/" + sprite + ".jsn"
};

/// Level record of "dat/level.jsn". Counts are whole numbers, read leniently (see loadLevel).
struct LevelRecord {
    std::string soldiers; ///< role ids joined by "|"
    int soldiers_amount = 0;
    int soldier_hp = 1;
    std::string soldier_question; ///< question entries joined by "|"
    std::string soldier_talk;
    std::string boss;
    std::string boss_name; ///< shown as it stands
    int boss_hp = 1;
    std::string boss_question;
    std::string boss_talk;
};

/// Achievement record of "dat/achievement.jsn", with its progress at run time.
struct AchievementRecord {
    std::string id;
    double max = 1;
    std::string monitor;
    std::string icon;
    std::string prev_achi;
    double sort = 0;
    std::optional<double> progress; ///< absent until first set
    bool completed = false;
};

/// A question entry "kind#blanks#options#talk", counts already defaulted and brought in range.
struct QuestionEntry {
    std::string kind;
    int blanks = 1;  ///< 1..4
    int options = 8; ///< blanks..12
    std::string talk;
    /// "letter" and "xhy_letter" pose a question; any other kind can only time out.
    bool answerable() const { return kind == "letter" || kind == "xhy_letter"; }
};

inline constexpr int kIdiomLength = 4;
inline constexpr int kMaxOptions = 12;
/// Hit points of the hero and of opponents are clamped to 0..kMaxHitPoints where they are read:
/// every point becomes a heart sprite somewhere.
inline constexpr int kMaxHitPoints = 99;

/// Splits an entry at "#". A missing or non-numeric count takes its default (1 blank, 8 options);
/// blanks are kept to 1..4 and options to blanks..12, with a debug line when a count was changed.
QuestionEntry parseQuestionEntry(std::string_view entry, const Log* log = nullptr);
/// The items of a "|" list, empty items dropped.
std::vector<std::string> splitList(std::string_view list);

/// The run record: the run in progress, in memory only.
struct GlobalData {
    int level = 1;
    int process = 0;
    int finished = 0;
    LevelRecord levelData;
    std::vector<std::string> soldiers;
    std::string scene;
    int hp = 0;
    int summary_soldier_killed = 0;
    int summary_boss_killed = 0;
    int summary_correct = 0;
    int summary_incorrect = 0;
    std::vector<std::string> idioms;
    bool isRevivaled = false;
    /// The counts already added to the lifetime sums in this run, so that a revived run lost again
    /// adds only what it gained since.
    struct Summed {
        int killed = 0, boss_killed = 0, idioms = 0, correct = 0, incorrect = 0;
    } summed;
};

class MgrGame {
  public:
    /// Platform millisecond clock.
    using ClockMs = std::function<double()>;
    /// Device time in whole seconds since the epoch.
    using WallClock = std::function<std::int64_t()>;
    /// Shows the banner of an achievement that just completed.
    using AchievementBanner = std::function<void(const AchievementRecord&)>;
    /// Reports progress (value / max) to the leaderboard service.
    using AchievementReport = std::function<void(const std::string& id, double fraction)>;

    static constexpr std::string_view kInitedKey = "settings.inited";
    static constexpr std::string_view kServerTimeKey = "svr_time";

    /// `audio`, `particles` and `asprite` may be null: nothing is played, registered or made.
    /// `random` makes the scene and question draws. Every reference must outlive the manager.
    MgrGame(const files::FileSystem& fs, MgrSettings& settings, const MgrRes& res, MgrAudio* audio,
            AParticle* particles, Asprite* asprite, const Log& log, ClockMs clockMs, WallClock wallSeconds,
            Random& random);
    ~MgrGame();
    MgrGame(const MgrGame&) = delete;
    MgrGame& operator=(const MgrGame&) = delete;

    /// Where a completed achievement's banner and every progress report go.
    void setAchievementHooks(AchievementBanner banner, AchievementReport report);

    /// Loads the tables, hands the particle data on, loads the common sprite data, opens the
    /// dictionary and the item sheet, writes the first-run defaults and starts the game clock.
    /// A missing or malformed table is logged and left empty; false, after one console line naming
    /// the file, when the property, scene, role or level table is missing or not of its shape
    /// (before any default is written) or when the dictionary cannot be opened.
    bool init();
    /// The largest images init decodes (the common sprite sheet that sprite_common.jsn names, and
    /// the item sheet), as resource paths: start-up has them decoded ahead on helper threads.
    static constexpr const char* kStartupImages[] = {"res/images/common.png", "res/images/texture_items.png"};
    /// The first-start defaults, as init writes them on a first start: "settings.inited" set and
    /// every property at its default. The game reset calls it after emptying the settings.
    void writeFirstStartDefaults();

    // Property table.
    /// Typed write by the record's type; ignored for a name without a record.
    void set(std::string_view name, const Value& value);
    /// The stored value; nil for a name without a record.
    Value get(std::string_view name) const;
    /// 0 for a name without a record or a non-numeric value.
    double getInt(std::string_view name) const;
    bool getBool(std::string_view name) const;
    /// "" for a name without a record or without a value.
    std::string getString(std::string_view name) const;
    const PropertyRecord* property(std::string_view name) const;

    // Run record.
    GlobalData& getGlobalData() { return globalData; }
    /// A new run: level 1, nothing beaten, hp from "hero_hp".
    void clearGlobalData();
    /// Derives levelData, soldiers, scene and finished from level. Past the end of the level table
    /// the last record is used.
    void updateGlobalData();
    /// After each beaten opponent: true when that was the level's boss (the level achievement is
    /// reported and the run moves to the next level).
    bool levelUpGlobalData();
    /// A scene name drawn uniformly; "" when the scene table is empty.
    std::string getRandomScene() const;
    /// The record of a level number (1-based); null outside the table.
    const LevelRecord* level(int number) const;
    const SceneRecord* scene(std::string_view name) const;
    const RoleRecord* role(std::string_view id) const;

    // Sprites.
    /// A new animated sprite of the role; null (and a debug line) for an unknown role or sprite data.
    std::unique_ptr<ASprite> getRoleSprite(std::string_view roleId);
    /// Starts decoding the role's sprite images on helper threads, for a getRoleSprite soon after
    /// (no-op while its sprite data is loaded).
    void prefetchRoleSprite(std::string_view roleId) const;
    /// A new animated sprite over the sprite data file "dat/" + fileName (shared per file name).
    std::unique_ptr<ASprite> newASprite(std::string_view fileName);
    /// The sprite data of a file name, loaded when no sprite holds it; null when it cannot be loaded.
    std::shared_ptr<SpriteData> spriteData(std::string_view fileName);
    /// An image of the item sheet showing the named frame; null for a name outside the index.
    std::unique_ptr<texture_items::ItemSprite> newItemSprite(std::string_view frameName) const;

    /// Plays a sound id through the sound table. Returns the effect's channel; 0 for music, an
    /// unknown id, another type or nothing played.
    int audio(std::string_view soundId);

    // Time.
    /// Milliseconds since init finished.
    double getGameTime() const;
    /// The platform's millisecond clock.
    double getTimer() const;
    /// "svr_time" plus the whole seconds of getGameTime when the server time is set, else the
    /// device time; whole seconds since the epoch.
    std::int64_t getTimeStamp() const;

    // Achievements.
    /// Loads the stored progress into the table; ids without a record are ignored. Progress held in
    /// memory is dropped first, so after a reset of the settings nothing of it comes back.
    void initAchievement();
    /// Sets an achievement's progress (does not store it).
    void achieve(std::string_view id, double value);
    /// achieve for every record that follows the property and is not complete; stores all progress
    /// and returns true when there was one.
    bool monitorAchievement(std::string_view propertyName, double value);
    /// Writes every record's progress to the property "achievement".
    void setAchievementProgress();
    /// The stored progress as a table of id to value.
    TablePtr getAchievementProgress() const;
    /// Raises the lifetime counter "sum_" + name by amount.
    void sum(std::string_view name, double amount = 1);
    /// What the achievements list shows: copies of the records whose prev_achi is "" or complete,
    /// ascending by sort (equal sorts by id).
    std::vector<AchievementRecord> listableAchievements() const;

    // Questions (the dictionary side lives in mgr_game_questions).
    /// Nothing when the dictionary is not open.
    std::optional<IdiomRow> getRandomIdiom();
    std::optional<IdiomRow> getRandomIdiomWithXieHouYu();
    std::optional<Question> getLetterQuestion(const std::optional<IdiomRow>& idiom, int blanks = 1,
                                              int options = 8);
    /// parseQuestionEntry with this manager's log.
    QuestionEntry parseQuestion(std::string_view entry) const { return parseQuestionEntry(entry, &log_); }

    // Cloud backup of the settings (mgr_game_cloud.cpp).
    /// Binds what the backup needs: the transfers, the configuration (`guest`, `productid`) and the
    /// player's game-service identifier ("" when there is none). Without it nothing is sent.
    void bindCloud(TinyUtils& tinyutils, const Cfg& cfg, std::function<std::string()> playerId);
    /// Runs one backup: fetches the server's copy, takes its `remote_update`, uploads the local
    /// settings. False at once while a backup runs, in a guest build or without bindCloud; the
    /// flag isUploading is released however the backup ends, and onDone follows a completed upload.
    bool upload(std::function<void()> onDone = {});
    /// The game reset: empties the settings, replaces the server's copy by the emptied store (no
    /// throttle; not in a guest build) and stores `force_upload`.
    void restart();
    /// True while a backup started by upload() runs.
    bool isUploading = false;

    // Static tables, read once by init.
    std::map<std::string, SoundRecord, std::less<>> audioData;
    std::map<std::string, PropertyRecord, std::less<>> basePropertiesData;
    std::map<std::string, SceneRecord, std::less<>> battleSceneData;
    std::map<std::string, RoleRecord, std::less<>> roleData;
    std::vector<LevelRecord> levelData;
    std::shared_ptr<const nlohmann::json> particleData;
    std::map<std::string, AchievementRecord, std::less<>> achievementData;
    std::shared_ptr<SpriteData> commonSpriteData;
    std::unique_ptr<Dictionary> db;
    std::shared_ptr<gfx::ImageSheet> itemsSheet;
    /// Sprite data by file name while a sprite uses it; "sprite_common.jsn" is commonSpriteData, kept
    /// for the launch. Another file's data (and its pictures) goes with its last sprite and is read
    /// again when next needed, so the roles of levels long passed do not stay for the whole run.
    std::map<std::string, std::weak_ptr<SpriteData>, std::less<>> spriteDataTemp;
    /// The run in progress.
    GlobalData globalData;
    /// The developer console's log (absent until its first opening) and its command history;
    /// filled by the console, kept in memory for the launch.
    std::optional<std::vector<std::string>> consoleHistory;
    std::vector<std::string> cmdHistoryList;

    // Table readers, public for the tools and tests that check the shipped tables. Each logs what
    // it had to skip or default.
    static std::map<std::string, SoundRecord, std::less<>> loadAudio(const nlohmann::json& doc,
                                                                     const Log& log);
    static std::map<std::string, PropertyRecord, std::less<>> loadProperties(const nlohmann::json& doc,
                                                                             const Log& log);
    static std::map<std::string, SceneRecord, std::less<>> loadScenes(const nlohmann::json& doc,
                                                                      const Log& log);
    static std::map<std::string, RoleRecord, std::less<>> loadRoles(const nlohmann::json& doc,
                                                                    const Log& log);
    static std::vector<LevelRecord> loadLevels(const nlohmann::json& doc, const Log& log);
    static std::map<std::string, AchievementRecord, std::less<>> loadAchievements(const nlohmann::json& doc,
                                                                                  const Log& log);

  private:
    void writeDefaults();
    void uploadLocalCopy(const std::string& player, std::function<void()> onDone);
    void finishUpload(const std::function<void()>& onDone);

    const files::FileSystem& fs_;
    MgrSettings& settings_;
    const MgrRes& res_;
    MgrAudio* audio_;
    AParticle* particles_;
    const Log& log_;
    Asprite* asprite_;
    ClockMs clock_;
    WallClock wall_;
    Random& random_;
    AchievementBanner banner_;
    AchievementReport report_;
    double startTime_ = 0;
    TinyUtils* tinyutils_ = nullptr;
    const Cfg* cfg_ = nullptr;
    std::function<std::string()> playerId_;
};

} // namespace bm::mgr_game
