/*
 * Implements the scene tree: property access by key, sibling order, ownership moves between
 * groups, and conversion between local and content coordinates. A group owns its children through
 * unique_ptr while parent_ is a raw link back, so insertAt and release change both sides together.
 * Transforms are multiplied up the parent chain, whereas bounds are gathered by childrenBounds
 * walking down. Transforms are worked out anew on each call, so a moved parent shows in the next
 * query without any notification.
 */
#include "platform/display/display_object.h"

#include <algorithm>
#include <cmath>

#include "platform/display/renderer.h"

namespace bm::gfx {

DisplayObject::DisplayObject() : alive_(std::make_shared<int>(0)) {}

DisplayObject::~DisplayObject() = default;

// Defaults for a type without an extent: localBox shrinks to the origin and setting a size does
// nothing.
double DisplayObject::width() const {
    return 0;
}
double DisplayObject::height() const {
    return 0;
}
void DisplayObject::setWidth(double) {}
void DisplayObject::setHeight(double) {}

double DisplayObject::get(Prop p) const {
    switch (p) {
    case Prop::X:
        return x;
    case Prop::Y:
        return y;
    case Prop::XScale:
        return xScale;
    case Prop::YScale:
        return yScale;
    case Prop::Rotation:
        return rotation;
    case Prop::Alpha:
        return alpha;
    case Prop::Width:
        return width();
    case Prop::Height:
        return height();
    case Prop::AnchorX:
        return anchorX;
    case Prop::AnchorY:
        return anchorY;
    }
    return 0;
}

void DisplayObject::set(Prop p, double v) {
    switch (p) {
    case Prop::X:
        x = v;
        break;
    case Prop::Y:
        y = v;
        break;
    case Prop::XScale:
        xScale = v;
        break;
    case Prop::YScale:
        yScale = v;
        break;
    case Prop::Rotation:
        rotation = v;
        break;
    case Prop::Alpha:
        // Clamped here, so 1.2 is stored as 1 and -0.1 as 0; a direct write to the field takes the
        // value as given.
        alpha = std::clamp(v, 0.0, 1.0);
        break;
    case Prop::Width:
        setWidth(v);
        break;
    case Prop::Height:
        setHeight(v);
        break;
    case Prop::AnchorX:
        anchorX = v;
        break;
    case Prop::AnchorY:
        anchorY = v;
        break;
    }
}

void DisplayObject::removeSelf() {
    // Without a parent no group owns the object, so its destruction is left to whoever holds it.
    if (!parent_) return;
    // Dropping the released pointer destroys the object; nothing of `this` is touched afterwards.
    parent_->release(this).reset();
}

void DisplayObject::toFront() {
    if (!parent_) return;
    auto& v = parent_->children_;
    auto it = std::find_if(v.begin(), v.end(), [this](const auto& c) { return c.get() == this; });
    // Later siblings keep their order: moving B in [A, B, C, D] gives [A, C, D, B]. Group::draw
    // goes from first to last, so the end of the list is the front.
    if (it != v.end()) std::rotate(it, it + 1, v.end());
}

void DisplayObject::toBack() {
    if (!parent_) return;
    auto& v = parent_->children_;
    auto it = std::find_if(v.begin(), v.end(), [this](const auto& c) { return c.get() == this; });
    // The mirror case: moving C in [A, B, C, D] gives [C, A, B, D].
    if (it != v.end()) std::rotate(v.begin(), it, it + 1);
}

Bounds DisplayObject::localBox() const {
    double w = width(), h = height();
    // The anchor is a fraction of the size: 0.5 with a width of 64 gives a box from -32 to 32, and
    // 0 gives one from 0 to 64.
    double x0 = -anchorX * w, y0 = -anchorY * h;
    return {x0, y0, x0 + w, y0 + h};
}

Affine DisplayObject::localTransform() const {
    return Affine::trs(x, y, rotation, xScale, yScale);
}

Affine DisplayObject::contentTransform() const {
    Affine m = localTransform();
    // The parent goes on the left because the right factor is applied first: x 10 inside a group
    // at x 100 with scale 2 lands at 2 * 10 + 100 = 120.
    for (const Group* g = parent_; g; g = g->parent_)
        m = g->localTransform() * m;
    return m;
}

namespace {

// Union of the children's bounds in the coordinates `toOut` maps them into; false when empty.
bool childrenBounds(const Group& g, const Affine& toOut, Bounds& out) {
    bool any = false;
    for (const auto& c : g.children()) {
        Affine m = toOut * c->localTransform();
        Bounds b;
        // Tested before Group because a ClipGroup is a Group too. Its clip rectangle stands for
        // it, whatever its children cover.
        if (auto* clip = dynamic_cast<const ClipGroup*>(c.get())) {
            b = transformBounds(m, clip->clip);
        } else if (auto* cg = dynamic_cast<const Group*>(c.get())) {
            // An empty subgroup adds nothing; counting it as a point would stretch the union
            // towards its position.
            if (!childrenBounds(*cg, m, b)) continue;
        } else {
            double w = c->width(), h = c->height();
            double x0 = -c->anchorX * w, y0 = -c->anchorY * h;
            b = transformBounds(m, {x0, y0, x0 + w, y0 + h});
        }
        // The first box is copied, not merged. Merging into a zero box would make a child spanning
        // 50 to 80 report 0 to 80.
        if (!any) {
            out = b;
            any = true;
        } else {
            out.xMin = std::min(out.xMin, b.xMin);
            out.yMin = std::min(out.yMin, b.yMin);
            out.xMax = std::max(out.xMax, b.xMax);
            out.yMax = std::max(out.yMax, b.yMax);
        }
    }
    return any;
}

} // namespace

Bounds DisplayObject::contentBounds() const {
    Affine m = contentTransform();
    if (auto* clip = dynamic_cast<const ClipGroup*>(this)) return transformBounds(m, clip->clip);
    if (auto* g = dynamic_cast<const Group*>(this)) {
        Bounds b;
        if (childrenBounds(*g, m, b)) return b;
        // An empty group still has a place, reported as a box of zero size at its origin.
        Point o = m.apply({0, 0});
        return {o.x, o.y, o.x, o.y};
    }
    return transformBounds(m, localBox());
}

Point DisplayObject::localToContent(Point p) const {
    return contentTransform().apply(p);
}

Point DisplayObject::contentToLocal(Point p) const {
    return contentTransform().inverse().apply(p);
}

bool DisplayObject::hitsContentPoint(Point p) const {
    Affine m = contentTransform();
    // A zero scale has an all-zero inverse, which sends any point to (0, 0). That lies inside a
    // centred box, so without this test a flattened object would be hit everywhere.
    if (m.det() == 0) return false;
    return localBox().contains(m.inverse().apply(p));
}

// ---- Group ----

Group::Group() = default;

Group::~Group() {
    // Children go from the top down, each seeing a parent that is still whole.
    while (!children_.empty()) {
        // The child leaves the list and loses its parent link before it is destroyed, so code run
        // by its destructor does not find it still listed here.
        auto last = std::move(children_.back());
        children_.pop_back();
        last->parent_ = nullptr;
        last.reset();
    }
}

void Group::insertAt(int index, std::unique_ptr<DisplayObject> child) {
    if (!child) return;
    if (child->parent_) {
        // A released object can carry a stale parent; an owned one cannot arrive here as a unique_ptr.
        child->parent_ = nullptr;
    }
    // A negative index inserts at the back and one past the end appends.
    index = std::clamp(index, 0, static_cast<int>(children_.size()));
    // Has to precede the insert, which moves child away and leaves it null.
    child->parent_ = this;
    children_.insert(children_.begin() + index, std::move(child));
}

void Group::adopt(DisplayObject* child) {
    // A parent is required because ownership is taken from that group; an unparented object
    // belongs in insertAt.
    if (!child || !child->parent_ || child == this) return;
    // Refuse to move an ancestor of this group into it: that would make a cycle.
    for (const Group* g = this; g; g = g->parent_)
        if (g == child) return;
    Group* from = child->parent_;
    auto owned = from->release(child);
    // The size is read after the release, which matters when the child was already here: of three
    // children two remain, and it goes back in at index 2, the front.
    insertAt(static_cast<int>(children_.size()), std::move(owned));
}

std::unique_ptr<DisplayObject> Group::release(DisplayObject* child) {
    auto it =
        std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    // Moved out before the erase, which would otherwise destroy the object. A caller that drops
    // the returned pointer destroys it then.
    auto owned = std::move(*it);
    children_.erase(it);
    owned->parent_ = nullptr;
    return owned;
}

void Group::removeAll() {
    // Emptying the group first means that destructors run by the loop see no children here, and
    // the loop does not touch a child they insert.
    auto old = std::move(children_);
    children_.clear();
    while (!old.empty()) {
        old.back()->parent_ = nullptr;
        old.pop_back();
    }
}

DisplayObject* Group::child(int i) const {
    if (i < 0 || i >= static_cast<int>(children_.size())) return nullptr;
    return children_[static_cast<size_t>(i)].get();
}

double Group::width() const {
    Bounds b;
    // The identity transform measures in the group's own coordinates, so its own scale is left
    // out: children spanning 0 to 50 give 50 even with an xScale of 2.
    return childrenBounds(*this, Affine{}, b) ? b.width() : 0;
}

double Group::height() const {
    Bounds b;
    return childrenBounds(*this, Affine{}, b) ? b.height() : 0;
}

void Group::draw(Renderer& r) const {
    for (const auto& c : children_)
        r.drawObject(*c);
}

void ClipGroup::draw(Renderer& r) const {
    // Must stay paired with popClip, or the clip would go on limiting what is drawn after this
    // group.
    r.pushClip(clip);
    Group::draw(r);
    r.popClip();
}

} // namespace bm::gfx
