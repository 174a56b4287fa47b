// Load on brindlemoor-server over loopback: N concurrent clients, each a keep-alive connection
// sending a fixed number of requests of one kind (sync of a 20 KB copy, get, ad.php), against the
// SQLite and the PostgreSQL store (a durable throw-away cluster). Reports requests per second and
// latency percentiles. BM_LOAD_CLIENTS and BM_LOAD_REQUESTS (per client) change the load.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "tests/server/harness/harness.h"

namespace {

using namespace bm::server::testing;
using Clock = std::chrono::steady_clock;

// The server process gets this through its environment and the cloud requests repeat it as pswd,
// so both sides have to use the same value.
const std::string kPassword = "bench-pass";

// An unset, non-numeric, zero or negative variable gives the fallback, so the client and request
// counts are at least 1 and the percentiles below always have a sample.
int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

/// A settings copy of about 20 KB, shaped like the game's: many small members.
std::string copyOf20k(int player) {
    std::string s = "{\n  \"key\": \"" + std::to_string(player) + "\",\n  \"sync_ver\": 1";
    // Stops at 20440 bytes. With three-digit indexes a member adds at most 33 bytes, so the
    // closing brace still ends the copy just under 20480.
    for (int i = 0; s.size() < 20 * 1024 - 40; ++i)
        s += ",\n  \"achi.item_" + std::to_string(i) + ".progress\": " + std::to_string(i * 37 % 1000);
    return s + "\n}";
}

/// One server per store, started on first use and kept for the whole run.
struct Target {
    // Members are destroyed in reverse order: the server stops first, then the cluster it is
    // connected to, and the directory holding the data goes last.
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<PgCluster> pg;
    std::unique_ptr<ServerProcess> server;
};

Target* target(const std::string& store) {
    // A std::map never moves its nodes, so the pointer handed out for one store stays valid when
    // the other is added.
    static std::map<std::string, Target> targets;
    auto& t = targets[store];
    if (t.server) return &t;
    t.dir = std::make_unique<TempDir>();
    std::string spec = "sqlite:" + (t.dir->path() / "load.sqlite3").string();
    if (store == "postgresql") {
        // Without PostgreSQL binaries there is no cluster to start; the null makes BM_Load report
        // this store as skipped while the SQLite runs go on.
        if (!PgCluster::binDir()) return nullptr;
        t.pg = std::make_unique<PgCluster>(/*durable=*/true);
        spec = t.pg->uri(t.pg->createDatabase());
    }
    // Port 0 lets the system pick a free port, which BM_Load then asks the process for, so a run
    // does not collide with a server already listening.
    t.server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--port", "0", "--store", spec, "--data-dir",
                                 (t.dir->path() / "data").string()},
        std::map<std::string, std::string>{{"BRINDLEMOOR_CLOUD_PASSWORD", kPassword}});
    return t.server->listening() ? &t : nullptr;
}

enum class Kind { Sync, Get, Ad };

void BM_Load(benchmark::State& state, const std::string& store, Kind kind) {
    Target* t = target(store);
    if (!t) {
        state.SkipWithError((store + " server could not be started").c_str());
        return;
    }
    const int clients = envInt("BM_LOAD_CLIENTS", 16);
    const int requests = envInt("BM_LOAD_REQUESTS", 200);
    const int port = t->server->port();

    // get reads the copies that a sync wrote; make sure every player has one.
    if (kind == Kind::Get) {
        // This seeding runs before the state loop, so its cost stays out of the reported time. The
        // gcid values match the ones the client threads build from the same p.
        httplib::Client c("127.0.0.1", port);
        for (int p = 0; p < clients; ++p)
            c.Post(
                ("/cloud/sync.php?pswd=" + kPassword + "&appid=1001&gcid=bench" + std::to_string(p)).c_str(),
                copyOf20k(p), "application/json");
    }

    for (auto _ : state) {
        // One vector per client, all created before any thread starts: each thread appends only to
        // its own slot and needs no lock. Only the failure counter is shared, hence atomic.
        std::vector<std::vector<double>> latencies(clients);
        std::atomic<int> failed{0};
        auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int p = 0; p < clients; ++p) {
            // p is captured by value because the loop goes on changing it. Everything else is by
            // reference, which holds because the threads are joined before those locals go out of
            // scope.
            threads.emplace_back([&, p] {
                httplib::Client c("127.0.0.1", port);
                c.set_keep_alive(true);
                // Without this, Nagle's algorithm could hold back small writes, and the latencies
                // would show that delay instead of the server's work.
                c.set_tcp_nodelay(true);
                const std::string player = "&appid=1001&gcid=bench" + std::to_string(p);
                const std::string body = copyOf20k(p);
                const std::string sync = "/cloud/sync.php?pswd=" + kPassword + player;
                const std::string get = "/cloud/get.php?pswd=" + kPassword + player;
                const std::string ad =
                    "/ad/ad.php?pid=1001&ver=100&device_id=dev" + std::to_string(p) +
                    "&os=linux&dv=x86_64[PC]&sw=640&sh=960&device_lang=zh&lang=zh&paid=false"
                    "&launchTimes=3&jb=0&gcid=&extra=&1234";
                // Reserving up front keeps vector growth out of the request loop.
                latencies[p].reserve(requests);
                for (int i = 0; i < requests; ++i) {
                    auto t0 = Clock::now();
                    httplib::Result r = kind == Kind::Sync  ? c.Post(sync.c_str(), body, "application/json")
                                        : kind == Kind::Get ? c.Post(get.c_str(), "", "text/plain")
                                                            : c.Get(ad.c_str());
                    // The time is stored before the result is checked, so failed requests count in
                    // the percentiles and in req_per_s too.
                    latencies[p].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    if (!r || r->status != 200) {
                        // The atomic increment returns the old value, so exactly one thread sees 0
                        // and prints, however many fail at once.
                        if (failed++ == 0)
                            std::fprintf(stderr, "first failure: %s\n",
                                         r ? ("status " + std::to_string(r->status) + " " + r->body).c_str()
                                           : httplib::to_string(r.error()).c_str());
                    }
                }
            });
        }
        for (auto& th : threads)
            th.join();
        // Wall time from before the first thread starts to after the last one joins, so thread
        // start-up and connecting are included. It is both the manual iteration time and the
        // divisor of req_per_s.
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);

        std::vector<double> all;
        for (auto& l : latencies)
            all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        // Picks from the sorted samples by rank: with 16 clients and 200 requests there are 3200,
        // so p50 reads index 1600 and p99 index 3168. The min keeps q = 1 on the last element.
        auto pct = [&](double q) {
            return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))];
        };
        state.counters["clients"] = clients;
        state.counters["requests"] = static_cast<double>(all.size());
        state.counters["failed"] = failed.load();
        state.counters["req_per_s"] = static_cast<double>(all.size()) / seconds;
        state.counters["p50_ms"] = pct(0.50);
        state.counters["p99_ms"] = pct(0.99);
        state.counters["max_ms"] = all.back();
        if (failed) {
            std::string log = t->server->log();
            // Only the last 3000 characters of the server log are printed; a shorter log is
            // printed whole.
            std::fprintf(stderr, "%s\n", log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
            state.SkipWithError("some requests failed");
        }
    }
}

void registerAll() {
    // Gives names such as load/sqlite/get. One iteration is already a complete load of clients
    // times requests, so the count is fixed at 1 rather than left to the library to raise.
    for (const char* store : {"sqlite", "postgresql"})
        for (auto [name, kind] : {std::pair{"sync_20k", Kind::Sync}, {"get", Kind::Get}, {"ad", Kind::Ad}})
            benchmark::RegisterBenchmark((std::string("load/") + store + "/" + name).c_str(), BM_Load,
                                         std::string(store), kind)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // Registration has to come before RunSpecifiedBenchmarks, which selects from the registered
    // names with the command line's filter.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
