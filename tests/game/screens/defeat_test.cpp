// The defeat pop-up over a real battle: the summary rows, the lifetime sums (a revived run lost
// again adds only what it gained since), the revival through a rewarded advert and the way back.
#include "src/common/widgets/ui_customlist.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/battle/obj_role.h"
#include "src/game/battle/scn_game.h"
#include "src/game/data/statemachine.h"
#include "src/game/screens/pop_defeat.h"
#include "tests/game/screens/screens_fixture.h"

using namespace bm;
using namespace bm::game;
using namespace bm::game::testing;

namespace {

struct DefeatTest : ScreensTest {
    /// A battle whose hero has one heart left and a run that has already beaten and answered.
    void battle(bool adverts = true) {
        launch("scn_game", [adverts](App& a) {
            a.settings().set("ad_rewarded", Value(adverts));
            auto& g = a.game();
            g.clearGlobalData();
            auto& run = g.getGlobalData();
            run.hp = 1;
            run.summary_soldier_killed = 3;
            run.summary_boss_killed = 1;
            run.summary_correct = 5;
            run.summary_incorrect = 2;
            run.idioms = {"一马当先", "画蛇添足", "守株待兔", "对牛弹琴", "亡羊补牢", "井底之蛙", "画龙点睛"};
        });
    }
    ScnGame* scene() { return dynamic_cast<ScnGame*>(composer().getScene("scn_game")); }
    PopDefeat* pop() { return dynamic_cast<PopDefeat*>(composer().overlay()); }
    mgr_game::GlobalData& run() { return game().getGlobalData(); }
    /// The question times out, the opponent strikes the last heart and the pop-up opens.
    bool defeated() {
        return until([&] { return settledOn("pop_defeat"); }, 3000);
    }
    std::vector<double> sums() {
        std::vector<double> out;
        for (const char* n : {"sum_killed", "sum_boss_killed", "sum_idioms", "sum_correct", "sum_incorrect"})
            out.push_back(game().getInt(n));
        return out;
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto* l = pop()->list();
        for (auto* o : gfx::live(l->layerItems))
            if (auto* t = tui::element(o))
                if (auto* label = t->tui_all<UiLabel>("lblText")) out.push_back(label->getText());
        return out;
    }
};

mgr_game::GlobalData runWithIdioms(int n) {
    mgr_game::GlobalData g;
    for (int i = 0; i < n; ++i)
        g.idioms.push_back("成语" + std::to_string(i));
    return g;
}

} // namespace

TEST(DefeatSummary, FixedRowsThenTheIdiomsFourToARow) {
    struct Case {
        int idioms;
        std::vector<std::string> idiomRows;
    };
    const Case cases[] = {{0, {}},
                          {4, {"  成语0 成语1 成语2 成语3"}},
                          {5, {"  成语0 成语1 成语2 成语3", "  成语4"}},
                          {9, {"  成语0 成语1 成语2 成语3", "  成语4 成语5 成语6 成语7", "  成语8"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idioms);
        auto g = runWithIdioms(c.idioms);
        g.summary_soldier_killed = 12;
        g.summary_incorrect = 7;
        auto rows = defeatSummary(g);
        ASSERT_EQ(rows.size(), 7 + c.idiomRows.size());
        EXPECT_TRUE(rows[0].title);
        EXPECT_EQ(rows[0].text, "战斗总结");
        EXPECT_EQ(rows[1].text, "  击杀兵丁: 12");
        EXPECT_EQ(rows[2].text, "  击杀将领: 0");
        EXPECT_EQ(rows[4].text, "  答错数量: 7");
        EXPECT_TRUE(rows[5].title);
        EXPECT_EQ(rows[5].text, " ");
        EXPECT_EQ(rows[6].text, "成语汇总");
        for (std::size_t i = 0; i < c.idiomRows.size(); ++i) {
            EXPECT_FALSE(rows[7 + i].title);
            EXPECT_EQ(rows[7 + i].text, c.idiomRows[i]);
        }
    }
}

TEST_F(DefeatTest, ARevivedRunLostAgainAddsOnlyWhatItGainedSince) {
    battle();
    ASSERT_TRUE(defeated());
    // The question that timed out counts as wrong and its idiom as met.
    EXPECT_EQ(run().summary_incorrect, 3);
    EXPECT_EQ(run().idioms.size(), 8u);
    EXPECT_EQ(sums(), (std::vector<double>{3, 1, 8, 5, 3}));
    EXPECT_EQ(rows().size(), 7u + 2u);
    EXPECT_EQ(rows()[4], "  答错数量: 3");
    EXPECT_TRUE(visible("btnRevival"));

    // The revival: the advert's reward brings the hero back to the level's start and the battle on.
    ASSERT_TRUE(tap("btnRevival"));
    step();
    EXPECT_TRUE(platform().activityIndicator());
    ASSERT_TRUE(until([&] { return composer().overlayName().empty(); }, 120));
    EXPECT_FALSE(platform().activityIndicator());
    EXPECT_TRUE(run().isRevivaled);
    ASSERT_NE(scene(), nullptr);
    EXPECT_EQ(scene()->hero->hp, 1);
    EXPECT_EQ(run().hp, 1);
    EXPECT_TRUE(scene()->gamestate->inState(GREETING) || scene()->gamestate->currentState > GREETING);

    // Lost again: only the second timed-out question is added, and no second revival is offered.
    ASSERT_TRUE(defeated());
    EXPECT_EQ(run().summary_incorrect, 4);
    EXPECT_EQ(sums(), (std::vector<double>{3, 1, 9, 5, 4}));
    EXPECT_FALSE(visible("btnRevival"));
    EXPECT_TRUE(visible("btnBack"));

    // Back to the main menu: the run is over, the energy untouched.
    const double energy = game().getInt("energy");
    ASSERT_TRUE(tap("btnBack"));
    ASSERT_TRUE(reach("scn_mainmenu"));
    EXPECT_EQ(game().getInt("energy"), energy);
    EXPECT_EQ(sums(), (std::vector<double>{3, 1, 9, 5, 4}));
}

TEST_F(DefeatTest, WithoutAnAdvertTheRevivalOnlyShowsTheIndicatorAndBackStillWorks) {
    battle(false);
    ASSERT_TRUE(defeated());
    // A press slid off either button before release does nothing.
    for (const char* id : {"btnRevival", "btnBack"}) {
        ASSERT_TRUE(slideOff(id));
        stepMs(400);
        EXPECT_FALSE(platform().activityIndicator()) << id;
        EXPECT_EQ(top(), "pop_defeat") << id;
    }
    ASSERT_TRUE(tap("btnRevival"));
    step();
    EXPECT_TRUE(platform().activityIndicator());
    stepMs(PopDefeat::kIndicatorMs + 100);
    EXPECT_FALSE(platform().activityIndicator());
    EXPECT_EQ(top(), "pop_defeat");
    EXPECT_FALSE(run().isRevivaled);
    ASSERT_TRUE(tap("btnBack"));
    ASSERT_TRUE(reach("scn_mainmenu"));
}

TEST_F(DefeatTest, LifetimeSumsDriveTheAchievements) {
    battle();
    game().set("sum_killed", 7); // earlier runs beat 7 soldiers; this one 3
    ASSERT_TRUE(defeated());
    const auto& rec = game().achievementData.at("soldier_10");
    EXPECT_TRUE(rec.completed);
    EXPECT_EQ(*rec.progress, 10);
    // The progress was stored with the counter.
    EXPECT_EQ(game().getAchievementProgress()->get(Value("soldier_10")), Value(10));
}
