// Storage of the server: launch records and the players' settings copies, behind one small
// interface with an embedded SQLite backend and a PostgreSQL backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace bm::server {

/// One game launch as the remote-configuration request reports it.
struct LaunchRecord {
    std::string appid;                       ///< product number, digits
    std::string deviceId;                    ///< the device identifier, non-empty
    std::string ver;                         ///< the game's build number, may be empty
    std::string os;                          ///< platform name, may be empty
    std::optional<std::int64_t> launchCount; ///< the game's launch counter when it sent one
    std::int64_t at = 0;                     ///< POSIX seconds when the request arrived
};

/// A store operation failed (connection lost, disk full, ...); the request answers 503.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// How many older copies are kept per player besides the latest.
inline constexpr int kPreviousCopiesKept = 5;

/// Thread-safe storage; every call may run on any request thread at the same time.
class Store {
  public:
    virtual ~Store() = default;

    /// Appends one launch record.
    virtual void recordLaunch(const LaunchRecord& launch) = 0;

    /// Stores a new latest copy for (appid, gcid) and drops all but the kPreviousCopiesKept copies
    /// before it. Concurrent saves for one player are serialised; none is lost or overwritten.
    virtual void saveCopy(const std::string& appid, const std::string& gcid, const std::string& body,
                          std::int64_t at) = 0;

    /// The latest copy for (appid, gcid), or nothing when the player has none.
    virtual std::optional<std::string> latestCopy(const std::string& appid, const std::string& gcid) = 0;

    /// Number of copies held for (appid, gcid), latest included (for operators and tests).
    virtual int copyCount(const std::string& appid, const std::string& gcid) = 0;

    /// Runs a trivial query; throws StoreError when the store cannot answer.
    virtual void ping() = 0;

    /// A short description without secrets, for the start-up line ("sqlite /path", "postgresql host").
    virtual std::string describe() const = 0;
};

/// Opens the store named by spec: "sqlite:PATH" or "postgresql://..." (also "postgres://...").
/// An empty spec means SQLite in dataDir. connections is the pool size (one per request thread).
/// Throws std::invalid_argument for a spec of another kind and StoreError when it cannot be opened.
std::unique_ptr<Store> openStore(const std::string& spec, const std::filesystem::path& dataDir,
                                 int connections);

std::unique_ptr<Store> openSqliteStore(const std::filesystem::path& file, int connections);
std::unique_ptr<Store> openPostgresStore(const std::string& uri, int connections);

} // namespace bm::server
