#pragma once
// Logging `log`: debug() always prints one "*debug*" console line; error() prints to the console
// and appends to the error log file, each switched by the configuration (errorprint, errorlog).
//
// Dependencies: the configuration, the file system (documents directory), the platform name (on
// Android the log files live in /sdcard/Download/) and the wall clock for the date-time text.
// Bind it right after the configuration: the constructor resets the debug log file when
// cfg.debug is on together with cfg.debugprint or cfg.debuglog.
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"
#include "src/common/frame/value.h"

namespace bm {

class Cfg;

class Log {
  public:
    /// Whole seconds since the epoch.
    using WallClock = std::function<std::int64_t()>;

    Log(const Cfg& cfg, const files::FileSystem& fs, std::string platformName, WallClock wallClock);

    /// One console line: "*debug*" and the six arguments, tab-separated ("nil" for absent ones).
    void debug(const Value& a = {}, const Value& b = {}, const Value& c = {}, const Value& d = {},
               const Value& e = {}, const Value& f = {}) const;

    /// Reports an error from the caller's source line; tables are rendered three levels deep.
    void error(const Value& a = {}, const Value& b = {}, const Value& c = {}, const Value& d = {},
               const Value& e = {}, const Value& f = {},
               std::source_location where = std::source_location::current());

    /// Multi-line rendering of a value, tables included; depthLimit 0 means no limit.
    static std::string _table2str(const Value& value, int depthLimit = 0);
    /// Splits at every occurrence of sep; empty fields are kept.
    static std::vector<std::string> Split(std::string_view text, std::string_view sep);

    /// The message text of error(): every non-trailing-nil argument followed by a tab.
    static std::string errorMessage(const std::vector<Value>& args);

    /// C-locale local date and time, e.g. "Tue Dec 20 17:30:00 2022".
    std::string dateTimeText() const;

    /// Where the log files are written at this moment: absolute paths on Android, else in the
    /// documents directory.
    std::string debugLogPath() const;
    std::string errorLogPath() const;

  private:
    void appendLine(const std::string& path, std::string_view line) const;

    const Cfg& cfg_;
    const files::FileSystem& fs_;
    std::string platform_;
    WallClock clock_;
    std::string execFileName_;
};

} // namespace bm
