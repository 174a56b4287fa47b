#include "src/game/screens/obj_achievement_tip.h"

#include "platform/app/platform.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/tasks/transitionSP.h"
#include "src/common/tui/mgr_tui.h"
#include "src/game/data/mgr_game.h"
#include "src/game/data/texture_items.h"
#include "src/game/startup/app.h"

namespace bm::game {

gfx::Handle<> showAchievementTip(App& app, const mgr_game::AchievementRecord& record) {
    auto tree = app.tui().loadtui("obj_achievement_tip.tui", [](const TuiEvent&) { return false; });
    if (!tree) {
        app.log().debug("achievement: obj_achievement_tip.tui cannot be built");
        return {};
    }
    const std::string key = "achi." + record.id + ".name";
    if (auto* name = tree->tui_all<UiLabel>("lblName")) name->setText(app.lang().getString(Value(key)));
    if (auto* layer = dynamic_cast<gfx::Group*>(tree->tui_all("layerIcon")))
        if (auto icon = app.game().newItemSprite(record.icon)) layer->insert(std::move(icon));

    TuiElement* root = tui::insert(app.platform().stage(), std::move(tree));
    gfx::DisplayObject& obj = root->obj();
    obj.x = app.content().width / 2;
    obj.y = 0;
    obj.alpha = 0;

    using transitionSP::Keyframe;
    Keyframe down, hold, up;
    down.time = AchievementTip::kSlideMs;
    down.props = {{gfx::Prop::Y, AchievementTip::kRestY}, {gfx::Prop::Alpha, 1}};
    hold.time = AchievementTip::kHoldMs;
    up.time = AchievementTip::kSlideMs;
    up.props = {{gfx::Prop::Y, 0}, {gfx::Prop::Alpha, 0}};
    gfx::Handle<> banner = obj.handle();
    transitionSP::to(app.platform().transition(), obj, transitionSP::KeyframeList{down, hold, up}, [banner] {
        if (auto* o = banner.get())
            if (auto* e = tui::element(o)) e->tui_removeSelf();
    });
    return banner;
}

} // namespace bm::game
