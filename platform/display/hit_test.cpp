#include "platform/display/hit_test.h"

namespace bm::gfx {

namespace {

bool shown(const DisplayObject& o) {
    return o.isVisible && o.alpha > 0;
}

// Front to back: last child first. Stops at the first hit when `first` is set.
bool walk(const DisplayObject& o, Point p, std::vector<DisplayObject*>& out, bool first) {
    if (!shown(o) && !o.isHitTestable) return false;
    if (auto* clip = dynamic_cast<const ClipGroup*>(&o)) {
        // Children outside the window cannot be touched.
        Affine m = o.contentTransform();
        if (m.det() == 0 || !clip->clip.contains(m.inverse().apply(p))) return false;
    }
    if (auto* g = dynamic_cast<const Group*>(&o)) {
        const auto& kids = g->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (walk(**it, p, out, first) && first) return true;
        return false;
    }
    if (!o.hitsContentPoint(p)) return false;
    out.push_back(const_cast<DisplayObject*>(&o));
    return true;
}

} // namespace

DisplayObject* hitTest(const DisplayObject& root, Point p) {
    std::vector<DisplayObject*> out;
    walk(root, p, out, true);
    return out.empty() ? nullptr : out.front();
}

std::vector<DisplayObject*> hitTestAll(const DisplayObject& root, Point p) {
    std::vector<DisplayObject*> out;
    walk(root, p, out, false);
    return out;
}

} // namespace bm::gfx
