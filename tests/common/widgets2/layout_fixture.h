#pragma once
// The widget fixture with a layout loader over its resource tree.
#include <memory>

#include "src/common/tui/mgr_tui.h"
#include "tests/common/widgets2/widgets2_fixture.h"

namespace bm::testing {

class LayoutWidgetsTest : public WidgetsTest {
  protected:
    std::unique_ptr<MgrTui> tui = makeTui();

  private:
    std::unique_ptr<MgrTui> makeTui() {
        MgrTuiDeps d{tree.fs(), res, log, fonts};
        d.cfg = cfg.get();
        d.lang = &lang;
        d.platform = platform.get();
        d.te = &te;
        d.contentWidth = 320;
        d.contentHeight = 480;
        return std::make_unique<MgrTui>(d);
    }
};

} // namespace bm::testing
