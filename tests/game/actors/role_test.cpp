// The role object: hearts, hurt and revival, one-shot actions and their follow-ups, sounds, and
// roles without sprite data.
#include "src/game/battle/obj_role.h"

#include <gmock/gmock.h>

#include "platform/audio/audio.h"
#include "platform/core/console.h"
#include "platform/display/text.h"
#include "src/common/sprites/asprite.h"
#include "src/common/tui/tui_element.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/data/mgr_game.h"
#include "tests/game/actors/actors_fixture.h"

using namespace bm;
using namespace bm::game;
using bm::game::testing::ActorTest;

namespace {

// Gives a readable text even without a sprite or a running animation, so a failed comparison
// prints "(none)" and does not end in a null access.
std::string ani(const ASprite* s) {
    return s && s->currentAniName ? *s->currentAniName : "(none)";
}

// Searches the mixer's record of what was played, so a sound counts even after it has stopped.
// With endless set, only plays with a negative loop count are included.
int soundsNamed(App& app, const std::string& part, bool endless) {
    int n = 0;
    for (const auto& r : app.mixer().played())
        if (r.kind == audio::PlayRecord::Kind::Sound && r.name.find(part) != std::string::npos &&
            (!endless || r.loops < 0))
            ++n;
    return n;
}

// Channels are numbered from one. The first is left out, so a sound there does not count as an
// effect.
int effectsPlaying(App& app) {
    int n = 0;
    for (int ch = 2; ch <= audio::kChannelCount; ++ch)
        n += app.mixer().isPlaying(ch) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(ActorTest, EveryShippedRoleBuildsWithTheAnimationsItsActionsNeed) {
    ASSERT_FALSE(app->game().roleData.empty());
    for (const auto& [id, rec] : app->game().roleData) {
        SCOPED_TRACE(id);
        auto role = ObjRole::create(*app, tui, id, std::nullopt, 2);
        ASSERT_NE(role->getRoleSprite(), nullptr);
        for (const char* a : {"stand", "move", "attack_pre", "attack", "hurt", "die"})
            EXPECT_TRUE(role->getRoleSprite()->isAnimationExists(a)) << a;
    }
    // These animations belong to the separate hit sprite, so one role is enough to check them.
    auto role = ObjRole::create(*app, tui, "hero", std::nullopt, 1);
    for (const char* a : {"spell_flash", "heart", "heart_m", "heart_p", "load_pop", "spell_heal"})
        EXPECT_TRUE(role->getHitSprite()->isAnimationExists(a)) << a;
}

TEST_F(ActorTest, HeartsAreCentredUnderTheRoleAndHurtTakesThemOneByOne) {
    ObjRole* role = put(ObjRole::create(*app, tui, "hero", std::nullopt, 3), 160, 300);
    ASSERT_EQ(role->hpSprites.size(), 3u);
    // Spacing 23 around the middle: heart i stands at (i - 2) * 23 when there are three.
    const double xs[] = {-23, 0, 23};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_DOUBLE_EQ(role->heart(i)->x, xs[i - 1]);
        EXPECT_DOUBLE_EQ(role->heart(i)->y, ObjRole::kHeartY);
        EXPECT_EQ(ani(role->heart(i)), "heart");
    }

    for (int lost = 1; lost <= 3; ++lost) {
        role->hurt();
        EXPECT_EQ(role->hp, 3 - lost);
        // The heart just lost is the one at the old hit points; the others are untouched.
        EXPECT_EQ(ani(role->heart(4 - lost)), "heart_m");
        // Heart 1 stays full until the last hit, which shows that the row empties from the right.
        if (lost < 3) {
            EXPECT_EQ(ani(role->heart(1)), "heart");
        }
        EXPECT_EQ(ani(role->getRoleSprite()), "hurt");
        EXPECT_EQ(ani(role->getHitSprite()), "spell_flash");
        EXPECT_TRUE(role->getHitSprite()->isPlaying);
        runMs(100);
    }
    // At zero a further hit must not push hp below it, or heart() would be asked for a number that
    // does not exist.
    role->hurt(); // no hit point left to lose
    EXPECT_EQ(role->hp, 0);

    // Brings back all the points at once, not just one, and every heart plays its refill.
    role->revival();
    EXPECT_EQ(role->hp, 3);
    EXPECT_EQ(role->maxHp(), 3);
    EXPECT_EQ(ani(role->getRoleSprite()), "stand");
    EXPECT_EQ(ani(role->getHitSprite()), "spell_heal");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(ani(role->heart(i)), "heart_p");
    role->revival(); // never above the maximum
    EXPECT_EQ(role->hp, 3);
}

TEST_F(ActorTest, HitPointsPastOneRowShowAsANumberAfterTheRow) {
    // Far more than allowed: hp is capped at kMaxHitPoints, and the row of sprites separately at
    // kMaxHearts.
    ObjRole* role = put(ObjRole::create(*app, tui, "hero", std::nullopt, 10000000), 160, 300);
    EXPECT_EQ(role->maxHp(), mgr_game::kMaxHitPoints);
    ASSERT_EQ(role->hpSprites.size(), static_cast<std::size_t>(ObjRole::kMaxHearts));
    EXPECT_DOUBLE_EQ(role->heart(1)->x, -ObjRole::kHeartSpacing * (ObjRole::kMaxHearts - 1) / 2);
    auto* number = role->hpNumber.get();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->text(), "x" + std::to_string(mgr_game::kMaxHitPoints));
    // Heart positions are centres, so half a spacing is added to reach the edge of the row. The
    // number's x is a centre too, hence the half width taken off below.
    double rowRight = role->heart(ObjRole::kMaxHearts)->x + ObjRole::kHeartSpacing / 2;
    EXPECT_GE(number->x - number->width() / 2, rowRight);
    role->hurt();
    EXPECT_EQ(number->text(), "x" + std::to_string(mgr_game::kMaxHitPoints - 1));
    // A hit empties the heart at the old hit points. That position lies beyond the row here, so
    // only the number changes.
    EXPECT_EQ(ani(role->heart(ObjRole::kMaxHearts)), "heart"); // the row drains only at its own points
    role->revival();
    EXPECT_EQ(number->text(), "x" + std::to_string(mgr_game::kMaxHitPoints));
    // A row that fits has no number.
    EXPECT_FALSE(ObjRole::create(*app, tui, "hero", std::nullopt, ObjRole::kMaxHearts)->hpNumber);
}

TEST_F(ActorTest, OneShotActionsRunTheirFollowUpWhenTheirTimeIsUp) {
    ObjRole* role = put(ObjRole::create(*app, tui, "soldier_sword"), 160, 300);
    EXPECT_TRUE(role->hpSprites.empty()); // no hit points given: no hearts
    struct Case {
        const char* name;
        // A pointer to the member function lets one loop run all three actions.
        void (ObjRole::*action)(ObjRole::FollowUp);
        const char* animation;
        double ms;
    };
    const Case cases[] = {{"preAttack", &ObjRole::preAttack, "attack_pre", 300},
                          {"attack", &ObjRole::attack, "attack", 500},
                          {"die", &ObjRole::die, "die", 450}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        (role->*c.action)([&] { ++calls; });
        EXPECT_EQ(ani(role->getRoleSprite()), c.animation);
        // The end is bracketed by 50 ms on either side. For preAttack 250 ms are 15 frames without
        // a call, then 6 more frames bring it. The 500 ms after that show that it does not come
        // twice.
        runMs(c.ms - 50);
        EXPECT_EQ(calls, 0);
        runMs(100);
        EXPECT_EQ(calls, 1);
        runMs(500);
        EXPECT_EQ(calls, 1);
    }
    // The death ends with the effect sprite's cloud.
    EXPECT_EQ(ani(role->getHitSprite()), "load_pop");

    // Starting another animation replaces the one playing: its follow-up never comes.
    int dropped = 0;
    // 600 ms is twice the length of attack_pre, so a follow-up that was merely late would be seen.
    role->preAttack([&] { ++dropped; });
    role->stand();
    runMs(600);
    EXPECT_EQ(dropped, 0);
}

TEST_F(ActorTest, WalkingLoopsTheHoofSoundAndStandingStopsIt) {
    ObjRole* role = put(ObjRole::create(*app, tui, "hero"), 160, 300);
    role->move();
    EXPECT_EQ(ani(role->getRoleSprite()), "move");
    // The hoof sound is started once with an endless loop, not again on each run of the animation.
    EXPECT_EQ(soundsNamed(*app, "horsemove", true), 1);
    runMs(1200); // loops on past several runs of the animation
    EXPECT_TRUE(role->getRoleSprite()->isPlaying);
    EXPECT_EQ(ani(role->getRoleSprite()), "move");

    role->attack();
    EXPECT_EQ(soundsNamed(*app, "sfx_hit", false), 1);
    role->stand();
    EXPECT_EQ(ani(role->getRoleSprite()), "stand");
    // Standing silences the looping hoof sound and the hit sound alike: no channel from 2 upwards
    // is left playing.
    EXPECT_EQ(effectsPlaying(*app), 0);
}

TEST_F(ActorTest, NamePlateShowsTheNameBesideTheRole) {
    ObjRole* role = put(ObjRole::create(*app, tui, "boss_01", std::string("草寇头目"), 5), 160, 300);
    auto* plate = tui::element(role->roleName.get());
    ASSERT_NE(plate, nullptr);
    EXPECT_DOUBLE_EQ(plate->obj().x, ObjRole::kNameX);
    EXPECT_DOUBLE_EQ(plate->obj().y, ObjRole::kNameY);
    auto* lbl = plate->tui_all<UiLabel>("lblRoleName");
    ASSERT_NE(lbl, nullptr);
    EXPECT_EQ(lbl->getText(), "草寇头目");
    // Without a name no plate is built, and the handle stays empty.
    EXPECT_FALSE(ObjRole::create(*app, tui, "hero")->roleName);
}

TEST_F(ActorTest, RoleWithoutUsableSpriteDataStillFightsAndLogs) {
    app->game().roleData["ghost"] = {"sprite_nowhere"};
    app->game().roleData["puppet"] = {"sprite_common"}; // data without any role animation
    struct Case {
        const char* role;
        bool hasSprite;
        const char* logged;
    };
    // Three ways to have nothing to play: no role record, a record whose sprite data is missing,
    // and a sprite that lacks the animations. Only the last one still has a role sprite.
    const Case cases[] = {{"nobody_at_all", false, "nobody_at_all"},
                          {"ghost", false, "sprite_nowhere"},
                          {"puppet", true, "attack_pre"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        // Starts before the role is created, since the message may come from building it or from
        // the first action.
        console::Capture out;
        ObjRole* role = put(ObjRole::create(*app, tui, c.role, std::nullopt, 2), 160, 300);
        EXPECT_EQ(role->getRoleSprite() != nullptr, c.hasSprite);
        EXPECT_EQ(role->hpSprites.size(), 2u);
        // Nothing to play: the follow-ups come at once so a battle never waits for ever.
        int calls = 0;
        role->preAttack([&] { ++calls; });
        role->attack([&] { ++calls; });
        role->die([&] { ++calls; });
        EXPECT_EQ(calls, 3);
        EXPECT_TRUE(out.contains(c.logged)) << out.text();
        role->move();
        role->stand();
        role->hurt();
        // Hit points work without any sprite. The die() above did not touch them, so one hit leads
        // from 2 to 1.
        EXPECT_EQ(role->hp, 1);
        role->revival();
        EXPECT_EQ(role->hp, 2);
        // Longer than any of the three actions normally takes, so a follow-up that was called at
        // once and also left scheduled would raise the count.
        runMs(700);
        EXPECT_EQ(calls, 3);
    }
}

TEST_F(ActorTest, ClearRemovesSpritesAndHeartsAndSilencesEffects) {
    ObjRole* role = put(ObjRole::create(*app, tui, "hero", std::string("英雄"), 3), 160, 300);
    role->move();
    int calls = 0;
    // Leaves a follow-up pending, so that clear() has something to cancel.
    role->attack([&] { ++calls; });
    role->clear();
    EXPECT_EQ(role->getRoleSprite(), nullptr);
    EXPECT_EQ(role->getHitSprite(), nullptr);
    EXPECT_TRUE(role->hpSprites.empty());
    EXPECT_EQ(effectsPlaying(*app), 0);
    // The attack takes 500 ms, so its follow-up would be due within this time.
    runMs(700);
    EXPECT_EQ(calls, 0);
    role->clear(); // twice is harmless
    // After clear() the role itself is still on the stage, and a hit must cope with having no
    // sprites and no hearts.
    role->hurt();
    // From here role is no longer valid. TearDown goes through the handle, finds nothing and skips
    // it.
    role->removeSelf();
    runMs(100);
}
