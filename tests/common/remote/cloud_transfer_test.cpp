/*
 * Checks how the settings copy travels to and from the cloud server, with TinyUtils talking to a
 * local test server. A download ends in the temporary settings.jsn and an upload sends that same
 * file. Each test sets the server's answer, starts the transfer, then pumps the rig until the
 * callbacks have run, and afterwards inspects the request received, the file and the captured
 * console text. Time comes from the fixture's own clock, so the upload throttle is tested without
 * waiting.
 */
#include <gtest/gtest.h>

#include "platform/core/console.h"
#include "src/common/frame/tinyutils.h"
#include "tests/common/remote/remote_fixture.h"

namespace bm {
namespace {

using testing::AnswerServer;
using testing::LoopbackServer;
using testing::queryField;

// Unescaped, the & would start another query field and the # would end the query, so the server
// would see only part of it. The tests also search the console text for its first letters.
constexpr const char* kPassword = "pel&mar #1";

class CloudTransferTest : public ::testing::Test {
  protected:
    testing::NetRig rig;
    AnswerServer server;
    // In seconds, and it moves only when a test changes it.
    std::int64_t wall = 1766600000;
    int indicatorHidden = 0;

    std::unique_ptr<TinyUtils> make(const std::string& base) {
        return std::make_unique<TinyUtils>(CloudDeps{rig.http, rig.log, [this] { return wall; }, base,
                                                     kPassword, [this] { ++indicatorHidden; }});
    }
    // The initialiser uses rig and server, so this has to stay declared after them. Coming last,
    // it is also destroyed before them.
    std::unique_ptr<TinyUtils> tu = make(server.base());
    const files::FileSystem& fs() { return rig.tree.fs(); }
};

TEST_F(CloudTransferTest, DownloadSendsThePasswordAndSavesTheCopyButLogsNoPassword) {
    server.answer(200, R"({"remote_update": 5})");
    console::Capture out;
    std::vector<bool> done;
    net::RequestId id = tu->downloadSettings("1001", "G:7&x", [&](bool ok) { done.push_back(ok); });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(rig.pump());
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(fs().read("settings.jsn", files::Dir::Temporary), R"({"remote_update": 5})");

    auto got = server.received().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_TRUE(got.body.empty());
    EXPECT_TRUE(got.target.starts_with("/cloud/get.php?pswd=")) << got.target;
    EXPECT_EQ(queryField(got.target, "pswd"), kPassword);
    EXPECT_EQ(queryField(got.target, "appid"), "1001");
    EXPECT_EQ(queryField(got.target, "gcid"), "G:7&x");
    // The logged address is the one requested without its pswd field, and G:7&x appears escaped as
    // G%3A7%26x.
    EXPECT_TRUE(
        out.contains("*debug*\tdownload\t" + server.base() + "/cloud/get.php?appid=1001&gcid=G%3A7%26x"))
        << out.text();
    EXPECT_FALSE(out.contains("pel")) << out.text();
    // The hide callback is not used on success. Each failure below expects it exactly once.
    EXPECT_EQ(indicatorHidden, 0);
}

TEST_F(CloudTransferTest, DownloadFailuresReportFalseOnceAndKeepTheOldCopy) {
    // Status 200 alone is not enough: a copy that is cut short or too large is refused as well.
    // The large body is 5 << 20, or 5242880, bytes long.
    struct Case {
        const char* what;
        int status; // 0: the server is down
        std::string body = "<html>error page</html>";
    } cases[] = {
        {"404", 404},
        {"500", 500},
        {"down", 0},
        {"cut-short copy", 200, "{\"sync_ver\": 3, \"lev"},
        {"larger than any copy the server keeps", 200, std::string(5 << 20, '{')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so the last check shows whether a failed download touched
        // it.
        ASSERT_TRUE(fs().write("settings.jsn", files::Dir::Temporary, "left by the last backup"));
        auto t = c.status ? tu.get() : nullptr;
        // Declared outside the if, so that the object is still alive while the rig is pumped.
        std::unique_ptr<TinyUtils> down;
        if (!t) {
            down = make("http://127.0.0.1:" + std::to_string(testing::deadPort()));
            t = down.get();
        } else {
            server.answer(c.status, c.body);
        }
        indicatorHidden = 0;
        std::vector<bool> done;
        // The request is accepted even when it is bound to fail, and the failure comes through the
        // callback. An id of 0 means that nothing was sent.
        ASSERT_NE(t->downloadSettings("1001", "G1", [&](bool ok) { done.push_back(ok); }), 0u);
        ASSERT_TRUE(rig.pump());
        EXPECT_EQ(done, std::vector<bool>{false});
        EXPECT_EQ(indicatorHidden, 1);
        EXPECT_EQ(fs().read("settings.jsn", files::Dir::Temporary), "left by the last backup");
    }
    // Without either identifier nothing is asked and nothing reported.
    std::size_t before = rig.http.requests().size();
    bool called = false;
    EXPECT_EQ(tu->downloadSettings("", "G1", [&](bool) { called = true; }), 0u);
    EXPECT_EQ(tu->downloadSettings("1001", "", [&](bool) { called = true; }), 0u);
    // Gives a stray callback the chance to run before the checks.
    rig.pump();
    EXPECT_FALSE(called);
    EXPECT_EQ(rig.http.requests().size(), before);
}

TEST_F(CloudTransferTest, UploadSendsTheFileWithThePasswordAndPrintsTheOutcome) {
    const std::string copy = "{\n    \"key\": \"device-1\",\n    \"remote_update\": 5\n}";
    ASSERT_TRUE(fs().write("settings.jsn", files::Dir::Temporary, copy));
    server.answer(200, "synced");
    console::Capture out;
    std::vector<std::string> responses;
    ASSERT_TRUE(tu->uploadSettings("1001", "G1", [&](const std::string& r) { responses.push_back(r); }));
    ASSERT_TRUE(rig.pump());
    EXPECT_EQ(responses, std::vector<std::string>{"synced"});

    auto got = server.received().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_TRUE(got.target.starts_with("/cloud/sync.php?")) << got.target;
    EXPECT_EQ(queryField(got.target, "pswd"), kPassword);
    EXPECT_EQ(queryField(got.target, "appid"), "1001");
    EXPECT_EQ(queryField(got.target, "gcid"), "G1");
    EXPECT_EQ(got.body, copy);
    EXPECT_EQ(got.headers["content-type"], "application/json");
    EXPECT_EQ(got.headers["filename"], "settings.jsn");
    for (const char* line :
         {"Upload started\n", "Upload ended...\n", "Status:\t200\n", "Response:\tsynced\n"})
        EXPECT_TRUE(out.contains(line)) << line << out.text();
    EXPECT_TRUE(out.text().find("Upload started") < out.text().find("Upload ended...")) << out.text();
    EXPECT_FALSE(out.contains("pel")) << out.text();

    // A server that refuses still ends the upload normally: the status is printed and passed on.
    server.answer(403, "forbidden");
    responses.clear();
    // The clock has not moved since the first upload, so without the final true this one would be
    // held back.
    ASSERT_TRUE(tu->uploadSettings(
        "1001", "G1", [&](const std::string& r) { responses.push_back(r); }, true));
    ASSERT_TRUE(rig.pump());
    EXPECT_EQ(responses, std::vector<std::string>{"forbidden"});
    EXPECT_TRUE(out.contains("Status:\t403\n")) << out.text();
}

// Counted from the first upload, the calls come at 0, 10, 10 (forced), 39 and 40 seconds. The
// forced one restarts the 30 seconds, so 39 is 29 after it and refused, while 40 is 30 after it
// and goes out.
TEST_F(CloudTransferTest, UploadsWithin30SecondsAreHeldBackUnlessForced) {
    ASSERT_TRUE(fs().write("settings.jsn", files::Dir::Temporary, "{}"));
    server.answer(200, "ok");
    int done = 0;
    auto count = [&](const std::string&) { ++done; };
    console::Capture out;
    ASSERT_TRUE(tu->uploadSettings("1001", "G1", count));
    wall += 10;
    EXPECT_FALSE(tu->uploadSettings("1001", "G1", count));
    EXPECT_TRUE(out.contains("*debug*\tupload next time in 10\t")) << out.text();
    EXPECT_TRUE(tu->uploadSettings("1001", "G1", count, true)); // the reset is never held back
    wall += 29;                                                 // 29 s after the forced one
    EXPECT_FALSE(tu->uploadSettings("1001", "G1", count));
    wall += 1;
    EXPECT_TRUE(tu->uploadSettings("1001", "G1", count));
    ASSERT_TRUE(rig.pump());
    // The first, the forced and the last upload. Those held back do not run the callback.
    EXPECT_EQ(done, 3);
    EXPECT_EQ(server.received().size(), 3u);
    // An empty identifier sends nothing and does not start the throttle.
    wall += 100;
    EXPECT_FALSE(tu->uploadSettings("1001", "", count));
    // The clock stands still between these two calls, so this one would be refused if the empty
    // identifier had started the throttle.
    EXPECT_TRUE(tu->uploadSettings("1001", "G1", count));
}

TEST_F(CloudTransferTest, AFailedUploadPrintsNetworkErrorAndReportsTheFailure) {
    ASSERT_TRUE(fs().write("settings.jsn", files::Dir::Temporary, "{}"));
    auto down = make("http://127.0.0.1:" + std::to_string(testing::deadPort()));
    console::Capture out;
    int done = 0, failed = 0;
    ASSERT_TRUE(down->uploadSettings(
        "1001", "G1", [&](const std::string&) { ++done; }, false, [&] { ++failed; }));
    ASSERT_TRUE(rig.pump());
    EXPECT_EQ(done, 0);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(out.contains("Network Error.\n")) << out.text();

    // A missing temporary file is a failure too, not a hang.
    ASSERT_TRUE(fs().remove("settings.jsn", files::Dir::Temporary));
    // The call still returns true, and the missing file is reported through the failure callback.
    ASSERT_TRUE(tu->uploadSettings(
        "1001", "G1", [&](const std::string&) { ++done; }, true, [&] { ++failed; }));
    ASSERT_TRUE(rig.pump());
    EXPECT_EQ(failed, 2);
    // This server is up, so an empty list shows that no request goes out without the file.
    EXPECT_TRUE(server.received().empty());
}

} // namespace
} // namespace bm
