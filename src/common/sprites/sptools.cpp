/*
 * Splits text, reads, copies and decodes files, and answers which platform the program runs on.
 * The JSON loader builds on the plain file read, which prints its own reason when an open fails,
 * and adds a message of its own only for text that will not decode. Nothing is cached here between
 * calls, so each load asks the file system again.
 */
#include "src/common/sprites/sptools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/resources/mgr_cfg.h"

namespace bm {

// Keeps references to fs and cfg, so both must outlive this object.
SpTools::SpTools(const files::FileSystem& fs, const Cfg& cfg, std::string platformName, bool simulator)
    : fs_(fs), cfg_(cfg), platform_(std::move(platformName)), simulator_(simulator) {}

std::vector<std::string> SpTools::splitString(std::string_view text, std::string_view sep, int maximum) {
    std::vector<std::string> out;
    if (text.empty() || text == " ") return out;
    std::size_t limit = maximum < 1 ? std::string_view::npos : static_cast<std::size_t>(maximum);
    if (sep.empty()) {
        for (std::size_t i = 0; i < text.size() && out.size() < limit; ++i)
            out.emplace_back(1, text[i]);
        return out;
    }
    std::size_t start = 0;
    for (std::size_t pos; out.size() < limit && (pos = text.find(sep, start)) != std::string_view::npos;
         start = pos + sep.size())
        out.emplace_back(text.substr(start, pos - start));
    // The rest counts as a field only while the limit has room: "a,b,c" gives a, b, c with maximum
    // 3 or none, but a, b with maximum 2.
    if (out.size() != limit) out.emplace_back(text.substr(start));
    return out;
}

bool SpTools::beginWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

std::string SpTools::getSuffix(std::string_view text, std::string_view prefix) {
    // A prefix as long as the text or longer gives an empty string; without the test, substr would
    // throw for a longer one.
    return prefix.size() >= text.size() ? std::string() : std::string(text.substr(prefix.size()));
}

std::optional<std::pair<std::string, std::string>> SpTools::splitFileName(std::string_view path) {
    if (path.ends_with('/')) path.remove_suffix(1);
    auto pos = path.rfind('/');
    if (pos == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(path.substr(0, pos)), std::string(path.substr(pos + 1))};
}

bool SpTools::fileExists(std::string_view name, files::Dir dir) const {
    if (name.empty()) throw std::invalid_argument("fileName is missing");
    auto p = fs_.path(name, dir);
    if (!p) return false;
    std::FILE* f = std::fopen(p->c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    // A plain open is not enough: the file system must also report the name as existing.
    return fs_.exists(name, dir);
}

bool SpTools::copyFile(std::string_view from, files::Dir fromDir, std::string_view to,
                       files::Dir toDir) const {
    auto bytes = fs_.read(from, fromDir);
    if (!bytes) return false;
    return fs_.write(to, toDir, *bytes);
}

std::optional<std::string> SpTools::loadStringfromFile(std::string_view name, files::Dir dir) const {
    if (name.empty()) return std::nullopt;
    auto p = fs_.path(name, dir);
    if (!p) {
        console::print(std::string(name) + ": invalid file name");
        return std::nullopt;
    }
    auto bytes = fs_.read(name, dir);
    if (!bytes) {
        // The same text the C library gives for the failed open.
        std::FILE* f = std::fopen(p->c_str(), "rb");
        // An open that succeeds after the failed read is reported as a directory, since some
        // systems let one be opened. The code is taken before fclose, which may change errno.
        int err = f ? EISDIR : errno;
        if (f) std::fclose(f);
        console::print(p->string() + ": " + std::strerror(err));
    }
    return bytes;
}

std::optional<nlohmann::json> SpTools::safeJsnDecode(std::string_view text, std::string* error) {
    return bm::safeJsnDecode(text, error);
}

std::optional<nlohmann::json> SpTools::loadJsnfromFile(std::string_view name, files::Dir dir) const {
    auto text = loadStringfromFile(name, dir);
    if (!text) return std::nullopt;
    std::string error;
    auto doc = safeJsnDecode(*text, &error);
    if (!doc) console::print(std::string(name) + ": not valid JSON: " + error);
    return doc;
}

// The setting simulatorpretendios counts only in the simulator; isAndroid does not look at it.
bool SpTools::isiOS() const {
    return (simulator_ && cfg_.simulatorpretendios) || bm::isiOS(platform_);
}
bool SpTools::isAndroid() const {
    return bm::isAndroid(platform_);
}

} // namespace bm
