#pragma once
// The console's dictionary builds: every `transit` works on a staging copy of the dictionary
// beside it, one entry per frame on the task engine, and the copy replaces the dictionary (renamed
// over it) only once every job started on it has ended and at least one of them finished. Until
// then the game keeps reading the old file; a half-built dictionary is never opened by the game.
//
// Sources are read and decoded on a worker thread, so a large file never holds up a frame; every
// database write, every line and every callback happens on the frame thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/game/dict/dict_build.h"
#include "src/game/dict/dict_frames.h"

namespace bm {
class TaskEngine;
}

namespace bm::game {

class ConsoleBuilds {
  public:
    struct Options {
        std::string dictionary; ///< the file the game reads (res/db/db.db in the resource folder)
        std::string sourceDir;  ///< the folder of the build sources (res/db)
        /// Called once the staging copy has replaced the dictionary, on the worker when threaded
        /// (opening the new file takes a while); what it returns then runs on the frame thread.
        std::function<std::function<void()>()> onReplaced;
        /// Receives idiom2's per-statement result lines (standard output by default).
        std::function<void(std::string_view)> stdoutLine;
        /// Load sources on a worker thread (off: inside the command, as the build tool does).
        bool threaded = true;
        /// Threaded loads are waited for on the next frame, so a headless run (whose clock does
        /// not wait for the worker) repeats frame for frame.
        bool waitForLoads = false;
    };

    ConsoleBuilds(TaskEngine& te, Options options);
    /// Waits for loads in flight, stops the jobs and drops an unfinished staging copy.
    ~ConsoleBuilds();
    ConsoleBuilds(const ConsoleBuilds&) = delete;
    ConsoleBuilds& operator=(const ConsoleBuilds&) = delete;

    /// `transit what`: the lines go to `sink` (which must live as long as this object), those of
    /// the command at once, the later ones from the frames that make them.
    void transit(std::string_view what, dict::LineSink& sink);
    /// Jobs not yet ended, counting loads in flight and a replacement still to be made.
    int running() const;
    /// Delivers finished loads and makes a due replacement; the frame loop calls it every frame.
    void poll();
    /// Destroys `what` on the worker (a large object freed at once would hold up a frame).
    void dispose(std::shared_ptr<void> what);
    /// Milliseconds poll() has spent waiting for workers (waitForLoads only) since the start.
    double waitedMs() const { return waitedMs_; }
    /// The staging copy's path.
    std::string stagingPath() const { return options_.dictionary + ".building"; }

  private:
    struct Load;
    void offload(std::function<void()> work, std::function<void()> then);
    void ended(const dict::TransitResult& r);
    void start(std::string_view what, dict::LineSink& sink);
    void replace();
    void drain();

    Options options_;
    dict::TaskEngineFrames frames_;
    int jobs_ = 0;
    bool finished_ = false;    // a job of this staging copy finished
    bool replaceDue_ = false;  // every job has ended; replace on the next poll
    bool stagingOpen_ = false; // a staging copy is in use
    bool copying_ = false;     // the staging copy is being made
    bool replacing_ = false;   // a finished copy is being synced and renamed into place
    double waitedMs_ = 0;
    std::vector<std::unique_ptr<Load>> loads_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // jobs' callbacks outlive no owner
};

} // namespace bm::game
