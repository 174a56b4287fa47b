#pragma once
// The one conversion of a number read from outside (files, layouts, messages) into an int.
namespace bm {

/// v toward zero, clamped to the int range; NaN gives 0. Callers that want floor or rounding apply
/// it first (clampToInt(std::floor(v))), so every conversion shares one clamp.
int clampToInt(double v);

} // namespace bm
