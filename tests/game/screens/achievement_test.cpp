// The achievements list and the completion banner on a headless App over the shipped tables: the
// list fills one item every 100 ms with what is listable now, each item shows its progress, and a
// completed achievement's banner slides down, holds and goes.
#include "src/common/widgets/ui_customlist.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/screens/obj_achievement_tip.h"
#include "src/game/screens/scn_achievement.h"
#include "tests/game/screens/screens_fixture.h"

#include "src/common/resources/mgr_lang.h"

using namespace bm;
using namespace bm::game;
using namespace bm::game::testing;

namespace {

struct AchievementTest : ScreensTest {
    ScnAchievement* scene() {
        return dynamic_cast<ScnAchievement*>(composer().getScene(ScnAchievement::kName));
    }
    std::vector<std::string> listedIds() {
        std::vector<std::string> out;
        for (const auto& a : scene()->items)
            out.push_back(a.id);
        return out;
    }
    /// The layout tree of list item i (from 1).
    TuiElement* item(int i) {
        auto* l = scene()->list();
        return l && i <= l->count() ? tui::element(l->layerItems[static_cast<std::size_t>(i - 1)].get())
                                    : nullptr;
    }
    static std::string text(TuiElement* t, const char* id) {
        auto* l = t ? t->tui_all<UiLabel>(id) : nullptr;
        return l ? l->getText() : "";
    }
    /// Banners on the stage: layout roots of "obj_achievement_tip".
    std::vector<gfx::DisplayObject*> banners() {
        std::vector<gfx::DisplayObject*> out;
        auto& stage = platform().stage();
        for (int i = 0; i < stage.numChildren(); ++i)
            if (auto* e = tui::element(stage.child(i)); e && e->filename == "obj_achievement_tip")
                out.push_back(stage.child(i));
        return out;
    }
};

} // namespace

TEST_F(AchievementTest, TheListGainsOneItemEvery100msInSortOrder) {
    launch("scn_achievement");
    const double built = platform().getTimer();
    ASSERT_NE(scene(), nullptr);
    const auto expected = game().listableAchievements();
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(scene()->items.size(), expected.size());
    // When each count was first reached, from the scene's build.
    std::vector<double> reached;
    for (int f = 0; f < 120 && scene()->list()->count() < static_cast<int>(expected.size()); ++f) {
        step();
        while (static_cast<int>(reached.size()) < scene()->list()->count())
            reached.push_back(platform().getTimer() - built);
    }
    ASSERT_EQ(reached.size(), expected.size());
    for (std::size_t i = 0; i < reached.size(); ++i) {
        EXPECT_GE(reached[i], 100.0 * (i + 1) - 1e-6) << i;
        EXPECT_LT(reached[i], 100.0 * (i + 1) + 2 * 1000.0 / 60) << i;
    }
    stepMs(1000);
    EXPECT_EQ(scene()->list()->count(), static_cast<int>(expected.size())); // nothing more is added
    for (std::size_t i = 1; i < scene()->items.size(); ++i)
        EXPECT_LE(scene()->items[i - 1].sort, scene()->items[i].sort);

    // The back button leads to the main menu.
    ASSERT_TRUE(tap("btnQuit"));
    ASSERT_TRUE(reach("scn_mainmenu"));
}

TEST_F(AchievementTest, ItemsShowNameGoalAndProgressCappedAtTheGoal) {
    launch("scn_achievement", [](App& a) {
        a.game().achieve("soldier_10", 3);
        a.game().achieve("boss_10", 15);
    });
    stepMs(1000);
    const auto ids = listedIds();
    auto at = [&](const std::string& id) {
        return static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin()) + 1;
    };
    struct Case {
        const char* id;
        const char* caption;
        double bar; // the bar's share of its full width; 0: hidden
    };
    for (const Case& c :
         {Case{"soldier_10", "30%", 0.3}, Case{"boss_10", "100%", 1}, Case{"level_1", "0%", 0}}) {
        SCOPED_TRACE(c.id);
        TuiElement* t = item(at(c.id));
        ASSERT_NE(t, nullptr);
        const std::string key = std::string("achi.") + c.id;
        EXPECT_EQ(text(t, "lblName"), app->lang().getString(Value(key + ".name")));
        const auto& rec = game().achievementData.at(c.id);
        EXPECT_EQ(text(t, "lblDesc"), app->lang().getString(Value(key + ".desc"), Value(rec.max)));
        EXPECT_EQ(text(t, "lblCaption"), c.caption);
        auto* bar = t->tui_all("sprBar");
        ASSERT_NE(bar, nullptr);
        if (c.bar == 0)
            EXPECT_FALSE(bar->isVisible);
        else
            EXPECT_NEAR(bar->xScale, c.bar, 1e-9);
        auto* icon = dynamic_cast<gfx::Group*>(t->tui_all("layerIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->numChildren(), rec.icon.empty() ? 0 : 1);
    }
}

TEST_F(AchievementTest, AnAchievementWaitsForItsPredecessorAndShowsOnTheNextVisit) {
    launch("scn_achievement");
    auto has = [&](const char* id) {
        auto ids = listedIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    EXPECT_TRUE(has("soldier_10"));
    EXPECT_FALSE(has("soldier_100"));
    game().sum("killed", 10);
    EXPECT_FALSE(has("soldier_100")); // the open list keeps what it was made from
    composer().gotoScene("scn_mainmenu");
    ASSERT_TRUE(reach("scn_mainmenu"));
    composer().gotoScene(ScnAchievement::kName);
    ASSERT_TRUE(reach(ScnAchievement::kName));
    EXPECT_TRUE(has("soldier_100"));
}

TEST_F(AchievementTest, ACompletionBannerSlidesDownHoldsAndGoesOverAnyScreen) {
    launch("scn_mainmenu");
    game().sum("killed", 4);
    EXPECT_TRUE(banners().empty());
    game().sum("killed", 7); // 11: soldier_10 completes
    auto shown = banners();
    ASSERT_EQ(shown.size(), 1u);
    gfx::Handle<> banner = shown[0]->handle();
    auto* tip = tui::element(shown[0]);
    EXPECT_EQ(text(tip, "lblName"), app->lang().getString(Value("achi.soldier_10.name")));
    EXPECT_DOUBLE_EQ(banner.get()->x, app->content().width / 2);
    EXPECT_EQ(banner.get()->y, 0);
    EXPECT_EQ(banner.get()->alpha, 0);

    stepMs(AchievementTip::kSlideMs + 50);
    EXPECT_DOUBLE_EQ(banner.get()->y, AchievementTip::kRestY);
    EXPECT_DOUBLE_EQ(banner.get()->alpha, 1);
    // A scene change does not cut it short.
    composer().gotoScene(ScnAchievement::kName);
    stepMs(AchievementTip::kHoldMs - 200);
    ASSERT_TRUE(banner);
    EXPECT_DOUBLE_EQ(banner.get()->y, AchievementTip::kRestY);
    stepMs(AchievementTip::kSlideMs + 300);
    EXPECT_FALSE(banner);

    // A completed record no longer follows its counter: no second banner.
    game().sum("killed", 5);
    EXPECT_TRUE(banners().empty());
}

TEST_F(AchievementTest, AWonLevelReportedAgainShowsNoSecondBanner) {
    launch("scn_mainmenu");
    game().achieve("level_2", 1);
    EXPECT_EQ(banners().size(), 1u);
    stepMs(AchievementTip::kTotalMs + 200);
    EXPECT_TRUE(banners().empty());
    game().achieve("level_2", 1);
    EXPECT_TRUE(banners().empty());
    // Two banners close together stand at the same place.
    game().achieve("level_3", 1);
    game().achieve("level_4", 1);
    stepMs(300);
    auto two = banners();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]->x, two[1]->x);
    EXPECT_EQ(two[0]->y, two[1]->y);
}
