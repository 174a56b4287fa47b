#pragma once
// The achievement banner: "obj_achievement_tip.tui" with the achievement's name and icon, put on
// top of whatever screen shows when an achievement completes. It slides down from the top edge to
// its resting height while fading in, holds, slides back and removes itself.
//
// Ownership: the banner lives on the platform's stage (above scenes and overlays, below alerts),
// so a scene change does not cut it short; its keyframes remove it at their end.
#include "platform/display/display_object.h"

namespace bm::mgr_game {
struct AchievementRecord;
}

namespace bm::game {

class App;

struct AchievementTip {
    static constexpr double kRestY = 80;    ///< content units from the top
    static constexpr double kSlideMs = 200; ///< down, and back up
    static constexpr double kHoldMs = 2000; ///< at rest
    static constexpr double kTotalMs = kSlideMs + kHoldMs + kSlideMs;
};

/// Shows the banner of an achievement; its handle (empty when the layout cannot be built).
gfx::Handle<> showAchievementTip(App& app, const mgr_game::AchievementRecord& record);

} // namespace bm::game
