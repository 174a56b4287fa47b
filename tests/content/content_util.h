// Shared helpers of the content checks: paths under res/, JSON files, PNG sizes.
#pragma once

#include "src/common/resources/enc.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace content {

namespace fs = std::filesystem;

/** The folder that holds res/ (the resource directory). */
inline fs::path sourceDir() {
    return fs::path(BM_SOURCE_DIR);
}

/** res/ + name. */
inline fs::path resPath(const std::string& name) {
    return sourceDir() / "res" / name;
}

/** The whole file as bytes; nothing when it cannot be read. */
inline std::optional<std::string> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/** The file's plain content: scrambled files ("nz" prefix) are unscrambled as the game does. */
inline std::optional<std::string> readPlain(const fs::path& p) {
    auto bytes = readBytes(p);
    if (!bytes) return std::nullopt;
    return bm::enc::unscrambleFile(*bytes);
}

/** Decodes a JSON data file, plain or scrambled (a leading byte-order mark is skipped); nothing on failure.
 */
inline std::optional<nlohmann::json> readJson(const fs::path& p) {
    auto bytes = readPlain(p);
    if (!bytes) return std::nullopt;
    std::string_view text(*bytes);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

/** Files in dir whose names start with prefix and end with suffix, sorted. */
inline std::vector<fs::path> listFiles(const fs::path& dir, const std::string& prefix,
                                       const std::string& suffix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        if (e.is_regular_file() && n.rfind(prefix, 0) == 0 && n.size() >= suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

/** Module ids are looked up in upper case with the "x" of "0x" kept lower case. */
inline std::string normaliseModuleId(std::string id) {
    for (auto& c : id)
        c = static_cast<char>(c == 'x' || c == 'X' ? 'x' : std::toupper(static_cast<unsigned char>(c)));
    return id;
}

} // namespace content
