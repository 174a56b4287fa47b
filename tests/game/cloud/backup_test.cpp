/*
 * Runs the game's backup against an HTTP server on the loopback address and checks both the
 * requests and the local settings. A backup first downloads the server's copy, takes remote_update
 * from it, then uploads the local settings. CloudServer gives a set answer per path; BackupTest
 * joins it to the game through TinyUtils and a clock moved by hand, because uploads within 30 s of
 * the last are held back. The work is asynchronous, so after upload() a test pumps the rig until
 * isUploading drops before it reads results.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "platform/core/random.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/enc.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"
#include "src/game/data/mgr_game.h"
#include "tests/common/remote/remote_fixture.h"

namespace bm {
namespace {

using testing::LoopbackServer;
using testing::Received;

// The maker's server as far as the backup sees it: an answer per path, and every copy synced.
class CloudServer {
  public:
    // With hangUp set nothing is written to the connection, so status and body are ignored; that
    // is why the failing upload below can carry status 0.
    struct Answer {
        int status = 200;
        std::string body;
        bool hangUp = false;
    };
    void set(const std::string& path, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(a);
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server_.received())
            out.push_back(r.target.substr(0, r.target.find('?')));
        return out;
    }
    std::vector<nlohmann::json> synced() const {
        std::vector<nlohmann::json> out;
        for (const auto& r : server_.received())
            if (r.target.starts_with("/cloud/sync.php")) out.push_back(nlohmann::json::parse(r.body));
        return out;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  private:
    void serve(const Received& r, int fd) {
        Answer a;
        {
            // The answer is copied under the lock and sent after the lock is released, so set()
            // never has to wait for a socket write.
            std::lock_guard lock(mutex_);
            auto it = answers_.find(r.target.substr(0, r.target.find('?')));
            if (it == answers_.end()) return LoopbackServer::respond(fd, 404, "no route");
            a = it->second;
        }
        if (!a.hangUp) LoopbackServer::respond(fd, a.status, a.body);
    }
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    // Declared last because its callback uses mutex_ and answers_: they are built before it and
    // destroyed after it.
    LoopbackServer server_{[this](const Received& r, int fd, const std::atomic<bool>&) { serve(r, fd); }};
};

// Members are built in declaration order and later ones use earlier ones: tu takes cloud.base(),
// which needs the server's port, and game takes res, which needs sp. The lambdas read wall and
// player at each call, so a test changes them by plain assignment, even after bindCloud.
class BackupTest : public ::testing::Test {
  protected:
    explicit BackupTest(bool guest = false) : rig(testing::netCfg("pelmar", guest)) {
        cloud.set("/cloud/get.php", {200, R"({"remote_update": 5, "level": 99})"});
        cloud.set("/cloud/sync.php", {200, "ok"});
        game->bindCloud(tu, *rig.cfg, [this] { return player; });
    }

    testing::NetRig rig;
    CloudServer cloud;
    std::int64_t wall = 1766600000;
    std::string player = "G1";
    Random random;
    SpTools sp{rig.tree.fs(), *rig.cfg, "Linux", false};
    MgrRes res{rig.tree.fs(), sp, rig.log, nullptr, [] { return std::string("zh"); }};
    TinyUtils tu{CloudDeps{rig.http, rig.log, [this] { return wall; }, cloud.base(), "pelmar", [] {}}};
    std::unique_ptr<mgr_game::MgrGame> game = std::make_unique<mgr_game::MgrGame>(
        rig.tree.fs(), rig.settings, res, nullptr, nullptr, nullptr, rig.log, [] { return 0.0; },
        [this] { return wall; }, random);

    const files::FileSystem& fs() { return rig.tree.fs(); }
    // Runs one backup to its end; true when onDone was called.
    bool backup() {
        // onDone writes to this local by reference, so it must not run after backup() returns; the
        // second pump gives late work its turn.
        bool done = false;
        EXPECT_TRUE(game->upload([&] { done = true; }));
        EXPECT_TRUE(rig.pump([&] { return !game->isUploading; }));
        rig.pump();
        return done;
    }
};

TEST_F(BackupTest, TakesOnlyRemoteUpdateFromTheServersCopyThenUploadsTheLocalSettings) {
    // The server's copy says level 99 and the device 3, so the checks below can tell taking one
    // key from overwriting everything.
    rig.settings.set("level", 3);
    console::Capture out;
    bool done = false;
    ASSERT_TRUE(game->upload([&] { done = true; }));
    EXPECT_TRUE(game->isUploading);
    EXPECT_FALSE(game->upload()) << "a second backup is refused while one runs";
    ASSERT_TRUE(rig.pump([&] { return !game->isUploading; }));
    EXPECT_TRUE(done);
    EXPECT_TRUE(out.contains("*debug*\tupload finished\t")) << out.text();
    EXPECT_EQ(rig.settings.getInt("remote_update"), 5);
    EXPECT_EQ(rig.settings.getInt("level"), 3);
    EXPECT_EQ(cloud.paths(), (std::vector<std::string>{"/cloud/get.php", "/cloud/sync.php"}));
    auto synced = cloud.synced().at(0);
    EXPECT_EQ(synced["remote_update"], 5);
    EXPECT_EQ(synced["level"], 3);
    EXPECT_EQ(synced["key"], "device-1");
    // The uploaded copy stays behind in the temporary directory.
    EXPECT_EQ(nlohmann::json::parse(*fs().read("settings.jsn", files::Dir::Temporary)), synced);

    // What the server's copy says about remote_update, later backups follow (30 s apart).
    struct Copy {
        const char* what;
        std::string body;
        Value expected;
    } copies[] = {
        {"scrambled", enc::scrambleFile(R"({"remote_update": 7})"), 7},
        {"with a byte-order mark", "\xEF\xBB\xBF{\"remote_update\": \"eight\"}", "eight"},
        {"not an object: unchanged", "<html>oops</html>", "eight"},
        {"without the key: removed", R"({"level": 1})", Value()},
    };
    // The cases build on each other: the third expects "eight" only because the second stored it.
    // Stepping the clock by 31 s puts each upload past the 30 s gap. A nil setting must leave the
    // key out of the JSON altogether, not send it as null.
    for (const auto& c : copies) {
        SCOPED_TRACE(c.what);
        wall += 31;
        cloud.set("/cloud/get.php", {200, c.body});
        EXPECT_TRUE(backup());
        EXPECT_EQ(rig.settings.get("remote_update"), c.expected);
        EXPECT_EQ(cloud.synced().back().contains("remote_update"), !c.expected.isNil());
    }
}

TEST_F(BackupTest, TheBusyFlagIsReleasedHoweverTheBackupEnds) {
    auto released = [&] {
        EXPECT_TRUE(rig.pump([&] { return !game->isUploading; }));
        rig.pump();
        EXPECT_FALSE(game->isUploading);
    };
    // No player id: nothing is asked at all.
    player = "";
    EXPECT_FALSE(game->upload());
    EXPECT_FALSE(game->isUploading);
    EXPECT_TRUE(cloud.paths().empty());
    player = "G1";

    // A normal backup, then one within 30 s: it downloads, its upload is held back.
    EXPECT_TRUE(backup());
    // Only 5 s after the last upload. upload() still returns true, since that says only that a
    // backup has started, but the request list gains a get.php without a sync.php and onDone is
    // not called.
    wall += 5;
    bool done = false;
    ASSERT_TRUE(game->upload([&] { done = true; }));
    released();
    EXPECT_FALSE(done);
    EXPECT_EQ(cloud.paths(),
              (std::vector<std::string>{"/cloud/get.php", "/cloud/sync.php", "/cloud/get.php"}));

    // The upload fails (the server hangs up on it).
    wall += 31;
    cloud.set("/cloud/sync.php", {0, "", true});
    ASSERT_TRUE(game->upload([&] { done = true; }));
    released();
    EXPECT_FALSE(done);

    // The download fails with no temporary copy left: the local settings still go up.
    wall += 31;
    // Earlier backups left a copy here with remote_update 5. With it gone and the download
    // answering 500, the 3 set below can only come from the local settings.
    ASSERT_TRUE(fs().remove("settings.jsn", files::Dir::Temporary));
    cloud.set("/cloud/get.php", {500, "down for maintenance"});
    cloud.set("/cloud/sync.php", {200, "ok"});
    rig.settings.set("remote_update", 3);
    EXPECT_TRUE(backup());
    EXPECT_EQ(rig.settings.getInt("remote_update"), 3);
    EXPECT_EQ(cloud.synced().back()["remote_update"], 3);

    // The server is gone: both transfers fail.
    wall += 31;
    mgr_game::MgrGame lonely(
        fs(), rig.settings, res, nullptr, nullptr, nullptr, rig.log, [] { return 0.0; },
        [this] { return wall; }, random);
    TinyUtils nowhere{CloudDeps{rig.http, rig.log, [this] { return wall; },
                                "http://127.0.0.1:" + std::to_string(testing::deadPort()), "pelmar", [] {}}};
    lonely.bindCloud(nowhere, *rig.cfg, [] { return std::string("G1"); });
    ASSERT_TRUE(lonely.upload());
    EXPECT_TRUE(rig.pump([&] { return !lonely.isUploading; }));
    EXPECT_TRUE(lonely.upload()) << "a new backup can start";
    EXPECT_TRUE(rig.pump([&] { return !lonely.isUploading; }));
}

TEST_F(BackupTest, ResetReplacesTheServersCopyEvenRightAfterABackup) {
    rig.settings.set("level", 3);
    EXPECT_TRUE(backup());
    // 2 s is well inside the 30 s gap, so a second sync.php shows that the reset's upload is not
    // held back by it.
    wall += 2;
    game->restart();
    rig.pump();
    ASSERT_EQ(cloud.synced().size(), 2u);
    auto emptied = cloud.synced().back();
    EXPECT_FALSE(emptied.contains("level"));
    EXPECT_FALSE(emptied.contains("force_upload")) << "written after the copy";
    EXPECT_EQ(emptied["key"], "device-1");
    EXPECT_EQ(rig.settings.get("force_upload"), Value(true));
    EXPECT_TRUE(rig.settings.get("level").isNil());
}

class GuestBackupTest : public BackupTest {
  protected:
    GuestBackupTest() : BackupTest(true) {}
};

TEST_F(GuestBackupTest, SendsNothingButTheResetStillEmptiesTheSettings) {
    rig.settings.set("level", 3);
    EXPECT_FALSE(game->upload());
    EXPECT_FALSE(game->isUploading);
    game->restart();
    // Pumped before the path list is read, as a request queued by the reset would otherwise go
    // unnoticed.
    rig.pump();
    EXPECT_TRUE(cloud.paths().empty());
    EXPECT_TRUE(rig.settings.get("level").isNil());
    EXPECT_EQ(rig.settings.get("force_upload"), Value(true));
}

} // namespace
} // namespace bm
