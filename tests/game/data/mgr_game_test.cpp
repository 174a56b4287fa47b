/*
 * Checks the game's data manager: loading its tables, typed properties over the settings store,
 * the record of a run, sounds, time, achievements, sprites and questions. One group of tests uses
 * the shipped tables, with init() already called; the other writes damaged or missing tables into
 * a temporary tree and calls init() itself. Both work through a rig that owns the settings, the
 * clocks and the lists of achievement banners and reports. Because the settings outlive a manager,
 * a second makeGame() on the same rig acts as a restart. init() has to come before the data is
 * read, and stored achievement progress needs a further call of initAchievement().
 */
#include "src/game/data/mgr_game.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "platform/core/console.h"
#include "platform/core/random.h"
#include "platform/display/texture.h"
#include "src/common/frame/tinyutils.h"
#include "src/game/data/texture_items.h"
#include "tests/game/data/game_fixture.h"

namespace bm {
namespace {

using mgr_game::MgrGame;
using Kind = audio::PlayRecord::Kind;

// The shipped tables over a fresh settings store.
class MgrGameTest : public ::testing::Test {
  protected:
    // Declared before game, because makeGame() ties the manager to the rig's clocks, settings and
    // mixer. Members are destroyed in reverse order, so the manager goes first.
    testing::GameRig rig;
    std::unique_ptr<MgrGame> game = rig.makeGame();

    void SetUp() override { game->init(); }

    // Names of the records of one kind, in playing order, so that music and sounds can be compared
    // apart from each other.
    std::vector<std::string> played(Kind kind) const {
        std::vector<std::string> out;
        for (const auto& r : rig.mixer->played())
            if (r.kind == kind) out.push_back(r.name);
        return out;
    }
};

TEST_F(MgrGameTest, FirstStartWritesDefaultsLaterStartsKeepValuesAClearedStoreGetsThemAgain) {
    EXPECT_EQ(game->getInt("hero_hp"), 3);
    EXPECT_EQ(game->getInt("energy"), 5);
    EXPECT_EQ(game->getString("hero_role"), "hero");
    EXPECT_EQ(game->getString("achievement"), "");
    EXPECT_TRUE(rig.settings.getBool(MgrGame::kInitedKey));

    // The defaults went to the settings file, not only to memory.
    ASSERT_TRUE(rig.settings.flush());
    // A second settings object over the same files has nothing in memory, so the 5 it returns was
    // read from disk. It is asked for the storage key game.energy, while the manager uses the
    // property name energy.
    MgrSettings reread(rig.fs, *rig.cfg, "device-1", nullptr);
    reread.load();
    EXPECT_EQ(reread.getInt("game.energy"), 5);

    game->set("energy", 2);
    game->set("hero_role", "boss_01");
    // The store already carries the inited mark, so this init() must leave the changed values
    // alone: energy stays 2 and does not go back to 5.
    auto restarted = rig.makeGame();
    restarted->init();
    EXPECT_EQ(restarted->getInt("energy"), 2);
    EXPECT_EQ(restarted->getString("hero_role"), "boss_01");

    rig.settings.clear();
    // Clearing the store removed the mark along with the values, so this start counts as a first
    // one and writes the defaults again.
    auto afterReset = rig.makeGame();
    afterReset->init();
    EXPECT_EQ(afterReset->getInt("energy"), 5);
    EXPECT_EQ(afterReset->getString("hero_role"), "hero");
}

// Start-up decodes these ahead: a name that init no longer loads would be decoded for nothing.
TEST(MgrGameStart, InitTakesEveryImageStartUpDecodesAhead) {
    testing::GameRig rig; // nothing loaded yet, as at start-up
    for (const char* name : MgrGame::kStartupImages) {
        auto path = rig.fs.path(name, files::Dir::Resource);
        ASSERT_TRUE(path && std::filesystem::exists(*path)) << name;
        gfx::Texture::prefetch(path->string());
    }
    ASSERT_TRUE(rig.makeGame()->init());
    // The return value is the number of decoded pictures that nobody has taken. Zero means that
    // init() loaded each of them under the very name used for decoding.
    EXPECT_EQ(gfx::Texture::dropPrefetched(), 0);
}

TEST_F(MgrGameTest, TypedWritesConvertByThePropertyType) {
    struct Case {
        const char* name;
        Value written;
        Value stored; // raw settings value afterwards
        double asInt;
        std::string asString;
    };
    const Case cases[] = {
        {"energy", Value(4), Value(4), 4, "4"},
        {"energy", Value("3"), Value(3), 3, "3"},  // numeric text becomes a number
        {"energy", Value("lots"), Value(), 0, ""}, // not a number: the setting is removed
        {"energy", Value(true), Value(), 0, ""},
        {"hero_role", Value(), Value(""), 0, ""}, // no value: ""
        {"hero_role", Value("boss_02"), Value("boss_02"), 0, "boss_02"},
        {"achievement", Value(12), Value(12), 12, "12"}, // a string property keeps the value as given
    };
    // The cases run one after another on the same store, so each write also has to replace what
    // the case before it left: "lots" must remove the 3 written just above it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " <- " + c.written.toText());
        game->set(c.name, c.written);
        const auto* p = game->property(c.name);
        ASSERT_NE(p, nullptr);
        // Checked twice, by storage key in the raw settings and by property name through the
        // manager, to show that the conversion happens on writing and not on reading.
        EXPECT_EQ(rig.settings.get(p->key), c.stored);
        EXPECT_EQ(game->get(c.name), c.stored);
        EXPECT_EQ(game->getInt(c.name), c.asInt);
        EXPECT_EQ(game->getString(c.name), c.asString);
    }

    // A name without a record reads neutral and ignores writes.
    const auto keysBefore = rig.settings.store().size();
    game->set("no_such_property", 7);
    EXPECT_EQ(rig.settings.store().size(), keysBefore);
    EXPECT_TRUE(game->get("no_such_property").isNil());
    EXPECT_EQ(game->getInt("no_such_property"), 0);
    EXPECT_FALSE(game->getBool("no_such_property"));
    EXPECT_EQ(game->getString("no_such_property"), "");
}

TEST_F(MgrGameTest, RunRecordStartsFreshAndAdvancesSoldiersThenBoss) {
    // Fixes the random choice of the scene, so that the run is the same each time.
    rig.random.seed(7);
    // A reference to the manager's own record: the calls below change it in place, and g shows the
    // new values without being fetched again.
    auto& g = game->getGlobalData();
    g.summary_correct = 9;
    g.idioms.push_back("一心一意");
    g.isRevivaled = true;
    game->set("hero_hp", 4);
    game->clearGlobalData();
    EXPECT_EQ(g.level, 1);
    EXPECT_EQ(g.process, 0);
    // A new run takes its hit points from the hero_hp property, set to 4 just above, and not from
    // the default of 3.
    EXPECT_EQ(g.hp, 4);
    EXPECT_EQ(g.summary_correct, 0);
    EXPECT_TRUE(g.idioms.empty());
    EXPECT_FALSE(g.isRevivaled);

    game->updateGlobalData();
    ASSERT_EQ(g.finished, 2); // level 1 has two soldiers
    EXPECT_EQ(g.levelData.boss, "boss_01");
    EXPECT_EQ(g.soldiers, std::vector<std::string>{"soldier_sword"});
    EXPECT_NE(game->scene(g.scene), nullptr);

    // process counts the soldiers beaten and finished is their number. With finished at 2, two
    // wins take process from 0 to 2 and return false; the third win finds both equal, so it is the
    // boss and returns true. The level then goes to 2, process back to 0, and the record of level
    // 2 is already loaded.
    EXPECT_FALSE(game->levelUpGlobalData());
    EXPECT_FALSE(game->levelUpGlobalData());
    EXPECT_EQ(g.process, 2);
    EXPECT_TRUE(rig.reports.empty());
    EXPECT_TRUE(game->levelUpGlobalData()); // the boss
    EXPECT_EQ(g.level, 2);
    EXPECT_EQ(g.process, 0);
    EXPECT_EQ(g.levelData.boss, "boss_02");
    EXPECT_EQ(rig.banners, std::vector<std::string>{"level_1"});
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0], std::make_pair(std::string("level_1"), 1.0));

    // Winning level 1 again changes nothing: same progress, no banner, no report.
    g.level = 1;
    // With both at zero no soldier is left, so the next win is at once the win over the boss.
    g.process = g.finished = 0;
    EXPECT_TRUE(game->levelUpGlobalData());
    EXPECT_EQ(rig.banners.size(), 1u);
    EXPECT_EQ(rig.reports.size(), 1u);
}

TEST_F(MgrGameTest, PastTheLastLevelTheRunKeepsTheLastRecord) {
    auto& g = game->getGlobalData();
    game->clearGlobalData();
    g.level = static_cast<int>(game->levelData.size());
    game->updateGlobalData();
    const std::string lastBoss = g.levelData.boss;
    // Skips the soldiers, so that a single call wins the last level.
    g.process = g.finished;
    EXPECT_TRUE(game->levelUpGlobalData());
    // The level number goes on counting past the table: 27 records, so winning the last one gives
    // 28. The record itself stays that of the last level, with process starting over against the
    // same number of soldiers.
    EXPECT_EQ(g.level, 28);
    EXPECT_EQ(g.levelData.boss, lastBoss);
    EXPECT_EQ(g.finished, g.levelData.soldiers_amount);
}

TEST_F(MgrGameTest, RandomSceneReachesEveryScene) {
    // With a fixed seed the 200 draws are the same in each run, so the test cannot fail by bad
    // luck. A scene that the draw could not reach would leave the set smaller than the table.
    rig.random.seed(3);
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i)
        seen.insert(game->getRandomScene());
    EXPECT_EQ(seen.size(), game->battleSceneData.size());
}

TEST_F(MgrGameTest, SoundIdsPlayThroughTheSoundTable) {
    game->audio("menu"); // v3_fn and v2_fn are "": v1_fn plays
    EXPECT_EQ(played(Kind::Music), std::vector<std::string>{"res/audio/bgm_mainmenu.mp3"});
    EXPECT_GE(game->audio("attack"), 2);
    EXPECT_EQ(played(Kind::Sound), std::vector<std::string>{"res/audio/sfx_hit.mp3"});
    EXPECT_EQ(game->audio("no_such_sound"), 0);

    // A record whose first field is neither music nor sound plays nothing: the call returns 0, and
    // the mixer still holds the two entries from above, the menu music and the hit.
    game->audioData["odd"] = mgr_game::SoundRecord{"voice", "hit", "", "", 1};
    EXPECT_EQ(game->audio("odd"), 0);
    EXPECT_EQ(rig.mixer->played().size(), 2u);
}

TEST_F(MgrGameTest, TimeFunctionsCountFromInitAndFollowTheServerTime) {
    // init() ran in SetUp with the clock at 5000 ms. Now it is 7500, so the game time is 2500
    // while the timer returns the clock itself.
    rig.now += 2500;
    EXPECT_DOUBLE_EQ(game->getGameTime(), 2500);
    EXPECT_DOUBLE_EQ(game->getTimer(), rig.now);
    EXPECT_EQ(game->getTimeStamp(), rig.wall);
    rig.settings.set(MgrGame::kServerTimeKey, 1000);
    // The server time counts on from init(): 1000 s plus 2500 ms makes 1002.5, cut to whole
    // seconds. Without a stored server time, as before and at the end of this test, the device
    // time is used.
    EXPECT_EQ(game->getTimeStamp(), 1002);
    rig.settings.set(MgrGame::kServerTimeKey, 1e300); // a damaged store: clamped, not cast
    EXPECT_EQ(game->getTimeStamp(), std::numeric_limits<std::int64_t>::max());
    rig.settings.set(MgrGame::kServerTimeKey, Value());
    EXPECT_EQ(game->getTimeStamp(), rig.wall);
}

TEST_F(MgrGameTest, LifetimeCountersDriveAchievementsAndProgressPersists) {
    // Adds to the counter of the whole lifetime. 4 stays below the target of 10, so there is no
    // banner yet; the next 7 bring it to 11.
    game->sum("killed", 4);
    EXPECT_EQ(game->getInt("sum_killed"), 4);
    EXPECT_TRUE(rig.banners.empty());
    game->sum("killed", 7);
    EXPECT_EQ(game->getInt("sum_killed"), 11);
    EXPECT_EQ(rig.banners, std::vector<std::string>{"soldier_10"}); // once, at the second run
    // The reported share is progress over target and is not cut at 1: 11 of 10 gives 1.1. Other
    // records follow the same counter and report too, so this pair is counted instead of comparing
    // the whole list.
    auto tenth = std::make_pair(std::string("soldier_10"), 1.1);
    EXPECT_EQ(std::count(rig.reports.begin(), rig.reports.end(), tenth), 1);
    EXPECT_EQ(*game->achievementData["soldier_100"].progress, 11);

    // Reporting the same value again does nothing, not even a report.
    const auto reports = rig.reports.size();
    game->achieve("soldier_100", 11);
    EXPECT_EQ(rig.reports.size(), reports);
    game->achieve("no_such_achievement", 3);
    EXPECT_EQ(rig.reports.size(), reports);

    // A completed record no longer follows its counter.
    game->sum("killed");
    // sum() without an amount adds 1, so the counter is now 12. The completed record keeps the 11
    // it finished with, and the open one goes on to 12.
    EXPECT_EQ(*game->achievementData["soldier_10"].progress, 11);
    EXPECT_EQ(*game->achievementData["soldier_100"].progress, 12);

    // The stored progress brings the records back on the next start; unknown ids are ignored.
    game->set("achievement", game->getString("achievement") + "|ghost:4");
    auto restarted = rig.makeGame();
    restarted->init();
    // init() loads the records, and this call puts the stored progress into them. Completion
    // follows from the number: 12 is enough for a target of 10 but not for 100.
    restarted->initAchievement();
    EXPECT_TRUE(restarted->achievementData["soldier_10"].completed);
    EXPECT_FALSE(restarted->achievementData["soldier_100"].completed);
    EXPECT_EQ(*restarted->achievementData["soldier_100"].progress, 12);
    // No stored progress leaves the optional empty, which is not the same as a progress of 0.
    EXPECT_FALSE(restarted->achievementData["boss_10"].progress);
    // The unknown id is still in the stored table; it just has no record to go to.
    EXPECT_EQ(restarted->getAchievementProgress()->get(Value("ghost")), Value(4));
}

TEST_F(MgrGameTest, ListedAchievementsWaitForTheirPredecessor) {
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& a : game->listableAchievements())
            out.push_back(a.id);
        return out;
    };
    // At the start only records without a predecessor are listed. Completing soldier_10 and
    // level_1 below brings in soldier_100 and level_2, each in its sorted place right after the
    // one it waited for.
    EXPECT_EQ(ids(), (std::vector<std::string>{"soldier_10", "boss_10", "level_1", "win"}));
    game->sum("killed", 10);
    game->achieve("level_1", 1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"soldier_10", "soldier_100", "boss_10", "level_1", "level_2",
                                               "win"}));
    auto listed = game->listableAchievements();
    EXPECT_EQ(*listed[1].progress, 10); // a copy with the progress at this moment
}

TEST_F(MgrGameTest, SpriteFactoriesShareSpriteDataPerFile) {
    auto hero = game->getRoleSprite("hero");
    ASSERT_NE(hero, nullptr);
    auto again = game->getRoleSprite("hero");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(hero->data(), again->data()); // parsed once, shared
    // The shared data is filed under the name of the sprite file, not of the role.
    EXPECT_EQ(game->spriteDataTemp.count("sprite_hero.jsn"), 1u);

    auto common = game->newASprite("sprite_common.jsn");
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common->data(), game->commonSpriteData);

    // Catches the log while the two failures are provoked, so that the message naming the missing
    // role can be checked.
    console::Capture cap;
    EXPECT_EQ(game->getRoleSprite("nobody"), nullptr);
    EXPECT_EQ(game->newASprite("sprite_missing.jsn"), nullptr);
    EXPECT_TRUE(cap.contains("nobody"));
    hero->clear();
    again->clear();
    common->clear();

    // A role's data goes with its last sprite and is read again; the common data stays.
    hero.reset();
    again.reset();
    common.reset();
    // The table holds weak references: the entry for the file stays, but its data ends with the
    // last sprite. The common data survives because the manager itself keeps a strong reference in
    // commonSpriteData.
    EXPECT_TRUE(game->spriteDataTemp.at("sprite_hero.jsn").expired());
    EXPECT_FALSE(game->spriteDataTemp.at("sprite_common.jsn").expired());
    auto later = game->getRoleSprite("hero");
    ASSERT_NE(later, nullptr);
    EXPECT_NE(later->data(), nullptr);
    later->clear();
}

// The boss's pictures are decoded ahead under the names its sprite then loads: a name that did not
// match would be decoded twice, once for nothing.
TEST_F(MgrGameTest, ARoleSpriteDecodedAheadIsTakenByItsSprite) {
    // Decoded pictures are shared by the whole process, so leftovers from other tests are dropped
    // first. Otherwise the count of 1 below could include them.
    gfx::Texture::dropPrefetched();
    game->prefetchRoleSprite("hero");
    EXPECT_EQ(gfx::Texture::dropPrefetched(), 1); // its one picture, taken by nothing yet
    // The line above dropped the picture, so it is decoded again for the sprite to take.
    game->prefetchRoleSprite("hero");
    auto hero = game->getRoleSprite("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(gfx::Texture::dropPrefetched(), 0);
    game->prefetchRoleSprite("hero"); // its data is loaded: nothing to decode
    game->prefetchRoleSprite("nobody");
    EXPECT_EQ(gfx::Texture::dropPrefetched(), 0);
    hero->clear();
}

TEST_F(MgrGameTest, ItemSpritesShowNamedFramesOfTheSheet) {
    ASSERT_NE(game->itemsSheet, nullptr);
    auto icon = game->newItemSprite("icon_energy");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->frame(), 39);
    EXPECT_EQ(icon->width(), 18);
    EXPECT_TRUE(icon->change("achi_win"));
    EXPECT_EQ(icon->frame(), 38);
    EXPECT_EQ(icon->width(), 64); // a trimmed icon shows at its untrimmed size
    // An empty name counts as success and changes nothing: the sprite still shows frame 38
    // afterwards. An unknown name returns false and keeps the frame as well.
    EXPECT_TRUE(icon->change(""));
    EXPECT_FALSE(icon->change("achi_nothing"));
    EXPECT_EQ(icon->frame(), 38);
    EXPECT_EQ(icon->frameName(), "achi_win");
    // On creation an unknown name gives no sprite at all, while change() on an existing sprite
    // merely refuses it.
    EXPECT_EQ(game->newItemSprite("achi_nothing"), nullptr);
}

TEST_F(MgrGameTest, QuestionsComeFromTheShippedDictionary) {
    ASSERT_NE(game->db, nullptr);
    auto idiom = game->getRandomIdiom();
    ASSERT_TRUE(idiom);
    // The entry asks for 2 blanks and 8 options, so the question has 8 letters to choose from and
    // exactly two marked places.
    auto entry = game->parseQuestion("letter#2#8#question.letter_1");
    auto q = game->getLetterQuestion(idiom, entry.blanks, entry.options);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->letters.size(), 8u);
    EXPECT_EQ(std::count(q->blank.begin(), q->blank.end(), true), 2);
}

// Question entries: defaults for missing or non-numeric counts, counts brought into range.
TEST(QuestionEntry, ParsesKindCountsAndTalk) {
    struct Case {
        const char* text;
        const char* kind;
        int blanks, options;
        const char* talk;
        bool answerable;
    };
    // Entries read kind#blanks#options#talk. Blanks are limited to 1 to 4 first, then options to a
    // range from the number of blanks to 12: 5 blanks become 4, while 3 blanks with 2 options give
    // 3 options. Numbers may have spaces around them or be hexadecimal, and fractions are cut, so
    // 2.7 is 2.
    const Case cases[] = {
        {"letter#1#8#talk.q", "letter", 1, 8, "talk.q", true},
        {"xhy_letter#2#10#", "xhy_letter", 2, 10, "", true},
        {"letter", "letter", 1, 8, "", true},
        {"letter##", "letter", 1, 8, "", true},
        {"letter#two#eight#t", "letter", 1, 8, "t", true},
        {"letter# 3 #0x0a#t", "letter", 3, 10, "t", true},
        {"letter#2.7#9#t", "letter", 2, 9, "t", true},
        {"letter#5#8#t", "letter", 4, 8, "t", true}, // no more blanks than characters
        {"letter#0#8#t", "letter", 1, 8, "t", true},
        {"letter#-3#-1#t", "letter", 1, 1, "t", true},
        {"letter#3#2#t", "letter", 3, 3, "t", true}, // options cover the blanks
        {"letter#1#20#t", "letter", 1, 12, "t", true},
        {"letter#4#4#t", "letter", 4, 4, "t", true},
        {"riddle#1#8#t", "riddle", 1, 8, "t", false},
        {"", "", 1, 8, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto q = mgr_game::parseQuestionEntry(c.text);
        EXPECT_EQ(q.kind, c.kind);
        EXPECT_EQ(q.blanks, c.blanks);
        EXPECT_EQ(q.options, c.options);
        EXPECT_EQ(q.talk, c.talk);
        // An unknown kind still gets its counts and talk; only this flag tells the caller that no
        // question can be made from it.
        EXPECT_EQ(q.answerable(), c.answerable);
    }
}

// A resource root of broken tables: every failure is logged and nothing crashes.
class BrokenTablesTest : public ::testing::Test {
  protected:
    // Holds just the files that a test puts there, so a table that is not written counts as
    // missing. No test here adds a dictionary, which is why init() returns false even when the
    // tables load.
    testing::TempTree tree;
    void put(const char* name, const char* text) { tree.putResource(name, text); }
};

TEST_F(BrokenTablesTest, BadRecordsAreSkippedOrDefaultedAndLogged) {
    // In the first record the amount "many" becomes 0, the hit points 0 are raised to 1, and the
    // text "3" is read as a number. In the last, the boss's -2 is raised to 1.
    put("res/dat/level.jsn", R"([
        {"soldiers": "soldier_a", "soldiers_amount": "many", "soldier_hp": 0, "soldier_question": "letter#9#x#t",
         "soldier_talk": "s", "boss": "boss_a", "boss_name": "甲", "boss_hp": "3", "boss_question": "letter#1#8#t",
         "boss_talk": "b"},
        7,
        {"soldiers": "", "soldiers_amount": 3, "soldier_hp": 1, "soldier_question": "", "soldier_talk": "",
         "boss": "boss_a", "boss_name": "乙", "boss_hp": -2, "boss_question": "letter", "boss_talk": ""}])");
    put("res/dat/battlescene.jsn", R"({"nofloor": {"bg": "", "floor": ""}, "half": {"floor": "f.png"}})");
    // One of three roles stays. soldier_a names a sprite, and that its file is missing shows up
    // when the sprite is asked for; ghost names none and boss_a is not an object, so both are left
    // out.
    put("res/dat/role.jsn", R"({"soldier_a": {"sprite": "sprite_gone"}, "ghost": {}, "boss_a": 5})");
    // Two property records are skipped, one for its unknown type and one for its missing key.
    put("res/dat/base_properties.jsn", R"({"hero_hp": {"key": "hp", "type": "number", "default": 3},
        "odd": {"key": "odd", "type": "colour", "default": 1}, "hero_role": {"type": "string"}})");
    put("res/dat/audio.jsn", "{ not json");
    put("res/dat/achievement.jsn", R"({"a": {"max": 0, "monitor": "sum_killed", "icon": "", "prev_achi": "",
        "sort": "x"}})");

    // Made after the tables are written, and the capture starts before init(), so that the
    // messages from loading are caught.
    testing::GameRig rig(tree.root());
    auto game = rig.makeGame();
    console::Capture cap;
    EXPECT_FALSE(game->init()); // no dictionary; everything else is still loaded

    // A level is found by its position, level 1 at index 0. Dropping the bad record would move the
    // later levels forward by one.
    ASSERT_EQ(game->levelData.size(), 3u); // the record that is no object keeps its place
    const auto& l1 = game->levelData[0];
    EXPECT_EQ(l1.soldiers_amount, 0);
    EXPECT_EQ(l1.soldier_hp, 1);
    EXPECT_EQ(l1.boss_hp, 3);
    EXPECT_EQ(game->levelData[1].boss, "");
    EXPECT_EQ(game->levelData[2].soldiers_amount, 0); // no soldier roles: straight to the boss
    EXPECT_EQ(game->levelData[2].boss_hp, 1);

    // Only the scene with a floor remains; its missing keys take neutral values.
    ASSERT_EQ(game->battleSceneData.size(), 1u);
    EXPECT_EQ(game->getRandomScene(), "half");
    EXPECT_EQ(game->scene("nofloor"), nullptr);
    EXPECT_EQ(game->scene("half")->layers[2].image, "");

    EXPECT_EQ(game->roleData.size(), 1u);
    EXPECT_EQ(game->getRoleSprite("soldier_a"), nullptr); // its sprite data file does not exist
    EXPECT_EQ(game->getRoleSprite("boss_a"), nullptr);

    EXPECT_EQ(game->basePropertiesData.size(), 1u);
    EXPECT_EQ(game->getInt("hero_hp"), 3);
    EXPECT_TRUE(game->audioData.empty());
    EXPECT_EQ(game->audio("button"), 0);
    // A target of 0 is raised to 1; the reported share divides by the target.
    EXPECT_EQ(game->achievementData["a"].max, 1);

    // Missing dictionary and item sheet: the factories and queries give nothing.
    EXPECT_EQ(game->db, nullptr);
    EXPECT_FALSE(game->getRandomIdiom());
    EXPECT_FALSE(game->getLetterQuestion(std::nullopt));
    EXPECT_EQ(game->newItemSprite("icon_energy"), nullptr);

    // A run longer than the table keeps its last level.
    game->clearGlobalData();
    auto& g = game->getGlobalData();
    // Level 9 in a table of three falls back to the third record. That one has no soldiers, so
    // finished is 0 and the boss comes first.
    g.level = 9;
    game->updateGlobalData();
    EXPECT_EQ(g.levelData.boss_name, "乙");
    EXPECT_EQ(g.finished, 0);

    // One fragment for each kind of damage above, so that a skipped record cannot go unnoticed.
    for (const char* what : {"soldiers_amount", "scene without a floor", "role without sprite data",
                             "property record skipped", "data file missing or malformed", "question counts",
                             "cannot open res/db/db.db", "level record is not an object"})
        EXPECT_TRUE(cap.contains(what)) << what;
}

TEST_F(BrokenTablesTest, EssentialTablesStopStartBeforeAnyDefaultIsWritten) {
    // The smallest content with which the four needed tables load. Empty tables are accepted; what
    // counts is that the file exists, parses and has the right outer type.
    const char* good[][2] = {
        {"res/dat/base_properties.jsn", R"({"hero_hp": {"key": "hp", "type": "number", "default": 3}})"},
        {"res/dat/battlescene.jsn", "{}"},
        {"res/dat/role.jsn", "{}"},
        {"res/dat/level.jsn", "[]"}};
    struct Case {
        const char* file;
        const char* text; // nullptr: missing
        const char* line;
    };
    for (const Case& c :
         {Case{"res/dat/base_properties.jsn", "[1, 2]", "dat/base_properties.jsn: not a JSON object"},
          Case{"res/dat/base_properties.jsn", nullptr, "dat/base_properties.jsn: missing or not valid JSON"},
          Case{"res/dat/role.jsn", "{\"a\":", "dat/role.jsn: missing or not valid JSON"},
          Case{"res/dat/battlescene.jsn", "\"text\"", "dat/battlescene.jsn: not a JSON object"},
          Case{"res/dat/level.jsn", "{}", "dat/level.jsn: not a JSON list"}}) {
        SCOPED_TRACE(c.line);
        testing::TempTree t;
        for (auto& [name, text] : good)
            t.putResource(name, text);
        // Takes away the good file first. A case without text leaves it missing, the others put
        // the damaged text in its place.
        std::filesystem::remove(t.root() / c.file);
        if (c.text) t.putResource(c.file, c.text);
        testing::GameRig rig(t.root());
        {
            // The inner block ends the capture before the second start, whose messages are not
            // part of this check.
            console::Capture cap;
            EXPECT_FALSE(rig.makeGame()->init());
            EXPECT_TRUE(cap.contains(std::string("mgr_game: cannot load ") + c.line)) << cap.text();
        }
        // The mark must stay unset. If a failed start set it, the next one would take the defaults
        // as written and hp would not get its 3.
        EXPECT_FALSE(rig.settings.getBool("settings.inited"));
        // Once the file is put right, the next start writes the defaults and then the mark (the
        // missing dictionary still fails it, after the tables).
        for (auto& [name, text] : good)
            t.putResource(name, text);
        rig.makeGame()->init();
        EXPECT_TRUE(rig.settings.getBool("settings.inited"));
        EXPECT_EQ(rig.settings.getInt("hp"), 3);
    }
}

TEST_F(BrokenTablesTest, HitPointsAreClampedWhereTheyAreRead) {
    put("res/dat/base_properties.jsn",
        R"({"hero_hp": {"key": "game.hero_hp", "type": "number", "default": 1e7}})");
    put("res/dat/battlescene.jsn", "{}");
    put("res/dat/role.jsn", "{}");
    put("res/dat/level.jsn",
        R"([{"soldier_hp": 1e7, "boss_hp": 1e85}, {"soldier_hp": 99, "boss_hp": -1e300}])");
    testing::GameRig rig(tree.root());
    auto game = rig.makeGame();
    game->init(); // no dictionary here: false, with every table loaded
    ASSERT_EQ(game->levelData.size(), 2u);
    EXPECT_EQ(game->levelData[0].soldier_hp, mgr_game::kMaxHitPoints);
    // 1e85 does not fit an int, and converting such a double is undefined, so the limit has to be
    // applied to the double before the conversion.
    EXPECT_EQ(game->levelData[0].boss_hp, mgr_game::kMaxHitPoints);
    EXPECT_EQ(game->levelData[1].soldier_hp, 99);
    // The lower limit for a boss is 1: with -1e300 in the table there is still something to fight.
    EXPECT_EQ(game->levelData[1].boss_hp, 1);
    game->clearGlobalData();
    // The property itself may hold 1e7; the limit is applied when a new run copies it. At the low
    // end the hero differs from the enemies, as -5 becomes 0 and not 1.
    EXPECT_EQ(game->getGlobalData().hp, mgr_game::kMaxHitPoints);
    game->set("hero_hp", -5);
    game->clearGlobalData();
    EXPECT_EQ(game->getGlobalData().hp, 0);
}

TEST_F(BrokenTablesTest, EmptyResourceRootStopsStartButLeavesAUsableManager) {
    testing::GameRig rig(tree.root());
    auto game = rig.makeGame();
    EXPECT_FALSE(game->init());
    // The calls from here on run on empty tables and must get through without a crash, although
    // init() has failed.
    game->initAchievement();
    game->clearGlobalData();
    game->updateGlobalData();
    EXPECT_TRUE(game->levelUpGlobalData()); // an empty table is a level of only a boss...
    EXPECT_EQ(game->getGlobalData().level, 2);
    EXPECT_EQ(game->getGlobalData().scene, "");
    game->sum("killed");
    EXPECT_EQ(game->getInt("sum_killed"), 0); // ...and without property records nothing is counted
}

TEST_F(MgrGameTest, StoredProgressThatDoesNotParseLeavesOnlyItsGoodItems) {
    // Items are split by | and id and value by a colon. abc is not a number, lonely has no value,
    // and the items without an id match no record, so boss_10 with 3 and level_1 with 1 remain.
    game->set("achievement", "soldier_10:abc|boss_10:3|lonely|::|level_1:1|:5");
    console::Capture cap;
    game->initAchievement();
    EXPECT_FALSE(game->achievementData["soldier_10"].progress);
    EXPECT_EQ(*game->achievementData["boss_10"].progress, 3);
    EXPECT_TRUE(game->achievementData["level_1"].completed);
    EXPECT_TRUE(cap.contains("stored progress is not a number")) << cap.text();
    EXPECT_TRUE(cap.contains("stored progress has items without a value")) << cap.text();
    // Storing again writes only what the records hold.
    game->setAchievementProgress();
    auto stored = game->getAchievementProgress();
    // The text is written anew from the records, so the damaged items are gone and the two good
    // ones are left.
    EXPECT_EQ(stored->size(), 2u);
    EXPECT_EQ(stored->get(Value("boss_10")), Value(3));
}

TEST_F(BrokenTablesTest, AnAchievementAfterAnUnknownOneIsLoggedAndNeverListed) {
    // Both records follow sum_killed, so one counter completes both and the only difference left
    // is the predecessor, which for orphan does not exist.
    put("res/dat/achievement.jsn", R"({
        "first": {"max": 2, "monitor": "sum_killed", "icon": "", "prev_achi": "", "sort": 1},
        "orphan": {"max": 5, "monitor": "sum_killed", "icon": "", "prev_achi": "no_such_one", "sort": 2}})");
    put("res/dat/base_properties.jsn", R"({"sum_killed": {"key": "k", "type": "number", "default": 0},
        "achievement": {"key": "a", "type": "string", "default": ""}})");
    put("res/dat/battlescene.jsn", "{}");
    put("res/dat/role.jsn", "{}");
    put("res/dat/level.jsn", "[]");
    testing::GameRig rig(tree.root());
    auto game = rig.makeGame();
    console::Capture cap;
    game->init();
    EXPECT_TRUE(cap.contains("unknown prev_achi")) << cap.text();
    game->sum("killed", 9); // both complete; the orphan still has nothing to wait for
    // A record with a predecessor is listed once that one is completed. An unknown predecessor
    // cannot be completed, so orphan stays hidden, although its own progress is counted and it
    // completes at 9 of 5.
    ASSERT_EQ(game->listableAchievements().size(), 1u);
    EXPECT_EQ(game->listableAchievements()[0].id, "first");
    EXPECT_TRUE(game->achievementData["orphan"].completed);
}

} // namespace
} // namespace bm
