// Test and benchmark harness for brindlemoor-server: the real executable as a child process on
// loopback, and a throw-away PostgreSQL cluster.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bm::server::testing {

/// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

/// The built server executable (its path is compiled in).
std::filesystem::path serverExecutable();

/// One server process. Started with the given flags and extra environment; waits for its
/// listening line. Its standard error goes to a file the test can read.
class ServerProcess {
  public:
    ServerProcess(std::vector<std::string> args, std::map<std::string, std::string> env = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    /// Whether the listening line came; when not, exitStatus() and log() say why.
    bool listening() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& listeningLine() const { return line_; }
    /// Sends SIGTERM and waits for the exit; the exit status (128 + signal when killed).
    int stop();
    /// Waits for the process to end by itself (for servers that refuse to start).
    int exitStatus();
    pid_t pid() const { return pid_; }
    /// Everything the server wrote to standard error so far.
    std::string log() const;

  private:
    int wait(int timeoutMs);
    TempDir dir_;
    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = 0;
    std::string line_;
    std::optional<int> status_;
};

/// A PostgreSQL cluster in a temporary directory on a free loopback port, run by an
/// unprivileged user when the caller is root (initdb refuses root). Trust authentication.
class PgCluster {
  public:
    /// The directory of initdb and pg_ctl, or nothing when PostgreSQL is not installed.
    static std::optional<std::filesystem::path> binDir();
    /// The one cluster of this process, started on first use; nullptr when binDir() is absent.
    /// Throws when the binaries are present but the cluster cannot be started.
    static PgCluster* shared();

    /// durable: keep fsync and synchronous commit on (for benchmarks; tests run faster without).
    explicit PgCluster(bool durable = false);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    int port() const { return port_; }
    /// Creates an empty database and answers its connection URI.
    std::string createDatabase();
    /// The URI of a database made by createDatabase.
    std::string uri(const std::string& db) const;

    /// Stops the cluster (fast shutdown: connections are cut) and starts it again on its port.
    void stop();
    void start();

  private:
    int run(const std::vector<std::string>& args);
    bool startOnPort();
    bool durable_ = false;
    std::filesystem::path bin_;
    TempDir dir_;
    std::filesystem::path data_;
    int port_ = 0;
    int databases_ = 0;
    bool started_ = false;
};

/// A store for one test: "sqlite" gives sqlite:DIR/store.sqlite3, "postgresql" a fresh database
/// of the shared cluster; nothing when that kind cannot run here (PostgreSQL not installed).
std::optional<std::string> makeStore(const std::string& kind, const TempDir& dir);

/// The first column of the first row of sql run directly on the store ("" when no row).
std::string scalar(const std::string& storeSpec, const std::string& sql);

/// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();

/// A plain TCP connection to 127.0.0.1, for requests no HTTP client would send.
class RawConnection {
  public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    /// Reads until the peer closes or timeoutMs passes.
    std::string readAll(int timeoutMs = 5000);

  private:
    int fd_ = -1;
};

/// Sends bytes on a new connection and reads the answer (send "Connection: close").
std::string rawRequest(int port, const std::string& bytes, int timeoutMs = 5000);

/// Percent-encodes a query value.
std::string encode(const std::string& value);

} // namespace bm::server::testing
