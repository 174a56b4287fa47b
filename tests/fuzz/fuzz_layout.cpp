// Layout files: any file builds a tree or nothing, and the tree tears down.
#include "platform/display/text.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/tui/tui_element.h"
#include "tests/fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& rig = bm::fuzz::rig();
    bm::console::Capture quiet;
    rig.putResource("res/fuzz.tui", bm::fuzz::bytes(data, size));
    static bm::gfx::FontCache fonts;
    bm::MgrTuiDeps deps{rig.fs, rig.res, rig.log, fonts};
    bm::MgrTui tui(deps);
    if (auto root = tui.loadtui("fuzz.tui", {}, {}, {}, true)) {
        (void)root->tui_all("btnOk");
        root->tui_removeSelf();
    }
    return 0;
}
