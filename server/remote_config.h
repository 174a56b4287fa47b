// The operator's remote configuration: a JSON object read from a file and re-read when it changes.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace bm::server {

class RemoteConfig {
  public:
    /// Reads file, or the built-in default when file is empty. Throws std::runtime_error when the
    /// file cannot be read or is not a JSON object, so a broken file stops the start.
    explicit RemoteConfig(std::filesystem::path file);

    /// The members to answer, re-read from the file when its time or size changed. A file that
    /// has become unreadable or invalid keeps the last good members (and logs once per change).
    std::shared_ptr<const nlohmann::json> current();

    /// Where the members come from, for the start-up line.
    std::string describe() const;

  private:
    struct Stamp {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    static nlohmann::json parse(const std::string& text, const std::string& origin);
    std::optional<Stamp> stampOf() const;

    std::filesystem::path file_;
    std::mutex mutex_;
    std::shared_ptr<const nlohmann::json> members_;
    std::optional<Stamp> stamp_;
};

} // namespace bm::server
