/*
 * Formats values as text and sends them to the console or to log files. An error call flows
 * through errorMessage, which renders tables with _table2str and its recursive helper
 * renderMembers, and then goes to the console, the error file or both. The object remembers the
 * source file of the last console error, so a run of errors from one file prints its name once.
 * File paths are worked out anew for each use, and file failures are swallowed.
 */
#include "src/common/frame/log.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "platform/core/console.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/resources/mgr_cfg.h"

namespace bm {
namespace {

void renderMembers(const Table& t, int level, const std::string& indent, int limit,
                   std::unordered_set<const Table*>& seen, std::string& out) {
    // Tables stay in the set for the whole rendering, so a repeat prints as "*" and its identity
    // even when it is a sibling and not a cycle. This also ends the recursion when there is no
    // limit.
    if (!seen.insert(&t).second) {
        out += indent + "*" + t.identity() + "\n";
        return;
    }
    auto member = [&](const Value& k, const Value& v) {
        std::string key = k.toText();
        if (v.isTable()) {
            const Table& sub = *v.asTable();
            out += indent + "[" + key + "] => " + sub.identity() + " {\n";
            // Levels start at 2, so with limit 3 the outer table's members and those of its direct
            // subtables are listed, and a table below them shows only the "more than 3 level"
            // line. For key "pos" the members move in 11 columns and the closing brace 9, the
            // width of "[pos] => ".
            if (limit <= 0 || level < limit)
                renderMembers(sub, level + 1, indent + std::string(key.size() + 8, ' '), limit, seen, out);
            else
                out += indent + "more than " + std::to_string(limit) + " level\n";
            out += indent + std::string(key.size() + 6, ' ') + "}\n";
        } else if (v.isString()) {
            out += indent + "[" + key + "] => \"" + v.asString() + "\"\n";
        } else {
            out += indent + "[" + key + "] => " + v.toText() + "\n";
        }
    };
    // The list part comes first, its keys shown one-based.
    for (std::size_t i = 0; i < t.list.size(); ++i)
        member(Value(i + 1), t.list[i]);
    for (const auto& [k, v] : t.keyed)
        member(k, v);
}

} // namespace

Log::Log(const Cfg& cfg, const files::FileSystem& fs, std::string platformName, WallClock wallClock)
    : cfg_(cfg), fs_(fs), platform_(std::move(platformName)), clock_(std::move(wallClock)) {
    if (cfg_.debug && (cfg_.debugprint || cfg_.debuglog)) {
        // Truncating drops the previous run's log. With an empty path the open fails and no header
        // is written.
        std::ofstream out(debugLogPath(), std::ios::binary | std::ios::trunc);
        if (out) out << "logstart:" << dateTimeText() << "\r\n";
    }
}

std::string Log::debugLogPath() const {
    if (isAndroid(platform_)) return "/sdcard/Download/" + cfg_.appName + ".debug.log";
    auto p = fs_.path("debug.log", files::Dir::Documents);
    if (!p) return "";
    std::error_code ec;
    // The directory is created here so that a later open can succeed; an error is ignored and
    // surfaces only as a file that does not open.
    std::filesystem::create_directories(p->parent_path(), ec);
    return p->string();
}

std::string Log::errorLogPath() const {
    if (isAndroid(platform_)) return "/sdcard/Download/" + cfg_.appName + ".error.log";
    auto p = fs_.path("error.log", files::Dir::Documents);
    if (!p) return "";
    std::error_code ec;
    std::filesystem::create_directories(p->parent_path(), ec);
    return p->string();
}

void Log::debug(const Value& a, const Value& b, const Value& c, const Value& d, const Value& e,
                const Value& f) const {
    std::string line = "*debug*";
    for (const Value* v : {&a, &b, &c, &d, &e, &f})
        line += "\t" + v->toText();
    console::print(line);
}

std::string Log::errorMessage(const std::vector<Value>& args) {
    // Only nils at the end are cut, which removes the unused default arguments; one in the middle
    // stays to keep the positions, so "a", nil, "b" gives three fields.
    std::size_t n = args.size();
    while (n > 0 && args[n - 1].isNil())
        --n;
    std::string msg;
    for (std::size_t i = 0; i < n; ++i) {
        msg += args[i].isTable() ? _table2str(args[i], 3) : args[i].toText();
        msg += '\t';
    }
    return msg;
}

void Log::error(const Value& a, const Value& b, const Value& c, const Value& d, const Value& e,
                const Value& f, std::source_location where) {
    std::string msg = errorMessage({a, b, c, d, e, f});
    if (!cfg_.errorprint && !cfg_.errorlog) return;
    std::string line = std::to_string(where.line());
    if (cfg_.errorprint) {
        std::string source = where.file_name();
        // The name is printed, after a blank line, only when it differs from the previous console
        // error's file; calls that only write the file leave it unchanged.
        if (source != execFileName_) {
            execFileName_ = source;
            // The separator follows the path's own style, so "src/a/b.cpp" prints as "b.cpp".
            // Split returns at least one part, which back() relies on.
            auto parts = Split(source, source.find('/') != std::string::npos ? "/" : "\\");
            console::print("");
            console::print(parts.back());
        }
        console::print("Line" + line + ": " + msg);
    }
    if (cfg_.errorlog) appendLine(errorLogPath(), dateTimeText() + " Line:" + line + ": " + msg);
}

void Log::appendLine(const std::string& path, std::string_view line) const {
    if (path.empty()) return;
    // The file is opened and closed for every line, so no handle is held between errors.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return; // the line is dropped without a message
    out << line << "\r\n";
}

std::string Log::_table2str(const Value& value, int depthLimit) {
    std::string out;
    if (value.isTable()) {
        std::unordered_set<const Table*> seen;
        out = value.asTable()->identity() + " {\n";
        renderMembers(*value.asTable(), 2, "  ", depthLimit, seen, out);
        out += "}\n";
    } else {
        out = "  " + value.toText() + "\n";
    }
    out += "\n";
    return out;
}

std::vector<std::string> Log::Split(std::string_view text, std::string_view sep) {
    std::vector<std::string> out;
    // An empty separator would match at the same position forever, so the text is returned whole.
    if (sep.empty()) {
        out.emplace_back(text);
        return out;
    }
    std::size_t start = 0;
    for (std::size_t pos; (pos = text.find(sep, start)) != std::string_view::npos; start = pos + sep.size())
        out.emplace_back(text.substr(start, pos - start));
    // The rest after the last separator is added even when empty: "a/" gives "a" and "", and an
    // empty text gives one empty field.
    out.emplace_back(text.substr(start));
    return out;
}

std::string Log::dateTimeText() const {
    // Calling an empty std::function would throw, so a missing clock reads as the epoch.
    std::time_t t = static_cast<std::time_t>(clock_ ? clock_() : 0);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // %e pads a one-digit day with a space, which keeps the column width constant.
    std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
    return buf;
}

} // namespace bm
