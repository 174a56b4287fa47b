/*
 * Builds a cell that shows one character and tracks two strings: the one it needs and the one
 * placed in it. They start equal, so check passes until hideLetter empties the placed one. To
 * accept a new character the cell needs both isBlank set from outside and a hideLetter call.
 * Layout parts are reached through weak handles, so a part the layout lacks is skipped.
 */
#include "src/game/battle/obj_letter.h"

#include "src/common/frame/log.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/ui_label.h"

namespace bm::game {

std::unique_ptr<ObjLetter> ObjLetter::create(MgrTui& tui, const std::string& character, double textScale) {
    auto tree = tui.loadtui("ui_letter.tui");
    if (!tree) {
        tui.deps().log.debug("obj_letter: ui_letter.tui cannot be built");
        return nullptr;
    }
    std::unique_ptr<ObjLetter> cell(new ObjLetter());
    auto* label = tree->tui_all<UiLabel>("lblLetter");
    gfx::DisplayObject* wrong = tree->tui_all("sprWrong");
    gfx::DisplayObject* right = tree->tui_all("sprRight");
    if (!label) tui.deps().log.debug("obj_letter: ui_letter.tui has no label lblLetter");
    // Moving the tree passes on ownership without relocating its elements, so the pointers found
    // above are still used below.
    TuiElement* root = tui::insert(*cell, std::move(tree));
    cell->root_ = root->obj().handle();
    if (label) cell->label_ = label;
    if (wrong) {
        cell->wrong_ = wrong->handle();
        wrong->isVisible = false;
    }
    if (right) {
        cell->right_ = right->handle();
        right->isVisible = false;
    }
    // Multiplies the layout's own scale instead of replacing it: 0.5 with a textScale of 1.2
    // becomes 0.6.
    if (label) label->xScale *= textScale, label->yScale *= textScale;
    cell->letter = cell->optionLetter = character;
    if (label) label->setText(character);
    cell->isBlank = false;
    return cell;
}

bool ObjLetter::setOptionLetter(const std::string& character) {
    // A filled blank refuses a second character until hideLetter empties it.
    if (!isBlank || !optionLetter.empty()) return false;
    optionLetter = character;
    if (auto* l = label_.get()) {
        l->setText(character);
        l->isVisible = true;
    }
    return true;
}

bool ObjLetter::check() const {
    return letter == optionLetter;
}

void ObjLetter::hideLetter() {
    if (auto* l = label_.get()) l->isVisible = false;
    optionLetter.clear();
}

void ObjLetter::setWrong() {
    if (auto* w = wrong_.get()) w->isVisible = true;
    // The mark alone is small beside a 32-unit character: the wrong character and its frame turn
    // red too, so the cell reads as wrong at a glance.
    if (auto* l = label_.get()) l->setColor(0.85, 0, 0);
    if (auto* e = tui())
        if (auto* frame = e->tui_all("sprCell")) frame->tint = {1, 0.7, 0.7, 1};
}

void ObjLetter::setRight() {
    if (auto* r = right_.get()) r->isVisible = true;
}

TuiElement* ObjLetter::tui() const {
    return tui::element(root_.get());
}

double ObjLetter::boxWidth() const {
    const TuiElement* e = tui();
    return e ? tui::contentSize(*e).first : 0;
}

double ObjLetter::boxHeight() const {
    const TuiElement* e = tui();
    return e ? tui::contentSize(*e).second : 0;
}

void ObjLetter::clear() {
    // The layout goes first because tui() finds it through root_, which the next step resets.
    if (auto* e = tui()) e->tui_removeSelf();
    root_ = wrong_ = right_ = {};
    label_ = {};
    removeSelf();
}

} // namespace bm::game
