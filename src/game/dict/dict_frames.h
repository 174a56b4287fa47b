#pragma once
// Binds the dictionary build's paced jobs to the task engine: one task per job with spendTime 1
// and loop equal to the number of entries, so each display frame handles one entry.
#include "src/game/dict/dict_build.h"

namespace bm {
class TaskEngine;
}

namespace bm::dict {

class TaskEngineFrames : public FrameScheduler {
  public:
    explicit TaskEngineFrames(TaskEngine& te) : te_(te) {}
    /// Adds the job's task; the task closes itself when a step reports the job ended.
    void schedule(std::size_t count, std::function<bool()> step) override;

  private:
    TaskEngine& te_;
};

} // namespace bm::dict
