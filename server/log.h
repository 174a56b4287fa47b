// The server's log: one line per event on standard error; standard output carries only the
// listening line.
#pragma once

#include <string>

namespace bm::server {

/// Writes "[time] text" as one line; safe from any thread.
void logLine(const std::string& text);

/// Writes one access line in the common log format followed by the handling time:
/// host - - [time] "METHOD /path HTTP/1.1" status bytes 1.234ms. The query is never written: it
/// carries the cloud password and player identifiers.
void logRequest(const std::string& host, const std::string& method, const std::string& path,
                const std::string& version, int status, std::size_t bytes, double millis);

} // namespace bm::server
