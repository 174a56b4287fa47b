/*
 * Tests the request MgrAds sends at launch and what it does with the answer, against a local
 * server with scripted replies. Calling init builds the request from device values and settings,
 * and a valid JSON object is then written into the settings, where notices and the plug-in start
 * follow from it. A failed request applies nothing and leaves the manager ready to ask again.
 * Alerts, opened links and plug-in starts are recorded by the fixture instead of being carried
 * out. The settings live in the rig and outlast a manager, so several launches can be played in
 * one test.
 */
#include "src/common/services/mgr_ads.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/device/device.h"
#include "src/common/frame/jsonutil.h"
#include "tests/common/remote/remote_fixture.h"

namespace bm {
namespace {

using testing::AnswerServer;
using testing::LoopbackServer;
using testing::queryField;

struct Alert {
    std::string text;
    std::vector<std::string> buttons;
    // Kept so that a test can press a button later: 0 is OK and 1 is Cancel.
    std::function<void(int)> listener;
};

class AdsTest : public ::testing::Test {
  protected:
    testing::NetRig rig;
    AnswerServer server;
    std::vector<Alert> alerts;
    std::vector<std::string> opened;
    int pluginInits = 0;

    MgrAdsDeps deps(const std::string& base) {
        MgrAdsDeps d{rig.tree.fs(), *rig.cfg, rig.settings, rig.http, rig.log, base};
        d.deviceId = "DEV-1";
        d.platformName = "Linux";
        d.architecture = "x86_64";
        d.model = "PC";
        d.deviceLanguage = "zh";
        d.contentWidth = 320;
        d.contentHeight = 568.5;
        d.alert = [this](const std::string& text, std::vector<std::string> buttons,
                         std::function<void(int)> l) {
            alerts.push_back({text, std::move(buttons), std::move(l)});
        };
        d.openURL = [this](const std::string& url) { opened.push_back(url); };
        d.pluginInit = [this] { ++pluginInits; };
        // Fixed, so the bare number that ends the request is known to be 77.
        d.random = [] { return 77LL; };
        // Short, so that the stalled server is given up quickly. It must stay above the 100 ms by
        // which another test delays its answer.
        d.timeoutMs = 400;
        return d;
    }
    std::unique_ptr<MgrAds> make() { return std::make_unique<MgrAds>(deps(server.base())); }

    // One launch's request: init and wait until it has been applied or given up.
    void launch(MgrAds& ads) {
        ads.init();
        // Success sets inited but leaves adbar_busy true, while failure clears adbar_busy and
        // leaves inited false. Waiting for only one of them would miss the other ending.
        ASSERT_TRUE(rig.pump([&] { return ads.inited || !ads.adbar_busy; }));
    }
};

TEST_F(AdsTest, AnswerMembersFollowTheirRules) {
    // At the top level, true and false texts in any letter case become booleans, and other values
    // for lang are dropped. Inside override_content values are stored as they are, so lang is
    // accepted and the text true stays text. Nested objects and lists are not stored, and a UTF-8
    // byte order mark before the JSON is tolerated.
    struct Case {
        const char* answer;
        const char* key;
        Value expected; // nil: not stored
    } cases[] = {
        {R"({"ad_rewarded": "TRUE"})", "ad_rewarded", true},
        {R"({"ad_interstitial": "fAlSe"})", "ad_interstitial", false},
        {R"({"ad_interstitial_interval": 4})", "ad_interstitial_interval", 4},
        {R"({"chartboost_id": "cb-1"})", "chartboost_id", "cb-1"},
        {R"({"paiduser": true})", "paiduser", true},
        {R"({"lang": "fr"})", "lang", Value()},
        {R"({"lang": 3})", "lang", Value()},
        {R"({"lang": "False"})", "lang", false}, // true/false texts are stored whatever the name
        {R"({"override_content": {"lang": "de"}})", "lang", "de"},
        {R"({"override_content": {"ad": "vungle|chartboost"}})", "ad", "vungle|chartboost"},
        {R"({"override_content": {"paiduser": "true"}})", "paiduser", "true"}, // unchanged in there
        {R"({"nested": {"a": 1}})", "nested", Value()},
        {R"({"list": [1, 2]})", "list", Value()},
        {"\xEF\xBB\xBF{\"svr_time\": 1766600000}", "svr_time", 1766600000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Emptied so that a value from the case before cannot pass for this one, and so that
        // touchTimes counts up from nothing to 1.
        rig.settings.clear();
        server.answer(200, c.answer);
        auto ads = make();
        launch(*ads);
        EXPECT_TRUE(ads->inited);
        EXPECT_TRUE(ads->adbar_busy);
        EXPECT_EQ(rig.settings.get(c.key), c.expected) << rig.settings.getStr(c.key);
        EXPECT_EQ(rig.settings.getInt("touchTimes"), 1);
    }
    // What was applied is in the file, not only in memory.
    ASSERT_TRUE(rig.settings.flush());
    // A second manager loaded from the same files sees only what has really been written. The
    // values are those of the last case.
    MgrSettings reread(rig.tree.fs(), *rig.cfg, "device-1", nullptr);
    reread.load();
    EXPECT_EQ(reread.get("svr_time"), Value(1766600000));
    EXPECT_EQ(reread.getInt("touchTimes"), 1);
}

TEST_F(AdsTest, QueryValuesCannotAddOrCutFields) {
    // As raw text this would add a pid field of its own and cut off everything after the hash.
    rig.settings.set("gameCenterID", "G:1&pid=9#frag");
    rig.settings.set("info.extra", "a, b\r\nc=d");
    rig.settings.set("launchTimes", 3);
    rig.settings.set("paiduser", "True");
    auto d = deps(server.base());
    d.model = "iPhone 8";
    d.architecture = "arm 64";
    MgrAds ads(std::move(d));
    server.answer(200, "{}");
    launch(ads);

    ASSERT_EQ(server.received().size(), 1u);
    const std::string target = server.received()[0].target;
    // Looks at the raw target before any decoding, since a blank or line break there would break
    // the request line and a # would end the query.
    EXPECT_EQ(target.find_first_of(" ,\r\n#"), std::string::npos) << target;
    ASSERT_TRUE(target.starts_with("/ad/ad.php?pid=1001&ver=100&device_id=DEV-1&os=Linux&dv=")) << target;
    // In gcid the colon, ampersand and hash are escaped. In info.extra the comma, blanks and line
    // break are removed first, so what remains is abc=d, with its equals sign sent as %3D.
    EXPECT_TRUE(target.ends_with("&gcid=G%3A1%26pid%3D9%23frag&extra=abc%3Dd&77")) << target;
    const std::pair<const char*, const char*> fields[] = {
        {"dv", "arm64[iPhone8]"}, {"sw", "320"},  {"sh", "568.5"},
        {"device_lang", "zh"},    {"lang", "zh"}, {"paid", "true"},
        {"launchTimes", "3"},     {"jb", "0"},    {"gcid", "G:1&pid=9#frag"},
        {"extra", "abc=d"},
    };
    for (auto [key, value] : fields)
        EXPECT_EQ(queryField(target, key), value) << key;
    // The fields in their order, then the bare number: nothing added, nothing cut.
    std::string keys;
    // Walks the undecoded target and collects the field names, so an unescaped & in a value would
    // show up as an extra name. The closing 77 has no equals sign and is kept whole.
    for (std::size_t p = target.find('?') + 1; p < target.size();) {
        std::size_t amp = target.find('&', p);
        // For the last field amp is npos, which makes the length huge, and substr then stops at
        // the end of the string.
        std::string pair = target.substr(p, amp - p);
        keys += pair.substr(0, pair.find('=')) + " ";
        p = amp == std::string::npos ? target.size() : amp + 1;
    }
    EXPECT_EQ(keys, "pid ver device_id os dv sw sh device_lang lang paid launchTimes jb gcid extra 77 ");

    // A language of the player's own choice goes instead of the device's.
    rig.settings.set("lang", "en");
    EXPECT_EQ(queryField(ads.requestUrl(), "lang"), "en");
}

TEST_F(AdsTest, OneRequestPerLaunchAndNoServerTimeWhileItRuns) {
    rig.settings.set("svr_time", 5);
    // The delay keeps the first request running while init is called again and the settings are
    // checked.
    server.answer([](const testnet::Received&, int fd, const std::atomic<bool>&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        LoopbackServer::respond(fd, 200, R"({"svr_time": 1766600123})");
    });
    auto ads = make();
    ads->init();
    ads->init(); // a quick second call while the first runs
    EXPECT_TRUE(ads->adbar_busy);
    // The old time goes as soon as the request starts, so a request that fails leaves no server
    // time at all instead of an outdated one.
    EXPECT_TRUE(rig.settings.get("svr_time").isNil());
    ASSERT_TRUE(rig.settings.flush());
    MgrSettings onDisk(rig.tree.fs(), *rig.cfg, "device-1", nullptr);
    onDisk.load();
    EXPECT_TRUE(onDisk.get("svr_time").isNil()) << "the removal is written at once";

    ASSERT_TRUE(rig.pump([&] { return ads->inited; }));
    EXPECT_EQ(rig.settings.getInt("svr_time"), 1766600123);
    ads->init(); // applied: no further request in this launch
    rig.pump();
    EXPECT_EQ(server.received().size(), 1u);
    EXPECT_EQ(rig.http.requests().size(), 1u);
}

TEST_F(AdsTest, FailedRequestsLeaveItUninitedAndALaterInitAsksAgain) {
    rig.settings.set("ad_rewarded", true); // from an earlier launch: stays in force
    // A copy left in the caches by an earlier launch must never be taken for a new answer.
    ASSERT_TRUE(rig.tree.fs().write("vk.jsn", files::Dir::Caches, R"({"stale": "old answer"})"));
    using H = AnswerServer::Handler;
    auto plain = [](int status, std::string body) -> H {
        // Captured by value, because the handler runs after plain has returned.
        return [status, body](const testnet::Received&, int fd, const std::atomic<bool>&) {
            LoopbackServer::respond(fd, status, body);
        };
    };
    struct Case {
        const char* what;
        H handler;
    } cases[] = {
        {"404", plain(404, R"({"svr_time": 1})")},
        {"500", plain(500, "oops")},
        {"not JSON", plain(200, "<html>busy</html>")},
        {"empty body", plain(200, "")},
        {"JSON but not an object", plain(200, "[1, 2]")},
        {"truncated",
         [](const testnet::Received&, int fd, const std::atomic<bool>&) {
             // The header promises 100 bytes but only 14 follow, so the answer is incomplete.
             LoopbackServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"svr_time\": 1");
         }},
        {"cut JSON", plain(200, R"({"svr_time": 1, "ad": "vung)")},
        {"huge", plain(200, R"({"pad": ")" + std::string(1 << 20, 'x') + R"("})")},
        {"slower than the time-out",
         [](const testnet::Received&, int fd, const std::atomic<bool>& stopping) {
             LoopbackServer::stall(fd, stopping);
         }},
        {"hangs up", [](const testnet::Received&, int, const std::atomic<bool>&) {}},
    };
    // What vk.jsn has to contain. It starts as the old copy and moves on with each good answer,
    // which is saved there.
    std::string lastGood = R"({"stale": "old answer"})";
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer(c.handler);
        auto ads = make();
        launch(*ads);
        // A broken answer never replaces the last good copy.
        EXPECT_EQ(rig.tree.fs().read("vk.jsn", files::Dir::Caches), lastGood);
        EXPECT_FALSE(ads->inited);
        EXPECT_FALSE(ads->adbar_busy);
        // Several broken answers carry svr_time and the cached copy carries stale, so nil for both
        // shows that neither source was applied.
        EXPECT_TRUE(rig.settings.get("svr_time").isNil());
        EXPECT_TRUE(rig.settings.get("stale").isNil());
        EXPECT_TRUE(rig.settings.get("pad").isNil());
        EXPECT_EQ(rig.settings.get("ad_rewarded"), Value(true));
        // Only a launch whose answer was applied is counted.
        EXPECT_EQ(rig.settings.getInt("touchTimes"), 0);
        // The main menu's retry: the same manager asks again and this time gets an answer.
        server.answer(200, R"({"svr_time": 1766600000})");
        launch(*ads);
        EXPECT_TRUE(ads->inited);
        EXPECT_EQ(rig.settings.getInt("svr_time"), 1766600000);
        lastGood = R"({"svr_time": 1766600000})";
        // Takes back the count from the good answer, so the next case can expect 0 again. There is
        // no need to reset svr_time, as init removes it.
        rig.settings.set("touchTimes", Value());
    }

    // A server that is down: the request fails fast and a later init sends a new one.
    MgrAds down(deps("http://127.0.0.1:" + std::to_string(testing::deadPort())));
    std::size_t before = rig.http.requests().size();
    launch(down);
    EXPECT_FALSE(down.inited);
    EXPECT_FALSE(down.adbar_busy);
    launch(down);
    // Each failed launch sent exactly one request, with no repeat of its own.
    EXPECT_EQ(rig.http.requests().size(), before + 2);
}

// Showing a notice stores its text in last_ad_msg. When the same text comes again it is held back
// and that mark is cleared, so the third Hello shows. News differs from the stored Hello and shows
// at once, and its repeat is held back.
TEST_F(AdsTest, RepeatedNoticeShowsEverySecondStartAndANewOneAtOnce) {
    struct Launch {
        const char* msg;
        bool shown;
    } launches[] = {{"Hello", true}, {"Hello", false}, {"Hello", true}, {"News", true}, {"News", false}};
    for (const auto& l : launches) {
        SCOPED_TRACE(l.msg);
        alerts.clear();
        server.answer(200, nlohmann::json{{"ad_msg", l.msg}, {"ad_url", "https://example.org/n"}}.dump());
        // A new manager stands for a new start of the game, while the settings carry last_ad_msg
        // over.
        auto ads = make();
        launch(*ads);
        ASSERT_TRUE(ads->inited);
        ASSERT_EQ(alerts.size(), l.shown ? 1u : 0u);
        if (l.shown) {
            EXPECT_EQ(alerts[0].text, l.msg);
            EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
            EXPECT_TRUE(rig.settings.get("ad_msg").isNil());
            EXPECT_TRUE(rig.settings.get("ad_url").isNil());
            EXPECT_EQ(rig.settings.getStr("last_ad_msg"), l.msg);
        } else {
            EXPECT_EQ(rig.settings.getStr("ad_msg"), l.msg); // left in place
            EXPECT_TRUE(rig.settings.get("last_ad_msg").isNil());
        }
    }
    // OK opens the link that came with the notice; Cancel opens nothing.
    server.answer(200, R"({"ad_msg": "Sale", "ad_url": "https://example.org/sale"})");
    auto ads = make();
    launch(*ads);
    ASSERT_EQ(alerts.size(), 1u);
    // Cancel is pressed first, while the list of opened links is still empty.
    alerts[0].listener(1);
    EXPECT_TRUE(opened.empty());
    alerts[0].listener(0);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/sale"}));
    // A link that is not a web page is never handed to the system.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "intent://x", ""}) {
        alerts.clear();
        // The link is part of the text as well, so each notice differs from the one before and is
        // not held back as a repeat.
        server.answer(200, nlohmann::json{{"ad_msg", std::string("Odd ") + link}, {"ad_url", link}}.dump());
        auto odd = make();
        launch(*odd);
        // The notice is still shown, and only the opening of its link is refused.
        ASSERT_EQ(alerts.size(), 1u) << link;
        alerts[0].listener(0);
    }
    EXPECT_EQ(opened.size(), 1u);
    // Without a link there is no notice.
    alerts.clear();
    server.answer(200, R"({"ad_msg": "No link"})");
    auto noLink = make();
    launch(*noLink);
    EXPECT_TRUE(alerts.empty());
}

// The caller's callback runs after an answer either way, whereas the plug-in waits for
// policy.accept.
TEST_F(AdsTest, PluginStartsAfterAnAnswerOnlyOnceThePolicyIsAccepted) {
    server.answer(200, R"({"ad": "vungle"})");
    int called = 0;
    auto first = make();
    first->init([&] { ++called; });
    ASSERT_TRUE(rig.pump([&] { return first->inited; }));
    EXPECT_EQ(called, 1);
    EXPECT_EQ(pluginInits, 0);

    rig.settings.set("policy.accept", true);
    auto second = make();
    // The exception must not stop the rest of the work: inited is still set and the plug-in still
    // starts.
    second->init([] { throw std::runtime_error("a failing callback is contained"); });
    ASSERT_TRUE(rig.pump([&] { return second->inited; }));
    EXPECT_EQ(pluginInits, 1);
}

TEST_F(AdsTest, DownloadToCacheNamesAnUnnamedFileByTheUrlsDigest) {
    server.answer(200, "payload");
    auto ads = make();
    const std::string url = server.base() + "/files/a.bin";
    std::string got;
    ads->downloadFiletoCache(
        url, "", [&](const std::string& path) { got = path; }, [] {});
    ASSERT_TRUE(rig.pump([&] { return !got.empty(); }));
    // The digest covers the whole address including the server's port, so it is worked out here
    // instead of being written as a constant.
    const std::string name = device::md5hex(url);
    EXPECT_EQ(got, rig.tree.fs().path(name, files::Dir::Caches)->string());
    EXPECT_EQ(rig.tree.fs().read(name, files::Dir::Caches), "payload");
    // No file of that name may stay behind in the temporary directory.
    EXPECT_FALSE(rig.tree.fs().exists(name, files::Dir::Temporary));
}

} // namespace
} // namespace bm
