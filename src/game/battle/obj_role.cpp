/*
 * Assembles a fighter from a body sprite, an effect sprite, hearts and an optional name plate, and
 * plays its actions on them. Actions go through playOn, which reports false when the sprite or
 * animation is absent; oneShot then runs the follow-up at once, so a chain of steps continues. The
 * hit points are shared state: hurt lowers them, revival restores them from maxHp_, and the number
 * is rewritten after each change.
 */
#include "src/game/battle/obj_role.h"

#include <algorithm>

#include "platform/display/text.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/sprites/asprite.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/data/mgr_game.h"
#include "src/game/startup/app.h"

namespace bm::game {

namespace {

constexpr const char* kNumberFont = "res/font/IPix.ttf";

} // namespace

std::unique_ptr<ObjRole> ObjRole::create(App& app, MgrTui* tui, std::string_view roleId,
                                         std::optional<std::string> name, std::optional<int> hp) {
    std::unique_ptr<ObjRole> role(new ObjRole(app));
    role->roleId = std::string(roleId);

    if (name) {
        std::unique_ptr<TuiElement> plate = tui ? tui->loadtui("ui_rolename.tui") : nullptr;
        if (plate) {
            if (auto* lbl = plate->tui_all<UiLabel>("lblRoleName"))
                lbl->setText(*name);
            else
                app.log().debug("obj_role: ui_rolename.tui has no lblRoleName");
            TuiElement* e = tui::insert(*role, std::move(plate));
            e->obj().x = kNameX;
            e->obj().y = kNameY;
            role->roleName = e->obj().handle();
        } else {
            app.log().debug("obj_role: no name plate for", *name);
        }
    }

    // getRoleSprite logs an unknown role or missing sprite data; the object then has no sprite.
    if (auto s = app.game().getRoleSprite(roleId)) {
        s->x = s->y = 0;
        role->roleSprite = role->insert(std::move(s));
    }

    auto common = app.game().commonSpriteData;
    if (auto fx = common ? app.asprite().newSprite(common) : nullptr) {
        fx->setAnimation("spell_flash");
        role->hitSprite = role->insert(std::move(fx));
    } else {
        app.log().debug("obj_role: no common sprite data");
    }

    if (hp) {
        // Out-of-range input is clamped: -3 becomes 0, which gives no hearts and no number.
        int n = std::clamp(*hp, 0, mgr_game::kMaxHitPoints);
        role->hp = role->maxHp_ = n;
        // One row of hearts at most; the points beyond it show as a number after the row.
        int shown = std::min(n, kMaxHearts);
        for (int i = 1; i <= shown && common; ++i) {
            auto heart = app.asprite().newSprite(common);
            if (!heart) break;
            heart->setAnimation("heart");
            heart->setFrame(1);
            // Centres the row on the role: three hearts land at 11.5 - 34.5 = -23, then 0, then
            // 23.
            heart->x = kHeartSpacing * (i - 0.5) - shown * kHeartSpacing / 2;
            heart->y = kHeartY;
            role->hpSprites.push_back(role->insert(std::move(heart)));
        }
        if (n > shown) {
            gfx::Text::Options o;
            o.font = app.fonts().load(app.resourcePath(kNumberFont), 12);
            if (auto t = gfx::Text::create(std::move(o))) {
                // Puts the text's left edge 4 past the row, whatever its width is now: eight
                // hearts end at 92, so the edge is at 96. showHpNumber keeps that edge, so x must
                // be set before it is called.
                t->x = shown * kHeartSpacing / 2 + t->width() / 2 + 4;
                t->y = kHeartY;
                role->hpNumber = role->insert(std::move(t));
                role->showHpNumber();
            }
        }
    }
    return role;
}

void ObjRole::showHpNumber() {
    auto* t = hpNumber.get();
    if (!t) return;
    // Text is placed by its centre, so a change from "x10" to "x9" would shift the left edge. It
    // is saved before setText and x is worked out again from the new width.
    double left = t->x - t->width() / 2;
    t->setText("x" + std::to_string(hp));
    t->x = left + t->width() / 2;
}

ASprite* ObjRole::getRoleSprite() const {
    return roleSprite.get();
}
ASprite* ObjRole::getHitSprite() const {
    return hitSprite.get();
}
ASprite* ObjRole::heart(int i) const {
    // Points beyond the row have no heart, so hurt may ask for one that does not exist; null makes
    // playOn do nothing.
    if (i < 1 || i > static_cast<int>(hpSprites.size())) return nullptr;
    return hpSprites[static_cast<size_t>(i - 1)].get();
}

bool ObjRole::playOn(ASprite* s, const std::string& ani, double seconds, int times, FollowUp done) {
    if (!s) return false;
    if (!s->isAnimationExists(ani)) {
        app_.log().debug("obj_role: no animation", ani, roleId);
        return false;
    }
    // The animation is selected before its duration is set, and play comes last so the run starts
    // with both in place.
    s->setAnimation(ani);
    s->setTimeScaleBySpendTime(seconds);
    s->play(times, std::move(done));
    return true;
}

void ObjRole::oneShot(const std::string& ani, double seconds, FollowUp followUp) {
    // The animation may end after the role is gone; the weak handle then drops the follow-up.
    gfx::Handle<> self = handle();
    FollowUp done;
    if (followUp)
        done = [self, f = followUp] {
            if (self) f();
        };
    // done holds its own copy of followUp, so the original is still here to call when nothing
    // could be played.
    if (!playOn(getRoleSprite(), ani, seconds, 1, done) && followUp) followUp();
}

void ObjRole::move() {
    playOn(getRoleSprite(), "move", 0.5, -1);
    app_.audio().playSound("horsemove", -1);
}

void ObjRole::stand() {
    // Ends the looping sound started by move, along with every other sound effect playing.
    app_.audio().stopSound();
    playOn(getRoleSprite(), "stand", 1, -1);
}

void ObjRole::preAttack(FollowUp followUp) {
    oneShot("attack_pre", 0.3, std::move(followUp));
}

void ObjRole::attack(FollowUp followUp) {
    app_.audio().playSound(attackSound);
    oneShot("attack", 0.5, std::move(followUp));
}

void ObjRole::die(FollowUp followUp) {
    gfx::Handle<> self = handle();
    // This step is passed even without a follow-up, so the pop still plays. self is tested before
    // playOn because that call uses the object's members.
    oneShot("die", 0.45, [this, self, f = std::move(followUp)] {
        if (!self) return;
        playOn(getHitSprite(), "load_pop", 0.5, 1);
        if (f) f();
    });
}

void ObjRole::hurt() {
    playOn(getRoleSprite(), "hurt", 0.6, 1);
    // With 3 points hp becomes 2 and heart 3, the rightmost, plays its loss. With 12 points it
    // becomes 11 and heart 12 does not exist, so only the number changes; hearts start to go at
    // the step from 8 to 7.
    hp = std::max(0, std::min(maxHp_, hp - 1));
    playOn(heart(hp + 1), "heart_m", 0.8, 1);
    showHpNumber();
    playOn(getHitSprite(), "spell_flash", 0.5, 1);
}

void ObjRole::revival() {
    playOn(getHitSprite(), "spell_heal", 1, 1);
    // Restored before showHpNumber, which prints hp.
    hp = maxHp_;
    showHpNumber();
    stand();
    for (int i = 1; i <= static_cast<int>(hpSprites.size()); ++i)
        playOn(heart(i), "heart_p", 1, 1);
}

void ObjRole::clear() {
    app_.audio().stopSound();
    // Takes the handle by reference so the stored one is reset too; an empty handle is skipped, so
    // clear can run again. The group itself and its name plate stay in place.
    auto drop = [](gfx::Handle<ASprite>& h) {
        if (auto* s = h.get()) {
            s->clear();
            s->removeSelf();
        }
        h = {};
    };
    drop(hitSprite);
    drop(roleSprite);
    for (auto& h : hpSprites)
        drop(h);
    hpSprites.clear();
    if (auto* t = hpNumber.get()) t->removeSelf();
    hpNumber = {};
}

} // namespace bm::game
