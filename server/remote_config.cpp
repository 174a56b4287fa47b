/*
 * Loads a JSON object from a file or the built-in text and hands it out to request threads. The
 * constructor must succeed in loading it; afterwards current() compares the file's time and size
 * on each call and swaps in a new object under the mutex, while callers keep the one they already
 * hold.
 */
#include "server/remote_config.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/embedded.h"
#include "server/log.h"

namespace bm::server {
namespace {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return s.str();
}

} // namespace

RemoteConfig::RemoteConfig(std::filesystem::path file) : file_(std::move(file)) {
    if (file_.empty()) {
        members_ = std::make_shared<const nlohmann::json>(parse(std::string(embedded::ad_json), "built-in"));
        return;
    }
    // Stamped before reading, so a change made in between differs from the stamp and is picked up
    // by the next current() rather than missed.
    stamp_ = stampOf();
    members_ = std::make_shared<const nlohmann::json>(parse(readFile(file_), file_.string()));
}

nlohmann::json RemoteConfig::parse(const std::string& text, const std::string& origin) {
    std::string_view body = text;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    // With exceptions off, a syntax error gives a discarded value, which is not an object and so
    // fails the next check.
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object()) throw std::runtime_error(origin + ": the configuration must be one JSON object");
    // The server's own clock always wins.
    j.erase("svr_time");
    return j;
}

std::optional<RemoteConfig::Stamp> RemoteConfig::stampOf() const {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(file_, ec);
    if (ec) return std::nullopt;
    auto size = std::filesystem::file_size(file_, ec);
    if (ec) return std::nullopt;
    return Stamp{time, size};
}

std::shared_ptr<const nlohmann::json> RemoteConfig::current() {
    std::lock_guard lock(mutex_);
    if (file_.empty()) return members_;
    auto now = stampOf();
    if (now == stamp_) return members_;
    // Set before the attempt, so a bad file is read and logged once, not on every call. A vanished
    // file gives an empty stamp and goes the same way.
    stamp_ = now;
    try {
        members_ = std::make_shared<const nlohmann::json>(parse(readFile(file_), file_.string()));
        logLine("configuration re-read from " + file_.string());
    } catch (const std::exception& e) {
        logLine(std::string("configuration kept, the changed file is not usable: ") + e.what());
    }
    return members_;
}

std::string RemoteConfig::describe() const {
    return file_.empty() ? "built-in default" : file_.string();
}

} // namespace bm::server
