// The settings and policy pop-ups over the main menu: the audio switches and what they start and
// stop, the version, the console, the reset behind its confirmation, the policy's links and answer.
#include "src/common/resources/mgr_audio.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/data/learn_store.h"
#include "src/game/screens/pop_settings.h"
#include "src/game/screens/scn_mainmenu.h"
#include "tests/game/screens/screens_fixture.h"

using namespace bm;
using namespace bm::game;
using namespace bm::game::testing;

namespace {

// Sound is judged by the mixer's active channels and its log of play requests, apart from what the
// buttons show.
struct SettingsTest : ScreensTest {
    // The two defaults are set before prepare runs, so a test can override them. With the policy
    // already accepted the menu is free for the tap on btnSettings; a plain launch meets
    // pop_policy instead, as the last test shows. A failed ASSERT returns from this helper only,
    // not from the test.
    void settingsOver(const std::function<void(App&)>& prepare = {}) {
        launch("scn_mainmenu", [&](App& a) {
            a.ads().inited = true;
            a.settings().set("policy.accept", Value(true));
            if (prepare) prepare(a);
        });
        ASSERT_TRUE(reach("scn_mainmenu"));
        ASSERT_TRUE(tap("btnSettings"));
        ASSERT_TRUE(reach("pop_settings"));
    }
    PopSettings* pop() { return dynamic_cast<PopSettings*>(composer().overlay()); }
    /// Whether an effect of that name plays on some channel now.
    bool playing(const std::string& name) {
        for (int ch = 2; ch <= 32; ++ch) {
            // The log keeps requests whose sound has since ended or been stopped, so only an
            // active channel may be matched against it.
            if (!app->mixer().isActive(ch)) continue;
            // What the channel plays: its latest play request.
            const auto& played = app->mixer().played();
            // The newest Sound record of the channel decides, and the break stops there even when
            // the name differs. If channel 3 got horsemove and later a click, the click is met
            // first and the older horsemove is not reported.
            for (auto it = played.rbegin(); it != played.rend(); ++it) {
                if (it->channel != ch || it->kind != audio::PlayRecord::Kind::Sound) continue;
                if (it->name.find(name) != std::string::npos) return true;
                break;
            }
        }
        return false;
    }
    // Counts over the whole log, so a test compares the count before and after the step it checks.
    int musicStarts(const std::string& name) {
        int n = 0;
        for (const auto& r : app->mixer().played())
            if (r.name.find("bgm_" + name) != std::string::npos) ++n;
        return n;
    }
};

} // namespace

TEST_F(SettingsTest, SwitchesShowTheirStateAndStartOrStopTheSound) {
    settingsOver();
    // Absent settings count as on: the "off" button of each pair shows.
    EXPECT_TRUE(settings().get("Settings.Music").isNil() || settings().getInt("Settings.Music") == 1);
    EXPECT_TRUE(visible("btnBGMOff"));
    EXPECT_FALSE(visible("btnBGMOn"));
    EXPECT_TRUE(visible("btnSFXOff"));
    EXPECT_FALSE(visible("btnSFXOn"));
    EXPECT_TRUE(playing("horsemove"));

    ASSERT_TRUE(tap("btnSFXOff"));
    // Stored as the numbers 0 and 1, unlike the on/off learning switches, which store true and
    // false.
    EXPECT_EQ(settings().get("Settings.Sound"), Value(0));
    EXPECT_FALSE(playing("horsemove")); // at once
    EXPECT_TRUE(visible("btnSFXOn"));
    step(6);
    ASSERT_TRUE(tap("btnSFXOn"));
    EXPECT_EQ(settings().get("Settings.Sound"), Value(1));
    EXPECT_TRUE(playing("horsemove"));
    EXPECT_TRUE(visible("btnSFXOff"));

    step(6);
    ASSERT_TRUE(tap("btnBGMOff"));
    EXPECT_EQ(settings().get("Settings.Music"), Value(0));
    EXPECT_FALSE(app->mixer().isActive(MgrAudio::kMusicChannel));
    // Taken while the music is off, so the one start added later comes from the tap on btnBGMOn.
    const int before = musicStarts("mainmenu");
    step(6);
    ASSERT_TRUE(tap("btnBGMOn"));
    EXPECT_EQ(settings().get("Settings.Music"), Value(1));
    EXPECT_EQ(musicStarts("mainmenu"), before + 1); // started again though it was the current music
    EXPECT_TRUE(app->mixer().isActive(MgrAudio::kMusicChannel));

    // The version, and the dimming once shown; closing slides it away.
    auto* ver = topTree()->tui_all<UiLabel>("lblVer");
    ASSERT_NE(ver, nullptr);
    EXPECT_NE(ver->getText().find(app->cfg().version), std::string::npos);
    ASSERT_NE(pop()->bg(), nullptr);
    step(6);
    ASSERT_TRUE(tap("btnClose"));
    ASSERT_TRUE(reach("scn_mainmenu"));
}

// The values go in before the launch, so this checks what the pop-up reads when it opens, with no
// switch tapped.
TEST_F(SettingsTest, StoredSwitchesOffShowTheOnButtons) {
    settingsOver([](App& a) {
        a.settings().set("Settings.Music", Value(0));
        a.settings().set("Settings.Sound", Value(0));
    });
    EXPECT_TRUE(visible("btnBGMOn"));
    EXPECT_FALSE(visible("btnBGMOff"));
    EXPECT_TRUE(visible("btnSFXOn"));
    EXPECT_FALSE(visible("btnSFXOff"));
    EXPECT_FALSE(playing("horsemove"));
}

TEST_F(SettingsTest, EachLearningSwitchStepsThroughItsValuesAndNamesTheOneStored) {
    // learn.timer stored as text (as --set stores it) reads as its number.
    settingsOver([](App& a) { a.settings().set("learn.timer", Value("20")); });
    auto caption = [&](const char* id) {
        auto* b = tui::element(topTree()->tui_all(id));
        auto* l = b ? b->tui_all<UiLabel>("lblCaption") : nullptr;
        return l ? l->getText() : std::string("<none>");
    };
    // captions holds one entry more than stored: captions[0] shows before the first tap,
    // captions[i + 1] after the tap that stores stored[i]. For learn.timer the text "20" shows
    // 20秒, then the taps store 0, 10 and 20 and show 不限, 10秒 and 20秒. The last is the number 20,
    // no longer the text.
    const struct {
        const char* id;
        const char* key;
        std::vector<Value> stored; // after each tap, back to the first
        std::vector<std::string> captions;
    } cases[] = {
        {"btnLearnCard",
         "learn.card",
         {Value("hold"), Value("off"), Value("brief")},
         {"显示", "停留", "关", "显示"}},
        {"btnLearnReview", "learn.review", {Value(true), Value(false)}, {"关", "开", "关"}},
        {"btnLearnTimer", "learn.timer", {Value(0), Value(10), Value(20)}, {"20秒", "不限", "10秒", "20秒"}},
        {"btnLearnBigText", "learn.bigtext", {Value(true), Value(false)}, {"关", "开", "关"}},
        {"btnLearnColourBlind", "learn.colourblind", {Value(true), Value(false)}, {"关", "开", "关"}},
        {"btnLearnVoice", "learn.voice", {Value(true), Value(false)}, {"关", "开", "关"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(caption(c.id), c.captions[0]);
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            step(6);
            ASSERT_TRUE(tap(c.id));
            EXPECT_EQ(settings().get(c.key), c.stored[i]);
            EXPECT_EQ(caption(c.id), c.captions[i + 1]);
        }
    }
    EXPECT_EQ(top(), "pop_settings");
}

TEST_F(SettingsTest, TheConsoleButtonOpensTheConsole) {
    settingsOver();
    ASSERT_TRUE(tap("btnConsole"));
    ASSERT_TRUE(reach(PopSettings::kConsole));
}

TEST_F(SettingsTest, TheResetAsksFirstThenStartsTheGameOverFromItsDefaults) {
    // 12 kills are enough to complete soldier_10, and the wrong answer fills the learning records,
    // so the reset has game, achievement and learning data to remove.
    settingsOver([](App& a) {
        a.game().set("energy", 1);
        a.game().set("energy_last", static_cast<double>(a.wallSeconds()));
        a.game().sum("killed", 12);
        a.settings().set("learn.review", Value(true));
        LearnStore(a.settings()).recordAnswer("一心一意", false);
    });
    // Without this, the check after the reset could pass for a flag that was never set.
    ASSERT_TRUE(game().achievementData.at("soldier_10").completed);
    ASSERT_TRUE(tap("btnRestart"));
    ASSERT_TRUE(reach("msgbox"));
    ASSERT_TRUE(tapBox("btnCancel"));
    EXPECT_EQ(game().getInt("energy"), 1);
    EXPECT_EQ(top(), "pop_settings");

    ASSERT_TRUE(tap("btnRestart"));
    ASSERT_TRUE(reach("msgbox"));
    ASSERT_TRUE(tapBox("btnOk"));
    ASSERT_TRUE(reach("scn_splash"));
    EXPECT_TRUE(settings().get("policy.accept").isNil());
    // The key is set again and the energy is 5, so the defaults are already written when the
    // splash scene is reached.
    EXPECT_TRUE(settings().getBool(mgr_game::MgrGame::kInitedKey));
    EXPECT_EQ(game().getInt("energy"), 5);
    EXPECT_EQ(game().getInt("sum_killed"), 0);
    EXPECT_EQ(game().getString("achievement"), "");
    EXPECT_TRUE(settings().get("learn.review").isNil());
    EXPECT_TRUE(LearnStore(settings()).idiomsMet().empty());
    EXPECT_TRUE(LearnStore(settings()).reviewList().empty());
    // Nothing of the old progress comes back from memory.
    EXPECT_FALSE(game().achievementData.at("soldier_10").completed);
    // One new kill tells the two cases apart: counting from the cleared sum gives 1, while a total
    // kept in memory would give 13.
    game().sum("killed", 1);
    EXPECT_EQ(game().getAchievementProgress()->get(Value("soldier_10")), Value(1));
}

TEST_F(SettingsTest, ThePolicyLinksGoToTheServersPagesAndOnlyYesCloses) {
    launch("scn_mainmenu");
    ASSERT_TRUE(reach("pop_policy", 120));
    ASSERT_TRUE(tap("btnPrivacy"));
    EXPECT_EQ(platform().openedURLs().back(), app->serverUrl() + "/policy/privacy.html");
    step(6);
    ASSERT_TRUE(tap("btnPotocol"));
    EXPECT_EQ(platform().openedURLs().back(), app->serverUrl() + "/policy/potocol.html");
    step(6);
    ASSERT_TRUE(tap("btnNo"));
    // Gives a closing pop-up time to leave, so that a No which closes it would be noticed.
    stepMs(600);
    EXPECT_EQ(top(), "pop_policy");
    // Accepted before any remote configuration: stored at once, the pop-up closes.
    ASSERT_FALSE(app->ads().inited);
    ASSERT_TRUE(tap("btnYes"));
    EXPECT_EQ(settings().get("policy.accept"), Value(true));
    ASSERT_TRUE(reach("scn_mainmenu"));
    int clicks = 0;
    for (const auto& r : app->mixer().played())
        if (r.name.find("sfx_click") != std::string::npos) ++clicks;
    // One click sound each for btnPrivacy, btnPotocol, btnNo and btnYes; the whole log is read, so
    // a click from elsewhere would raise the count.
    EXPECT_EQ(clicks, 4);
}
