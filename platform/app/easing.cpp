/*
 * Computes the easing curves from a handful of in-curves. Templates mirror and join an in-curve
 * into its out, inOut and outIn forms, exact() clamps the input and pins both ends, and a macro
 * stamps out the four public functions per family. byName finds them by name. Everything is a pure
 * function of t, so a plain function pointer is enough to pass a curve around.
 */
#include "platform/app/easing.h"

#include <cmath>
#include <utility>

namespace bm::app::easing {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Sets how far backIn dips below zero: with this value the minimum is about -0.1, near t = 0.42.
constexpr double kBack = 1.70158;

// The in-curves; every other form is derived from one of these.
double quadIn(double t) {
    return t * t;
}
double cubicIn(double t) {
    return t * t * t;
}
double quartIn(double t) {
    return t * t * t * t;
}
double quintIn(double t) {
    return t * t * t * t * t;
}
double sineIn(double t) {
    return 1 - std::cos(t * kPi / 2);
}
// The power is still 2^-10, about 0.001, at t = 0, so zero needs its own case. exact() does not
// cover this alone: outInOf calls In(0) at its midpoint, t = 0.5.
double expoIn(double t) {
    return t <= 0 ? 0 : std::pow(2.0, 10 * (t - 1));
}
// Needs t within [-1, 1] or the root is NaN; the clamp in exact() ensures that for every derived
// form.
double circIn(double t) {
    return 1 - std::sqrt(1 - t * t);
}
double backIn(double t) {
    return t * t * ((kBack + 1) * t - kBack);
}
// A sine under a growing exponential. The quarter-period shift puts the sine at -1 when t = 1, so
// the negated product ends at exactly the target. The guards matter to outInOf, which evaluates
// the curve at 0 in mid-tween.
double elasticIn(double t) {
    if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
    const double period = 0.3;
    return -std::pow(2.0, 10 * (t - 1)) * std::sin((t - 1 - period / 4) * 2 * kPi / period);
}
// Four parabolas that meet at height 1. n is d squared, so the first reaches 1 at t = 1/d; each
// later one is centred between its limits and lifted so that it touches 1 at both. For t = 0.5 the
// second applies: 0.5 - 1.5/2.75 is about -0.045, giving 0.0156 + 0.75 = 0.7656.
double bounceOut(double t) {
    const double n = 7.5625, d = 2.75;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5 / d;
        return n * t * t + 0.75;
    }
    if (t < 2.5 / d) {
        t -= 2.25 / d;
        return n * t * t + 0.9375;
    }
    t -= 2.625 / d;
    return n * t * t + 0.984375;
}
// The bounce is written in its out form, so the in-curve is the mirrored one; outOf mirrors it
// back.
double bounceIn(double t) {
    return 1 - bounceOut(1 - t);
}

double clamp01(double t) {
    return t < 0 ? 0 : (t > 1 ? 1 : t);
}

// Turns the curve by half a turn: fast first, slow at the end. With quadIn, t = 0.25 gives 1 -
// 0.75 * 0.75 = 0.4375.
template <double (*In)(double)> double outOf(double t) {
    return 1 - In(1 - t);
}
template <double (*In)(double)> double inOutOf(double t) {
    return t < 0.5 ? In(2 * t) / 2 : 1 - In(2 - 2 * t) / 2;
}
template <double (*In)(double)> double outInOf(double t) {
    return t < 0.5 ? (1 - In(1 - 2 * t)) / 2 : 0.5 + In(2 * t - 1) / 2;
}

// Endpoints are exact whatever rounding the curve does, so a finished tween lands on its target.
template <double (*F)(double)> double exact(double t) {
    t = clamp01(t);
    if (t == 0) return 0;
    if (t == 1) return 1;
    return F(t);
}

} // namespace

// Clamping alone already hits both ends, so exact() is not needed.
double linear(double t) {
    return clamp01(t);
}

#define BM_EASING_FAMILY(Name, inFn)                                                                         \
    double in##Name(double t) {                                                                              \
        return exact<inFn>(t);                                                                               \
    }                                                                                                        \
    double out##Name(double t) {                                                                             \
        return exact<outOf<inFn>>(t);                                                                        \
    }                                                                                                        \
    double inOut##Name(double t) {                                                                           \
        return exact<inOutOf<inFn>>(t);                                                                      \
    }                                                                                                        \
    double outIn##Name(double t) {                                                                           \
        return exact<outInOf<inFn>>(t);                                                                      \
    }

// Each line defines four functions declared in the header. A new family also needs its
// declarations there and four rows in byName's table.
BM_EASING_FAMILY(Quad, quadIn)
BM_EASING_FAMILY(Cubic, cubicIn)
BM_EASING_FAMILY(Quart, quartIn)
BM_EASING_FAMILY(Quint, quintIn)
BM_EASING_FAMILY(Sine, sineIn)
BM_EASING_FAMILY(Expo, expoIn)
BM_EASING_FAMILY(Circ, circIn)
BM_EASING_FAMILY(Back, backIn)
BM_EASING_FAMILY(Elastic, elasticIn)
BM_EASING_FAMILY(Bounce, bounceIn)

#undef BM_EASING_FAMILY

Fn byName(std::string_view name) {
    static const std::pair<std::string_view, Fn> table[] = {
        {"linear", linear},
        {"inQuad", inQuad},
        {"outQuad", outQuad},
        {"inOutQuad", inOutQuad},
        {"outInQuad", outInQuad},
        {"inCubic", inCubic},
        {"outCubic", outCubic},
        {"inOutCubic", inOutCubic},
        {"outInCubic", outInCubic},
        {"inQuart", inQuart},
        {"outQuart", outQuart},
        {"inOutQuart", inOutQuart},
        {"outInQuart", outInQuart},
        {"inQuint", inQuint},
        {"outQuint", outQuint},
        {"inOutQuint", inOutQuint},
        {"outInQuint", outInQuint},
        {"inSine", inSine},
        {"outSine", outSine},
        {"inOutSine", inOutSine},
        {"outInSine", outInSine},
        {"inExpo", inExpo},
        {"outExpo", outExpo},
        {"inOutExpo", inOutExpo},
        {"outInExpo", outInExpo},
        {"inCirc", inCirc},
        {"outCirc", outCirc},
        {"inOutCirc", inOutCirc},
        {"outInCirc", outInCirc},
        {"inBack", inBack},
        {"outBack", outBack},
        {"inOutBack", inOutBack},
        {"outInBack", outInBack},
        {"inElastic", inElastic},
        {"outElastic", outElastic},
        {"inOutElastic", inOutElastic},
        {"outInElastic", outInElastic},
        {"inBounce", inBounce},
        {"outBounce", outBounce},
        {"inOutBounce", inOutBounce},
        {"outInBounce", outInBounce},
    };
    // The match is exact and case-sensitive.
    for (auto& [n, f] : table)
        if (n == name) return f;
    return nullptr;
}

} // namespace bm::app::easing
