// Sprite data files: any file gives a sprite data set or nothing.
#include "src/common/sprites/asprite.h"
#include "src/common/tasks/taskengine.h"
#include "tests/fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& rig = bm::fuzz::rig();
    bm::console::Capture quiet;
    rig.putResource("res/dat/fuzz_sprite.jsn", bm::fuzz::bytes(data, size));
    bm::TaskEngine te;
    // te is declared before asprite because the lambda keeps a reference to it.
    bm::Asprite asprite(rig.res, rig.log, [&te]() -> bm::TaskEngine& { return te; });
    if (auto d = asprite.newSpriteData("dat/fuzz_sprite.jsn"))
        if (auto s = asprite.newSprite(d)) {
            s->play(2);
            // Time is fed in by hand: twenty updates, at 0, 100 and so on to 1900, move the
            // playback on without any waiting.
            for (double t = 0; t < 2000; t += 100)
                te.update(t);
        }
    return 0;
}
