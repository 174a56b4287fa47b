#pragma once
// The program's console: every line meant for the terminal goes through here, so tests can capture it.
#include <functional>
#include <string>
#include <string_view>

namespace bm::console {

/// Prints one line (a newline is added) to stdout, or to the installed capture.
void print(std::string_view line);

/// Replaces the output for the current process; an empty function restores stdout.
/// Returns the previous sink.
using Sink = std::function<void(std::string_view)>;
Sink setSink(Sink sink);

/// Captures console lines for the lifetime of the object (tests).
class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    const std::string& text() const { return text_; }
    bool contains(std::string_view s) const { return text_.find(s) != std::string::npos; }

  private:
    std::string text_;
    Sink previous_;
};

} // namespace bm::console
