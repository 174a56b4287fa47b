// The game against its web server on loopback: the remote configuration at start-up, the backup on
// suspend and exit, and a server that is down or broken.
#include "src/game/startup/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/app/platform.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/services/mgr_ads.h"
#include "src/game/data/mgr_game.h"
#include "tests/platform/net/loopback_server.h"

namespace fs = std::filesystem;
using namespace bm;
using bm::game::App;
using bm::game::CliArgs;
using testnet::LoopbackServer;
using testnet::Received;

namespace {

// Answers by path; what a test sets before the request it should serve.
class Routes {
  public:
    // Replaces the reply for a path, so a test can change the server's answer while it runs. The
    // lock guards the map against serve, which the server calls for its requests.
    void set(const std::string& path, int status, std::string body, int delayMs = 0) {
        std::lock_guard lock(mutex_);
        routes_[path] = {status, std::move(body), delayMs};
    }
    // Only requests with a query string count, since the path must be followed by a question mark.
    std::vector<Received> received(const std::string& path) const {
        std::vector<Received> out;
        for (auto& r : server_.received())
            if (r.target.starts_with(path + "?")) out.push_back(r);
        return out;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  private:
    struct Route {
        int status;
        std::string body;
        int delayMs;
    };
    // Looks the reply up by the target without its query; a path that was not set gets 404. The
    // route is copied and the lock released before the delay, so a slow reply holds up neither set
    // nor another lookup.
    void serve(const Received& r, int fd) {
        Route route{404, "no route", 0};
        {
            std::lock_guard lock(mutex_);
            auto it = routes_.find(r.target.substr(0, r.target.find('?')));
            if (it != routes_.end()) route = it->second;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(route.delayMs));
        LoopbackServer::respond(fd, route.status, route.body);
    }
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    // Declared last, so it is built after the mutex and the map its handler uses, and destroyed
    // before them.
    LoopbackServer server_{[this](const Received& r, int fd, const std::atomic<bool>&) { serve(r, fd); }};
};

// The process id and test name give each test its own data directory, so parallel runs share no
// settings. Each App is a local of the test body, so it is gone before TearDown removes the
// directory.
struct AppNetworkTest : ::testing::Test {
    fs::path dir =
        fs::temp_directory_path() / ("bm_appnet_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Routes server;
    void TearDown() override { fs::remove_all(dir); }
    CliArgs args(const std::string& url) const {
        CliArgs a;
        a.headless = true;
        a.dataDir = dir.string();
        a.frames = 2;
        a.server = url;
        return a;
    }
    // Runs frames (each polls the network) until done holds; false after a real-time limit.
    static bool frames(App& app, const std::function<bool()>& done) {
        // Real time, since the replies come over a socket. done is asked before the limit, so a
        // condition that already holds returns true without running a frame.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            app.platform().step(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

TEST_F(AppNetworkTest, ConfigurationArrivesAtStartAndSuspendBacksUpTheSettings) {
    server.set("/ad/ad.php", 200, R"({"ad_rewarded": "true", "ad": "chartboost", "svr_time": 1766600000})");
    server.set("/cloud/get.php", 200, R"({"remote_update": 4})");
    server.set("/cloud/sync.php", 200, "ok");
    App app(args(server.base()), "brindlemoor");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(frames(app, [&] { return app.ads().inited; }));
    // The server sent the text "true"; it must be stored as a boolean.
    EXPECT_EQ(app.settings().get("ad_rewarded"), Value(true));
    EXPECT_EQ(app.settings().getStr("ad"), "chartboost");
    EXPECT_EQ(app.settings().getInt("svr_time"), 1766600000);
    auto asked = server.received("/ad/ad.php");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].target.find("&launchTimes=1&"), std::string::npos) << asked[0].target;

    // Suspend starts the backup and the frames after it carry it through. The copy sent to
    // sync.php must already hold the remote_update of 4, so the answer of get.php has to be taken
    // in before the body is built.
    app.platform().systemEvent(app::SystemEvent::Suspend);
    EXPECT_TRUE(app.game().isUploading);
    ASSERT_TRUE(frames(app, [&] { return !app.game().isUploading; }));
    EXPECT_GT(app.game().getInt("last_suspend_time"), 0);
    EXPECT_EQ(app.settings().getInt("remote_update"), 4);
    auto synced = server.received("/cloud/sync.php");
    ASSERT_EQ(synced.size(), 1u);
    auto copy = nlohmann::json::parse(synced[0].body);
    EXPECT_EQ(copy["svr_time"], 1766600000);
    EXPECT_EQ(copy["remote_update"], 4);
    EXPECT_EQ(copy["key"], app.settings().getKey());
}

TEST_F(AppNetworkTest, LeavingWaitsForTheBackupToReachTheServer) {
    server.set("/ad/ad.php", 200, "{}");
    server.set("/cloud/get.php", 404, "");
    server.set("/cloud/sync.php", 200, "ok", 300); // slower than the frames the run has left
    App app(args(server.base()), "brindlemoor");
    ASSERT_TRUE(app.start());
    EXPECT_EQ(app.run(), 0); // two frames, then the exit
    // No frame is run by hand here: run() itself must not return before the delayed reply is in.
    EXPECT_FALSE(app.game().isUploading);
    EXPECT_EQ(server.received("/cloud/sync.php").size(), 1u);
}

TEST_F(AppNetworkTest, ABrokenOrMissingServerLeavesTheGameRunningAndALaterInitRetries) {
    // Opening a server and closing it at the end of the block yields a port on which it no longer
    // listens.
    int dead;
    {
        LoopbackServer gone{[](const Received&, int, const std::atomic<bool>&) {}};
        dead = gone.port();
    }
    {
        App app(args("http://127.0.0.1:" + std::to_string(dead)), "brindlemoor");
        ASSERT_TRUE(app.start());
        // adbar_busy tells when the attempt is over. inited stays false on failure, so waiting for
        // it would only run into the 20 second limit.
        ASSERT_TRUE(frames(app, [&] { return !app.ads().adbar_busy; }));
        EXPECT_FALSE(app.ads().inited);
        EXPECT_EQ(app.run(), 0);
    }
    server.set("/ad/ad.php", 500, "<html>Internal Server Error</html>");
    App app(args(server.base()), "brindlemoor");
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(frames(app, [&] { return !app.ads().adbar_busy; }));
    EXPECT_FALSE(app.ads().inited);
    app.platform().step(10); // the game goes on without it
    // What the main menu's network-error box does on OK: ask again.
    server.set("/ad/ad.php", 200, R"({"svr_time": 1766600001})");
    app.ads().init();
    ASSERT_TRUE(frames(app, [&] { return app.ads().inited; }));
    EXPECT_EQ(app.settings().getInt("svr_time"), 1766600001);
    // The request answered with 500 and the retry; the first App asked the dead port, so it is not
    // counted here.
    EXPECT_EQ(server.received("/ad/ad.php").size(), 2u);
}

} // namespace
