// The shipped data tables agree with each other and with the sprite data, images and sounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "platform/display/texture.h"
#include "src/common/frame/tinyutils.h"
#include "src/game/data/texture_items.h"
#include "tests/game/data/game_fixture.h"

namespace bm {
namespace {

using mgr_game::MgrGame;
namespace fs = std::filesystem;

// The game is initialised once and shared by the whole suite, so a test that changed it would
// affect the tests run after it.
class ShippedTables : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        rig = std::make_unique<testing::GameRig>();
        game = rig->makeGame();
        // Has to exist before init() runs, since the text it collects is what LoadWithoutComplaint
        // searches.
        console::Capture quiet; // every table must load without a complaint
        game->init();
        initLog = quiet.text();
    }
    static void TearDownTestSuite() {
        // The rig made the game, so the game is destroyed first.
        game.reset();
        rig.reset();
    }
    // A name that resolves to no path, or to a directory, counts as missing.
    static bool resourceExists(const std::string& name) {
        auto p = rig->fs.path(name, files::Dir::Resource);
        return p && fs::is_regular_file(*p);
    }
    static std::shared_ptr<gfx::Texture> image(const std::string& name) {
        return gfx::Texture::loadFile(rig->fs.path(name, files::Dir::Resource)->string());
    }

    // Static because SetUpTestSuite and TearDownTestSuite are static and run outside any single
    // test object.
    static inline std::unique_ptr<testing::GameRig> rig;
    static inline std::unique_ptr<MgrGame> game;
    static inline std::string initLog;
};

TEST_F(ShippedTables, LoadWithoutComplaint) {
    // Output counts as a complaint if it contains mgr_game; other console lines pass. The whole
    // log is printed on failure.
    EXPECT_EQ(initLog.find("mgr_game"), std::string::npos) << initLog;
    EXPECT_NE(game->commonSpriteData, nullptr);
    EXPECT_NE(game->db, nullptr);
    EXPECT_NE(game->itemsSheet, nullptr);
}

TEST_F(ShippedTables, PropertiesTheGameUsesHaveRecordsOfTheirType) {
    using T = mgr_game::PropertyType;
    const std::pair<const char*, T> used[] = {
        {"hero_role", T::String},   {"hero_hp", T::Number},           {"energy", T::Number},
        {"energy_last", T::Number}, {"last_suspend_time", T::Number}, {"achievement", T::String},
        {"sum_killed", T::Number},  {"sum_boss_killed", T::Number},   {"sum_idioms", T::Number},
        {"sum_correct", T::Number}, {"sum_incorrect", T::Number}};
    std::set<std::string> keys;
    for (auto [name, type] : used) {
        const auto* p = game->property(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->type, type) << name;
        // insert().second is false when the key is already in the set, which is how a shared key
        // shows up.
        EXPECT_TRUE(keys.insert(p->key).second) << "two properties share the key " << p->key;
    }
    // Values of a freshly initialised game: 3 hit points, 5 energy, and a hero role that must
    // exist in the role table.
    EXPECT_EQ(game->getInt("hero_hp"), 3);
    EXPECT_EQ(game->getInt("energy"), 5);
    EXPECT_NE(game->role(game->getString("hero_role")), nullptr);
}

TEST_F(ShippedTables, EveryRoleSpriteCarriesTheBattleAnimations) {
    ASSERT_FALSE(game->roleData.empty());
    for (const auto& [id, role] : game->roleData) {
        SCOPED_TRACE(id);
        // A role stores the bare sprite name; the data file is that name plus .jsn.
        auto data = game->spriteData(role.sprite + ".jsn");
        ASSERT_NE(data, nullptr);
        for (const char* a : {"stand", "move", "attack_pre", "attack", "hurt", "die"})
            EXPECT_EQ(data->anim.count(a), 1u) << a;
        // A null entry would be a sheet that did not load, even though the animation names are all
        // there.
        for (const auto& s : data->sheet)
            EXPECT_NE(s, nullptr);
    }
    for (const char* a : {"spell_flash", "heart", "heart_m", "heart_p", "load_pop", "spell_heal"})
        EXPECT_EQ(game->commonSpriteData->anim.count(a), 1u) << a;
}

TEST_F(ShippedTables, EverySceneNamesExistingImagesAndDecorations) {
    ASSERT_GE(game->battleSceneData.size(), 3u);
    for (const auto& [name, s] : game->battleSceneData) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(resourceExists("res/images/scene/" + s.floor));
        // The background is optional, unlike the floor, so an empty name is accepted.
        if (!s.bg.empty()) {
            EXPECT_TRUE(resourceExists("res/images/scene/" + s.bg));
        }
        int layers = 0;
        for (const auto& l : s.layers) {
            // An empty image marks an unused layer. It is skipped together with its sprite and
            // does not count towards the one layer a scene needs.
            if (l.image.empty()) continue;
            ++layers;
            EXPECT_TRUE(resourceExists("res/images/scene/" + l.image)) << l.image;
            if (!l.sprite.empty()) {
                EXPECT_EQ(game->commonSpriteData->anim.count(l.sprite), 1u) << l.sprite;
            }
        }
        EXPECT_GE(layers, 1);
    }
}

TEST_F(ShippedTables, LevelsNameTheirRolesAndGrowHarder) {
    ASSERT_EQ(game->levelData.size(), 27u);
    // Carry the previous level's largest blank and option counts into the next round; starting
    // from 0 lets level 1 pass.
    int prevMaxBlanks = 0, prevMaxOptions = 0;
    for (std::size_t i = 0; i < game->levelData.size(); ++i) {
        const auto& l = game->levelData[i];
        SCOPED_TRACE("level " + std::to_string(i + 1));
        EXPECT_NE(game->role(l.boss), nullptr) << l.boss;
        EXPECT_FALSE(l.boss_name.empty());
        EXPECT_FALSE(l.soldier_talk.empty());
        EXPECT_FALSE(l.boss_talk.empty());
        EXPECT_GE(l.soldiers_amount, 1);
        for (const auto& s : mgr_game::splitList(l.soldiers))
            EXPECT_NE(game->role(s), nullptr) << s;
        // levelData counts from 0 and the achievements from 1, so index 0 needs level_1 and index
        // 26 needs level_27.
        EXPECT_EQ(game->achievementData.count("level_" + std::to_string(i + 1)), 1u);

        int maxBlanks = 0, maxOptions = 0;
        // Soldier and boss questions feed the same two maxima, so a level is as hard as its
        // hardest entry of either list.
        for (const std::string* list : {&l.soldier_question, &l.boss_question}) {
            auto entries = mgr_game::splitList(*list);
            EXPECT_FALSE(entries.empty());
            for (const auto& text : entries) {
                auto q = mgr_game::parseQuestionEntry(text);
                EXPECT_TRUE(q.answerable()) << text;
                // Written in range: parsing changed nothing.
                auto fields = Log::Split(text, "#");
                // An entry has four fields separated by #, with blanks second and options third.
                // They are compared as text, so a number the parser had clamped, or one written as
                // 04 instead of 4, would fail.
                ASSERT_EQ(fields.size(), 4u) << text;
                EXPECT_EQ(fields[1], std::to_string(q.blanks)) << text;
                EXPECT_EQ(fields[2], std::to_string(q.options)) << text;
                // The talk field is empty exactly for xhy_letter entries; any other kind has to
                // bring one.
                EXPECT_EQ(q.talk.empty(), q.kind == "xhy_letter") << text;
                maxBlanks = std::max(maxBlanks, q.blanks);
                maxOptions = std::max(maxOptions, q.options);
            }
        }
        // Neighbouring levels may be equally hard, but neither maximum may drop.
        EXPECT_GE(maxBlanks, prevMaxBlanks);
        EXPECT_GE(maxOptions, prevMaxOptions);
        prevMaxBlanks = maxBlanks;
        prevMaxOptions = maxOptions;
    }
    // The checks in the loop would also pass if all levels were equal. By now prevMaxBlanks
    // belongs to the last level, which must ask for more blanks than the soldier question of level
    // 1.
    EXPECT_GT(prevMaxBlanks, mgr_game::parseQuestionEntry(game->levelData[0].soldier_question).blanks);

    std::set<std::string> bosses;
    for (const auto& l : game->levelData)
        bosses.insert(l.boss_name);
    // As many distinct names as levels means no boss name is used twice.
    EXPECT_EQ(bosses.size(), 27u);
}

TEST_F(ShippedTables, AchievementsPointAtIconsPredecessorsAndCounters) {
    // The values an achievement may monitor; the same five are checked as number properties in the
    // test above.
    std::set<std::string> counters = {"sum_killed", "sum_boss_killed", "sum_idioms", "sum_correct",
                                      "sum_incorrect"};
    EXPECT_EQ(game->achievementData.count("win"), 1u);
    std::set<std::string> icons;
    for (const auto& [id, a] : game->achievementData) {
        SCOPED_TRACE(id);
        if (!a.icon.empty()) {
            EXPECT_TRUE(texture_items::getFrameIndex(a.icon)) << a.icon;
            icons.insert(a.icon);
        }
        if (!a.prev_achi.empty()) {
            EXPECT_EQ(game->achievementData.count(a.prev_achi), 1u) << a.prev_achi;
        }
        // rfind with position 0 is a prefix test. Level achievements are reached in one step and
        // watch no counter, while all others, win included, must watch one of the five.
        if (id.rfind("level_", 0) == 0) {
            EXPECT_EQ(a.max, 1);
            EXPECT_EQ(counters.count(a.monitor), 0u);
        } else {
            EXPECT_EQ(counters.count(a.monitor), 1u) << a.monitor;
        }
    }
    // Every achievement icon of the sheet is used.
    for (const auto& n : texture_items::names())
        if (n.rfind("achi_", 0) == 0) {
            EXPECT_EQ(icons.count(n), 1u) << n;
        }
}

TEST_F(ShippedTables, SoundsNameShippedFiles) {
    for (const auto& [id, s] : game->audioData) {
        SCOPED_TRACE(id);
        // Asserted rather than expected, because the file prefix below treats whatever is not bgm
        // as sfx.
        ASSERT_TRUE(s.type == "bgm" || s.type == "sfx");
        ASSERT_FALSE(s.fileId().empty());
        EXPECT_TRUE(resourceExists("res/audio/" + std::string(s.type == "bgm" ? "bgm_" : "sfx_") +
                                   s.fileId() + ".mp3"));
    }
    // These ids must be in the table; the loop above checks just the records that happen to be
    // there.
    for (const char* id : {"button", "click", "pop", "hit", "horsemove", "begin", "mainmenu", "bg"})
        EXPECT_EQ(game->audioData.count(id), 1u) << id;
}

TEST_F(ShippedTables, ParticleTypesRegisterOverImagesTheirSheetsFit) {
    ASSERT_TRUE(game->particleData && game->particleData->is_object());
    ASSERT_FALSE(game->particleData->empty());
    for (const auto& [name, rec] : game->particleData->items()) {
        SCOPED_TRACE(name);
        // The record is looked up in the rig's particle system, so this shows that init()
        // registered the type and did not merely parse the table.
        ASSERT_NE(rig->particles.typeRecord(name), nullptr);
        auto tex = image(rec["imagePath"].get<std::string>());
        ASSERT_NE(tex, nullptr);
        auto sheet = TinyUtils::parseTable(rec["sheetRec"].get<std::string>());
        const double w = sheet->get(Value("width")).asNumber(), h = sheet->get(Value("height")).asNumber();
        const double n = sheet->get(Value("numFrames")).asNumber();
        // Whole cells are counted: with 64 pixel cells, an image 130 wide gives 2 columns and the
        // remaining 2 pixels give none. Columns times rows must equal numFrames exactly, so spare
        // cells fail as well as missing ones.
        EXPECT_EQ(std::floor(tex->width() / w) * std::floor(tex->height() / h), n);
    }
}

} // namespace
} // namespace bm
