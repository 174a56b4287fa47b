/*
 * Loads the game's data tables into typed records and answers the rest of the game from them:
 * properties, the state of the current run, sprites, sounds, time and questions. init() has to run
 * first; until then the tables are empty and lookups find nothing. Damaged fields are logged and
 * replaced by defaults, and records that cannot be used are mostly skipped. A property name leads
 * through its record to a key in the settings store, where the value lives. globalData holds the
 * run: clearGlobalData() resets it, updateGlobalData() fills in the level, and levelUpGlobalData()
 * moves it on.
 */
#include "src/game/data/mgr_game.h"

#include "platform/core/numbers.h"

#include "platform/core/console.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "platform/core/random.h"
#include "platform/display/image.h"
#include "platform/display/texture.h"
#include "platform/files/files.h"
#include "src/common/frame/json_fields.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/asprite.h"
#include "src/common/tasks/aparticle.h"
#include "src/game/data/texture_items.h"

namespace bm::mgr_game {

using nlohmann::json;

namespace {

// Written without its folder because it is also the key in spriteDataTemp; "dat/" is put in front
// when loading.
constexpr const char* kCommonSprite = "sprite_common.jsn";
constexpr const char* kDictionary = "res/db/db.db";
constexpr const char* kItemsImage = MgrGame::kStartupImages[1];

// Text of a field: a string as it stands, a number in its shortest form, else "" (logged when the
// field is there but of another kind, or missing while required).
std::string text(const json& rec, const char* key, const Log& log, const std::string& where,
                 bool required = true) {
    if (!jsonf::member(rec, key)) {
        if (required) log.debug("mgr_game: missing field", where, key);
        return {};
    }
    if (auto t = jsonf::optText(rec, key)) return *t;
    log.debug("mgr_game: field is not text", where, key);
    return {};
}

// A number field; a text that reads as a number counts; anything else gives def (logged).
double number(const json& rec, const char* key, double def, const Log& log, const std::string& where,
              bool required = true) {
    if (!jsonf::member(rec, key)) {
        if (required) log.debug("mgr_game: missing field", where, key);
        return def;
    }
    if (auto n = jsonf::numberOrText(rec, key)) return *n;
    log.debug("mgr_game: field is not a number", where, key);
    return def;
}

// Rounds down and keeps the result between lo and hi: with lo 1, 3.7 gives 3 and 0.5 gives 1. The
// default hi still fits an int.
int wholeAtLeast(double v, int lo, const Log& log, const std::string& where, const char* key,
                 double hi = 1e9) {
    // NaN would pass both comparisons below. Infinity ends up at lo as well, not at hi, and
    // neither is logged.
    if (!std::isfinite(v)) v = lo;
    double f = std::floor(v);
    if (f < lo) {
        log.debug("mgr_game: field below its least value", where, key, v);
        return lo;
    }
    if (f > hi) {
        log.debug("mgr_game: field above its greatest value", where, key, v);
        f = hi;
    }
    return clampToInt(f);
}

// Lists, objects and null become nil.
Value toValue(const json& j) {
    if (j.is_boolean()) return Value(j.get<bool>());
    if (j.is_number()) return Value(j.get<double>());
    if (j.is_string()) return Value(j.get<std::string>());
    return Value();
}

// Only reports the failure; the caller decides whether the game can go on without the table.
std::optional<json> readTable(const MgrRes& res, const char* name, const Log& log) {
    auto doc = res.readObjfromFile(name);
    if (!doc) log.debug("mgr_game: data file missing or malformed", name);
    return doc;
}

// A number from a value: numbers as they are, text that reads as a number; nothing else.
std::optional<double> numeric(const Value& v) {
    if (v.isNumber()) return v.asNumber();
    if (v.isString()) return readNumber(v.asString());
    return std::nullopt;
}

} // namespace

// The first name filled in wins, from v3_fn down. v1_fn is returned even when empty, and the
// reference lives only as long as the record.
const std::string& SoundRecord::fileId() const {
    if (!v3_fn.empty()) return v3_fn;
    if (!v2_fn.empty()) return v2_fn;
    return v1_fn;
}

// Empty pieces are dropped: "a||b" gives two items, and "|" gives none.
std::vector<std::string> splitList(std::string_view list) {
    std::vector<std::string> out;
    for (auto& item : Log::Split(list, "|"))
        if (!item.empty()) out.push_back(std::move(item));
    return out;
}

// An entry reads kind#blanks#options#talk. A kind on its own starts from 1 blank and 8 options.
// "k#2#1#hi" asks for 2 blanks with 1 option, and the options are raised to 2. The counts are then
// held to the upper limits.
QuestionEntry parseQuestionEntry(std::string_view entry, const Log* log) {
    QuestionEntry q;
    auto fields = Log::Split(entry, "#");
    // Fields past the end read as empty, so a short entry falls back on the defaults.
    auto field = [&](std::size_t i) -> std::string { return i < fields.size() ? fields[i] : std::string(); };
    q.kind = field(0);
    q.talk = field(3);
    auto count = [&](std::size_t i, int def) {
        std::string f = field(i);
        auto n = readNumber(f);
        if (!n || !std::isfinite(*n)) {
            // An empty count is normal and takes the default silently; only text that is no number
            // is logged.
            if (!f.empty() && log)
                log->debug("mgr_game: question count is not a number", std::string(entry), f);
            return def;
        }
        // Clamped while still a double, so huge numbers keep their sign and stay within int.
        return clampToInt(std::clamp(std::floor(*n), -1e9, 1e9));
    };
    int blanks = count(1, 1);
    int options = count(2, 8);
    int b = std::min(std::max(blanks, 1), kIdiomLength);
    // Uses the corrected b, not the raw count, so there are never fewer options than blanks unless
    // kMaxOptions is the smaller.
    int o = std::min(std::max(options, b), kMaxOptions);
    if ((b != blanks || o != options) && log && q.answerable())
        log->debug("mgr_game: question counts out of range", std::string(entry), b, o);
    q.blanks = b;
    q.options = o;
    return q;
}

// ---------------------------------------------------------------- table readers

std::map<std::string, SoundRecord, std::less<>> MgrGame::loadAudio(const json& doc, const Log& log) {
    std::map<std::string, SoundRecord, std::less<>> out;
    if (!doc.is_object()) return out;
    for (const auto& [id, rec] : doc.items()) {
        if (!rec.is_object()) {
            log.debug("mgr_game: sound record is not an object", id);
            continue;
        }
        const std::string where = "audio." + id;
        SoundRecord s;
        s.type = text(rec, "type", log, where);
        // The three file names are optional, since fileId() needs just one of them.
        s.v3_fn = text(rec, "v3_fn", log, where, false);
        s.v2_fn = text(rec, "v2_fn", log, where, false);
        s.v1_fn = text(rec, "v1_fn", log, where, false);
        double loop = number(rec, "loop", 1, log, where, false);
        // 2.9 becomes 2, and negative counts pass through. NaN and infinity are sorted out first,
        // as floor() and the clamp cannot make a usable count of NaN.
        s.loop = std::isfinite(loop) ? clampToInt(std::max(-1e9, std::min(1e9, std::floor(loop)))) : 1;
        out.emplace(id, std::move(s));
    }
    return out;
}

std::map<std::string, PropertyRecord, std::less<>> MgrGame::loadProperties(const json& doc, const Log& log) {
    std::map<std::string, PropertyRecord, std::less<>> out;
    if (!doc.is_object()) return out;
    for (const auto& [name, rec] : doc.items()) {
        const std::string where = "property." + name;
        if (!rec.is_object()) {
            log.debug("mgr_game: property record is not an object", name);
            continue;
        }
        PropertyRecord p;
        p.key = text(rec, "key", log, where);
        std::string type = text(rec, "type", log, where);
        // Without a key there is no setting to reach, and set() chooses its conversion by the
        // type, so such a record is of no use.
        if (p.key.empty() || (type != "number" && type != "string" && type != "bool")) {
            log.debug("mgr_game: property record skipped", name, p.key, type);
            continue;
        }
        p.type = type == "number"   ? PropertyType::Number
                 : type == "string" ? PropertyType::String
                                    : PropertyType::Bool;
        auto d = rec.find("default");
        // The default is not checked against the type; writeDefaults() stores it as it stands.
        if (d != rec.end()) p.defaultValue = toValue(*d);
        out.emplace(name, std::move(p));
    }
    return out;
}

std::map<std::string, SceneRecord, std::less<>> MgrGame::loadScenes(const json& doc, const Log& log) {
    std::map<std::string, SceneRecord, std::less<>> out;
    if (!doc.is_object()) return out;
    for (const auto& [name, rec] : doc.items()) {
        const std::string where = "scene." + name;
        if (!rec.is_object()) {
            log.debug("mgr_game: scene record is not an object", name);
            continue;
        }
        SceneRecord s;
        s.bg = text(rec, "bg", log, where);
        s.floor = text(rec, "floor", log, where);
        s.floor_offy = number(rec, "floor_offy", 0, log, where);
        for (int i = 0; i < 3; ++i) {
            const std::string p = "layer" + std::to_string(i + 1);
            // Builds the field names: for i = 0, "" gives "layer1" and "_speed" gives
            // "layer1_speed". The temporary string lives until the call it is passed to returns,
            // so its c_str() stays valid that long.
            auto k = [&](const char* suffix) { return p + suffix; };
            SceneLayer& l = s.layers[i];
            l.image = text(rec, k("").c_str(), log, where);
            l.speed = number(rec, k("_speed").c_str(), 0, log, where);
            l.depth = text(rec, k("_depth").c_str(), log, where);
            l.offx = number(rec, k("_offx").c_str(), 0, log, where);
            l.offy = number(rec, k("_offy").c_str(), 0, log, where);
            l.sprite = text(rec, k("_sprite").c_str(), log, where);
            l.sprite_offx = number(rec, k("_sprite_offx").c_str(), 0, log, where);
            l.sprite_offy = number(rec, k("_sprite_offy").c_str(), 0, log, where);
        }
        if (s.floor.empty()) {
            // The background cannot stand without its floor row; such a scene is never drawn.
            log.debug("mgr_game: scene without a floor skipped", name);
            continue;
        }
        out.emplace(name, std::move(s));
    }
    return out;
}

std::map<std::string, RoleRecord, std::less<>> MgrGame::loadRoles(const json& doc, const Log& log) {
    std::map<std::string, RoleRecord, std::less<>> out;
    if (!doc.is_object()) return out;
    for (const auto& [id, rec] : doc.items()) {
        RoleRecord r;
        // A record that is no object leaves the sprite empty and is dropped by the same test as
        // one without sprite data.
        if (rec.is_object()) r.sprite = text(rec, "sprite", log, "role." + id);
        if (r.sprite.empty()) {
            log.debug("mgr_game: role without sprite data skipped", id);
            continue;
        }
        out.emplace(id, std::move(r));
    }
    return out;
}

std::vector<LevelRecord> MgrGame::loadLevels(const json& doc, const Log& log) {
    std::vector<LevelRecord> out;
    if (!doc.is_array()) {
        log.debug("mgr_game: level table is not a list");
        return out;
    }
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const json& rec = doc[i];
        // Levels are numbered from 1 in the log, as in level().
        const std::string where = "level." + std::to_string(i + 1);
        LevelRecord l;
        if (!rec.is_object()) {
            // Kept in place, so later levels keep their numbers: a boss-only level of defaults.
            log.debug("mgr_game: level record is not an object", where);
            out.push_back(std::move(l));
            continue;
        }
        l.soldiers = text(rec, "soldiers", log, where);
        // No soldiers at all is allowed, but hit points start at 1.
        l.soldiers_amount =
            wholeAtLeast(number(rec, "soldiers_amount", 0, log, where), 0, log, where, "soldiers_amount");
        l.soldier_hp = wholeAtLeast(number(rec, "soldier_hp", 1, log, where), 1, log, where, "soldier_hp",
                                    kMaxHitPoints);
        l.soldier_question = text(rec, "soldier_question", log, where);
        l.soldier_talk = text(rec, "soldier_talk", log, where);
        l.boss = text(rec, "boss", log, where);
        l.boss_name = text(rec, "boss_name", log, where);
        l.boss_hp =
            wholeAtLeast(number(rec, "boss_hp", 1, log, where), 1, log, where, "boss_hp", kMaxHitPoints);
        l.boss_question = text(rec, "boss_question", log, where);
        l.boss_talk = text(rec, "boss_talk", log, where);
        // Tests the split list and not the text, since a text of separators alone names no role
        // either.
        if (l.soldiers_amount > 0 && splitList(l.soldiers).empty()) {
            // No role to draw a soldier from: the level goes straight to its boss.
            log.debug("mgr_game: level has soldiers to beat but no soldier roles", where);
            l.soldiers_amount = 0;
        }
        // The parsed entries are thrown away: this pass only gets bad counts into the log at load
        // time. The record keeps the text as written.
        for (const std::string* list : {&l.soldier_question, &l.boss_question}) {
            if (splitList(*list).empty()) log.debug("mgr_game: level without question entries", where);
            for (const auto& e : splitList(*list))
                parseQuestionEntry(e, &log);
        }
        out.push_back(std::move(l));
    }
    return out;
}

std::map<std::string, AchievementRecord, std::less<>> MgrGame::loadAchievements(const json& doc,
                                                                                const Log& log) {
    std::map<std::string, AchievementRecord, std::less<>> out;
    if (!doc.is_object()) return out;
    for (const auto& [id, rec] : doc.items()) {
        const std::string where = "achievement." + id;
        if (!rec.is_object()) {
            log.debug("mgr_game: achievement record is not an object", id);
            continue;
        }
        AchievementRecord a;
        a.id = id;
        a.max = number(rec, "max", 1, log, where);
        // Written as a negation so that NaN is caught too.
        if (!(a.max > 0)) {
            // A goal of 0 or less would be complete before it is started.
            log.debug("mgr_game: achievement max must be above 0", id);
            a.max = 1;
        }
        a.monitor = text(rec, "monitor", log, where);
        a.icon = text(rec, "icon", log, where);
        a.prev_achi = text(rec, "prev_achi", log, where);
        a.sort = number(rec, "sort", 0, log, where);
        out.emplace(id, std::move(a));
    }
    // Such a record never shows in the list: its predecessor can never be complete.
    for (const auto& [id, a] : out)
        if (!a.prev_achi.empty() && !out.count(a.prev_achi))
            log.debug("mgr_game: achievement names an unknown prev_achi", id, a.prev_achi);
    return out;
}

// ---------------------------------------------------------------- life cycle

MgrGame::MgrGame(const files::FileSystem& fs, MgrSettings& settings, const MgrRes& res, MgrAudio* audio,
                 AParticle* particles, Asprite* asprite, const Log& log, ClockMs clockMs,
                 WallClock wallSeconds, Random& random)
    : fs_(fs), settings_(settings), res_(res), audio_(audio), particles_(particles), log_(log),
      asprite_(asprite), clock_(std::move(clockMs)), wall_(std::move(wallSeconds)), random_(random) {}

MgrGame::~MgrGame() = default;

void MgrGame::setAchievementHooks(AchievementBanner banner, AchievementReport report) {
    banner_ = std::move(banner);
    report_ = std::move(report);
}

// Returns false when a table of the essential kind or the dictionary cannot be loaded. A table
// failure returns early, before particles, sprites, defaults and clock are set up; a dictionary
// failure lets the remaining steps run first. Other tables simply stay empty.
bool MgrGame::init() {
    static const json kEmpty = json::object();
    auto table = [&](const char* name) { return readTable(res_, name, log_); };
    // The tables no battle can be played without: the first one missing or of the wrong shape
    // stops start-up with one line naming it.
    std::string failed;
    auto essential = [&](const char* name, bool list) -> json {
        auto doc = table(name);
        // The missing document has to be tested first, as the later tests dereference it.
        const char* why = !doc                         ? "missing or not valid JSON"
                          : list && !doc->is_array()   ? "not a JSON list"
                          : !list && !doc->is_object() ? "not a JSON object"
                                                       : nullptr;
        if (!why) return std::move(*doc);
        // Keeps the first failure only; later ones do not overwrite it.
        if (failed.empty()) failed = std::string("mgr_game: cannot load ") + name + ": " + why;
        // An empty value of the expected shape lets the loader run on and return an empty table.
        return list ? json::array() : kEmpty;
    };

    // 1. Sound, property, scene, role and level tables; the particle data goes to the particle module.
    audioData = loadAudio(table("dat/audio.jsn").value_or(kEmpty), log_);
    basePropertiesData = loadProperties(essential("dat/base_properties.jsn", false), log_);
    battleSceneData = loadScenes(essential("dat/battlescene.jsn", false), log_);
    roleData = loadRoles(essential("dat/role.jsn", false), log_);
    levelData = loadLevels(essential("dat/level.jsn", true), log_);
    // Tested after the loads above, so problems in the other tables still reach the log.
    if (!failed.empty()) {
        console::print(failed);
        return false;
    }
    particleData = std::make_shared<const json>(table("dat/particle.jsn").value_or(kEmpty));
    // The particle module is optional; the data is kept here either way.
    if (particles_) particles_->init(*particleData);

    // 2. Achievements.
    achievementData = loadAchievements(table("dat/achievement.jsn").value_or(kEmpty), log_);

    // 3. The common sprite data, shared by hearts, hit effects, decorations and the title.
    spriteDataTemp.clear();
    // This member owns the data. spriteDataTemp holds weak pointers, which alone would not keep it
    // alive.
    commonSpriteData = asprite_ ? asprite_->newSpriteData(std::string("dat/") + kCommonSprite) : nullptr;
    if (commonSpriteData)
        spriteDataTemp[kCommonSprite] = commonSpriteData;
    else if (asprite_)
        log_.debug("mgr_game: common sprite data not loaded");

    // 4. The dictionary. Without it every question would silently cost a heart: start-up stops
    // once the rest is loaded.
    std::string dbError = "file missing";
    // When no path is found, open() never runs and dbError keeps its initial "file missing".
    if (auto path = fs_.path(kDictionary, files::Dir::Resource))
        db = Dictionary::open(path->string(), random_, &dbError);
    if (!db) console::print(std::string("mgr_game: cannot open ") + kDictionary + ": " + dbError);

    // 5. The item sheet.
    if (auto path = fs_.path(kItemsImage, files::Dir::Resource)) {
        const auto& d = texture_items::getSheet();
        itemsSheet = gfx::ImageSheet::create(gfx::Texture::loadFile(path->string()), d.frames,
                                             d.sheetContentWidth, d.sheetContentHeight);
    }
    if (!itemsSheet) log_.debug("mgr_game: item sheet not made", kItemsImage);

    // 6. First-run defaults, once per settings store.
    if (!settings_.getBool(kInitedKey)) writeFirstStartDefaults();

    // 7. The game clock starts now.
    startTime_ = clock_ ? clock_() : 0;
    return db != nullptr;
}

void MgrGame::writeFirstStartDefaults() {
    // Marked only once the defaults are written, so a start cut short writes them again.
    writeDefaults();
    settings_.set(kInitedKey, true);
}

// Overwrites whatever is stored under the property keys; settings outside the table are left
// alone.
void MgrGame::writeDefaults() {
    // One write per property, each saved by the settings store.
    for (const auto& [name, rec] : basePropertiesData)
        settings_.set(rec.key, rec.defaultValue);
}

// ---------------------------------------------------------------- property table

const PropertyRecord* MgrGame::property(std::string_view name) const {
    // The map's std::less<> allows the search by string_view without building a string.
    auto it = basePropertiesData.find(name);
    return it == basePropertiesData.end() ? nullptr : &it->second;
}

// Names missing from the table are ignored, so nothing outside it can be written this way. Only
// numbers are converted: the text "12" is stored as the number 12.
void MgrGame::set(std::string_view name, const Value& value) {
    const PropertyRecord* p = property(name);
    if (!p) return;
    switch (p->type) {
    case PropertyType::Number: {
        auto n = numeric(value);
        settings_.set(p->key, n ? Value(*n) : Value()); // a value that is no number removes the setting
        break;
    }
    case PropertyType::String:
        // Nil is stored as empty text here, where a number property would lose its setting. Other
        // kinds are stored unconverted.
        settings_.set(p->key, value.isNil() ? Value("") : value);
        break;
    case PropertyType::Bool:
        settings_.set(p->key, value);
        break;
    }
}

// The name is the table's id, not the settings key, which may differ. An unknown name gives nil;
// the typed getters below give 0, false or empty text.
Value MgrGame::get(std::string_view name) const {
    const PropertyRecord* p = property(name);
    return p ? settings_.get(p->key) : Value();
}

double MgrGame::getInt(std::string_view name) const {
    const PropertyRecord* p = property(name);
    return p ? settings_.getInt(p->key) : 0;
}

bool MgrGame::getBool(std::string_view name) const {
    const PropertyRecord* p = property(name);
    return p ? settings_.getBool(p->key) : false;
}

std::string MgrGame::getString(std::string_view name) const {
    const PropertyRecord* p = property(name);
    return p ? settings_.getStr(p->key) : std::string();
}

// ---------------------------------------------------------------- run record

void MgrGame::clearGlobalData() {
    // Puts the whole run back to its initial values. Level record, soldiers and scene stay that
    // way until updateGlobalData() is called.
    globalData = GlobalData{};
    // A stored 3.7 gives 3 and -2 gives 0. The clamp comes before the cast, because converting a
    // double outside the range of int is undefined.
    const double hp = getInt("hero_hp");
    globalData.hp =
        std::isfinite(hp) ? static_cast<int>(std::clamp(std::floor(hp), 0.0, double(kMaxHitPoints))) : 0;
}

// Levels count from 1: level 1 is levelData[0]. Zero and negative numbers are refused before the
// subtraction, which would otherwise give an index far out of range.
const LevelRecord* MgrGame::level(int number) const {
    if (number < 1 || static_cast<std::size_t>(number) > levelData.size()) return nullptr;
    return &levelData[static_cast<std::size_t>(number - 1)];
}

// Derives the level-dependent fields from g.level and leaves level, process and hit points alone.
// It must be called again after g.level changes.
void MgrGame::updateGlobalData() {
    GlobalData& g = globalData;
    const LevelRecord* rec = level(g.level);
    if (!rec && !levelData.empty()) {
        // The table has no end-of-game marker: past its end the run goes on with the last level.
        log_.debug("mgr_game: no level record, using the nearest one", g.level);
        // Only the record is replaced, not the number: with 30 levels, level 31 plays record 30
        // and g.level stays 31.
        rec = g.level < 1 ? &levelData.front() : &levelData.back();
    }
    if (!rec) log_.debug("mgr_game: the level table is empty");
    // A copy, so the run keeps its own record; an empty table gives a default one.
    g.levelData = rec ? *rec : LevelRecord{};
    g.soldiers = splitList(g.levelData.soldiers);
    // Drawn anew on each call, so the scene may change within a level; the same one can also come
    // up again.
    g.scene = getRandomScene();
    g.finished = g.levelData.soldiers_amount;
}

bool MgrGame::levelUpGlobalData() {
    GlobalData& g = globalData;
    bool completed = false;
    // With 3 soldiers finished is 3. Three calls raise process to 3 and return false; the fourth
    // finds 3 >= 3 and completes the level. The step at process == finished is the boss, and a
    // level without soldiers completes on its first call.
    if (g.process >= g.finished) {
        // Comes before the increment, so the achievement carries the number of the level just
        // beaten.
        achieve("level_" + std::to_string(g.level), 1);
        g.level += 1;
        g.process = 0;
        completed = true;
    } else {
        g.process += 1;
    }
    // Needed in both cases: after a completed level it loads the next record, otherwise it draws a
    // new scene.
    updateGlobalData();
    return completed;
}

std::string MgrGame::getRandomScene() const {
    // Has to be handled first, since the draw below would get the range 0 to -1.
    if (battleSceneData.empty()) {
        log_.debug("mgr_game: the scene table is empty");
        return {};
    }
    auto it = battleSceneData.begin();
    // Both ends of the range can be drawn, hence size() - 1. A map has no index access, so the
    // iterator is stepped to the entry.
    std::advance(it, random_.integer(0, static_cast<long long>(battleSceneData.size()) - 1));
    return it->first;
}

const SceneRecord* MgrGame::scene(std::string_view name) const {
    auto it = battleSceneData.find(name);
    return it == battleSceneData.end() ? nullptr : &it->second;
}

const RoleRecord* MgrGame::role(std::string_view id) const {
    auto it = roleData.find(id);
    return it == roleData.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- sprites

std::shared_ptr<SpriteData> MgrGame::spriteData(std::string_view fileName) {
    // The common data is owned by a member, so it is served without a load; its cache entry is set
    // again on the way.
    if (fileName == kCommonSprite && commonSpriteData) {
        spriteDataTemp[kCommonSprite] = commonSpriteData;
        return commonSpriteData;
    }
    // The cache does not own its data. While someone still holds it, lock() hands out the same
    // object; once it is gone, the entry is stale and the file is loaded again below.
    auto it = spriteDataTemp.find(fileName);
    if (it != spriteDataTemp.end())
        if (auto data = it->second.lock()) return data;
    if (!asprite_) return nullptr;
    auto data = asprite_->newSpriteData("dat/" + std::string(fileName));
    // A failure is not remembered, so the next request for the file tries again.
    if (!data) {
        log_.debug("mgr_game: sprite data not loaded", std::string(fileName));
        return nullptr;
    }
    // Replaces a stale entry under the same name. The caller must hold the returned pointer, or
    // the data is freed at once.
    spriteDataTemp[std::string(fileName)] = data;
    return data;
}

std::unique_ptr<ASprite> MgrGame::newASprite(std::string_view fileName) {
    auto data = spriteData(fileName);
    // Without the sprite module even cached data cannot become a sprite.
    if (!data || !asprite_) return nullptr;
    return asprite_->newSprite(data);
}

std::unique_ptr<ASprite> MgrGame::getRoleSprite(std::string_view roleId) {
    const RoleRecord* r = role(roleId);
    if (!r) {
        log_.debug("mgr_game: no role record", std::string(roleId));
        return nullptr;
    }
    // The record names the sprite without folder or extension: "hero" becomes "hero.jsn" here and
    // "dat/hero.jsn" when loaded.
    return newASprite(r->sprite + ".jsn");
}

void MgrGame::prefetchRoleSprite(std::string_view roleId) const {
    const RoleRecord* r = role(roleId);
    if (!r || !asprite_) return;
    const std::string file = r->sprite + ".jsn";
    // The name must be built as in getRoleSprite() to match the cache key. Data still in use needs
    // no prefetch; an expired entry counts as not loaded.
    if (auto it = spriteDataTemp.find(file); it != spriteDataTemp.end() && !it->second.expired()) return;
    asprite_->prefetchImages("dat/" + file);
}

std::unique_ptr<texture_items::ItemSprite> MgrGame::newItemSprite(std::string_view frameName) const {
    auto s = texture_items::ItemSprite::create(itemsSheet, frameName);
    if (!s) log_.debug("mgr_game: no item image", std::string(frameName));
    return s;
}

// ---------------------------------------------------------------- sound

int MgrGame::audio(std::string_view soundId) {
    auto it = audioData.find(soundId);
    // An unknown sound id is passed over without a log line, as are calls without an audio module.
    if (it == audioData.end() || !audio_) return 0;
    const SoundRecord& s = it->second;
    // Music ignores the record's loop count and returns 0. Only a sound effect passes on what
    // playSound() returns, and a type other than these two plays nothing.
    if (s.type == "bgm") {
        audio_->playMusic(s.fileId());
        return 0;
    }
    if (s.type == "sfx") return audio_->playSound(s.fileId(), s.loop);
    return 0;
}

// ---------------------------------------------------------------- time

double MgrGame::getTimer() const {
    return clock_ ? clock_() : 0;
}

double MgrGame::getGameTime() const {
    // Milliseconds since init() set startTime_; before that, the clock's bare value.
    return getTimer() - startTime_;
}

std::int64_t MgrGame::getTimeStamp() const {
    // A stored server time is moved on by the whole seconds since init(): 1000 with 90500 ms on
    // the game clock gives 1090. It may be stored as text that reads as a number; if it is missing
    // or not finite, the wall clock is used.
    if (auto svr = numeric(settings_.get(kServerTimeKey)); svr && std::isfinite(*svr))
        return clampToInt64(std::floor(*svr) + std::floor(getGameTime() / 1000));
    return wall_ ? wall_() : 0;
}

// ---------------------------------------------------------------- questions

std::optional<IdiomRow> MgrGame::getRandomIdiom() {
    // Without a dictionary this and the two methods below give nothing, so callers must be ready
    // for an empty result.
    return db ? db->getRandomIdiom() : std::nullopt;
}

std::optional<IdiomRow> MgrGame::getRandomIdiomWithXieHouYu() {
    return db ? db->getRandomIdiomWithXieHouYu() : std::nullopt;
}

std::optional<Question> MgrGame::getLetterQuestion(const std::optional<IdiomRow>& idiom, int blanks,
                                                   int options) {
    return db ? db->getLetterQuestion(idiom, blanks, options) : std::nullopt;
}

} // namespace bm::mgr_game
