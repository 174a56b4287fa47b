/*
 * Plays a two-icon logo animation with a sound, then switches to the next scene. create loads the
 * layout, keeps a handle to its root and starts one keyframe list per icon. Both lists share
 * countdown, and the end of the sprIcon list moves on once it reaches zero. Without the layout or
 * sprIcon the scene moves on at once. destroy removes the layout.
 */
#include "src/game/screens/scn_splash.h"

#include <algorithm>

#include "platform/app/platform.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/tasks/transitionSP.h"
#include "src/common/tui/mgr_tui.h"
#include "src/game/startup/app.h"

namespace bm::game {

namespace {

using transitionSP::Keyframe;
using transitionSP::KeyframeList;

// The time counts from the previous keyframe, not from the start of the list; without props the
// step only waits.
Keyframe at(double ms, std::vector<std::pair<gfx::Prop, double>> props = {}) {
    Keyframe k;
    k.time = ms;
    k.props = std::move(props);
    return k;
}

// Alpha and a uniform scale, as one keyframe's properties.
std::vector<std::pair<gfx::Prop, double>> look(double alpha, double sx, double sy) {
    return {{gfx::Prop::Alpha, alpha}, {gfx::Prop::XScale, sx}, {gfx::Prop::YScale, sy}};
}

} // namespace

ScnSplash::ScnSplash(App& app) : app_(app) {}
ScnSplash::~ScnSplash() = default;

TuiElement* ScnSplash::tui() const {
    return tui::element(root_.get());
}

void ScnSplash::create(app::SceneEvent& e) {
    auto tree = app_.tui().loadtui("scn_splash.tui", [](const TuiEvent&) { return true; });
    countdown = 2;
    app_.audio().playSound("logo", 1);
    if (!tree) {
        // Without its layout the splash has nothing to show: go straight on.
        app_.log().debug("scn_splash: scn_splash.tui cannot be built");
        goOn();
        return;
    }
    TuiElement* root = tui::insert(*e.view, std::move(tree));
    root_ = root->obj().handle();

    // Scales are relative to each icon's scale as laid out.
    if (auto* icon2 = root->tui_all("sprIcon2")) {
        const double sx = icon2->xScale, sy = icon2->yScale;
        // Must end before the sprIcon list, whose callback alone checks the count: 0 + 200 + 300 +
        // 120 = 620 ms against 2720. A laid-out scale of 2 runs 0.2, 3, 2.
        KeyframeList list{at(0, look(0, sx * 0.1, sy * 0.1)), at(200), at(300, look(1, sx * 1.5, sy * 1.5)),
                          at(120, look(1, sx, sy))};
        transitionSP::to(app_.platform().transition(), *icon2, std::move(list), [this] { --countdown; });
    } else {
        app_.log().debug("scn_splash: no sprIcon2");
        // Counts the missing icon as finished; otherwise the sprIcon callback would stop at 1 and
        // never leave.
        --countdown;
    }
    if (auto* icon = root->tui_all("sprIcon")) {
        const double sx = icon->xScale, sy = icon->yScale;
        KeyframeList list{at(100, {{gfx::Prop::Alpha, 0}}),     at(0, look(0, sx * 0.1, sy * 0.1)), at(400),
                          at(300, look(1, sx * 1.5, sy * 1.5)), at(120, look(1, sx, sy)),           at(1800)};
        // 100 + 400 + 300 + 120 + 1800 ms: the list ends kTotalMs after it began.
        transitionSP::to(app_.platform().transition(), *icon, std::move(list), [this] {
            --countdown;
            if (countdown <= 0) goOn();
        });
    } else {
        app_.log().debug("scn_splash: no sprIcon");
        goOn();
    }
}

void ScnSplash::goOn() {
    app_.platform().composer().gotoScene(kNext, app::Effect::Zoom, kTransitionMs);
}

void ScnSplash::destroy(app::SceneEvent&) {
    if (auto* root = tui()) root->tui_removeSelf();
    // Cleared so that tui() cannot lead back to the removed tree.
    root_ = {};
}

} // namespace bm::game
