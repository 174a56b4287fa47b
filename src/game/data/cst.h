#pragma once
// The game's constants `cst`.
namespace bm::cst {

/// Answer time per question, in milliseconds.
inline constexpr double ANSWER_TIMELEFT = 10000;
/// Vertical offset of the battle floor, in content units.
inline constexpr double CAMERA_OFFSET_Y = 8;
/// Most energy units the main menu holds.
inline constexpr int MAX_ENERGY = 5;
/// Seconds to regain one energy unit.
inline constexpr int ENERGY_RESTORE_TIME = 1800;
/// Opacity of a pop-up's dimming background (0 to 1).
inline constexpr double POPUP_BACKGROUND_ALPHA = 0.5;

} // namespace bm::cst
