// The plug-in bridge without a plug-in: message parsing, routing to the screen on top, listeners
// in protected calls, the delayed dispatch, and the desktop development environment's answers.
#include <stdexcept>

#include "platform/core/console.h"
#include "tests/common/plugin/plugin_fixture.h"

using namespace bm;
using namespace bm::testing;

namespace {

// The key is a Value because an entry without a colon is found by its position, counted from 1,
// and others by their text or number.
struct ParseCase {
    const char* message;
    Value key;
    Value expected;
};

} // namespace

TEST(PluginMessage, EntriesAreTypedByTheRules) {
    // Bars separate entries and a colon separates key from value. Only the first two pieces of an
    // entry count, so "a:b:c" gives b under a and c is lost. Values turn into booleans or numbers
    // where they read as such, but "truex" stays text because the whole value has to match.
    const ParseCase cases[] = {
        {"phase:chartboost|action:earnReward", "phase", "chartboost"},
        {"phase:chartboost|action:earnReward", "action", "earnReward"},
        {"result:true", "result", true},
        {"result:False", "result", false},
        {"result:TRUE", "result", true},
        {"count:12", "count", 12},
        {"7", 1, 7},
        {"ok", 1, "ok"},
        {"a:b:c", "a", "b"},
        {"3:x", 3, "x"},         // a numeric key becomes a number
        {"true:x", "true", "x"}, // keys are never booleans
        {"a:", "a", ""},
        {"|||x:1||", "x", 1},
        {"x: 1", "x", 1}, // " 1" reads as a number
        {"x:truex", "x", "truex"},
    };
    for (const auto& c : cases) {
        auto t = MgrPlugin::parseMessage(c.message);
        EXPECT_EQ(t->get(c.key), c.expected) << c.message << " key " << c.key.toText();
    }
}

TEST(PluginMessage, BareValuesKeepTheirOrderAndEmptyEntriesAddNothing) {
    // The blank entry and the empty one take no position, so 7 comes second and false third. The
    // pair k:v is stored by key and doesn't lengthen the list.
    auto t = MgrPlugin::parseMessage("ok| |7||FALSE|k:v");
    ASSERT_EQ(t->length(), 3u);
    EXPECT_EQ(t->list[0], Value("ok"));
    EXPECT_EQ(t->list[1], Value(7));
    EXPECT_EQ(t->list[2], Value(false));
    EXPECT_EQ(t->get("k"), Value("v"));
    EXPECT_TRUE(MgrPlugin::parseMessage("")->empty());
    EXPECT_TRUE(MgrPlugin::parseMessage(" ")->empty());
}

TEST(PluginRouting, OnlyTheScreenOnTopHearsAnEvent) {
    Bridge b;
    Seen menu, console;
    std::string consoleKey;
    // This runs later, inside showOverlay(), and writes to locals by reference, so they must live
    // as long as the registered screen can be built.
    b.screen("pop_console", [&] { consoleKey = b.plugin().addListener(console.listener()); });
    b.gotoScene("scn_mainmenu");
    std::string menuKey = b.plugin().addListener(menu.listener());
    // A key is made of the scene, the overlay and a running number, joined by dollar signs, with #
    // standing for no overlay. The number is shared by the screens: the menu takes 0, so the
    // console overlay gets 1 below.
    EXPECT_EQ(menuKey, "scn_mainmenu$#$0");

    b.showOverlay("pop_console");
    // Built while the overlay was being created, so the overlay owns it.
    EXPECT_EQ(consoleKey, "scn_mainmenu$pop_console$1");
    b.deliver("phase:chartboost|action:earnReward");
    EXPECT_EQ(console.actions, std::vector<std::string>{"earnReward"});
    EXPECT_TRUE(menu.actions.empty());

    // Nothing queues it for later: the menu missed it for good.
    b.plugin().removeListener(consoleKey);
    b.hideOverlay();
    // With the overlay gone the scene is on top again and its listener hears events without
    // registering anew.
    b.deliver("phase:vungle|action:showRewarded|result:true");
    EXPECT_EQ(menu.actions, std::vector<std::string>{"showRewarded"});
    EXPECT_EQ(console.actions.size(), 1u);

    // Another scene: the menu's listener is not on top any more.
    b.gotoScene("scn_game");
    b.deliver("phase:vungle|action:earnReward");
    EXPECT_EQ(menu.actions.size(), 1u);
}

// "scn_game" is the beginning of "scn_gamex", so routing must compare the whole scene name. A
// plain prefix test on the listener's key would deliver this event to the wrong screen.
TEST(PluginRouting, ScenesWhoseNameStartsAlikeDoNotShareEvents) {
    Bridge b;
    Seen game;
    b.gotoScene("scn_game");
    b.plugin().addListener(game.listener());
    b.gotoScene("scn_gamex");
    b.deliver("action:earnReward");
    EXPECT_TRUE(game.actions.empty());
}

TEST(PluginRouting, TwoListenersOfOneScreenBothHearAndRemovingOneKeepsTheOther) {
    Bridge b;
    b.gotoScene("scn_game");
    b.showOverlay("pop_defeat");
    Seen first, second;
    auto k1 = b.plugin().addListener(first.listener());
    auto k2 = b.plugin().addListener(second.listener());
    EXPECT_EQ(k1, "scn_game$pop_defeat$0");
    EXPECT_EQ(k2, "scn_game$pop_defeat$1");
    b.deliver("action:earnReward");
    EXPECT_EQ(first.count("earnReward"), 1);
    EXPECT_EQ(second.count("earnReward"), 1);

    // Removal goes by the full key with its number, so the other listener of the same screen stays
    // registered.
    b.plugin().removeListener(k1);
    b.deliver("action:earnReward");
    EXPECT_EQ(first.count("earnReward"), 1);
    EXPECT_EQ(second.count("earnReward"), 2);

    // The counter never hands out a key twice, even after removals.
    EXPECT_EQ(b.plugin().addListener(first.listener()), "scn_game$pop_defeat$2");
}

TEST(PluginRouting, AThrowingListenerNeitherStopsTheOthersNorTheBridge) {
    // The failures are looked for in the console output below, so error printing is switched on
    // for this bridge.
    Bridge b({.cfg = {{"errorprint", "true"}}});
    console::Capture out;
    b.gotoScene("scn_mainmenu");
    Seen before, after;
    b.plugin().addListener(before.listener());
    b.plugin().addListener([](const Table&) { throw std::runtime_error("listener broke"); });
    // An int doesn't derive from std::exception, so catching that type alone would let it escape.
    // It carries no message either, and the log line is checked only for the key.
    b.plugin().addListener([](const Table&) { throw 42; });
    // Registered after both throwing listeners, so it shows that neither of them ended the
    // delivery.
    b.plugin().addListener(after.listener());
    b.deliver("action:earnReward");
    b.deliver("action:showRewarded");
    EXPECT_EQ(before.actions.size(), 2u);
    EXPECT_EQ(after.actions.size(), 2u);
    // Each failure is logged with the listener's key.
    EXPECT_TRUE(out.contains("listener scn_mainmenu$#$1 failed:\tlistener broke")) << out.text();
    EXPECT_TRUE(out.contains("listener scn_mainmenu$#$2 failed")) << out.text();
}

TEST(PluginRouting, AListenerMayRemoveItselfAndAddAnother) {
    Bridge b;
    b.gotoScene("scn_mainmenu");
    Seen later;
    std::string self;
    int calls = 0;
    // The key is known only once addListener() returns, so the lambda captures self by reference
    // and reads it when called. It goes on using its captures after removing itself, so the bridge
    // must keep the callable alive until the call ends.
    self = b.plugin().addListener([&](const Table&) {
        ++calls;
        b.plugin().removeListener(self);
        b.plugin().addListener(later.listener());
    });
    b.deliver("action:a");
    b.deliver("action:b");
    EXPECT_EQ(calls, 1);
    // The listener added during the delivery of a doesn't hear a. It joins from the next event on.
    EXPECT_EQ(later.actions, std::vector<std::string>{"b"});
}

TEST(PluginDispatch, HandlesTheRecordOneHundredMillisecondsLater) {
    Bridge b;
    b.gotoScene("scn_mainmenu");
    Seen seen;
    b.plugin().addListener(seen.listener());
    double asked = b.platform().getTimer();
    // A negative start makes the lower bound fail if the listener is not called at all.
    double heard = -1;
    b.plugin().addListener([&](const Table&) { heard = b.platform().getTimer(); });
    auto r = Table::make();
    r->set("message", "phase:chartboost|action:earnReward");
    b.plugin().dispatchPlugin(r);
    // At 60 frames a second five frames are 83 ms, short of the delay, and seven are about 117 ms,
    // past it. Timers are run by frames, so the handler may come late, but by less than one frame.
    b.step(5); // 83 ms
    EXPECT_TRUE(seen.actions.empty());
    b.step(2);
    EXPECT_EQ(seen.actions, std::vector<std::string>{"earnReward"});
    EXPECT_GE(heard - asked, 100.0);
    EXPECT_LT(heard - asked, 100.0 + 1000.0 / 60);
}

TEST(PluginDispatch, APendingDispatchDiesWithTheBridge) {
    Bridge b;
    b.gotoScene("scn_mainmenu");
    // Compared with a count taken beforehand, so timers that already exist don't matter.
    auto before = b.platform().timer().size();
    auto r = Table::make();
    r->set("message", "action:earnReward");
    b.plugin().dispatchPlugin(r);
    EXPECT_EQ(b.platform().timer().size(), before + 1);
    b.dropPlugin();
    EXPECT_EQ(b.platform().timer().size(), before);
    // Ten frames are about 167 ms, past the delay. A timer left behind would fire here and call
    // into the destroyed bridge.
    b.step(10);
}

TEST(PluginSimulator, ARewardedAdvertIsGrantedOneHundredMillisecondsLater) {
    Bridge b;
    b.gotoScene("scn_mainmenu");
    std::vector<std::string> phases;
    Seen seen;
    b.plugin().addListener(seen.listener());
    b.plugin().addListener([&](const Table& e) { phases.push_back(e.get("phase").toText()); });

    // Switched off (absent, false, or text other than "true"): nothing is asked for.
    for (Value off : {Value(), Value(false), Value("yes"), Value(0)}) {
        b.settings().set("ad_rewarded", off);
        EXPECT_FALSE(b.plugin().showADRewarded()) << off.toText();
    }
    // Runs 19 frames, about 317 ms, so a grant wrongly scheduled by one of the refused calls would
    // have arrived by now.
    b.run(300);
    EXPECT_TRUE(seen.actions.empty());

    b.settings().set("ad_rewarded", true);
    b.settings().set("ad", ""); // the list does not matter here
    // The return value only says that the request was accepted; the reward comes later as an
    // event, through the same listeners as a plug-in message.
    EXPECT_TRUE(b.plugin().showADRewarded());
    b.step(5);
    EXPECT_TRUE(seen.actions.empty());
    b.step(2);
    EXPECT_EQ(seen.actions, std::vector<std::string>{"earnReward"});
    EXPECT_EQ(phases, std::vector<std::string>{"chartboost"});
}

TEST(PluginSimulator, NoPlugInIsLoadedAndTheIdentityIsFixed) {
    Bridge b; // the build folder holds a real plug-in, which must stay unloaded here
    // Capturing starts before init(), so a message printed while loading a plug-in would be seen.
    console::Capture out;
    b.plugin().init();
    EXPECT_FALSE(b.plugin().isAvailabled());
    EXPECT_FALSE(out.contains("mgr_plugin"));
    EXPECT_EQ(b.plugin().getGCPlayerID(), "YAR_XFL_QNPVVQ");
    EXPECT_EQ(b.plugin().getGCPlayerName(), "WIN_SIM_TESTNAME");
    EXPECT_TRUE(b.plugin().isGameCenterAvailable());
    EXPECT_FALSE(b.plugin().recordStart());
    EXPECT_FALSE(b.plugin().recordStop());
    // Interstitials and leaderboard calls do nothing without a plug-in; they must not fail.
    b.settings().set("ad_interstitial", true);
    for (int i = 0; i < 4; ++i)
        b.plugin().showADInterstitial();
    b.plugin().reportGCAchievement("a1", 0.5);
    b.plugin().setGCScore("board", 3);
    b.plugin().showGCLeaderboard("board");
}

// The identity follows the simulator flag and not the platform being imitated, so pretending to be
// iOS must not change it.
TEST(PluginSimulator, PretendingIosKeepsTheSimulatorIdentity) {
    Bridge b({.cfg = {{"simulatorpretendios", "true"}}});
    EXPECT_EQ(b.plugin().getGCPlayerID(), "YAR_XFL_QNPVVQ");
    EXPECT_FALSE(b.plugin().recordStart()); // iOS, but no plug-in
}

TEST(PluginDevice, BeforeThePlugInIsLoadedTheIdentityIsEmpty) {
    for (const char* platform : {"iPhone OS", "Android", "Linux"}) {
        Bridge b({.platformName = platform, .simulator = false});
        EXPECT_EQ(b.plugin().getGCPlayerID(), "") << platform;
        EXPECT_EQ(b.plugin().getGCPlayerName(), "") << platform;
        b.settings().set("ad_rewarded", true);
        b.settings().set("ad", "chartboost");
        EXPECT_FALSE(b.plugin().showADRewarded()) << platform;
    }
}
