#pragma once
// `sptools`: text splitting, prefix helpers, file reading and copying, and the platform tests.
//
// Dependencies: the file system, the configuration (simulatorpretendios), the platform name and
// whether the program runs in the desktop development environment.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/files/files.h"

namespace bm {

class Cfg;

class SpTools {
  public:
    SpTools(const files::FileSystem& fs, const Cfg& cfg, std::string platformName, bool simulator);

    /// Fields of text between literal separators; empty fields stay. " " and "" give no fields; an
    /// empty separator gives the single bytes. maximum < 1 means no limit; with a limit the rest
    /// after the last taken field is dropped.
    static std::vector<std::string> splitString(std::string_view text, std::string_view sep, int maximum = 0);
    static bool beginWith(std::string_view text, std::string_view prefix);
    /// text without its first prefix.size() bytes (not checked to be the prefix).
    static std::string getSuffix(std::string_view text, std::string_view prefix);
    /// Directory part and file name ("res/ui/a.tui" → "res/ui", "a.tui"; one trailing "/" is
    /// dropped first). Nothing for a path without "/".
    static std::optional<std::pair<std::string, std::string>> splitFileName(std::string_view path);

    /// True when the file can be opened for reading. Throws std::invalid_argument("fileName is
    /// missing") for an empty name.
    bool fileExists(std::string_view name, files::Dir dir = files::Dir::Resource) const;
    /// Copies a whole file; false when the source cannot be read (destination untouched) or the
    /// destination cannot be written.
    bool copyFile(std::string_view from, files::Dir fromDir, std::string_view to, files::Dir toDir) const;
    /// The file's bytes as stored (no unscrambling). Nothing, with the open error printed on the
    /// console, when it cannot be opened.
    std::optional<std::string> loadStringfromFile(std::string_view name,
                                                  files::Dir dir = files::Dir::Resource) const;
    /// Skips a byte-order mark and decodes; nothing on malformed JSON (the decoder's position and
    /// message go to *error when given).
    static std::optional<nlohmann::json> safeJsnDecode(std::string_view text, std::string* error = nullptr);
    /// loadStringfromFile then safeJsnDecode.
    std::optional<nlohmann::json> loadJsnfromFile(std::string_view name,
                                                  files::Dir dir = files::Dir::Resource) const;

    bool isiOS() const;
    bool isAndroid() const;
    bool isSimulator() const { return simulator_; }
    /// The platform reports exactly "iPhone OS".
    bool isApple() const { return platform_ == "iPhone OS"; }

    /// A plain call: fn(args...) with errors not caught; the label and onError are unused.
    template <class OnError, class Fn, class... Args>
    static decltype(auto) safe_call(std::string_view, OnError&&, Fn&& fn, Args&&... args) {
        return std::forward<Fn>(fn)(std::forward<Args>(args)...);
    }

  private:
    const files::FileSystem& fs_;
    const Cfg& cfg_;
    std::string platform_;
    bool simulator_;
};

} // namespace bm
