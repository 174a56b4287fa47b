// The main menu on a headless App with its wall clock under the test's hand: the energy meter's
// regain and spending, the start rules in their order, the rewarded run and the policy's hold on
// the buttons.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/console.h"
#include "src/common/widgets/ui_label.h"
#include "src/common/widgets/ui_talk.h"
#include "src/game/screens/scn_mainmenu.h"
#include "tests/game/screens/screens_fixture.h"

using namespace bm;
using namespace bm::game;
using namespace bm::game::testing;

namespace {

constexpr double T0 = 1'800'000'000; // the wall clock at the first frame

struct MenuTest : ScreensTest {
    /// The main menu with the policy accepted, `energy` and `last` (energy_last) written into the
    /// settings store as they stand, as a hand-edited store would hold them.
    void menu(const Value& energy, const std::optional<Value>& last = std::nullopt, bool accepted = true,
              bool configured = true) {
        launch("scn_mainmenu", [&](App& a) {
            a.platform().setWallTime(T0);
            // As if the remote configuration had been applied in this launch.
            a.ads().inited = configured;
            if (accepted) a.settings().set("policy.accept", Value(true));
            a.settings().set(a.game().property("energy")->key, energy);
            if (last) a.settings().set(a.game().property("energy_last")->key, *last);
        });
        ASSERT_TRUE(reach("scn_mainmenu"));
    }
    ScnMainmenu* scene() { return dynamic_cast<ScnMainmenu*>(composer().getScene(ScnMainmenu::kName)); }
    double energy() { return game().getInt("energy"); }
    double last() { return game().getInt("energy_last"); }
    int iconsShown() {
        int n = 0;
        for (auto& s : scene()->items)
            if (s.icon && s.icon.get()->isVisible && s.blank) ++n;
        return n;
    }
    std::optional<std::string> countdown() {
        auto* l = scene()->lblTimeleft();
        if (!l || !l->isVisible) return std::nullopt;
        return l->getText();
    }
};

} // namespace

TEST_F(MenuTest, RegainCreditsWholePeriodsAndCarriesThePartOfOneOver) {
    struct Case {
        const char* name;
        Value energy;
        std::optional<Value> last;
        double energyAfter;
        std::optional<double> lastAfter; // none: unchanged
        std::optional<std::string> countdown;
    };
    const Case cases[] = {
        {"5500 s ago", Value(0), Value(T0 - 5500), 3, T0 - 100, "28m20s"},
        {"ten hours ago", Value(0), Value(T0 - 36000), 5, T0 - 36000 + 5 * 1800, std::nullopt},
        {"never set", Value(2), std::nullopt, 5, 3 * 1800, std::nullopt},
        {"one second into a period", Value(3), Value(T0 - 1), 3, std::nullopt, "29m59s"},
        {"clock set back before it", Value(2), Value(T0 + 600), 2, std::nullopt, "30m"},
        {"above the maximum", Value(7), Value(T0 - 99999), 7, std::nullopt, std::nullopt},
        // Settings written by hand or by an older build.
        {"energy not a number", Value("lots"), Value(T0 - 10), 0, std::nullopt, "29m50s"},
        {"energy_last not a number", Value(1), Value("yesterday"), 5, 4 * 1800, std::nullopt},
        {"energy_last far ahead of the clock", Value(1), Value(T0 + 1e7), 1, T0, "30m"},
        // Out of range: counted as the nearest whole number from 0 up.
        {"energy below zero", Value(-3), Value(T0 - 1900), 1, T0 - 100, "28m20s"},
        {"energy not whole", Value(2.5), Value(T0 - 10), 2, std::nullopt, "29m50s"},
        {"energy_last below zero", Value(4), Value(-50), 5, 1800, std::nullopt},
        {"energy_last not whole", Value(4), Value(T0 - 100.5), 4, T0 - 101, "28m19s"},
        {"energy_last not finite", Value(1), Value(-std::numeric_limits<double>::infinity()), 5, 4 * 1800,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double lastBefore = c.last && c.last->isNumber() ? c.last->asNumber() : 0;
        fresh();
        menu(c.energy, c.last);
        step(2);
        EXPECT_EQ(energy(), c.energyAfter);
        EXPECT_EQ(last(), c.lastAfter.value_or(lastBefore));
        EXPECT_EQ(countdown(), c.countdown);
        EXPECT_EQ(iconsShown(), std::min(5.0, c.energyAfter));
        // A running game credits nothing more within the period.
        stepMs(3000);
        EXPECT_EQ(energy(), c.energyAfter);
    }
}

TEST_F(MenuTest, ABadStoredEnergyIsLoggedOnceAndWrittenBackRepaired) {
    console::Capture cap;
    menu(Value("lots"), Value(-7.5));
    stepMs(3000);
    auto count = [&](const std::string& what) {
        int n = 0;
        for (auto at = cap.text().find(what); at != std::string::npos; at = cap.text().find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("stored energy is not a whole number"), 1) << cap.text();
    EXPECT_EQ(count("stored energy_last is not a whole number"), 1) << cap.text();
    EXPECT_EQ(settings().get(game().property("energy")->key), Value(5)); // filled from energy_last 0
    EXPECT_EQ(settings().get(game().property("energy_last")->key), Value(5 * 1800));
}

TEST_F(MenuTest, AUnitCreditedInAFrameShowsFromTheNextAndTheCountdownStartsAgain) {
    menu(Value(1), Value(T0 - 1799));
    step(2);
    EXPECT_EQ(energy(), 1);
    EXPECT_EQ(countdown(), "1s");
    // The period ends while the menu runs: one unit, and energy_last moves by exactly one period.
    ASSERT_TRUE(until([&] { return energy() == 2; }, 120));
    EXPECT_EQ(last(), T0 + 1);
    EXPECT_EQ(iconsShown(), 1); // the meter shows the value read before the credit
    step();
    EXPECT_EQ(iconsShown(), 2);
    EXPECT_EQ(countdown(), "30m");
}

TEST_F(MenuTest, SpendingFromFullStartsThePeriodAndBelowFullLeavesItAlone) {
    struct Case {
        Value energy;
        Value last;
        double energyAfter;
        bool lastIsNow;
    };
    const Case cases[] = {{Value(5), Value(T0 - 100000), 4, true},
                          {Value(9), Value(T0 - 100000), 4, true},
                          {Value(3), Value(T0 - 700), 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.energy.toText());
        fresh();
        menu(c.energy, c.last);
        ASSERT_TRUE(tap("btnStart"));
        const double tapped = wall();
        ASSERT_TRUE(reach("scn_level_transit"));
        EXPECT_EQ(energy(), c.energyAfter);
        EXPECT_EQ(last(), c.lastIsNow ? tapped : c.last.asNumber());
        EXPECT_EQ(game().getGlobalData().level, 1);
    }
    // Back in the main menu 100 seconds after spending from full, the countdown has moved on.
    fresh();
    menu(Value(5), Value(0));
    ASSERT_TRUE(tap("btnStart"));
    ASSERT_TRUE(reach("scn_level_transit"));
    platform().setWallTime(last() + 100);
    composer().gotoScene(ScnMainmenu::kName);
    ASSERT_TRUE(reach("scn_mainmenu"));
    step(2);
    EXPECT_EQ(countdown(), "28m20s");
    EXPECT_EQ(energy(), 4);
}

TEST_F(MenuTest, WithoutEnergyTheBoxOffersARewardedRunThatSpendsNothing) {
    menu(Value(0), Value(T0 - 60));
    settings().set("ad_rewarded", Value(true));
    ASSERT_TRUE(tap("btnStart"));
    ASSERT_TRUE(reach("msgbox"));
    EXPECT_EQ(app->msgbox().top()->tui->filename, "pop_msgbox_energy");
    // Cancel only closes the box.
    ASSERT_TRUE(tapBox("btnCancel"));
    ASSERT_TRUE(reach("scn_mainmenu"));
    stepMs(1000);
    EXPECT_EQ(composer().currentSceneName(), "scn_mainmenu");

    ASSERT_TRUE(tap("btnStart"));
    ASSERT_TRUE(reach("msgbox"));
    ASSERT_TRUE(tapBox("btnOk", false));
    step();
    EXPECT_TRUE(platform().activityIndicator());
    ASSERT_TRUE(until([&] { return composer().currentSceneName() == "scn_level_transit"; }, 120));
    EXPECT_FALSE(platform().activityIndicator());
    EXPECT_EQ(energy(), 0);
    EXPECT_EQ(game().getGlobalData().level, 1);
}

TEST_F(MenuTest, WhenNoAdvertCanShowTheIndicatorTurnsItselfOffAndNothingStarts) {
    menu(Value(0), Value(T0 - 60));
    settings().set("ad_rewarded", Value(false));
    ASSERT_TRUE(tap("btnStart"));
    ASSERT_TRUE(reach("msgbox"));
    ASSERT_TRUE(tapBox("btnOk", false));
    step();
    EXPECT_TRUE(platform().activityIndicator());
    stepMs(ScnMainmenu::kIndicatorMs - 200);
    EXPECT_TRUE(platform().activityIndicator());
    stepMs(400);
    EXPECT_FALSE(platform().activityIndicator());
    EXPECT_EQ(composer().currentSceneName(), "scn_mainmenu");
    EXPECT_EQ(energy(), 0);
}

TEST_F(MenuTest, UntilThePolicyIsAcceptedTheButtonsWaitAndThePolicyOpensInsteadOfARun) {
    menu(Value(5), Value(T0), false);
    // Shown without acceptance: every button is disabled for 300 ms, then the pop-up opens.
    int disabled = 0, buttons = 0;
    topTree()->tui_all_type("button", [&](TuiElement& b) {
        ++buttons;
        if (!static_cast<TuiButton&>(b).getEnabled()) ++disabled;
    });
    EXPECT_GT(buttons, 5);
    EXPECT_EQ(disabled, buttons);
    ASSERT_TRUE(reach("pop_policy", 60));
    scene()->tui()->tui_all_type(
        "button", [&](TuiElement& b) { EXPECT_TRUE(static_cast<TuiButton&>(b).getEnabled()) << b.id; });

    // Declining keeps it open; accepting stores the acceptance and closes it.
    ASSERT_TRUE(tap("btnNo"));
    stepMs(1000);
    EXPECT_EQ(top(), "pop_policy");
    EXPECT_FALSE(settings().getBool("policy.accept"));
    ASSERT_TRUE(tap("btnYes"));
    ASSERT_TRUE(reach("scn_mainmenu"));
    EXPECT_EQ(settings().get("policy.accept"), Value(true));
    EXPECT_EQ(energy(), 5);

    // Start now spends a unit.
    ASSERT_TRUE(tap("btnStart"));
    ASSERT_TRUE(reach("scn_level_transit"));
    EXPECT_EQ(energy(), 4);
}

TEST_F(MenuTest, BeforeARemoteConfigurationStartOnlyOffersToAskAgain) {
    menu(Value(5), Value(T0), true, false);
    ASSERT_TRUE(until([&] { return !app->ads().adbar_busy; }, 600)); // the launch's request failed
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(tap("btnStart"));
        ASSERT_TRUE(reach("msgbox")) << attempt;
        EXPECT_FALSE(visible("btnCancel"));
        ASSERT_TRUE(tapBox("btnOk", false));
        EXPECT_TRUE(app->ads().adbar_busy); // OK sent the request again
        stepMs(400);                        // the box fades out
        ASSERT_TRUE(reach("scn_mainmenu"));
        ASSERT_TRUE(until([&] { return !app->ads().adbar_busy; }, 600));
    }
    EXPECT_EQ(game().getInt("energy"), 5);
    EXPECT_EQ(composer().currentSceneName(), "scn_mainmenu");
}

TEST_F(MenuTest, ButtonsOpenTheirScreensAndTheMakersAddresses) {
    menu(Value(5), Value(T0));
    const auto& cfg = app->cfg();
    const std::pair<const char*, std::string> links[] = {{"btnWebsite", cfg.websiteurl},
                                                         {"btnSina", cfg.weibourl},
                                                         {"btnFacebook", cfg.facebookurl},
                                                         {"btnTwitter", cfg.twitterurl},
                                                         {"btnEmail", "mailto:" + cfg.supportemail}};
    for (const auto& [id, url] : links) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(tap(id));
        step(6); // the same sound again within 80 ms would be dropped
        ASSERT_FALSE(platform().openedURLs().empty());
        EXPECT_EQ(platform().openedURLs().back(), url);
    }
    ASSERT_TRUE(tap("btnWechat"));
    EXPECT_EQ(platform().openedURLs().back(), cfg.weixinurl);
    ASSERT_TRUE(reach("msgbox"));
    EXPECT_FALSE(visible("btnCancel"));
    ASSERT_TRUE(tapBox("btnOk"));
    ASSERT_TRUE(reach("scn_mainmenu"));

    const std::pair<const char*, const char*> screens[] = {
        {"btnSettings", "pop_settings"}, {"btnPolicy", "pop_policy"}, {"btnAchievement", "scn_achievement"}};
    for (const auto& [id, screen] : screens) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(reach("scn_mainmenu"));
        ASSERT_TRUE(tap(id));
        ASSERT_TRUE(reach(screen)) << top();
        composer().gotoScene(ScnMainmenu::kName);
        if (composer().overlay()) composer().hideOverlay();
    }
    // Every tap sounded the button first.
    int buttons = 0;
    for (const auto& r : app->mixer().played())
        if (r.name.find("sfx_button") != std::string::npos) ++buttons;
    EXPECT_GE(buttons, 9);
}

TEST_F(MenuTest, APressSlidOffItsButtonDoesNothingOnTheMenusScreens) {
    // The screens act on a press only when the layout reports it released on its button.
    menu(Value(5), Value(T0));
    auto stays = [&](const std::string& screen, const std::vector<const char*>& ids) {
        for (const char* id : ids) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(slideOff(id));
            stepMs(500);
            EXPECT_EQ(top(), screen);
        }
    };
    stays("scn_mainmenu", {"btnStart", "btnSettings", "btnPolicy", "btnAchievement", "btnIdiombook",
                           "btnWebsite", "btnWechat", "btnEmail"});
    EXPECT_TRUE(platform().openedURLs().empty());
    EXPECT_EQ(energy(), 5);

    const std::pair<const char*, std::vector<const char*>> screens[] = {
        {"btnSettings", {"btnRestart", "btnClose"}}, // the reset asks nothing
        {"btnAchievement", {"btnQuit"}},
        {"btnIdiombook", {"btnQuit"}}};
    for (const auto& [open, ids] : screens) {
        ASSERT_TRUE(reach("scn_mainmenu"));
        ASSERT_TRUE(tap(open));
        ASSERT_TRUE(until([&] { return !composer().isChanging() && top() != "scn_mainmenu"; }));
        stays(top(), ids);
        composer().gotoScene(ScnMainmenu::kName);
        if (composer().overlay()) composer().hideOverlay();
    }
}

TEST_F(MenuTest, TheBubbleTypesAnIdiomHoldsItAndTypesTheNextWhileStartPulses) {
    menu(Value(5), Value(T0));
    UiTalk* bubble = scene()->talk();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->textArr.size(), 4u) << bubble->text; // a four-character idiom
    auto* start = element("btnStart");
    ASSERT_NE(start, nullptr);
    // Over 12 s: when each new idiom began typing, and the Start button's scale.
    std::vector<double> began;
    int shown = bubble->lastTextCount;
    double lo = 9, hi = 0;
    int peaks = 0;
    bool atPeak = false;
    for (int f = 0; f < 12 * 60; ++f) {
        step();
        if (bubble->lastTextCount < shown) began.push_back(platform().getTimer()); // typing afresh
        shown = bubble->lastTextCount;
        lo = std::min(lo, start->xScale);
        hi = std::max(hi, start->xScale);
        EXPECT_DOUBLE_EQ(start->xScale, start->yScale);
        const bool peak = start->xScale > 1.04;
        if (peak && !atPeak) ++peaks;
        atPeak = peak;
    }
    // Four characters at 100 ms each, held 2000 ms: a new idiom every 2.4 s, to a frame or two.
    ASSERT_GE(began.size(), 4u);
    for (std::size_t i = 1; i < began.size(); ++i) {
        EXPECT_GE(began[i] - began[i - 1], 2400 - 1e-6) << i;
        EXPECT_LT(began[i] - began[i - 1], 2400 + 3 * 1000.0 / 60) << i;
    }
    EXPECT_EQ(bubble->textArr.size(), 4u) << bubble->text;
    // The pulse: 1 → 1.05 → 1 every 1100 ms, without end.
    EXPECT_NEAR(lo, 1, 1e-6);
    EXPECT_NEAR(hi, 1.05, 0.005);
    EXPECT_GE(peaks, 10);
}
