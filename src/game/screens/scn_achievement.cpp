/*
 * Fills a scrolling list with the achievements that are listable when the scene opens. After
 * building the layout, create takes a snapshot of the records and starts a timed task, which
 * passes them to the list one after another. The list calls back into makeItem to turn each record
 * into a row. The task's callbacks reach the scene through its this pointer, so the task has to be
 * closed before the scene goes, in destroy or, failing that, in the destructor. Root and list are
 * held as handles and looked up again at each use.
 */
#include "src/game/screens/scn_achievement.h"

#include <cmath>

#include "platform/app/platform.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/ui_customlist.h"
#include "src/game/battle/ui_progressbar.h"
#include "src/game/data/texture_items.h"
#include "src/game/startup/app.h"

namespace bm::game {

ScnAchievement::ScnAchievement(App& app) : app_(app) {}

ScnAchievement::~ScnAchievement() {
    // After destroy the pointer is already empty and nothing happens here. Without destroy the
    // task could still call lambdas that hold this scene.
    if (task) {
        task->close();
        task->remove();
    }
}

TuiElement* ScnAchievement::tui() const {
    return tui::element(root_.get());
}
UiCustomList* ScnAchievement::list() const {
    return list_.get();
}

void ScnAchievement::create(app::SceneEvent& e) {
    // 1. The layout.
    auto tree = app_.tui().loadtui("scn_achievement.tui", [this](const TuiEvent& ev) { return onTouch(ev); });
    if (!tree) {
        app_.log().debug("scn_achievement: scn_achievement.tui cannot be built");
        return;
    }
    TuiElement* root = tui::insert(*e.view, std::move(tree));
    root_ = root->obj().handle();
    const double cw = app_.content().width, ch = app_.content().height;

    // 2. The list, its area starting at the layer's origin.
    CustomListOptions o;
    o.rect = {0, 0, kListWidth, ch - 60};
    o.hideBackground = o.hideScrollBar = true;
    o.isBounceEnabled = true;
    o.arrowfile = "images/down_arrow.png";
    o.onItemCreate = [this](UiCustomList& l, int, ListItem& item) -> std::unique_ptr<gfx::DisplayObject> {
        // The pointer form of any_cast gives null instead of throwing when the item holds another
        // type, and such an item gets no row.
        const auto* rec = std::any_cast<mgr_game::AchievementRecord>(&item.data);
        return rec ? makeItem(l, *rec, item.sid) : nullptr;
    };
    // Shifts a row by half its own size once it is placed: one measuring 310 by 100 moves 155 to
    // the left and 50 down.
    o.onItemAdded = [](UiCustomList&, gfx::DisplayObject& obj, int, ListItem&) {
        obj.x -= obj.width() / 2;
        obj.y += obj.height() / 2;
    };
    auto l = UiCustomList::create(CustomListDeps{app_.platform(), app_.te(), app_.res()}, std::move(o));
    if (auto* layer = dynamic_cast<gfx::Group*>(root->tui_all("layerList")); layer && l) {
        l->x = l->y = 0;
        list_ = layer->insert(std::move(l));
    } else {
        app_.log().debug("scn_achievement: no list in layerList");
    }

    // 3-4. The listed achievements, one every 100 ms.
    items = app_.game().listableAchievements();
    // Index of the first record not yet handed over. It lives in the scene, so both callbacks
    // below carry on from the same place.
    next_ = 0;
    if (!items.empty()) {
        Task t;
        t.name = "achi_list";
        t.spendTime = kItemIntervalMs;
        t.loop = static_cast<int>(items.size());
        // Each period starts on the frame after the last one ended, so the periods run late by up
        // to a frame each: item k joins on the first frame at or after k times 100 ms instead.
        const double begun = app_.te().now();
        auto addDue = [this, begun](bool all) {
            // With 250 ms gone the quotient is 2.5 and due is 2, so records 0 and 1 are in. The
            // small addend keeps a quotient such as 2.9999999999 from being floored to 2.
            const double due = std::floor((app_.te().now() - begun) / kItemIntervalMs + 1e-9);
            for (; next_ < items.size() && (all || static_cast<double>(next_) < due); ++next_)
                if (auto* l = list()) l->add(items[next_]);
        };
        t.onProgressing = [addDue](double, double) { addDue(false); };
        // A period that ends with more to follow adds just what is due. When the task is finished
        // the rest goes in regardless of the clock, so rounding cannot leave a last record out.
        t.onEnded = [this, addDue](TaskEngine&) { addDue(task && task->isFinished); };
        task = app_.te().addTask(std::move(t));
    }

    // 5. The background tiles, still.
    if (auto* bg = dynamic_cast<gfx::Group*>(root->tui_all("layerBG"))) {
        // For a width of 320 this gives 3 + 1 = 4 columns, placed at -200, 0, 200 and 400, so the
        // tiles reach past both edges.
        const int cols = 3 + static_cast<int>(std::floor(cw / kTileSize));
        const int rows = 3 + static_cast<int>(std::floor(ch / kTileSize));
        for (int i = 1; i <= cols; ++i)
            for (int j = 1; j <= rows; ++j)
                if (auto tile = app_.res().newImage("images/bg_loop.png")) {
                    tile->x = (i - 2) * kTileSize;
                    tile->y = (j - 2) * kTileSize;
                    bg->insert(std::move(tile));
                }
    }
}

std::unique_ptr<gfx::DisplayObject>
ScnAchievement::makeItem(UiCustomList& list, const mgr_game::AchievementRecord& rec, int sid) {
    // The row's touch handler holds a handle and not a pointer, so a touch after the list has gone
    // returns false. The position is looked up from sid at the time of the touch.
    gfx::Handle<UiCustomList> listHandle = &list;
    auto tree = app_.tui().loadtui(
        "ui_achievement_item.tui",
        [listHandle, sid](const TuiEvent& ev) {
            auto* l = listHandle.get();
            return l ? l->onTUIEvent(l->indexOf(sid), ev) : false;
        },
        kListWidth, kItemHeight, true);
    if (!tree) {
        app_.log().debug("scn_achievement: ui_achievement_item.tui cannot be built");
        return nullptr;
    }
    auto& lang = app_.lang();
    const std::string key = "achi." + rec.id;
    if (auto* name = tree->tui_all<UiLabel>("lblName")) name->setText(lang.getString(Value(key + ".name")));
    if (auto* desc = tree->tui_all<UiLabel>("lblDesc"))
        desc->setText(lang.getString(Value(key + ".desc"), Value(rec.max)));
    auto pb = UiProgressBar::create(tui::element(tree->tui_all("layerPb")));
    pb->mode = "percent";
    // A record without stored progress counts as 0 of max.
    pb->setProgress(rec.progress.value_or(0), rec.max);
    if (!rec.icon.empty())
        if (auto* layer = dynamic_cast<gfx::Group*>(tree->tui_all("layerIcon")))
            if (auto icon = app_.game().newItemSprite(rec.icon)) layer->insert(std::move(icon));
    return tui::toDisplay(std::move(tree));
}

bool ScnAchievement::onTouch(const TuiEvent& e) {
    if (e.kind != TuiEvent::Kind::Button || e.phase != TuiPhase::Ended) return true;
    app_.game().audio("button");
    if (e.id == "btnQuit") app_.platform().composer().gotoScene("scn_mainmenu", app::Effect::Zoom, 400);
    return true;
}

void ScnAchievement::destroy(app::SceneEvent&) {
    // The filling stops first, so that no callback adds a row to a list being taken down.
    if (task) {
        task->close();
        task->remove();
        task.reset();
    }
    // The list sits inside the layout tree, so it is shut down and removed while that tree still
    // stands.
    if (auto* l = list()) {
        l->uninit();
        l->removeSelf();
    }
    if (auto* root = tui()) root->tui_removeSelf();
    root_ = {};
    list_ = {};
}

} // namespace bm::game
