#include "src/game/battle/scn_level_transit.h"

#include <algorithm>

#include "platform/app/platform.h"
#include "platform/display/text.h"
#include "src/common/frame/log.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tasks/transitionSP.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/data/mgr_game.h"
#include "src/game/startup/app.h"

namespace bm::game {

ScnLevelTransit::ScnLevelTransit(App& app) : app_(app) {}
ScnLevelTransit::~ScnLevelTransit() = default;

TuiElement* ScnLevelTransit::tui() const {
    return tui::element(root_.get());
}
UiLabel* ScnLevelTransit::lblCaption() const {
    return caption_.get();
}
TuiScale9* ScnLevelTransit::pnl() const {
    return dynamic_cast<TuiScale9*>(panel_.get());
}

void ScnLevelTransit::create(app::SceneEvent& e) {
    // Started straight into the transit from the command line: a run needs its record.
    if (app_.args().scene == kName && app_.platform().composer().previousSceneName().empty()) {
        app_.game().clearGlobalData();
    }
    // The battle's first question needs the question data: read meanwhile, off this thread.
    if (app_.game().db) app_.game().db->prefetchQuestionData();

    auto tree = app_.tui().loadtui("scn_level_transit.tui", [](const TuiEvent&) { return true; });
    if (!tree) {
        app_.log().debug("scn_level_transit: scn_level_transit.tui cannot be built");
        goOn();
        return;
    }
    TuiElement* root = tui::insert(*e.view, std::move(tree));
    root_ = root->obj().handle();

    if (auto* caption = root->tui_all<UiLabel>("lblCaption")) {
        caption->setTextParams(
            {Value(TinyUtils::convert_arab_to_chinese(Value(app_.game().getGlobalData().level)))});
        // Shown once the panel has grown, and drawn at every size of the zoom out at the end:
        // rendered meanwhile on the text thread, large rendering kept.
        caption->setKeepLarge(true);
        if (auto* t = caption->text()) prepareLabelText(caption->data, t->text(), app_.fonts(), 0, true);
        caption->alpha = 0;
        caption_ = caption;
    } else {
        app_.log().debug("scn_level_transit: no label lblCaption");
    }
    if (auto* panel = root->tui_all<TuiScale9>("pnl")) {
        panelWidth_ = panel->boxWidth;
        panel->setBoxSize(panelWidth_, 1);
        panel_ = panel->handle();
    } else {
        app_.log().debug("scn_level_transit: no scale-9 box pnl");
    }

    builtAt_ = app_.te().now();
    Task t;
    t.name = "scrolltask";
    t.spendTime = kPanelMs;
    t.loop = 1;
    auto grow = [this](double elapsed) {
        if (auto* p = pnl()) {
            p->setBoxSize(panelWidth_, kPanelHeight * std::min(elapsed, kPanelMs) / kPanelMs);
            p->x = -p->boxWidth / 2;
            p->y = p->boxHeight / 2;
        }
    };
    t.onProgressing = [grow](double elapsed, double) { grow(elapsed); };
    t.onEnded = [this, grow](TaskEngine& te) {
        grow(kPanelMs);
        auto* caption = lblCaption();
        if (!caption) {
            goOn();
            return;
        }
        transitionSP::Keyframe fade, hold;
        fade.time = kFadeMs;
        fade.props = {{gfx::Prop::Alpha, 1}};
        // The panel's task ends on the frame after its time: the hold takes up the schedule.
        hold.time = std::max(0.0, builtAt_ + kTotalMs - te.now() - kFadeMs);
        transitionSP::to(app_.platform().transition(), *caption, transitionSP::KeyframeList{fade, hold},
                         [this] { goOn(); });
    };
    task = app_.te().addTask(std::move(t));
}

void ScnLevelTransit::show(app::SceneEvent&) {
    // Both phases: the audio module drops the second request when it comes within 80 ms.
    app_.audio().playSound("begin");
}

void ScnLevelTransit::goOn() {
    auto& composer = app_.platform().composer();
    if (!composer.hasScene(kNext)) {
        app_.log().debug("scn_level_transit: no scene", kNext);
        return;
    }
    composer.gotoScene(kNext, app::Effect::Zoom, kTransitionMs);
}

void ScnLevelTransit::destroy(app::SceneEvent&) {
    if (task) {
        task->close();
        task->remove();
        task.reset();
    }
    if (auto* root = tui()) root->tui_removeSelf();
    root_ = panel_ = {};
    caption_ = {};
}

} // namespace bm::game
