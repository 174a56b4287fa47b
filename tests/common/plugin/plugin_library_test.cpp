// The bridge with the real plug-in built beside the game: loading (and failing to), the networks'
// initialisation, rewarded adverts watched to the end and closed early through the advert card,
// interstitials, the leaderboard record, identity per platform and the plug-in's test mode.
#include <fstream>

#include "platform/core/console.h"
#include "platform/display/rect.h"
#include "src/common/services/mgr_plugin_card.h"
#include "tests/common/plugin/plugin_fixture.h"

using namespace bm;
using namespace bm::testing;

namespace {

// Every event the screen on top hears, as parsed tables.
struct Events {
    // Kept in order of arrival. Tests empty it between steps, so that a later count covers only
    // the step just taken.
    std::vector<TablePtr> all;
    // The returned function captures this, so the Events object must not move and must still exist
    // whenever an event is delivered.
    MgrPlugin::Listener listener() {
        return [this](const Table& e) {
            // The event comes in by reference, so it is copied into a table owned by this list,
            // which stays readable after the call.
            auto copy = Table::make();
            *copy = e;
            all.push_back(copy);
        };
    }
    // Matches keep their order of arrival, so a test can index them: after an early close, element
    // 1 of showRewarded is the closing event. An action that was not heard gives an empty vector.
    std::vector<TablePtr> with(const std::string& action) const {
        std::vector<TablePtr> out;
        for (const auto& e : all)
            if (e->get("action") == Value(action)) out.push_back(e);
        return out;
    }
    // Returns the first match, so after a repeated init it still gives the earlier answer. Null
    // means that no answer with this phase was heard, which is how the silent network is
    // recognised.
    TablePtr initOf(const std::string& phase) const {
        for (const auto& e : with("init"))
            if (e->get("phase") == Value(phase)) return e;
        return nullptr;
    }
};

BridgeSetup device(std::string platform = "Linux") {
    BridgeSetup s;
    s.platformName = std::move(platform);
    s.simulator = false;
    return s;
}

// Identifiers for all three networks in the settings, rewarded adverts on.
void houseSettings(MgrSettings& s, const std::string& ad) {
    s.set("chartboost_id", "cb-app", true);
    s.set("chartboost_sign", "cb-sign", true);
    s.set("vungle_id", "vg-app", true);
    s.set("pangle_appid", "pg-app", true);
    s.set("pangle_appname", "Brindlemoor", true);
    // This picks the network to show. All three get identifiers whatever is chosen here, so the
    // init answers do not depend on it.
    s.set("ad", ad, true);
    s.set("ad_rewarded", true, true);
    s.set("ad_interstitial", true, true);
}

// Entries have the form name:behaviour and are joined by a bar, as in
// chartboost:initfail|vungle:showfail. The callers write the file before init runs.
void testMode(const Bridge& b, const std::string& text) {
    TempTree::put(b.dataDir() / "plugin_test.txt", text);
}

// Loaded, initialised, with a listener on the main menu; the init answers have arrived.
void ready(Bridge& b, Events& ev, const std::string& ad = "chartboost") {
    houseSettings(b.settings(), ad);
    b.gotoScene("scn_mainmenu");
    b.plugin().addListener(ev.listener());
    // The listener is already in place here, so no init answer can be missed.
    b.plugin().init();
    // ASSERT returns only from the function it stands in, so a failure here ends this helper and
    // not the calling test. It also requires the helper to stay void.
    ASSERT_TRUE(b.plugin().isAvailabled());
    b.run(1000);
}

} // namespace

TEST(PluginLibrary, LoadsAndInitialisesTheThreeNetworksFromTheSettings) {
    Bridge b(device());
    Events ev;
    ready(b, ev);
    for (const char* phase : {"chartboost", "vungle", "pangle"}) {
        auto e = ev.initOf(phase);
        ASSERT_TRUE(e) << phase;
        EXPECT_EQ(e->get("result"), Value(true)) << phase;
    }
    // The loop above has asserted that this event exists, so it can be read without another check.
    EXPECT_EQ(ev.initOf("chartboost")->get("appid"), Value("cb-app"));
    // From the settings Vungle gets the app id alone.
    EXPECT_EQ(ev.initOf("vungle")->get("placements"), Value(0));
    EXPECT_TRUE(b.plugin().isGameCenterAvailable() == false); // Linux is neither iOS nor Android

    // No guard against a second init: every step runs again.
    b.plugin().init();
    b.run(1000);
    // The list was not emptied after the first init, so three networks answering twice make 6.
    EXPECT_EQ(ev.with("init").size(), 6u);
}

// Chartboost and Pangle take their pair of identifiers whole from one source, while Vungle needs
// only its id. With pangle_appid s-pg and no name in the settings, the event carries cfg-pg and
// cfg-name, not a mixture.
TEST(PluginLibrary, SettingsComeFirstThenTheConfiguration) {
    struct Case {
        std::map<std::string, Value> settings;
        std::string phase;
        Value appid; ///< nil: the network is not initialised at all
        // One more event field to compare. A nil key skips the comparison.
        Value extraKey, extra;
    };
    // Every network is configured here, so a case whose settings lose still gets an answer, and
    // the cfg- values show where it came from. The two vungle placements account for the 2
    // expected below, against 0 when the id comes from the settings.
    const std::map<std::string, std::string> cfg = {
        {"chartboost_id", "cfg-cb"},       {"chartboost_sign", "cfg-sign"}, {"vungle_id", "cfg-vg"},
        {"vungle_interstitial", "vg-int"}, {"vungle_rewarded", "vg-rew"},   {"pangle_appid", "cfg-pg"},
        {"pangle_appname", "cfg-name"},
    };
    const Case cases[] = {
        {{{"chartboost_id", "s-cb"}, {"chartboost_sign", "s-sign"}}, "chartboost", "s-cb", {}, {}},
        // Both settings must test true; an id alone falls back to the configuration.
        {{{"chartboost_id", "s-cb"}}, "chartboost", "cfg-cb", {}, {}},
        {{{"chartboost_id", "s-cb"}, {"chartboost_sign", ""}}, "chartboost", "cfg-cb", {}, {}},
        {{{"vungle_id", "s-vg"}}, "vungle", "s-vg", "placements", 0},
        {{}, "vungle", "cfg-vg", "placements", 2},
        {{{"vungle_id", 0}}, "vungle", "cfg-vg", "placements", 2}, // 0 tests false
        {{{"pangle_appid", 5001234}, {"pangle_appname", "s-name"}}, "pangle", 5001234, "appname", "s-name"},
        {{{"pangle_appid", "s-pg"}}, "pangle", "cfg-pg", "appname", "cfg-name"},
    };
    for (const auto& c : cases) {
        Bridge b({.platformName = "Linux", .simulator = false, .cfg = cfg});
        // The settings have to be in place before init, which chooses between them and the
        // configuration.
        for (const auto& [k, v] : c.settings)
            b.settings().set(k, v, true);
        Events ev;
        b.gotoScene("scn_mainmenu");
        b.plugin().addListener(ev.listener());
        b.plugin().init();
        b.run(1000);
        auto e = ev.initOf(c.phase);
        ASSERT_TRUE(e) << c.phase << " " << c.appid.toText();
        EXPECT_EQ(e->get("appid"), c.appid) << c.phase;
        if (!c.extraKey.isNil()) {
            EXPECT_EQ(e->get(c.extraKey), c.extra) << c.phase << " " << c.appid.toText();
        }
    }

    // Neither settings nor configuration: the network is left alone.
    Bridge b(device());
    Events ev;
    b.gotoScene("scn_mainmenu");
    b.plugin().addListener(ev.listener());
    b.plugin().init();
    b.run(1000);
    // An unconfigured network sends no failure event either, so the list stays empty.
    EXPECT_TRUE(ev.with("init").empty());
}

// Follows one advert per network from the request, through the event sent once the card is up, to
// the reward after the countdown.
TEST(PluginLibrary, ARewardedAdvertWatchedToTheEndEarnsTheReward) {
    // Pangle's advert events carry "ttad".
    const std::pair<const char*, const char*> networks[] = {
        {"chartboost", "chartboost"}, {"vungle", "vungle"}, {"pangle", "ttad"}};
    for (auto [network, phase] : networks) {
        Bridge b(device());
        Events ev;
        ready(b, ev, network);
        // Drops the init answers, so the counts below concern the advert alone.
        ev.all.clear();
        // True says only that the request was taken. The card and its event follow while the
        // bridge runs.
        EXPECT_TRUE(b.plugin().showADRewarded());
        b.run(400);
        auto* card = b.plugin().advertCard();
        ASSERT_TRUE(card) << network;
        // The card goes by the name from the settings, so for Pangle this is pangle even though
        // the events say ttad.
        EXPECT_EQ(card->options().network, network);
        EXPECT_EQ(card->options().kind, "rewarded");
        ASSERT_EQ(ev.with("showRewarded").size(), 1u) << network;
        EXPECT_EQ(ev.with("showRewarded")[0]->get("result"), Value(true));
        EXPECT_EQ(ev.with("showRewarded")[0]->get("phase"), Value(phase));
        EXPECT_TRUE(ev.with("earnReward").empty());

        // The card covers the screen below: a tap in its middle reaches nothing else.
        int menuTaps = 0;
        // Sized and placed so that the tap at 160, 300 would land on it if the card let the tap
        // through.
        auto hit = gfx::Rect::create(320, 568);
        hit->x = 160;
        hit->y = 284;
        hit->touchListener = [&](const gfx::TouchEvent&) { return ++menuTaps > 0; };
        b.platform().composer().currentScene()->view()->insert(std::move(hit));
        b.platform().tap(160, 300);
        EXPECT_EQ(menuTaps, 0);

        // Nothing touches the close button here: the card goes by itself once its countdown is
        // over.
        b.run(5000);
        EXPECT_FALSE(b.plugin().advertCard());
        ASSERT_EQ(ev.with("earnReward").size(), 1u) << network;
        EXPECT_EQ(ev.with("earnReward")[0]->get("phase"), Value(phase));
        // Still one event, because an advert watched to the end sends no second showRewarded,
        // unlike one closed early.
        EXPECT_EQ(ev.with("showRewarded").size(), 1u);
    }
}

TEST(PluginLibrary, AnAdvertClosedEarlyEarnsNothing) {
    Bridge b(device());
    Events ev;
    ready(b, ev);
    ev.all.clear();
    ASSERT_TRUE(b.plugin().showADRewarded());
    // A spinner turned on while the card is up must not cover its close button.
    b.run(400);
    b.platform().setActivityIndicator(true);
    b.run(1100);
    auto* card = b.plugin().advertCard();
    ASSERT_TRUE(card);
    // Makes sure that the tap below really is an early close, with the countdown still running.
    EXPECT_GT(card->secondsLeft(), 0);
    auto at = card->closeButtonCenter();
    b.platform().tap(at.x, at.y);
    b.step(2);
    EXPECT_FALSE(b.plugin().advertCard());
    // Runs on past the end of the countdown, so that a reward paid late by the closed card would
    // be caught.
    b.run(6000);
    auto shown = ev.with("showRewarded");
    ASSERT_EQ(shown.size(), 2u);
    // The first event reported the card going up with result true. The close adds a second one
    // with result false and a reason.
    EXPECT_EQ(shown[1]->get("result"), Value(false));
    EXPECT_EQ(shown[1]->get("reason"), Value("closed"));
    EXPECT_TRUE(ev.with("earnReward").empty());

    // The next advert works as the first.
    b.platform().setActivityIndicator(false);
    ASSERT_TRUE(b.plugin().showADRewarded());
    b.run(6000);
    // The list was not emptied since the closed advert, so a total of 1 also confirms that the
    // closed one earned nothing.
    EXPECT_EQ(ev.with("earnReward").size(), 1u);
}

TEST(PluginLibrary, AnEmptyOrUnknownNetworkListShowsNothing) {
    Bridge b(device());
    Events ev;
    ready(b, ev);
    ev.all.clear();
    b.settings().set("ad", "", true);
    EXPECT_FALSE(b.plugin().showADRewarded());
    // Three calls are needed, because without an interval setting an advert is due on every third.
    // Fewer would show nothing even with a valid network.
    b.plugin().showADInterstitial();
    b.plugin().showADInterstitial();
    b.plugin().showADInterstitial();
    b.settings().set("ad", "admob", true);
    EXPECT_TRUE(b.plugin().showADRewarded()); // asked for, but no such network
    b.run(2000);
    EXPECT_FALSE(b.plugin().advertCard());
    // An unknown network name brings no failure event, although the call above returned true.
    EXPECT_TRUE(ev.all.empty());
}

// Six calls are enough to see the interval repeat: 3 gives calls 3 and 6, and 2 gives calls 2, 4
// and 6.
TEST(PluginLibrary, InterstitialsShowOnEveryNthCall) {
    struct Case {
        Value interval;
        std::vector<int> shownAt;
    };
    const Case cases[] = {
        {3, {3, 6}},
        {Value(), {3, 6}},       // absent: 3
        {"soon", {3, 6}},        // not a number: 3
        {"2", {2, 4, 6}},        // text that reads as a number
        {1, {1, 2, 3, 4, 5, 6}}, // 1 or less: every call
    };
    for (const auto& c : cases) {
        Bridge b(device());
        Events ev;
        ready(b, ev);
        // Set after init has run, yet it still takes effect, so the interval can change without
        // another init.
        b.settings().set("ad_interstitial_interval", c.interval, true);
        std::vector<int> shownAt;
        for (int call = 1; call <= 6; ++call) {
            // Emptied before each call, so an event found afterwards belongs to this call.
            ev.all.clear();
            b.plugin().showADInterstitial();
            b.run(4000); // the card counts down 3 seconds and goes by itself
            if (!ev.with("showInterstitial").empty()) shownAt.push_back(call);
            EXPECT_TRUE(ev.with("earnReward").empty());
        }
        EXPECT_EQ(shownAt, c.shownAt) << c.interval.toText();
    }
}

TEST(PluginLibrary, InterstitialsNeedTheirSwitch) {
    Bridge b(device());
    Events ev;
    ready(b, ev);
    b.settings().set("ad_interstitial", false, true);
    // An interval of 1 would show an advert on every call, so the silence can come only from the
    // switch.
    b.settings().set("ad_interstitial_interval", 1, true);
    ev.all.clear();
    b.plugin().showADInterstitial();
    b.run(1000);
    EXPECT_TRUE(ev.all.empty());
}

// The same player entry reads differently by platform: iPhone OS drops the colon and gives G123,
// Android keeps G:123. Only the iPhone OS part writes the leaderboard record.
TEST(PluginLibrary, IdentityAndLeaderboardFollowThePlatform) {
    {
        Bridge b(device("iPhone OS"));
        testMode(b, "player:G:123");
        Events ev;
        ready(b, ev);
        EXPECT_EQ(b.plugin().getGCPlayerID(), "G123");
        EXPECT_EQ(b.plugin().getGCPlayerName(), "Local player");
        EXPECT_TRUE(b.plugin().isGameCenterAvailable());
        EXPECT_TRUE(b.plugin().recordStart());
        EXPECT_TRUE(b.plugin().recordStop());
        b.plugin().reportGCAchievement("ach_level_5", 0.4);
        b.plugin().reportGCAchievement("ach_level_5", 0.2); // progress never goes back
        b.plugin().setGCScore("best_level", 7);
        // The best score is kept, so 7 followed by 3 leaves 7.
        b.plugin().setGCScore("best_level", 3);
        // The file is read with no run in between, so the calls above must have written it by the
        // time they return.
        std::ifstream in(b.dataDir() / "leaderboard.json");
        ASSERT_TRUE(in);
        auto doc = nlohmann::json::parse(in);
        // The record keeps the id with its colon, although getGCPlayerID returned it without.
        EXPECT_EQ(doc["player"], "G:123");
        EXPECT_DOUBLE_EQ(doc["achievements"]["ach_level_5"].get<double>(), 0.4);
        EXPECT_DOUBLE_EQ(doc["scores"]["best_level"].get<double>(), 7);
        ev.all.clear();
        b.plugin().showGCLeaderboard("best_level");
        b.step(2);
        ASSERT_EQ(ev.with("showLeaderboard").size(), 1u);
        // The message gives the best score on record, 7, and not the 3 reported last.
        EXPECT_EQ(ev.with("showLeaderboard")[0]->get("message"), Value("leaderboard best_level best 7"));
    }
    {
        // Android: the id from getId, colons kept; the leaderboard is not reached.
        Bridge b(device("Android"));
        testMode(b, "player:G:123");
        Events ev;
        ready(b, ev);
        EXPECT_EQ(b.plugin().getGCPlayerID(), "G:123");
        EXPECT_EQ(b.plugin().getGCPlayerName(), "G:123");
        EXPECT_TRUE(b.plugin().isGameCenterAvailable());
        EXPECT_FALSE(b.plugin().recordStart());
        b.plugin().reportGCAchievement("ach_level_5", 0.4);
        b.plugin().setGCScore("best_level", 7);
        EXPECT_FALSE(std::filesystem::exists(b.dataDir() / "leaderboard.json"));
    }
    {
        // The desktop stand-in's own player.
        Bridge b(device("iPhone OS"));
        Events ev;
        ready(b, ev);
        EXPECT_EQ(b.plugin().getGCPlayerID(), "local");
    }
}

TEST(PluginLibrary, AnUnreadableLeaderboardRecordIsKeptAsideAndReplaced) {
    Bridge b(device("iPhone OS"));
    // Cut off inside an array, so it cannot be parsed. It is in place before the plug-in is
    // initialised.
    TempTree::put(b.dataDir() / "leaderboard.json", "{\"achievements\": [1, 2");
    Events ev;
    ready(b, ev);
    b.plugin().reportGCAchievement("ach_first", 1.5); // more than done counts as done
    std::ifstream in(b.dataDir() / "leaderboard.json");
    // With exceptions turned off, a failed parse gives a discarded value, which the next assertion
    // reports as an ordinary failure.
    auto doc = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(doc.is_object());
    EXPECT_DOUBLE_EQ(doc["achievements"]["ach_first"].get<double>(), 1.0);
    EXPECT_TRUE(std::filesystem::exists(b.dataDir() / "leaderboard.json.bad"));
    // No temporary file is left behind by the atomic write.
    int files = 0;
    // Matching by prefix also catches a temporary file named after the record. The new record and
    // the .bad copy make 2.
    for (const auto& f : std::filesystem::directory_iterator(b.dataDir()))
        files += f.path().filename().string().starts_with("leaderboard.json");
    EXPECT_EQ(files, 2);
}

TEST(PluginLibrary, TestModeDrivesEveryFailure) {
    Bridge b(device());
    testMode(b, "chartboost:initfail|vungle:showfail|pangle:silent");
    Events ev;
    // Vungle is the one to show because its init succeeds, so the failure below comes from the
    // show itself.
    ready(b, ev, "vungle");
    ASSERT_TRUE(ev.initOf("chartboost"));
    EXPECT_EQ(ev.initOf("chartboost")->get("result"), Value(false));
    EXPECT_EQ(ev.initOf("vungle")->get("result"), Value(true));
    EXPECT_FALSE(ev.initOf("pangle")); // never answers

    ev.all.clear();
    // Still true, since the failure is reported later by an event and not by the return value.
    EXPECT_TRUE(b.plugin().showADRewarded());
    b.run(1000);
    EXPECT_FALSE(b.plugin().advertCard());
    ASSERT_EQ(ev.with("showRewarded").size(), 1u);
    EXPECT_EQ(ev.with("showRewarded")[0]->get("result"), Value(false));
    EXPECT_EQ(ev.with("showRewarded")[0]->get("reason"), Value("show_failed"));

    // A network whose init failed cannot show; a silent one says nothing at all.
    ev.all.clear();
    // The network is looked up at each show, so changing the setting needs no new init.
    b.settings().set("ad", "chartboost", true);
    b.plugin().showADRewarded();
    b.run(1000);
    ASSERT_EQ(ev.with("showRewarded").size(), 1u);
    EXPECT_EQ(ev.with("showRewarded")[0]->get("reason"), Value("not_initialised"));
    ev.all.clear();
    b.settings().set("ad", "pangle", true);
    b.plugin().showADRewarded();
    // Longer than a whole advert takes, so a late answer would be caught as well.
    b.run(6000);
    EXPECT_TRUE(ev.all.empty());
    EXPECT_FALSE(b.plugin().advertCard());
}

TEST(PluginLibrary, TheEnvironmentVariableChoosesTheTestModeToo) {
    // Set before the Bridge is built, so it is there when the plug-in starts. The final 1 replaces
    // any value already present.
    setenv("BRINDLEMOOR_PLUGIN_TEST", "vungle:initfail", 1);
    Bridge b(device());
    Events ev;
    ready(b, ev);
    // The environment belongs to the whole process, so leaving the variable set would change the
    // networks' answers in later tests.
    unsetenv("BRINDLEMOOR_PLUGIN_TEST");
    EXPECT_EQ(ev.initOf("vungle")->get("result"), Value(false));
    EXPECT_EQ(ev.initOf("chartboost")->get("result"), Value(true));
}

TEST(PluginLibrary, AMissingOrBrokenPlugInMeansNoPlugIn) {
    TempTree dirs;
    auto dir = [&](const char* name) {
        auto d = dirs.root() / name;
        std::filesystem::create_directories(d);
        return d;
    };
    auto missing = dir("missing");
    auto garbage = dir("garbage");
    TempTree::put(garbage / "libbrindlemoor_plugin.so", "not a shared library");
    // A real shared library that is not the plug-in: it lacks every operation.
    auto foreign = dir("foreign");
    bool copied = false;
    // The first path that exists is used. The flag stops further copies, because copy_file reports
    // an error when its target already exists.
    for (const char* candidate : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1",
                                  "/lib/aarch64-linux-gnu/libz.so.1", "/usr/lib/aarch64-linux-gnu/libz.so.1"})
        if (!copied && std::filesystem::exists(candidate)) {
            std::filesystem::copy_file(candidate, foreign / "libbrindlemoor_plugin.so");
            copied = true;
        }
    // Fails where no libz is found, so that the third case is not quietly lost.
    ASSERT_TRUE(copied) << "no libz to stand in for a foreign library";

    const std::pair<std::filesystem::path, const char*> cases[] = {
        {missing, "cannot load"}, {garbage, "cannot load"}, {foreign, "lacks bmp_init"}};
    for (const auto& [where, why] : cases) {
        // On iPhone OS a working plug-in would give an identity and a leaderboard, so the empty
        // answers below come from its absence.
        Bridge b({.platformName = "iPhone OS", .simulator = false, .libraryDir = where});
        houseSettings(b.settings(), "chartboost");
        console::Capture out;
        b.plugin().init();
        EXPECT_FALSE(b.plugin().isAvailabled());
        std::string text = out.text();
        // The reason and the full path share a single line, so one failed load prints one message.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find(why), std::string::npos) << text;
        EXPECT_NE(text.find((where / "libbrindlemoor_plugin.so").string()), std::string::npos) << text;
        // No plug-in: nothing shown, no identity, leaderboard calls do nothing.
        EXPECT_FALSE(b.plugin().showADRewarded());
        EXPECT_EQ(b.plugin().getGCPlayerID(), "");
        EXPECT_FALSE(b.plugin().recordStart());
        b.plugin().reportGCAchievement("a", 1);
        b.run(500);
    }
}
