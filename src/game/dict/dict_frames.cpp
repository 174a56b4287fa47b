#include "src/game/dict/dict_frames.h"

#include "src/common/tasks/taskengine.h"

namespace bm::dict {

void TaskEngineFrames::schedule(std::size_t count, std::function<bool()> step) {
    auto task = std::make_shared<Task>();
    task->name = "transit";
    task->spendTime = 1;
    task->loop = static_cast<int>(count);
    // The task owns this callback, so the raw pointer is alive whenever it runs.
    task->onEnded = [step = std::move(step), self = task.get()](TaskEngine&) {
        if (!step()) self->close();
        if (self->isFinished) self->remove(); // a finished job leaves the engine's table
    };
    te_.addTask(task);
}

} // namespace bm::dict
