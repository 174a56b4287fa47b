#include "platform/display/rect.h"

#include "platform/display/renderer.h"

namespace bm::gfx {

void Rect::draw(Renderer& r) const {
    Bounds b = localBox();
    r.fillRect(b, fill);
    if (strokeWidth <= 0) return;
    double h = strokeWidth / 2;
    Bounds o{b.xMin - h, b.yMin - h, b.xMax + h, b.yMax + h};
    Bounds i{b.xMin + h, b.yMin + h, b.xMax - h, b.yMax - h};
    if (i.xMax <= i.xMin || i.yMax <= i.yMin) {
        r.fillRect(o, strokeColor); // stroke wider than the rect: all stroke
        return;
    }
    // Four bands that do not overlap, so a translucent stroke has an even colour.
    r.fillRect({o.xMin, o.yMin, o.xMax, i.yMin}, strokeColor);
    r.fillRect({o.xMin, i.yMax, o.xMax, o.yMax}, strokeColor);
    r.fillRect({o.xMin, i.yMin, i.xMin, i.yMax}, strokeColor);
    r.fillRect({i.xMax, i.yMin, o.xMax, i.yMax}, strokeColor);
}

} // namespace bm::gfx
