#pragma once
// Plain value types shared by every platform module.

namespace bm {

struct Point {
    double x = 0;
    double y = 0;
};

/// Axis-aligned rectangle in content units: xMin/yMin inclusive, xMax/yMax exclusive.
struct Bounds {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double width() const { return xMax - xMin; }
    double height() const { return yMax - yMin; }
    bool contains(Point p) const { return p.x >= xMin && p.x < xMax && p.y >= yMin && p.y < yMax; }
};

/// Colour with channels from 0.0 to 1.0 (data files carry 0..255; divide by 255 on the way in).
struct Color {
    double r = 1, g = 1, b = 1, a = 1;
};

} // namespace bm
