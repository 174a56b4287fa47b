/*
 * Runs the HTTP client over real sockets against a small server on the loopback interface, whose
 * route function picks an answer, good or broken, from the request path. A test queues requests,
 * then polls the client until none is active; listeners are called from poll and collect the
 * events to be checked. Downloads go to a folder tree of the test's own, so each test can also
 * check which files were replaced, kept or left behind. Most tests go through the fixture's run
 * helper, and those that need to act between polls or from a listener drive the client themselves.
 */
#include "platform/net/http.h"

#include "loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace bm::net;
using bm::files::Dir;
using bm::files::FileSystem;
using bm::files::Roots;
using testnet::LoopbackServer;
using testnet::Received;

namespace {

// False once the client has gone.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from what was accepted.
        // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends chunk after chunk until the client leaves, pausing between them.
void pour(int fd, const std::atomic<bool>& stopping, const std::string& head, const std::string& chunk,
          int pauseMs) {
    if (!sendAll(fd, head)) return;
    // The stop flag is looked at between chunks, so an endless answer ends when the server shuts
    // down as well as when the client leaves.
    while (!stopping && sendAll(fd, chunk))
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
}

// The server's behaviour by path.
void route(const Received& r, int fd, const std::atomic<bool>& stopping) {
    // Drops the query. Without a "?" find gives npos, and substr then keeps the whole target.
    const std::string path = r.target.substr(0, r.target.find('?'));
    // No Content-Length, so only closing the connection could mark the end, and that does not come
    // while the client keeps reading.
    if (path == "/endless")
        return pour(fd, stopping, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(65536, 'e'), 0);
    if (path == "/terabyte")
        return pour(fd, stopping, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n",
                    std::string(65536, 't'), 0);
    // One byte every 100 ms is about 10 bytes a second: steady enough never to look dead, but more
    // than a day for the full million.
    if (path == "/drip")
        return pour(fd, stopping, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", "d", 100);
    if (path == "/cut") // a close-delimited answer cut short: complete as far as HTTP can tell
        return LoopbackServer::writeAll(fd,
                                        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"settings\": {\"a\":");
    if (path == "/json") return LoopbackServer::respond(fd, 200, "{\"settings\": {\"a\": 1}}");
    // Reports in the body whether the header arrived, so that a test can see it after a redirect.
    if (path == "/headers")
        return LoopbackServer::respond(fd, 200, r.headers.count("x-secret") ? "secret seen" : "no secret");
    if (path == "/samehost") return LoopbackServer::respond(fd, 302, "", "Location: /headers\r\n");
    if (path == "/otherhost") { // the same server under another host name
        std::string host = r.headers.count("host") ? r.headers.at("host") : "";
        std::string port = host.substr(host.find(':') + 1);
        return LoopbackServer::respond(fd, 307, "", "Location: http://localhost:" + port + "/headers\r\n");
    }
    if (path == "/hello") return LoopbackServer::respond(fd, 200, "hello world");
    if (path == "/empty") return LoopbackServer::respond(fd, 200, "");
    if (path == "/missing") return LoopbackServer::respond(fd, 404, "not here");
    if (path == "/echo") return LoopbackServer::respond(fd, 200, "got " + std::to_string(r.body.size()));
    if (path == "/big") return LoopbackServer::respond(fd, 200, std::string(2 << 20, 'b'));
    if (path == "/moved") return LoopbackServer::respond(fd, 302, "", "Location: /hello\r\n");
    // Announces 100 bytes and sends ten before the connection ends, so the client can tell that
    // the body is incomplete.
    if (path == "/short")
        return LoopbackServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..");
    if (path == "/garbage") return LoopbackServer::writeAll(fd, "this is not http at all\r\n\r\n");
    if (path == "/trickle") { // part of the body, then silence
        LoopbackServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" +
                                         std::string(65536, 't'));
        return LoopbackServer::stall(fd, stopping);
    }
    if (path == "/close") return; // hang up without a word
    if (path == "/silent") return LoopbackServer::stall(fd, stopping);
    // A mistyped path in a test shows up as a 500 and does not pass for one of the deliberate
    // failures.
    LoopbackServer::respond(fd, 500, "no route");
}

// Member order matters: files is built from dir, and http from files. Destruction runs in reverse,
// so the client goes first, while the server and the file system it uses still exist.
struct HttpTest : ::testing::Test {
    fs::path dir =
        fs::temp_directory_path() / ("bm_http_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    FileSystem files{Roots::underDataDir(dir, dir / "data")};
    LoopbackServer server{route};
    HttpClient http{files};

    void TearDown() override { fs::remove_all(dir); }

    // Polls like the frame loop until every request has ended (or a generous real-time limit).
    void runAll() {
        // The limit stops a stuck request from hanging the test run. It is well above the 2 second
        // time-out that get() sets.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (http.active() > 0 && std::chrono::steady_clock::now() < limit) {
            // poll moves the transfers on and calls the listeners; wait then keeps the loop from
            // spinning.
            http.poll();
            http.wait(10);
        }
        // An ASSERT can only be used in a function returning void, and it leaves runAll alone, not
        // the test that called it.
        ASSERT_EQ(http.active(), 0u) << "requests still running";
    }

    // Runs one request and returns every event it produced.
    std::vector<Event> run(Request req) {
        std::vector<Event> events;
        // The listener keeps a reference to the local vector, so the request has to be over before
        // run returns.
        http.request(std::move(req), [&](const Event& e) { events.push_back(e); });
        runAll();
        return events;
    }

    static Request get(std::string url, std::optional<FileRef> into = std::nullopt) {
        Request r;
        r.url = std::move(url);
        r.responseFile = std::move(into);
        r.timeoutMs = 2000;
        return r;
    }

    // No ".part" leftovers anywhere below the data folder.
    bool noPartFiles() const {
        // Iterating over a folder that does not exist would throw, and a test that wrote nothing
        // has none.
        if (!fs::exists(dir / "data")) return true;
        for (auto& e : fs::recursive_directory_iterator(dir / "data"))
            if (e.path().string().find(".part") != std::string::npos) return false;
        return true;
    }
};

} // namespace

TEST_F(HttpTest, DownloadsIntoAFileOfADirectoryKind) {
    ASSERT_TRUE(files.write("dl/vk.jsn", Dir::Temporary, "old copy"));
    auto events = run(get(server.url("/hello"), FileRef{"dl/vk.jsn", Dir::Temporary}));
    // With no progress asked for, Ended is the only event.
    ASSERT_EQ(events.size(), 1u);
    const Event& e = events[0];
    EXPECT_EQ(e.phase, Event::Phase::Ended);
    EXPECT_FALSE(e.isError) << e.errorText;
    EXPECT_EQ(e.status, 200);
    ASSERT_TRUE(e.responseFile);
    EXPECT_EQ(*e.responseFile, *files.path("dl/vk.jsn", Dir::Temporary));
    EXPECT_EQ(files.read("dl/vk.jsn", Dir::Temporary), "hello world");
    EXPECT_TRUE(noPartFiles());

    // An empty answer is a valid, empty file; a redirect is followed.
    run(get(server.url("/empty"), FileRef{"dl/vk.jsn", Dir::Temporary}));
    // read returns an optional, so a missing file would not compare equal to the empty string.
    EXPECT_EQ(files.read("dl/vk.jsn", Dir::Temporary), "");
    // Neither the folder "x" nor the file exists beforehand. The final status is that of the
    // redirect's target, not the 302.
    events = run(get(server.url("/moved"), FileRef{"x/moved.txt", Dir::Caches}));
    EXPECT_EQ(events.back().status, 200);
    EXPECT_EQ(files.read("x/moved.txt", Dir::Caches), "hello world");
}

TEST_F(HttpTest, ErrorStatusIsReportedAndKeepsThePreviousFile) {
    ASSERT_TRUE(files.write("settings.jsn", Dir::Temporary, "previous"));
    auto events = run(get(server.url("/missing"), FileRef{"settings.jsn", Dir::Temporary}));
    ASSERT_EQ(events.size(), 1u);
    // A 404 is a complete HTTP answer and so not an error in this sense; isError is kept for
    // transfers that failed. The body goes to response and the file is left alone, so callers must
    // check status as well.
    EXPECT_FALSE(events[0].isError);
    EXPECT_EQ(events[0].status, 404);
    EXPECT_FALSE(events[0].responseFile);
    EXPECT_EQ(events[0].response, "not here");
    EXPECT_EQ(files.read("settings.jsn", Dir::Temporary), "previous");
    EXPECT_TRUE(noPartFiles());
}

TEST_F(HttpTest, PostSendsBodyHeadersAndContentType) {
    const std::string json = "{\n  \"key\": \"abc\"\n}";
    ASSERT_TRUE(files.write("settings.jsn", Dir::Temporary, json));
    Request fromFile;
    fromFile.method = Method::Post;
    fromFile.url = server.url("/echo?appid=7&gcid=G1");
    fromFile.bodyFile = FileRef{"settings.jsn", Dir::Temporary};
    fromFile.contentType = "application/json";
    // A custom header, sent in addition to the content type.
    fromFile.headers = {{"filename", "settings.jsn"}};
    Request inline_ = fromFile;
    inline_.bodyFile.reset();
    inline_.body = std::string(5000, 'z'); // large enough that curl would otherwise wait for 100-continue
    // No body, no content type and no headers: a POST with all its data in the query.
    Request empty;
    empty.method = Method::Post;
    empty.url = server.url("/echo?pswd=secret");

    for (const Request& req : {fromFile, inline_, empty}) {
        std::string expected = req.bodyFile ? json : req.body;
        auto events = run(req);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_FALSE(events[0].isError) << events[0].errorText;
        EXPECT_EQ(events[0].response, "got " + std::to_string(expected.size()));
        // A copy, because the lookups with [] below need a map that can be changed.
        Received got = server.received().back();
        EXPECT_EQ(got.method, "POST");
        // The query must reach the server unaltered.
        EXPECT_EQ(got.target, req.url.substr(req.url.find("/echo")));
        EXPECT_EQ(got.body, expected);
        if (!req.contentType.empty()) {
            EXPECT_EQ(got.headers["content-type"], "application/json");
            EXPECT_EQ(got.headers["filename"], "settings.jsn");
        }
        // An Expect header would mean that the client was holding the body back until the server
        // agreed.
        EXPECT_EQ(got.headers.count("expect"), 0u);
    }
    // The client keeps a record of its requests in the order made, even once they have ended. For
    // a body from a file it notes the size of the file.
    ASSERT_EQ(http.requests().size(), 3u);
    EXPECT_EQ(http.requests()[0].bodyBytes, json.size());
    EXPECT_EQ(http.requests()[0].headers[0].first, "filename");
}

TEST_F(HttpTest, ProgressRunsFromBeganToTheFullSizeBeforeEnded) {
    ASSERT_TRUE(files.write("up.bin", Dir::Temporary, std::string(1 << 20, 'u')));
    Request up;
    up.method = Method::Post;
    up.url = server.url("/echo");
    up.bodyFile = FileRef{"up.bin", Dir::Temporary};
    // Only the chosen direction is reported, so the short answer to the upload does not disturb
    // the byte counts.
    up.progress = Progress::Upload;
    Request down = get(server.url("/big"), FileRef{"big.bin", Dir::Caches});
    down.progress = Progress::Download;

    for (const auto& [req, size] :
         {std::pair{up, std::int64_t{1 << 20}}, std::pair{down, std::int64_t{2 << 20}}}) {
        auto events = run(req);
        // Began, at least one Progress and Ended.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().phase, Event::Phase::Began);
        EXPECT_EQ(events.back().phase, Event::Phase::Ended);
        EXPECT_FALSE(events.back().isError) << events.back().errorText;
        std::int64_t last = 0;
        // Leaves out the first and last events. Everything between must be Progress, with byte
        // counts that never fall.
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].phase, Event::Phase::Progress);
            EXPECT_GE(events[i].bytesTransferred, last);
            last = events[i].bytesTransferred;
        }
        EXPECT_EQ(last, size);
        // The last event but one is the final Progress, by which time the estimate must equal the
        // true size.
        EXPECT_EQ(events[events.size() - 2].bytesEstimated, size);
    }
    EXPECT_EQ(fs::file_size(*files.path("big.bin", Dir::Caches)), 2u << 20);
}

TEST_F(HttpTest, BrokenTransfersEndInAnErrorAndWriteNoFile) {
    int closedPort;
    {
        // Starting a server and destroying it at once yields a port on which nothing should be
        // listening.
        LoopbackServer gone{route};
        closedPort = gone.port();
    }
    struct Case {
        const char* what;
        std::string url;
    } cases[] = {
        {"closes early", server.url("/short")},
        {"answers garbage", server.url("/garbage")},
        {"hangs up", server.url("/close")},
        {"never answers", server.url("/silent")},
        {"nobody listens", "http://127.0.0.1:" + std::to_string(closedPort) + "/hello"},
    };
    ASSERT_TRUE(files.write("keep.txt", Dir::Caches, "good copy"));
    for (const auto& c : cases) {
        Request req = get(c.url, FileRef{"keep.txt", Dir::Caches});
        // The server that never answers is ended only by this time-out, so it is kept short.
        req.timeoutMs = 300;
        auto events = run(req);
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_TRUE(events[0].isError) << c.what;
        EXPECT_FALSE(events[0].errorText.empty()) << c.what;
        EXPECT_FALSE(events[0].responseFile) << c.what;
        // A failed download must not touch the file it was meant to replace.
        EXPECT_EQ(files.read("keep.txt", Dir::Caches), "good copy") << c.what;
    }
    EXPECT_TRUE(noPartFiles());
}

TEST_F(HttpTest, RequestsThatCannotStartFailOnTheNextPoll) {
    Request noBody;
    noBody.method = Method::Post;
    noBody.url = server.url("/echo");
    noBody.bodyFile = FileRef{"absent.jsn", Dir::Temporary};
    // In order: a body file that does not exist, a name that leaves its root, a target in the
    // read-only resource folder, a scheme other than HTTP, and text that is no URL.
    Request cases[] = {
        noBody,
        get(server.url("/hello"), FileRef{"../outside.txt", Dir::Caches}),
        get(server.url("/hello"), FileRef{"res/x.txt", Dir::Resource}),
        get("file:///etc/hostname"),
        get("not a url"),
    };
    for (const Request& req : cases) {
        std::vector<Event> events;
        http.request(req, [&](const Event& e) { events.push_back(e); });
        // Even an immediate failure waits for poll, so a listener is not called before request()
        // has returned its id to the caller.
        EXPECT_TRUE(events.empty()) << "delivered outside poll: " << req.url;
        runAll();
        ASSERT_EQ(events.size(), 1u) << req.url;
        EXPECT_TRUE(events[0].isError) << req.url;
        // Status 0 means that no HTTP answer was received.
        EXPECT_EQ(events[0].status, 0) << req.url;
    }
    // The first three have good URLs, yet are refused before anything is sent.
    EXPECT_TRUE(server.received().empty());
}

TEST_F(HttpTest, ListenersMayStartAndCancelRequests) {
    std::vector<std::string> order;
    // If the cancel below did not work, the 2 second time-out would end this request and add
    // "silent" to the order.
    RequestId stalled =
        http.request(get(server.url("/silent")), [&](const Event&) { order.push_back("silent"); });
    http.request(get(server.url("/hello")), [&](const Event& e) {
        order.push_back("first " + e.response);
        http.cancel(stalled);
        // Started while poll is still delivering an event, so the client must cope with its set of
        // requests changing during delivery.
        http.request(get(server.url("/missing")),
                     [&](const Event& e2) { order.push_back("second " + std::to_string(e2.status)); });
    });
    runAll();
    EXPECT_EQ(order, (std::vector<std::string>{"first hello world", "second 404"}));

    // A download cancelled by its own listener midway leaves neither the file nor its partial copy.
    Request big = get(server.url("/trickle"), FileRef{"big.bin", Dir::Caches});
    big.progress = Progress::Download;
    bool called = false, sawPartial = false;
    // Declared before the request so that the listener can capture it. It is set in time because
    // events arrive only from poll, after request() has returned.
    RequestId id = 0;
    id = http.request(big, [&](const Event& e) {
        if (e.phase == Event::Phase::Progress) {
            // Shows that the partial copy really existed midway, so its absence at the end is down
            // to the cancel.
            sawPartial = !noPartFiles();
            http.cancel(id);
        } else if (e.phase == Event::Phase::Ended) {
            called = true;
        }
    });
    runAll();
    EXPECT_TRUE(sawPartial);
    // After a cancel the listener hears nothing more, not even Ended.
    EXPECT_FALSE(called);
    EXPECT_FALSE(files.exists("big.bin", Dir::Caches));
    EXPECT_TRUE(noPartFiles());
}

TEST_F(HttpTest, RequestsCancelledOrLeftBeforeAnyPollAreNeverSent) {
    bool called = false;
    RequestId id = http.request(get(server.url("/hello")), [&](const Event&) { called = true; });
    http.cancel(id);
    {
        // This client is destroyed with its request still queued, which must drop it without
        // calling the listener.
        HttpClient gone{files};
        gone.request(get(server.url("/json")), [&](const Event&) { called = true; });
    }
    runAll();
    // Nothing is active any more, so runAll returns at once. The extra wait and poll give a
    // request sent by mistake the time to show up.
    http.wait(50);
    http.poll();
    EXPECT_FALSE(called);
    EXPECT_TRUE(server.received().empty());
    // The client still works afterwards.
    auto events = run(get(server.url("/hello")));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].response, "hello world");
}

TEST_F(HttpTest, AnswersPastTheSizeCapEndInAnErrorAndLeaveThePreviousFile) {
    ASSERT_TRUE(files.write("keep.txt", Dir::Caches, "good copy"));
    struct Case {
        const char* what;
        const char* path;
        bool toFile;
    };
    for (const Case& c :
         {Case{"endless body", "/endless", false}, Case{"endless body into a file", "/endless", true},
          Case{"1 TB Content-Length", "/terabyte", true}}) {
        Request req = get(server.url(c.path));
        if (c.toFile) req.responseFile = FileRef{"keep.txt", Dir::Caches};
        // 1 << 20 is the 1048576 that the error text names.
        req.maxResponseBytes = 1 << 20;
        req.timeoutMs = 0; // the cap alone ends it
        auto events = run(req);
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_TRUE(events[0].isError) << c.what;
        EXPECT_EQ(events[0].errorText, "the answer is longer than 1048576 bytes") << c.what;
        EXPECT_LE(events[0].response.size(), 1u << 20) << c.what;
        // The cap holds for file downloads too, although the data goes to a partial copy first.
        EXPECT_EQ(files.read("keep.txt", Dir::Caches), "good copy") << c.what;
    }
    EXPECT_TRUE(noPartFiles());
    // The cap is the caller's: a larger one lets the same size through.
    Request big = get(server.url("/big"));
    // 4 MiB is above the 2 MiB that /big sends.
    big.maxResponseBytes = 4 << 20;
    EXPECT_EQ(run(big)[0].response.size(), std::size_t{2} << 20);
}

TEST_F(HttpTest, ASlowDripEndsEvenWithoutATimeOut) {
    Request req = get(server.url("/drip"), FileRef{"drip.bin", Dir::Caches});
    req.timeoutMs = 0;
    // The server drips about 10 bytes a second, under this floor of 100, so the transfer is given
    // up after a second with no overall time-out set.
    req.lowSpeedBytes = 100;
    req.lowSpeedSeconds = 1;
    auto events = run(req);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isError);
    EXPECT_FALSE(files.exists("drip.bin", Dir::Caches));
    EXPECT_TRUE(noPartFiles());
}

TEST_F(HttpTest, AnswersThatFailTheContentCheckDoNotReplaceTheFile) {
    ASSERT_TRUE(files.write("vk.jsn", Dir::Documents, "{\"good\": true}"));
    // accept only reports whether the text parses and does not throw on bad input.
    auto isJson = [](std::string_view body) { return nlohmann::json::accept(body.begin(), body.end()); };
    for (bool toFile : {true, false}) {
        Request cut =
            get(server.url("/cut"), toFile ? std::optional(FileRef{"vk.jsn", Dir::Documents}) : std::nullopt);
        // /cut ends by closing the connection, so the transfer itself looks complete and only this
        // check can tell that the JSON is cut off.
        cut.check = isJson;
        auto events = run(cut);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].isError) << toFile;
        EXPECT_EQ(events[0].errorText, "the answer failed its content check");
        // A rejected body is not handed over in memory either.
        EXPECT_TRUE(events[0].response.empty());
        EXPECT_EQ(files.read("vk.jsn", Dir::Documents), "{\"good\": true}");
    }
    EXPECT_TRUE(noPartFiles());
    Request good = get(server.url("/json"), FileRef{"vk.jsn", Dir::Documents});
    good.check = isJson;
    EXPECT_FALSE(run(good)[0].isError);
    EXPECT_EQ(files.read("vk.jsn", Dir::Documents), "{\"settings\": {\"a\": 1}}");
}

TEST_F(HttpTest, RedirectsKeepOurHeadersOnOneHostAndNeverLeaveHttps) {
    for (auto [path, want] : {std::pair{"/samehost", "secret seen"}, std::pair{"/otherhost", "no secret"}}) {
        Request req = get(server.url(path));
        // The server sees this name only if the client repeats it on the redirected request: it
        // must for /samehost and must not for /otherhost.
        req.headers = {{"x-secret", "k"}};
        auto events = run(req);
        ASSERT_EQ(events.size(), 1u) << path;
        EXPECT_EQ(events[0].status, 200) << path << " " << events[0].errorText;
        EXPECT_EQ(events[0].response, want) << path;
    }
    // These addresses are only compared as text and not contacted. A step from https down to http
    // is refused, however the scheme is capitalised, and so is any scheme here other than those
    // two. Moving to another host or up to https is allowed.
    struct Case {
        const char *from, *to;
        bool followed;
    };
    for (const Case& c : {Case{"https://a.example/x", "http://a.example/y", false},
                          Case{"HTTPS://a.example/x", "HTTP://b.example/", false},
                          Case{"https://a.example/x", "https://b.example/y", true},
                          Case{"http://a.example/x", "https://a.example/y", true},
                          Case{"http://a.example/x", "http://b.example/y", true},
                          Case{"http://a.example/x", "file:///etc/passwd", false},
                          Case{"http://a.example/x", "ftp://a.example/y", false}})
        EXPECT_EQ(!refusedRedirect(c.from, c.to), c.followed) << c.from << " -> " << c.to;
    // Host names compare without regard to case, and a missing port counts as the scheme's
    // default, 80 here. A different port makes it a different host.
    EXPECT_TRUE(sameHost("http://a.example/x", "http://A.example:80/y"));
    EXPECT_FALSE(sameHost("http://a.example/x", "http://a.example:8080/y"));
    EXPECT_FALSE(sameHost("http://a.example/x", "http://b.example/x"));
}

TEST_F(HttpTest, APollTakesInABoundedShareAndTheAnswerStaysWhole) {
    Request req = get(server.url("/big"));
    std::string body;
    http.request(req, [&](const Event& e) { body = e.response; });
    int polls = 0;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A loop of its own in place of runAll, because the number of polls is what is measured.
    while (http.active() > 0 && std::chrono::steady_clock::now() < limit) {
        http.poll();
        ++polls;
        http.wait(10);
    }
    EXPECT_EQ(body, std::string(std::size_t{2} << 20, 'b'));
    // If one poll takes in at most kPollBytes, 2 MiB needs at least 2 MiB / kPollBytes polls.
    EXPECT_GE(polls, static_cast<int>((std::size_t{2} << 20) / HttpClient::kPollBytes));
}

TEST_F(HttpTest, AnAnswerOverItsLimitFailsAndLeavesThePreviousFile) {
    ASSERT_TRUE(files.write("big.bin", Dir::Caches, "previous"));
    for (bool toFile : {true, false}) {
        Request big = get(server.url("/big"),
                          toFile ? std::optional<FileRef>(FileRef{"big.bin", Dir::Caches}) : std::nullopt);
        big.maxResponseBytes = 1 << 20; // the answer is 2 MiB
        auto events = run(big);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].isError);
        EXPECT_FALSE(events[0].responseFile);
        // The part received before the limit was passed is not handed over as if it were an
        // answer.
        EXPECT_TRUE(events[0].response.empty());
    }
    EXPECT_EQ(files.read("big.bin", Dir::Caches), "previous");
    EXPECT_TRUE(noPartFiles());
    // At the limit exactly, the answer is whole.
    Request fits = get(server.url("/hello"));
    // "hello world" is 11 bytes long, so the limit is inclusive.
    fits.maxResponseBytes = 11;
    EXPECT_EQ(run(fits).back().response, "hello world");
}

TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
    // A space becomes %20, not a plus sign, and hex digits are upper case. Text is encoded byte by
    // byte, so one character of three UTF-8 bytes gives three escapes. The last input needs its
    // explicit length to keep the zero byte, and its 0xff must come out as FF even where char is
    // signed.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d#e?f/g+h%", "a%20b%26c%3Dd%23e%3Ff%2Fg%2Bh%25"},
        {"G:1\r\n", "G%3A1%0D%0A"},
        {"中", "%E4%B8%AD"},
        {std::string("\0\xff", 2), "%00%FF"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(percentEncode(in), out) << in;
}
