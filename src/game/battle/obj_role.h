#pragma once
// The role object `obj_role`: a hero, soldier or boss on the battle field. A display group with
// the role's animated sprite at its origin, an effect sprite for hit, death and healing flashes, a
// row of hearts (one per hit point given at creation) and, when named, a name plate.
//
// Actions replace whatever animation plays. One-shot actions call their follow-up when the
// animation ends; an action whose animation the sprite data lacks (or a role without sprite data)
// plays nothing and calls the follow-up at once, so the battle never waits for ever.
//
// Ownership: the group owns its sprites and plate; the handles below are weak. The object keeps
// a reference to the App for sounds; the App outlives every screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display_object.h"

namespace bm::gfx {
class Text;
}

namespace bm {
class MgrTui;
class ASprite;
} // namespace bm

namespace bm::game {

class App;

class ObjRole : public gfx::Group {
  public:
    using FollowUp = std::function<void()>;

    /// Spacing of the hearts and their row's height under the role.
    static constexpr double kHeartSpacing = 23;
    static constexpr double kHeartY = 22;
    /// Hearts in the row at most (the row fits under the role); more hit points add a number.
    static constexpr int kMaxHearts = 8;
    /// Where the name plate sits.
    static constexpr double kNameX = 64, kNameY = -44;

    /// A role object of role id (a record of "dat/role.jsn"). `tui` builds the name plate
    /// ("ui_rolename.tui") when a name is given. Without hit points there are no hearts.
    /// An unknown role or missing sprite data still gives an object, without a role sprite.
    static std::unique_ptr<ObjRole> create(App& app, MgrTui* tui, std::string_view roleId,
                                           std::optional<std::string> name = {}, std::optional<int> hp = {});

    /// Looping walk ("move", 0.5 s per run) with the looping "horsemove" sound.
    void move();
    /// Looping idle ("stand", 1 s per run); every sound effect is stopped first.
    void stand();
    /// "attack_pre" once in 0.3 s, then the follow-up.
    void preAttack(FollowUp followUp = {});
    /// "attack" once in 0.5 s with the sound `attackSound` at its start, then the follow-up.
    void attack(FollowUp followUp = {});
    /// "die" once in 0.45 s; at its end the effect sprite plays "load_pop" and the follow-up runs.
    void die(FollowUp followUp = {});
    /// Loses one hit point (never below 0 nor above the maximum); "hurt" plays once in 0.6 s, the
    /// heart just lost plays "heart_m" in 0.8 s and the effect sprite flashes.
    void hurt();
    /// Back to full hit points and standing; the effect sprite heals and every heart plays "heart_p".
    void revival();
    /// Stops every sound effect and removes the effect sprite, the role sprite and the hearts.
    void clear();

    /// The hit points given at creation (0 without any).
    int maxHp() const { return maxHp_; }
    /// The role's sprite, the effect sprite, heart i (from 1); null when absent or cleared.
    ASprite* getRoleSprite() const;
    ASprite* getHitSprite() const;
    ASprite* heart(int i) const;

    std::string roleId;
    /// The effect played with "attack": "hit" by default; the hero strikes with "slash", so a
    /// player hears whose blow it was.
    std::string attackSound = "hit";
    gfx::Handle<> roleName; ///< the name plate's layout root, when named
    gfx::Handle<ASprite> roleSprite;
    gfx::Handle<ASprite> hitSprite; ///< of the common sprite data
    int hp = 0;
    std::vector<gfx::Handle<ASprite>> hpSprites; ///< hearts, left to right
    gfx::Handle<gfx::Text> hpNumber;             ///< "x" + hit points, when more than kMaxHearts

  private:
    explicit ObjRole(App& app) : app_(app) {}
    /// Plays an animation on a sprite `times` times (-1 endless) so that one run lasts `seconds`.
    /// False (and nothing played) when the sprite is absent or lacks the animation.
    bool playOn(ASprite* s, const std::string& ani, double seconds, int times, FollowUp done = {});
    void oneShot(const std::string& ani, double seconds, FollowUp followUp);
    void showHpNumber();

    App& app_;
    int maxHp_ = 0;
};

} // namespace bm::game
