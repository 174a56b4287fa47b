// Start-up, configuration, pages, limits and the log of the real server process (SQLite store).
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/server/harness/harness.h"

namespace bm::server::testing {
namespace {

// These tests start the real server as a child process with a command line and files of their own,
// then judge it by its exit status, HTTP answers and log. The helpers build the inputs: small
// files written whole, the shared arguments and a UTF-8 check for served pages. Most tests follow
// one path: a TempDir, a ServerProcess, a check that it is listening, then requests to the port it
// reported. The TempDir is declared before the server, so it outlives the process that uses it.
void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

/// Moves the file's time forward, so a rewrite within the same clock tick still counts as a change.
void touchLater(const std::filesystem::path& p, int seconds) {
    // The step is added to the file's present time, which a rewrite has just set to now, so
    // successive edits need growing steps.
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(seconds));
}

// Port 0 leaves the choice of a free port to the system, so tests must take the real one from
// ServerProcess::port(). Tests append further flags at the end of this list.
std::vector<std::string> baseArgs(const TempDir& dir) {
    return {"--port", "0", "--data-dir", (dir.path() / "data").string()};
}

// Walks the text one sequence at a time: the lead byte gives the number n of continuation bytes,
// and each of those must begin with the bits 10. For example 中 is E4 B8 AD: E4 >> 4 is 14, so n is
// 2, and B8 and AD both give 2 when shifted right by 6. Empty text passes.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The last byte of the sequence is at i + n, so this refuses text cut off inside a
        // character before the loop below would read past its end.
        if (n < 0 || i + n >= s.size()) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

TEST(ServerStart, ListensOnLoopbackByDefaultAndSaysWhereInOneLine) {
    TempDir dir;
    ServerProcess s(baseArgs(dir));
    ASSERT_TRUE(s.listening()) << s.log();
    // regex_match must cover the whole line, so extra text before or after the address fails the
    // test.
    EXPECT_TRUE(std::regex_match(s.listeningLine(), std::regex(R"(listening on http://127\.0\.0\.1:[0-9]+)")))
        << s.listeningLine();
    httplib::Client c("127.0.0.1", s.port());
    auto h = c.Get("/healthz");
    // The result is empty when no answer came, so it is tested before h is dereferenced.
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "brindlemoor.sqlite3"));
    // A server killed by SIGTERM itself would give 128 + 15 = 143; 0 shows that it handled the
    // signal and ended normally.
    EXPECT_EQ(s.stop(), 0);
}

TEST(ServerStart, BadCommandLinesAndUnusableFilesStopTheStart) {
    TempDir dir;
    // One file is valid JSON but not an object, the other ends in the middle of a value; both must
    // stop the start.
    writeFile(dir.path() / "array.json", "[1]");
    writeFile(dir.path() / "broken.json", "{\"ad\":");
    // The port was free a moment ago, so no database is expected to answer there.
    const std::string deadPg = "postgresql://postgres@127.0.0.1:" + std::to_string(freePort()) + "/none";
    struct Case {
        std::vector<std::string> extra;
        int status;
    };
    // Status 2 goes with arguments that are refused, 1 with a configuration or database that
    // cannot be used. A missing password file counts as 2, unlike a missing configuration file.
    // The lone --port has no value because the extra arguments come last.
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--bogus", "1"}, 2},
        {{"--port"}, 2},
        {{"--port", "http"}, 2},
        {{"--port", "70000"}, 2},
        {{"--store", "mysql://x"}, 2},
        {{"--store", "sqlite:"}, 2},
        {{"--config", (dir.path() / "missing.json").string()}, 1},
        {{"--config", (dir.path() / "array.json").string()}, 1},
        {{"--config", (dir.path() / "broken.json").string()}, 1},
        {{"--store", deadPg}, 1},
        {{"--cloud-password-file", (dir.path() / "missing").string()}, 2},
    };
    for (const auto& c : cases) {
        auto args = baseArgs(dir);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(c.extra[0] + (c.extra.size() > 1 ? " " + c.extra[1] : ""));
        ServerProcess s(args);
        EXPECT_FALSE(s.listening());
        // exitStatus() waits for the process to end by itself, so no signal can influence the
        // status compared here.
        EXPECT_EQ(s.exitStatus(), c.status) << s.log();
    }
}

// No --config is given, so the answer comes from the built-in configuration. An identifier that is
// absent reads as an empty string through j.value, so absent and empty ones fail alike.
TEST(RemoteConfiguration, TheShippedDefaultSwitchesRewardedAdvertsOnWithoutANotice) {
    TempDir dir;
    ServerProcess s(baseArgs(dir));
    ASSERT_TRUE(s.listening()) << s.log();
    httplib::Client c("127.0.0.1", s.port());
    auto r = c.Get("/ad/ad.php?pid=1001&device_id=d");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    auto j = nlohmann::json::parse(r->body);
    EXPECT_EQ(j["ad_rewarded"], true);
    EXPECT_FALSE(j.contains("ad_msg"));
    EXPECT_FALSE(j.contains("ad_url"));
    // The networks are named inside one string, so each name is looked for as a part of it.
    std::string networks = j["ad"];
    for (const char* n : {"chartboost", "vungle", "pangle"})
        EXPECT_NE(networks.find(n), std::string::npos) << n;
    // Each network needs its identifiers from here, or the plug-in reports its init as failed.
    for (const char* id : {"chartboost_id", "chartboost_sign", "vungle_id", "pangle_appid", "pangle_appname",
                           "pangle_rewarded"})
        EXPECT_FALSE(j.value(id, "").empty()) << id;
}

TEST(RemoteConfiguration, TheOperatorsFileIsReReadAndABrokenEditKeepsTheLastGoodOne) {
    TempDir dir;
    auto file = dir.path() / "ad.json";
    writeFile(file, R"({"ad_msg": "first", "svr_time": 1, "override_content": {"lang": "en"}})");
    auto args = baseArgs(dir);
    args.insert(args.end(), {"--config", file.string()});
    ServerProcess s(args);
    ASSERT_TRUE(s.listening()) << s.log();
    httplib::Client c("127.0.0.1", s.port());
    // Every call makes a new request, so it shows the configuration in force at that moment.
    auto answer = [&] { return nlohmann::json::parse(c.Get("/ad/ad.php?pid=1&device_id=d")->body); };

    auto first = answer();
    EXPECT_EQ(first["ad_msg"], "first");
    EXPECT_EQ(first["override_content"]["lang"], "en");
    EXPECT_GT(first["svr_time"].get<long long>(), 1'600'000'000) << "the server's clock wins over the file";

    writeFile(file, R"({"ad_msg": "second"})");
    touchLater(file, 2);
    EXPECT_EQ(answer()["ad_msg"], "second");

    writeFile(file, R"({"ad_msg": )");
    // The rewrite set the time back to now, while the previous edit had been moved 2 seconds
    // ahead; 4 keeps this edit later than that one.
    touchLater(file, 4);
    EXPECT_EQ(answer()["ad_msg"], "second");
    // The log must tell the operator that the edit was not taken, since the answers alone look
    // unchanged.
    EXPECT_NE(s.log().find("configuration kept"), std::string::npos);
}

TEST(PolicyPages, AreChineseUtf8PagesReadableOnAPhone) {
    TempDir dir;
    ServerProcess s(baseArgs(dir));
    ASSERT_TRUE(s.listening()) << s.log();
    httplib::Client c("127.0.0.1", s.port());
    struct Page {
        const char* path;
        std::vector<std::string> says;
    };
    const Page pages[] = {
        {"/policy/privacy.html", {"隐私政策", "设备标识", "备份", "启动", "5 份", "重置"}},
        {"/policy/potocol.html", {"用户协议", "激励视频", "备份"}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.path);
        auto r = c.Get(p.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_TRUE(validUtf8(r->body));
        // The searched text stops after device-width, so the page may add further viewport
        // settings.
        EXPECT_NE(r->body.find("<meta name=\"viewport\" content=\"width=device-width"), std::string::npos);
        EXPECT_NE(r->body.find("lang=\"zh-CN\""), std::string::npos);
        for (const auto& text : p.says)
            EXPECT_NE(r->body.find(text), std::string::npos) << text;
    }
}

TEST(Limits, WrongMethodsMissingLengthsAndLongQueriesGetClearStatuses) {
    TempDir dir;
    ServerProcess s(baseArgs(dir), {{"BRINDLEMOOR_CLOUD_PASSWORD", "pw"}});
    ASSERT_TRUE(s.listening()) << s.log();
    // The extra value alone is 4100 characters; the parameters before it are otherwise well
    // formed, so only the length is at issue.
    const std::string longQuery = "/ad/ad.php?pid=1&device_id=d&extra=" + std::string(4100, 'e');
    struct Case {
        std::string head;
        const char* status;
    };
    // Each head is the request line, with one more header in the third case. The cloud requests
    // carry the right password, so a 403 cannot hide the status under test. The fourth case sends
    // no Content-Length, hence 411.
    const Case cases[] = {
        {"GET /cloud/sync.php?pswd=pw&appid=1&gcid=g HTTP/1.1", "405"},
        {"GET /cloud/get.php?pswd=pw&appid=1&gcid=g HTTP/1.1", "405"},
        {"POST /ad/ad.php?pid=1&device_id=d HTTP/1.1\r\nContent-Length: 0", "405"},
        {"POST /cloud/get.php?pswd=pw&appid=1&gcid=g HTTP/1.1", "411"},
        {"GET " + longQuery + " HTTP/1.1", "414"},
        {"GET /cloud/../etc/passwd HTTP/1.1", "404"},
        {"GET /nothing HTTP/1.1", "404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.substr(0, 60));
        // Connection: close makes the server end the connection, so the read finishes without
        // waiting for its timeout.
        std::string answer = rawRequest(s.port(), c.head + "\r\nHost: x\r\nConnection: close\r\n\r\n");
        // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 hold both.
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << answer.substr(0, 200);
    }
    // The refused requests must leave the server able to shut down normally.
    EXPECT_EQ(s.stop(), 0);
}

TEST(CloudPassword, WithoutOneTheCloudAnswers503AndAFileCanHoldIt) {
    TempDir dir;
    {
        ServerProcess s(baseArgs(dir));
        ASSERT_TRUE(s.listening()) << s.log();
        httplib::Client c("127.0.0.1", s.port());
        // An empty pswd must not count as equal to a password that was never set, so the answer is
        // 503 and not 200.
        EXPECT_EQ(c.Post("/cloud/sync.php?pswd=&appid=1&gcid=g", "{}", "application/json")->status, 503);
        EXPECT_EQ(c.Post("/cloud/get.php?pswd=&appid=1&gcid=g", "", "text/plain")->status, 503);
        EXPECT_EQ(c.Get("/ad/ad.php?pid=1&device_id=d")->status, 200) << "the game can still start runs";
    }
    // The file ends in a line feed, yet the request below succeeds without one: the line ending is
    // not part of the password.
    writeFile(dir.path() / "pw", "from-a-file\n");
    auto args = baseArgs(dir);
    args.insert(args.end(), {"--cloud-password-file", (dir.path() / "pw").string()});
    // Both sources are given, so the two requests below show that the file's password is accepted
    // and the variable's is refused.
    ServerProcess s(args, {{"BRINDLEMOOR_CLOUD_PASSWORD", "ignored-when-a-file-is-given"}});
    ASSERT_TRUE(s.listening()) << s.log();
    httplib::Client c("127.0.0.1", s.port());
    EXPECT_EQ(c.Post("/cloud/sync.php?pswd=from-a-file&appid=1&gcid=g", "{}", "application/json")->status,
              200);
    EXPECT_EQ(
        c.Post("/cloud/sync.php?pswd=ignored-when-a-file-is-given&appid=1&gcid=g", "{}", "application/json")
            ->status,
        403);
}

TEST(RequestLog, OneLinePerRequestWithoutPasswordsOrPlayerValues) {
    TempDir dir;
    ServerProcess s(baseArgs(dir), {{"BRINDLEMOOR_CLOUD_PASSWORD", "SECRET0PW"}});
    ASSERT_TRUE(s.listening()) << s.log();
    httplib::Client c("127.0.0.1", s.port());
    // Every player value contains MARK, so one search of the log finds any of them, including the
    // wrong password and the refused body.
    c.Get("/ad/ad.php?pid=1001&device_id=DEVICE0MARK&gcid=GC0MARK&extra=EXTRA0MARK");
    c.Post("/cloud/sync.php?pswd=SECRET0PW&appid=1001&gcid=PLAYER0MARK", R"({"BODY0MARK":1})",
           "application/json");
    c.Post("/cloud/get.php?pswd=SECRET0PW&appid=1001&gcid=PLAYER0MARK", "", "text/plain");
    c.Post("/cloud/get.php?pswd=GUESS0MARK&appid=1001&gcid=PLAYER0MARK", "", "text/plain");
    c.Post("/cloud/sync.php?pswd=SECRET0PW&appid=1001&gcid=PLAYER0MARK", "[BAD0MARK]", "application/json");
    c.Get("/ad/ad.php?pid=x&device_id=DEVICE0MARK%zz");
    // Stopping first makes the log complete, because a line may be written after the client
    // already has its answer.
    ASSERT_EQ(s.stop(), 0);

    std::string log = s.log();
    for (const char* mark : {"SECRET0PW", "MARK"})
        EXPECT_EQ(log.find(mark), std::string::npos) << mark << "\n" << log;
    // The path group admits no question mark, so a line that logged a query would not match and
    // its request would be missing from seen.
    const std::regex line(
        R"(127\.0\.0\.1 - - \[[^\]]+\] "(GET|POST) (/[a-z./]+) HTTP/1\.1" ([0-9]{3}) [0-9]+ [0-9.]+ms)");
    std::vector<std::string> seen;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        // Lines of another form, such as start-up messages, are passed over. Repeated requests
        // stay in the list, so a request logged twice also fails the comparison.
        if (std::regex_match(l, m, line)) seen.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    }
    // Each request came on its own connection, and a line is written after its answer: the order may vary.
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected = {
        "GET /ad/ad.php 200",      "POST /cloud/sync.php 200", "POST /cloud/get.php 200",
        "POST /cloud/get.php 403", "POST /cloud/sync.php 400", "GET /ad/ad.php 400",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << log;
}

} // namespace
} // namespace bm::server::testing
