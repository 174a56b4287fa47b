/*
 * Runs the server program, throwaway PostgreSQL clusters and raw TCP connections for server tests.
 * ServerProcess starts the executable, takes the port from the first line of its stdout and keeps
 * its stderr in a temporary directory; PgCluster creates and runs a cluster in another such
 * directory. makeStore() gives a test a store address, either a SQLite file or a new database in
 * the shared cluster, and scalar() reads a value back from that address without going through the
 * server.
 */
#include "tests/server/harness/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pqxx/pqxx>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bm::server::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers refer into the strings of v, so v must outlive the result and stay unchanged. The
// closing null ends the list, as argv and envp require.
std::vector<char*> cStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

/// Spawns argv with stdin from /dev/null, stdout to stdoutFd (or the log), stderr to logFile.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& envAdd, int stdoutFd,
            const std::filesystem::path& logFile, const std::vector<std::string>& envDrop = {}) {
    // An inherited variable is left out if envDrop names it or envAdd sets it, so an added value
    // never competes with an inherited one: with LC_ALL=C in envAdd, the caller's own LC_ALL is
    // dropped.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const auto& d : envDrop)
            dropped |= key == d;
        for (const auto& a : envAdd)
            dropped |= a.substr(0, a.find('=')) == key;
        if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), envAdd.begin(), envAdd.end());

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the order added: stderr must be open on 2 before the last branch below
    // copies 2 to 1. O_APPEND lets several tools share one log.
    posix_spawn_file_actions_addopen(&fa, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
    else
        posix_spawn_file_actions_adddup2(&fa, 2, 1);
    auto args = cStrings(argv);
    auto envp = cStrings(env);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // Shell convention: death by SIGKILL (9) gives 137.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

/// The user that runs PostgreSQL when we are root: nobody, or a system user made for it.
std::optional<std::string> unprivilegedUser() {
    // PostgreSQL refuses to run as root; any other user runs it directly, which nullopt stands
    // for.
    if (geteuid() != 0) return std::nullopt;
    if (getpwnam("nobody")) return "nobody";
    const char* name = "brindlemoor-test";
    if (!getpwnam(name)) {
        std::string cmd = std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + name;
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("cannot create the user " + std::string(name));
    }
    return name;
}

} // namespace

TempDir::TempDir() {
    // /tmp rather than TMPDIR: an unprivileged database user must be able to reach it.
    std::string tmpl =
        (geteuid() == 0 ? std::filesystem::path("/tmp") : std::filesystem::temp_directory_path()) /
        "bm-server-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing; an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path serverExecutable() {
    return BM_SERVER_EXECUTABLE;
}

// A server that exits or stays silent does not make this throw: port_ is then left as it was, and
// the test can read exitStatus() and log().
ServerProcess::ServerProcess(std::vector<std::string> args, std::map<std::string, std::string> env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    args.insert(args.begin(), serverExecutable().string());
    std::vector<std::string> envAdd;
    for (const auto& [k, v] : env)
        envAdd.push_back(k + "=" + v);
    pid_ = spawn(args, envAdd, fds[1], dir_.path() / "stderr.log", {"BRINDLEMOOR_CLOUD_PASSWORD"});
    // Without this close, read() would never report end of file when the server dies early, and
    // the loop would run its full 20 seconds.
    close(fds[1]);
    stdout_ = fds[0];

    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (line_.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{stdout_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(stdout_, buf, sizeof buf);
        if (n <= 0) break;
        line_.append(buf, static_cast<std::size_t>(n));
    }
    if (auto nl = line_.find('\n'); nl != std::string::npos) {
        line_.resize(nl);
        auto colon = line_.rfind(':');
        if (line_.rfind("listening on http://", 0) == 0 && colon != std::string::npos)
            port_ = std::atoi(line_.c_str() + colon + 1);
    }
}

ServerProcess::~ServerProcess() {
    // A reaped pid may belong to another process, so kill only while no status is stored. The wait
    // also gives the server time to be gone before dir_ is deleted.
    if (!status_) {
        kill(pid_, SIGKILL);
        wait(10000);
    }
    if (stdout_ >= 0) close(stdout_);
}

// A child can be reaped only once, so its status is cached for later calls. On timeout the result
// is -1 and nothing is cached, so waiting again is possible.
int ServerProcess::wait(int timeoutMs) {
    if (status_) return *status_;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int raw = 0;
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = statusOf(raw);
            return *status_;
        }
        if (Clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Returns -1 if SIGTERM did not end the server within 15 seconds and it had to be killed; once
// that kill is reaped, later calls return the cached 137.
int ServerProcess::stop() {
    if (!status_) kill(pid_, SIGTERM);
    int s = wait(15000);
    if (s == -1) {
        kill(pid_, SIGKILL);
        wait(5000);
        return -1;
    }
    return s;
}

int ServerProcess::exitStatus() {
    return wait(15000);
}

std::string ServerProcess::log() const {
    std::ifstream in(dir_.path() / "stderr.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<std::filesystem::path> PgCluster::binDir() {
    std::error_code ec;
    for (const char* v : {"15", "16", "17", "14", "13"}) {
        std::filesystem::path bin = std::filesystem::path("/usr/lib/postgresql") / v / "bin";
        if (std::filesystem::exists(bin / "initdb", ec) && std::filesystem::exists(bin / "pg_ctl", ec))
            return bin;
    }
    return std::nullopt;
}

// The first call builds the cluster and later calls share it. Without PostgreSQL the result is
// null, which callers must check; if the constructor throws, call_once lets the next call try
// again.
PgCluster* PgCluster::shared() {
    static std::once_flag once;
    static std::unique_ptr<PgCluster> cluster;
    std::call_once(once, [] {
        if (binDir()) cluster = std::make_unique<PgCluster>();
    });
    return cluster.get();
}

int PgCluster::run(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    // The -- ends runuser's own options, so that flags such as -D reach the tool.
    if (auto user = unprivilegedUser()) argv = {"runuser", "-u", *user, "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawn(argv, {"LC_ALL=C"}, -1, dir_.path() / "tools.log");
    int raw = 0;
    waitpid(pid, &raw, 0);
    return statusOf(raw);
}

PgCluster::PgCluster(bool durable) {
    auto bin = binDir();
    if (!bin) throw std::runtime_error("PostgreSQL binaries not found");
    bin_ = *bin;
    // mkdtemp() makes a directory that only its owner may enter, so it must change hands before
    // initdb runs as the other user.
    if (auto user = unprivilegedUser()) {
        passwd* pw = getpwnam(user->c_str());
        if (!pw || chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand the cluster directory to " + *user);
    }
    data_ = dir_.path() / "data";
    if (run({(bin_ / "initdb").string(), "-D", data_.string(), "-U", "postgres", "--auth=trust", "-E", "UTF8",
             "--no-locale", "--no-sync"}) != 0)
        throw std::runtime_error("initdb failed; see " + (dir_.path() / "tools.log").string());
    durable_ = durable;
    // freePort() only finds a port and does not hold it, so another process may take it before the
    // server binds; each attempt picks a new one.
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        port_ = freePort();
        started_ = startOnPort();
    }
    if (!started_) {
        std::ifstream in(dir_.path() / "server.log");
        std::ostringstream s;
        s << in.rdbuf();
        throw std::runtime_error("pg_ctl start failed: " + s.str());
    }
}

// True means the server accepts connections, since -w waits for that, up to 60 seconds. Without
// durable_, a machine crash may lose data in exchange for faster commits.
bool PgCluster::startOnPort() {
    std::string opts = "-p " + std::to_string(port_) +
                       " -c listen_addresses=127.0.0.1 -c unix_socket_directories=" + dir_.path().string() +
                       " -c max_connections=300" +
                       (durable_ ? "" : " -c fsync=off -c synchronous_commit=off");
    return run({(bin_ / "pg_ctl").string(), "-D", data_.string(), "-l", (dir_.path() / "server.log").string(),
                "-w", "-t", "60", "-o", opts, "start"}) == 0;
}

void PgCluster::stop() {
    if (started_) run({(bin_ / "pg_ctl").string(), "-D", data_.string(), "-m", "fast", "-w", "stop"});
    started_ = false;
}

// Uses the same port_ again, so addresses from uri() stay valid across stop() and start().
void PgCluster::start() {
    if (!started_) started_ = startOnPort();
    if (!started_) throw std::runtime_error("pg_ctl could not start the cluster again");
}

PgCluster::~PgCluster() {
    if (started_) run({(bin_ / "pg_ctl").string(), "-D", data_.string(), "-m", "immediate", "-w", "stop"});
}

std::string PgCluster::uri(const std::string& db) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + db;
}

std::string PgCluster::createDatabase() {
    std::string name = "bm" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
    std::vector<std::string> argv = {(bin_ / "createdb").string(), "-h", "127.0.0.1", "-p",
                                     std::to_string(port_),        "-U", "postgres",  name};
    pid_t pid = spawn(argv, {}, -1, dir_.path() / "tools.log");
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (statusOf(raw) != 0) throw std::runtime_error("createdb failed");
    return name;
}

// Any kind other than sqlite means PostgreSQL; nullopt tells the caller that it is not installed.
std::optional<std::string> makeStore(const std::string& kind, const TempDir& dir) {
    if (kind == "sqlite") return "sqlite:" + (dir.path() / "store.sqlite3").string();
    PgCluster* pg = PgCluster::shared();
    if (!pg) return std::nullopt;
    return pg->uri(pg->createDatabase());
}

// Gives the first column of the first row as text. No row, NULL and an empty string all come back
// as "".
std::string scalar(const std::string& storeSpec, const std::string& sql) {
    if (storeSpec.rfind("sqlite:", 0) == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(storeSpec.substr(7).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            throw std::runtime_error("cannot open " + storeSpec);
        }
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            std::string err = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error("sqlite: " + err);
        }
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    pqxx::connection c(storeSpec);
    pqxx::nontransaction w(c);
    auto r = w.exec(sql);
    if (r.empty() || r[0][0].is_null()) return "";
    return r[0][0].as<std::string>();
}

// Binding to port 0 makes the kernel choose a free port, which getsockname() reads back.
int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(s);
        throw std::runtime_error("no free port");
    }
    close(s);
    return ntohs(a.sin_port);
}

// A refused connection does not throw: fd_ becomes -1, send() then does nothing and readAll()
// returns an empty string at once.
RawConnection::RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) close(fd_);
}

void RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // The call may take only part of the bytes, and MSG_NOSIGNAL turns a closed peer into an
        // error return instead of a SIGPIPE that would end the test.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

// Reads until the peer closes or the time is up, so a connection kept open costs the whole
// timeoutMs.
std::string RawConnection::readAll(int timeoutMs) {
    std::string out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd_ >= 0 && Clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string rawRequest(int port, const std::string& bytes, int timeoutMs) {
    RawConnection c(port);
    c.send(bytes);
    return c.readAll(timeoutMs);
}

std::string encode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: bytes from 0x80 would be negative as signed char, which isalnum()
    // and the table index cannot take. In UTF-8, é (C3 A9) becomes %C3%A9.
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace bm::server::testing
