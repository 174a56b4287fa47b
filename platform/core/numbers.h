#pragma once
// The one conversion of a number read from outside (files, layouts, messages) into a whole number.
namespace bm {

/// v toward zero, clamped to the int range; NaN gives 0. Callers that want floor or rounding apply
/// it first (clampToInt(std::floor(v))), so every conversion shares one clamp.
int clampToInt(double v);
/// The same rule for the 64-bit range (counts and times that may outgrow an int).
long long clampToInt64(double v);

} // namespace bm
