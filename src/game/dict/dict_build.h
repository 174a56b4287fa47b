#pragma once
// The dictionary build commands behind the console's `transit`: each sub-command reads one source
// under res/db/ and writes one table of the dictionary, reporting progress as console lines.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bm::dict {

class Db;

/// Where the build commands write their lines (the console's `add` and `setLast`).
class LineSink {
  public:
    virtual ~LineSink() = default;
    /// Appends a new line.
    virtual void add(std::string_view line) = 0;
    /// Replaces the last line (progress lines update themselves in place).
    virtual void setLast(std::string_view line) = 0;
};

/// Runs a paced job: `step` once per display frame, at most `count` times, stopping early when
/// it returns false. Bound to the task engine as a task with spendTime 1 and loop `count`.
class FrameScheduler {
  public:
    virtual ~FrameScheduler() = default;
    virtual void schedule(std::size_t count, std::function<bool()> step) = 0;
};

/// The seven sub-command words, in the order a whole build runs them.
inline constexpr std::string_view kSubCommands[] = {"word", "ci", "xhy", "idiom", "idiom2", "near", "upd"};

struct BuildSettings {
    /// The dictionary to write ("res/db/db.db" in the resource folder).
    std::string dictionary;
    /// The folder holding word.json, ci.json, xiehouyu.json, idiom.json, nearwords.json, idiom.db.
    std::string sourceDir;
    /// Receives idiom2's per-statement result lines (standard output by default).
    std::function<void(std::string_view)> stdoutLine;
    /// Reads a JSON source by file name ("word.json") as stored; nothing when unreadable. The
    /// console passes the resource loader here; by default the file is read from sourceDir.
    /// Scrambled ("nz") content and a byte-order mark are handled either way. With `offload` it is
    /// called on the offload's worker.
    std::function<std::optional<std::string>(std::string_view file)> readSource;
    /// Called on every connection to the dictionary as soon as it is open, before the schema is
    /// checked (a staging file's pragmas go here).
    std::function<void(Db&)> onConnect;
    /// Runs `work` away from the frame thread and `then` back on it once `work` has finished. The
    /// paced sub-commands load their source (read, decode, check) through it, so a large file never
    /// holds up a frame. Without it both run at once, inside the command.
    std::function<void(std::function<void()> work, std::function<void()> then)> offload;
};

/// How one sub-command ended.
struct TransitResult {
    /// False when the dictionary or a source could not be opened or read, or the job aborted.
    bool ok = true;
    /// Entries the database refused (reported with "has not appended." and skipped).
    std::size_t refused = 0;
};

class Builder {
  public:
    Builder(BuildSettings settings, LineSink& sink);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    /// The console's `transit <what>`: file-driven sub-commands run one entry per frame on `frames`
    /// (each entry committed on its own, so jobs started one after another run side by side; an
    /// aborted job takes back the rows and readings it wrote);
    /// `idiom2` and `upd` run at once. `done` is called when the sub-command has ended. With an
    /// offload, the lines from the loaded line on come once the source has been loaded; the sink
    /// and `frames` must outlive the job.
    void transit(std::string_view what, FrameScheduler& frames, std::function<void(TransitResult)> done = {});

    /// `transit <what>` run to completion as fast as SQLite allows, in one transaction that is
    /// rolled back when the sub-command aborts.
    TransitResult transitNow(std::string_view what);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Creates the dictionary's tables and indexes where missing; the primary SQLite result code.
int ensureSchema(Db& db);

} // namespace bm::dict
