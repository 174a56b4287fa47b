// The server's endpoints: remote configuration, cloud backup, policy pages and health.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace bm::server {

class Store;
class RemoteConfig;

/// The largest settings copy accepted by sync, in bytes; larger bodies answer 413.
inline constexpr std::size_t kMaxCopyBytes = 1024 * 1024;
/// The longest identifier or text field accepted in a query.
inline constexpr std::size_t kMaxFieldBytes = 256;

class Service {
  public:
    /// cloudPassword: what both cloud endpoints require in `pswd`; without one they answer 503.
    Service(Store& store, RemoteConfig& config, std::optional<std::string> cloudPassword);

    /// Registers the endpoints, the limits, the request log and the error bodies on server.
    void install(httplib::Server& server);

  private:
    Store& store_;
    RemoteConfig& config_;
    std::optional<std::string> cloudPassword_;
};

/// Compares two secrets in time that depends on neither's content.
bool sameSecret(const std::string& a, const std::string& b);

} // namespace bm::server
