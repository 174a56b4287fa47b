// The server over a PostgreSQL that goes away and comes back: clear 503s meanwhile, nothing
// stored lost, and the server's connections made anew without a restart.
#include <httplib.h>

#include <gtest/gtest.h>

#include "tests/server/harness/harness.h"

namespace bm::server::testing {
namespace {

// Takes one server through a database outage: a copy is stored, the cluster is stopped, requests
// are tried, and the cluster is started again. Endpoints that need the store must answer 503
// meanwhile, while the advert configuration still arrives. The same server process must then work
// again, since start() reuses the port in its URI.
TEST(PostgresOutage, RequestsAnswer503WhileTheDatabaseIsDownAndWorkAgainAfter) {
    if (!PgCluster::binDir())
        GTEST_SKIP() << "PostgreSQL is not installed (no initdb/pg_ctl under /usr/lib/postgresql/*/bin); "
                        "scripts/bootstrap.sh installs it";
    // A cluster of its own, because stopping the shared one would cut off other tests.
    PgCluster pg;
    std::string uri = pg.uri(pg.createDatabase());
    TempDir dir;
    ServerProcess s({"--port", "0", "--store", uri, "--data-dir", (dir.path() / "data").string()},
                    {{"BRINDLEMOOR_CLOUD_PASSWORD", "pw"}});
    ASSERT_TRUE(s.listening()) << s.log();
    httplib::Client c("127.0.0.1", s.port());
    const char* sync = "/cloud/sync.php?pswd=pw&appid=1001&gcid=p";
    const char* get = "/cloud/get.php?pswd=pw&appid=1001&gcid=p";
    ASSERT_EQ(c.Post(sync, R"({"before":1})", "application/json")->status, 200);

    pg.stop();
    EXPECT_EQ(c.Post(sync, R"({"during":1})", "application/json")->status, 503);
    EXPECT_EQ(c.Post(get, "", "text/plain")->status, 503);
    EXPECT_EQ(c.Get("/healthz")->status, 503);
    auto ad = c.Get("/ad/ad.php?pid=1001&device_id=d");
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->status, 200) << "the game still gets its configuration";

    pg.start();
    EXPECT_EQ(c.Get("/healthz")->status, 200);
    EXPECT_EQ(c.Post(get, "", "text/plain")->body, R"({"before":1})");
    EXPECT_EQ(c.Post(sync, R"({"after":1})", "application/json")->status, 200);
    EXPECT_EQ(c.Post(get, "", "text/plain")->body, R"({"after":1})");
    // The copies from before and after the outage make 2; a third row would mean that the sync
    // answered with 503 was stored after all.
    EXPECT_EQ(scalar(uri, "SELECT count(*) FROM copies"), "2");
    EXPECT_EQ(s.stop(), 0) << s.log();
}

} // namespace
} // namespace bm::server::testing
