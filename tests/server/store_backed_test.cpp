// The endpoints that write the store, run against the real server over SQLite and PostgreSQL.
#include <httplib.h>

#include <atomic>
#include <ctime>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/server/harness/harness.h"

namespace bm::server::testing {
namespace {

// Each test here runs once per kind of store, against a server process and a store set up for that
// test alone. The fixture prepares the store, starts the server on it and opens a client; get and
// sync then build their requests through cloudPath. Tests check both sides: the HTTP answer, and
// the rows read directly from the store with scalar. Counts such as 0 or 1 copies rely on the
// store being empty at the start.
const std::string kPassword = "dev-cloud-pass";

// GetParam() is the kind of store, "sqlite" or "postgresql". GoogleTest builds a new fixture
// object for each test, so nothing carries over between tests.
class StoreBackedTest : public ::testing::TestWithParam<std::string> {
  protected:
    // A skip or a failed assertion here keeps the test body from running, so tests may use server_
    // and client_ without checking them.
    void SetUp() override {
        auto spec = makeStore(GetParam(), dir_);
        if (!spec)
            GTEST_SKIP() << "PostgreSQL is not installed (no initdb/pg_ctl under /usr/lib/postgresql/*/bin); "
                            "scripts/bootstrap.sh installs it";
        spec_ = *spec;
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--port", "0", "--store", spec_, "--data-dir",
                                     (dir_.path() / "data").string()},
            std::map<std::string, std::string>{{"BRINDLEMOOR_CLOUD_PASSWORD", kPassword}});
        ASSERT_TRUE(server_->listening()) << server_->log();
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    }

    // Without a value for pswd the parameter is left out, while an empty string sends "pswd=", so
    // the two cases can be tested apart. For example cloudPath("get", "p1", std::nullopt) gives
    // /cloud/get.php?appid=1001&gcid=p1. The appid goes in unencoded.
    static std::string cloudPath(const std::string& endpoint, const std::string& gcid,
                                 const std::optional<std::string>& pswd = kPassword,
                                 const std::string& appid = "1001") {
        std::string q = "/cloud/" + endpoint + ".php?";
        if (pswd) q += "pswd=" + encode(*pswd) + "&";
        return q + "appid=" + appid + "&gcid=" + encode(gcid);
    }
    // Fetching a copy is also a POST, with an empty body; GET is refused on this endpoint.
    httplib::Result get(const std::string& gcid, const std::optional<std::string>& pswd = kPassword,
                        const std::string& appid = "1001") {
        return client_->Post(cloudPath("get", gcid, pswd, appid).c_str(), "", "application/x-empty");
    }
    httplib::Result sync(const std::string& gcid, const std::string& body,
                         const std::optional<std::string>& pswd = kPassword,
                         const std::string& appid = "1001") {
        httplib::Headers h{{"filename", "settings.jsn"}};
        return client_->Post(cloudPath("sync", gcid, pswd, appid).c_str(), h, body, "application/json");
    }
    // The gcid is placed in the SQL as it is, so pass only ids without a single quote. Copies are
    // counted across all products.
    std::string copies(const std::string& gcid) {
        return scalar(spec_, "SELECT count(*) FROM copies WHERE gcid = '" + gcid + "'");
    }

    // Declared first and so destroyed last: the directory with the server's data, and the SQLite
    // store when there is one, outlives server_.
    TempDir dir_;
    std::string spec_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_P(StoreBackedTest, SyncThenGetGivesTheSameBytesPerProductAndPlayer) {
    // Nothing is stored yet, so a right password with an unknown player gives 404.
    auto none = get("YAR_XFL_QNPVVQ");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);

    // An indented copy with Chinese text and a byte-order mark, as the game may write it.
    const std::string copyA =
        "\xEF\xBB\xBF{\n  \"remote_update\": 5,\n  \"lang\": \"中文\",\n  \"a\": [1, 2.5]\n}";
    const std::string copyB = R"({"remote_update": 1})";
    auto stored = sync("YAR_XFL_QNPVVQ", copyA);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    EXPECT_EQ(stored->body, "ok\n");
    ASSERT_EQ(sync("G:123", copyB)->status, 200);

    auto back = get("YAR_XFL_QNPVVQ");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200);
    // Comparing whole strings shows that the server returns the bytes it received, with byte-order
    // mark, indentation and line feeds, and not a rewritten form of the JSON.
    EXPECT_EQ(back->body, copyA);
    EXPECT_EQ(back->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(get("G:123")->body, copyB);
    EXPECT_EQ(get("YAR_XFL_QNPVVQ", kPassword, "1002")->status, 404) << "another product's copy";
    EXPECT_EQ(get("yar_xfl_qnpvvq")->status, 404) << "player ids are compared exactly";
}

TEST_P(StoreBackedTest, KeepsTheLatestCopyAndTheFiveBeforeIt) {
    for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(sync("p1", "{\"n\":" + std::to_string(i) + "}")->status, 200);
    EXPECT_EQ(get("p1")->body, "{\"n\":8}");
    // Eight syncs leave the latest copy and five older ones. Numbering starts at 1, so 3 to 8
    // remain and the smallest seq is 8 - 5 = 3.
    EXPECT_EQ(copies("p1"), "6");
    EXPECT_EQ(scalar(spec_, "SELECT min(seq) FROM copies WHERE gcid = 'p1'"), "3");
}

TEST_P(StoreBackedTest, AWrongPasswordIsRefusedByBothEndpointsAndChangesNothing) {
    ASSERT_EQ(sync("victim", R"({"mine":true})")->status, 200);
    // Covers a missing and an empty password, one character too few or too many, a change of case
    // and a trailing space, so neither a prefix nor a loose comparison can pass.
    const std::optional<std::string> wrong[] = {
        std::nullopt,      "", "dev-cloud-pas", "dev-cloud-pass2", "Dev-cloud-pass", "dev-cloud-pass ",
        "dev%00cloud-pass"};
    for (const auto& pw : wrong) {
        SCOPED_TRACE(pw ? "pswd=" + *pw : "no pswd");
        auto g = get("victim", pw);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->status, 403);
        // The refusal must not carry any of the stored copy.
        EXPECT_EQ(g->body.find("mine"), std::string::npos);
        EXPECT_EQ(sync("victim", R"({"overwritten":true})", pw)->status, 403);
        // This player has no copy yet: a wrong password must not create one, and the answer is the
        // same 403 as for a known player.
        EXPECT_EQ(sync("newcomer", R"({"x":1})", pw)->status, 403);
    }
    EXPECT_EQ(get("victim")->body, R"({"mine":true})");
    EXPECT_EQ(copies("victim"), "1");
    EXPECT_EQ(copies("newcomer"), "0");
}

TEST_P(StoreBackedTest, ABodyThatIsNotOneJsonObjectOfAtMostOneMebibyteIsNotStored) {
    const std::string good = R"({"keep":1})";
    ASSERT_EQ(sync("p", good)->status, 200);

    // The text around the padding takes 10 characters, 8 before it and 2 after, so n = 100 gives
    // 90 x's and 100 in all. n must be at least 10, or the unsigned subtraction wraps round.
    auto objectOfSize = [](std::size_t n) { return "{\"pad\":\"" + std::string(n - 10, 'x') + "\"}"; };
    ASSERT_EQ(objectOfSize(100).size(), 100u);
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    // Bodies of the wrong form get 400 and bodies that are too long 413. The limit is 1048576
    // bytes, so the first oversized body has 1048577 and is otherwise valid.
    const Case cases[] = {
        {"array", "[1,2]", 400},
        {"text", "\"settings\"", 400},
        {"number", "5", 400},
        {"empty", "", 400},
        {"truncated", R"({"a":)", 400},
        {"two objects", "{} {}", 400},
        {"scrambled", "nz\x13\x07garbled", 400},
        {"invalid UTF-8", "{\"a\":\"\xff\"}", 400},
        {"one byte over 1 MiB", objectOfSize(1024 * 1024 + 1), 413},
        {"4 MiB", objectOfSize(4 * 1024 * 1024), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = sync("p", c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        // Read back after every refusal, so the trace names the very body that replaced the good
        // copy.
        EXPECT_EQ(get("p")->body, good);
    }
    EXPECT_EQ(copies("p"), "1");

    // The other side of the limit: the same kind of body, one byte shorter than the smallest
    // refused one.
    const std::string largest = objectOfSize(1024 * 1024);
    ASSERT_EQ(sync("p", largest)->status, 200) << "exactly 1 MiB is allowed";
    EXPECT_EQ(get("p")->body, largest);
}

TEST_P(StoreBackedTest, MissingOrMalformedPlayerFieldsAreRefused) {
    const std::string p = "pswd=" + kPassword;
    // The right password leads each query, so a 400 is due to the fields and not to the password.
    // The last one repeats pswd, and is refused although its first value is right.
    const std::string queries[] = {
        p + "&gcid=x",            // no appid
        p + "&appid=&gcid=x",     // empty appid
        p + "&appid=10a1&gcid=x", // appid not a number
        p + "&appid=1001",        // no gcid
        p + "&appid=1001&gcid=",  // empty gcid
        p + "&appid=1001&gcid=" + std::string(300, 'g'),
        p + "&appid=1001&gcid=a%2",      // broken escape
        p + "&appid=1001&gcid=a%0Ab",    // line feed
        p + "&appid=1001&gcid=a&gcid=b", // two players at once
        p + "&pswd=x&appid=1001&gcid=a", // two passwords
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q);
        // The path is put together by hand, because cloudPath would encode the broken escapes and
        // cannot repeat or omit a field.
        auto r = client_->Post(("/cloud/sync.php?" + q).c_str(), "{}", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(client_->Post(("/cloud/get.php?" + q).c_str(), "", "text/plain")->status, 400);
    }
    EXPECT_EQ(scalar(spec_, "SELECT count(*) FROM copies"), "0");
}

TEST_P(StoreBackedTest, ConcurrentSyncsOfOnePlayerAllLand) {
    constexpr int kThreads = 8, kEach = 10;
    // Threads only count failures here; the checks are made on the main thread after all have
    // ended.
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", server_->port());
            for (int i = 0; i < kEach; ++i) {
                std::string body = "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}";
                auto r = c.Post(cloudPath("sync", "shared").c_str(), body, "application/json");
                // No answer at all counts as a refusal too.
                if (!r || r->status != 200) ++refused;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(refused, 0);
    // Each accepted sync must take a number of its own, so 8 threads with 10 syncs each bring head
    // to 80. Two syncs sharing a number would leave it lower. The six copies kept are then 75 to
    // 80.
    EXPECT_EQ(scalar(spec_, "SELECT head FROM players WHERE gcid = 'shared'"),
              std::to_string(kThreads * kEach));
    EXPECT_EQ(copies("shared"), "6");
    EXPECT_EQ(scalar(spec_, "SELECT min(seq) FROM copies WHERE gcid = 'shared'"),
              std::to_string(kThreads * kEach - 5));
    // A thread waits for each answer before its next sync, so the final copy overall must be the
    // tenth of its thread, with i = 9.
    auto latest = nlohmann::json::parse(get("shared")->body);
    EXPECT_EQ(latest["i"], kEach - 1) << "the latest copy is some thread's last one";
}

TEST_P(StoreBackedTest, ALaunchIsRecordedAndTheAnswerEchoesNoQueryValue) {
    // The request as the game builds it, a bare random number at the end included.
    const std::string path = "/ad/ad.php?pid=1001&ver=100&device_id=DEVICE0MARK&os=linux&dv=x86_64[PC]&sw=640"
                             "&sh=960&device_lang=zh&lang=zh&paid=false&launchTimes=7&jb=0&gcid=GC0MARK"
                             "&extra=EXTRA0MARK&4711";
    auto r = client_->Get(path.c_str());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
    auto answer = nlohmann::json::parse(r->body);
    ASSERT_TRUE(answer.is_object());
    // Allows 5 seconds between the server's reading of the clock and the test's.
    EXPECT_NEAR(answer["svr_time"].get<double>(), static_cast<double>(std::time(nullptr)), 5);
    EXPECT_TRUE(answer.contains("ad_rewarded"));
    // These pieces occur in the request's values, the bare number included, so finding one in the
    // body means that a value was echoed.
    for (const char* mark : {"MARK", "PC", "4711"})
        EXPECT_EQ(r->body.find(mark), std::string::npos) << mark;

    // Joins five columns into one text, since scalar returns a single value; the cast gives the
    // number as text on both databases. It reads the first row, so it must run before the second
    // launch is sent.
    EXPECT_EQ(scalar(spec_, "SELECT appid || '|' || device_id || '|' || ver || '|' || os || '|' || "
                            "CAST(launch_count AS TEXT) FROM launches"),
              "1001|DEVICE0MARK|100|linux|7");
    // Only the required fields are sent: the launch is still recorded, and the missing count is
    // stored as NULL rather than 0.
    ASSERT_EQ(client_->Get("/ad/ad.php?pid=1001&device_id=second")->status, 200);
    EXPECT_EQ(
        scalar(spec_, "SELECT count(*) FROM launches WHERE device_id = 'second' AND launch_count IS NULL"),
        "1");
}

TEST_P(StoreBackedTest, ABrokenLaunchQueryIsRefusedAndNotRecorded) {
    const std::string queries[] = {
        "device_id=d&ver=1",                     // no pid
        "pid=abc&device_id=d",                   // pid not a number
        "pid=1001&ver=1",                        // no device id
        "pid=1001&device_id=",                   // empty device id
        "pid=1001&device_id=d&launchTimes=many", // count not a number
        "pid=1001&device_id=d&launchTimes=-1",   // negative count
        "pid=1001&device_id=d&os=" + std::string(300, 'o'),
        "pid=1001&device_id=d%zz",          // broken escape
        "pid=1001&device_id=a%0Db",         // carriage return
        "pid=1001&device_id=a&device_id=b", // repeated key
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q);
        auto r = client_->Get(("/ad/ad.php?" + q).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        // A refusal must not carry the configuration, which would include svr_time.
        EXPECT_EQ(r->body.find("svr_time"), std::string::npos);
    }
    // Checked once at the end: a row left by any of the queries would make the count differ from
    // 0.
    EXPECT_EQ(scalar(spec_, "SELECT count(*) FROM launches"), "0");
}

TEST_P(StoreBackedTest, SigtermFinishesTheSyncUnderWayAndExitsZero) {
    const std::string body = R"({"remote_update": 9, "pad": ")" + std::string(4000, 'p') + "\"}";
    RawConnection c(server_->port());
    ASSERT_TRUE(c.connected());
    // The header announces the full body but only its first 100 bytes follow, so the server is
    // left waiting in the middle of the request.
    c.send("POST " + cloudPath("sync", "draining") +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 100));
    // Gives the server time to take up the request before the signal arrives; the second pause
    // lets the signal take effect before the rest is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The signal is sent directly because stop() also waits for the exit, while the rest of the
    // body still has to be sent from this thread.
    kill(server_->pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c.send(body.substr(100));
    std::string answer = c.readAll();
    // rfind with position 0 matches only at the start, so this tests the beginning of the answer.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(server_->stop(), 0) << server_->log();
    EXPECT_EQ(copies("draining"), "1");

    // A second server on the same store shows that the copy outlived the first process, complete
    // and not just its first 100 bytes.
    ServerProcess again({"--port", "0", "--store", spec_, "--data-dir", (dir_.path() / "data").string()},
                        {{"BRINDLEMOOR_CLOUD_PASSWORD", kPassword}});
    ASSERT_TRUE(again.listening()) << again.log();
    httplib::Client c2("127.0.0.1", again.port());
    auto back = c2.Post(cloudPath("get", "draining").c_str(), "", "text/plain");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body, body);
}

// The last argument names each instance after its store, so a test appears as
// Stores/StoreBackedTest.<name>/sqlite. GoogleTest needs such names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, StoreBackedTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace bm::server::testing
