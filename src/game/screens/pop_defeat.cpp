#include "src/game/screens/pop_defeat.h"

#include <algorithm>

#include "platform/app/platform.h"
#include "src/common/frame/log.h"
#include "src/common/services/mgr_plugin.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/ui_customlist.h"
#include "src/game/battle/obj_role.h"
#include "src/game/battle/scn_game.h"
#include "src/game/data/mgr_game.h"
#include "src/game/data/statemachine.h"
#include "src/game/startup/app.h"

namespace bm::game {

namespace {
constexpr std::size_t kIdiomsPerRow = 4;
}

std::vector<DefeatRow> defeatSummary(const mgr_game::GlobalData& run) {
    std::vector<DefeatRow> rows{
        {true, "战斗总结"},
        {false, "  击杀兵丁: " + std::to_string(run.summary_soldier_killed)},
        {false, "  击杀将领: " + std::to_string(run.summary_boss_killed)},
        {false, "  答对数量: " + std::to_string(run.summary_correct)},
        {false, "  答错数量: " + std::to_string(run.summary_incorrect)},
        {true, " "},
        {true, "成语汇总"},
    };
    for (std::size_t i = 0; i < run.idioms.size(); i += kIdiomsPerRow) {
        std::string line = " ";
        for (std::size_t j = i; j < std::min(i + kIdiomsPerRow, run.idioms.size()); ++j)
            line += " " + run.idioms[j];
        rows.push_back({false, line});
    }
    return rows;
}

void sumRun(mgr_game::MgrGame& game, mgr_game::GlobalData& run) {
    auto& s = run.summed;
    const int idioms = static_cast<int>(run.idioms.size());
    game.sum("killed", run.summary_soldier_killed - s.killed);
    game.sum("boss_killed", run.summary_boss_killed - s.boss_killed);
    game.sum("idioms", idioms - s.idioms);
    game.sum("correct", run.summary_correct - s.correct);
    game.sum("incorrect", run.summary_incorrect - s.incorrect);
    s = {run.summary_soldier_killed, run.summary_boss_killed, idioms, run.summary_correct,
         run.summary_incorrect};
}

PopDefeat::PopDefeat(App& app) : app_(app) {}

// Dropped without destroy only when the program ends: the plug-in bridge goes first then, taking
// the listener with it.
PopDefeat::~PopDefeat() = default;

TuiElement* PopDefeat::tui() const {
    return tui::element(root_.get());
}
UiCustomList* PopDefeat::list() const {
    return list_.get();
}

void PopDefeat::create(app::SceneEvent& e) {
    auto& game = app_.game();
    auto& run = game.getGlobalData();
    // 1. The layout.
    game.audio("pop");
    auto tree = app_.tui().loadtui("pop_defeat.tui", [this](const TuiEvent& ev) { return onTouch(ev); });
    if (tree) {
        TuiElement* root = tui::insert(*e.view, std::move(tree));
        root_ = root->obj().handle();
    } else {
        app_.log().debug("pop_defeat: pop_defeat.tui cannot be built");
    }

    // 2. The list.
    if (auto* layer = tui() ? dynamic_cast<gfx::Group*>(tui()->tui_all("layerMain")) : nullptr) {
        CustomListOptions o;
        o.rect = {0, 0, kListSize, kListSize};
        o.hideBackground = o.hideScrollBar = true;
        o.isBounceEnabled = true;
        o.arrowfile = "images/down_arrow.png";
        o.onItemCreate = [this](UiCustomList&, int, ListItem& item) -> std::unique_ptr<gfx::DisplayObject> {
            const auto* row = std::any_cast<DefeatRow>(&item.data);
            if (!row) return nullptr;
            auto t =
                app_.tui().loadtui(row->title ? "ui_defeat_result_title.tui" : "ui_defeat_result_item.tui");
            if (!t) return nullptr;
            if (auto* l = t->tui_all<UiLabel>("lblText")) l->setText(row->text);
            return tui::toDisplay(std::move(t));
        };
        o.onItemAdded = [](UiCustomList&, gfx::DisplayObject& obj, int, ListItem&) {
            obj.x -= obj.width() / 2;
            obj.y += obj.height();
        };
        if (auto l =
                UiCustomList::create(CustomListDeps{app_.platform(), app_.te(), app_.res()}, std::move(o))) {
            l->x = l->y = 0;
            auto* list = layer->insert(std::move(l));
            list_ = list;
            // 3. The rows.
            for (auto& row : defeatSummary(run))
                list->add(std::move(row));
        }
    } else {
        app_.log().debug("pop_defeat: no layerMain for the summary");
    }

    // 4. The lifetime sums.
    sumRun(game, run);

    // 5. One revival per run.
    if (auto* b = tui() ? tui()->tui_all("btnRevival") : nullptr) b->isVisible = !run.isRevivaled;
}

void PopDefeat::show(app::SceneEvent& e) {
    if (e.phase != app::ScenePhase::Did) return;
    app_.game().audio("defeat");
    if (eventIdx.empty())
        eventIdx = app_.plugin().addListener([this](const Table& ev) { onPluginEvent(ev); });
}

bool PopDefeat::onTouch(const TuiEvent& e) {
    if (e.kind != TuiEvent::Kind::Button || e.phase != TuiPhase::Ended) return true;
    app_.game().audio("button");
    auto& p = app_.platform();
    if (e.id == "btnBack") {
        p.composer().hideOverlay(app::Effect::Zoom, 300);
        p.composer().gotoScene("scn_mainmenu", app::Effect::Zoom, 300);
    } else if (e.id == "btnRevival") {
        app_.plugin().showADRewarded();
        p.setActivityIndicator(true);
        p.timer().performWithDelay(kIndicatorMs,
                                   [&p](const app::TimerEvent&) { p.setActivityIndicator(false); });
    }
    return true;
}

void PopDefeat::onPluginEvent(const Table& event) {
    auto& p = app_.platform();
    p.setActivityIndicator(false);
    if (!(event.get(Value("action")) == Value("earnReward"))) return;
    auto& run = app_.game().getGlobalData();
    run.isRevivaled = true;
    if (auto* battle = dynamic_cast<ScnGame*>(p.composer().currentScene())) {
        if (battle->hero) {
            battle->hero->revival();
            run.hp = battle->hero->hp;
        }
        if (battle->gamestate) battle->gamestate->switchState(GREETING);
    } else {
        app_.log().debug("pop_defeat: no battle to revive");
    }
    p.composer().hideOverlay(app::Effect::Zoom, 300);
}

void PopDefeat::destroy(app::SceneEvent&) {
    if (!eventIdx.empty()) app_.plugin().removeListener(eventIdx);
    eventIdx.clear();
    if (auto* l = list()) {
        l->uninit();
        l->removeSelf();
    }
    if (auto* root = tui()) root->tui_removeSelf();
    root_ = {};
    list_ = {};
}

} // namespace bm::game
