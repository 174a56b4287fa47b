#pragma once
// 2D affine transform used for drawing, bounds and coordinate conversion.
#include <cmath>

#include "platform/core/geometry.h"

namespace bm::gfx {

/// Maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

    /// this * o: applies o first, then this.
    Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }

    double det() const { return a * d - b * c; }

    /// Inverse; a singular transform (a zero scale) gives an all-zero map.
    Affine inverse() const {
        double dt = det();
        if (dt == 0) return {0, 0, 0, 0, 0, 0};
        double ia = d / dt, ib = -b / dt, ic = -c / dt, id = a / dt;
        return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }

    /// Translate(x, y) * Rotate(deg, clockwise with y down) * Scale(sx, sy).
    static Affine trs(double x, double y, double deg, double sx, double sy) {
        double cs = 1, sn = 0;
        if (deg != 0) {
            double rad = deg * 3.14159265358979323846 / 180.0;
            cs = std::cos(rad);
            sn = std::sin(rad);
            // Keep right angles exact so quarter turns stay pixel-exact.
            if (std::fabs(cs) < 1e-12) cs = 0;
            if (std::fabs(sn) < 1e-12) sn = 0;
        }
        return {cs * sx, sn * sx, -sn * sy, cs * sy, x, y};
    }
};

/// Axis-aligned bounds of a transformed box.
inline Bounds transformBounds(const Affine& m, const Bounds& box) {
    Point p[4] = {m.apply({box.xMin, box.yMin}), m.apply({box.xMax, box.yMin}), m.apply({box.xMax, box.yMax}),
                  m.apply({box.xMin, box.yMax})};
    Bounds r{p[0].x, p[0].y, p[0].x, p[0].y};
    for (auto& q : p) {
        r.xMin = std::fmin(r.xMin, q.x);
        r.yMin = std::fmin(r.yMin, q.y);
        r.xMax = std::fmax(r.xMax, q.x);
        r.yMax = std::fmax(r.yMax, q.y);
    }
    return r;
}

} // namespace bm::gfx
