/*
 * Holds the behaviour that layout elements share: resolving a box, placing children in it,
 * answering id queries and tearing a subtree down. A size triple goes through calcContentSize into
 * setSize, and getChildPos then turns a child's file position into coordinates of that box, so a
 * parent must be laid out before its children. The query and relayout methods run over one
 * pre-order walk; those that call back gather handles first. Handles also guard the links to
 * parents and remembered objects, which may be destroyed while an element still refers to them.
 */
#include "src/common/tui/tui_element.h"

#include "platform/core/numbers.h"

#include <nlohmann/json.hpp>

namespace bm {

const char* toString(TuiPhase p) {
    switch (p) {
    case TuiPhase::Began:
        return "began";
    case TuiPhase::Moved:
        return "moved";
    case TuiPhase::Ended:
        return "ended";
    case TuiPhase::Cancelled:
        return "cancelled";
    case TuiPhase::None:
        break;
    }
    return "";
}

namespace {

// SkipChildren leaves out one object's subtree but goes on with its siblings; Stop ends the whole
// walk, which is what a false result passes up through the recursion.
enum class Walk { Continue, SkipChildren, Stop };

// Pre-order over the display subtree: the object, then each child's subtree in drawing order.
bool walk(gfx::DisplayObject& o, const std::function<Walk(gfx::DisplayObject&)>& fn) {
    Walk w = fn(o);
    if (w == Walk::Stop) return false;
    if (w == Walk::SkipChildren) return true;
    if (auto* g = dynamic_cast<gfx::Group*>(&o)) {
        for (const auto& c : g->children())
            if (!walk(*c, fn)) return false;
    }
    return true;
}

// Collects first, then calls: a callback may change the tree without upsetting the walk.
void callEach(std::vector<gfx::Handle<>>& found, const std::function<void(gfx::DisplayObject&)>& fn) {
    // An earlier call may have destroyed an object further down the list; its handle then yields
    // null and it is passed over.
    for (auto& h : found)
        if (auto* o = h.get()) fn(*o);
}

} // namespace

TuiElement::~TuiElement() = default;

// The raw pointer is handed out only while the handle to the parent's display object still
// resolves, so a destroyed parent reads as null.
TuiElement* TuiElement::parent_obj() const {
    return parent_ ? parentRaw_ : nullptr;
}

void TuiElement::setParentObj(TuiElement* p) {
    parentRaw_ = p;
    parent_ = p ? p->obj().handle() : gfx::Handle<>{};
}

void TuiElement::setSize(double w, double h) {
    tui_content_width = w;
    tui_content_height = h;
}

void TuiElement::setAnchor(double fx, double fy) {
    _anchorX = fx;
    _anchorY = fy;
}

// The stored position is that of the origin, not of the corner: with the default origin (0, 1), a
// 320 x 480 box put at (0, 0) gets its object at (0, 480).
void TuiElement::setPos(double x, double y) {
    obj().x = x + tui_content_width * _anchorX;
    obj().y = y + tui_content_height * _anchorY;
}

// The reference picks the corner measured from: 0 bottom-left, 1 top-left, 2 top-right, 3
// bottom-right, 4 percentages from the bottom-left; other values act as 1. The point is first
// found from the top-left corner, then shifted by the origin. In a 200 x 100 box with origin (0,
// 1), [10, 20, 0] gives (10, 80) and then (10, -20).
Point TuiElement::getChildPos(double x, double y, int reference) const {
    auto [W, H] = tui::contentSize(*this);
    Point p;
    switch (reference) {
    case 0:
        p = {x, H - y};
        break;
    case 1:
        p = {x, y};
        break;
    case 2:
        p = {W - x, y};
        break;
    case 3:
        p = {W - x, H - y};
        break;
    case 4:
        p = {x * W / 100, (100 - y) * H / 100};
        break;
    default:
        p = {x, y};
        break;
    }
    return {p.x - W * _anchorX, p.y - H * _anchorY};
}

std::string TuiElement::get_full_id() const {
    std::string s = id;
    for (const TuiElement* p = parent_obj(); p; p = p->parent_obj()) {
        s = p->id + "." + s;
        if (p->id == "root") break;
    }
    return dataFilename + "." + s;
}

gfx::DisplayObject* TuiElement::tui_all(std::string_view wanted) {
    if (auto it = memory_.find(wanted); it != memory_.end()) {
        // A remembered object that has been destroyed cannot be handed out; look again instead.
        if (auto* o = it->second.get()) return o;
        memory_.erase(it);
    }
    gfx::DisplayObject* hit = nullptr;
    // Objects without an id are still searched below, unlike in tui_begin_with.
    walk(obj(), [&](gfx::DisplayObject& o) {
        const std::string* oid = tui::objectId(o);
        if (oid && *oid == wanted) {
            hit = &o;
            return Walk::Stop;
        }
        return Walk::Continue;
    });
    if (hit) memory_.emplace(std::string(wanted), hit->handle());
    return hit;
}

void TuiElement::tui_all_type(std::string_view kind, const std::function<void(TuiElement&)>& fn) {
    if (!fn) return;
    std::vector<gfx::Handle<>> found;
    walk(obj(), [&](gfx::DisplayObject& o) {
        if (auto* e = tui::element(&o); e && e->tui_type == kind) found.push_back(o.handle());
        return Walk::Continue;
    });
    callEach(found, [&](gfx::DisplayObject& o) {
        if (auto* e = tui::element(&o)) fn(*e);
    });
}

void TuiElement::tui_begin_with(std::string_view prefix, const std::function<void(gfx::DisplayObject&)>& fn) {
    if (!fn) return;
    std::vector<gfx::Handle<>> found;
    walk(obj(), [&](gfx::DisplayObject& o) {
        const std::string* oid = tui::objectId(o);
        if (!oid) return Walk::SkipChildren;
        // An id shorter than the prefix does not match, and an empty prefix matches every id.
        if (oid->compare(0, prefix.size(), prefix) == 0) found.push_back(o.handle());
        return Walk::Continue;
    });
    callEach(found, fn);
}

void TuiElement::tui_all_alltype(const std::function<void(gfx::DisplayObject&)>& fn) {
    if (!fn) return;
    std::vector<gfx::Handle<>> found;
    walk(obj(), [&](gfx::DisplayObject& o) {
        found.push_back(o.handle());
        return Walk::Continue;
    });
    callEach(found, fn);
}

gfx::Group* TuiElement::teardownGroup() {
    return dynamic_cast<gfx::Group*>(&obj());
}

void TuiElement::tui_removeSelf() {
    if (onTearDown) {
        // Moved to a local first, so the callable stays alive while it runs and a nested tear-down
        // finds nothing to run twice.
        auto fn = std::move(onTearDown);
        onTearDown = nullptr;
        fn(*this);
    }
    emitters.clear();
    sprites.clear();
    if (gfx::Group* g = teardownGroup()) {
        while (g->numChildren() > 0) {
            gfx::DisplayObject* c = g->child(g->numChildren() - 1);
            // An element child destroys itself in its own tear-down, so the handle, not the
            // pointer, tells whether anything is left to remove.
            gfx::Handle<> h = c->handle();
            if (TuiElement* e = tui::element(c)) e->tui_removeSelf();
            if (gfx::DisplayObject* still = h.get()) still->removeSelf(); // plain objects
        }
    }
    releaseContents();
    obj().removeSelf(); // destroys this when it has a parent; nothing may follow
}

void TuiElement::tui_updateReference() {
    obj().anchorX = tui_anchor[0];
    obj().anchorY = 1 - tui_anchor[1];
}

void TuiElement::layoutSelf(TuiElement* parent) {
    tui_updateReference();
    gfx::DisplayObject& o = obj();
    auto place = [&] {
        Point p = parent->getChildPos(tui_pos[0], tui_pos[1], tui::toInt(tui_pos[2]));
        o.x = p.x;
        o.y = p.y;
    };
    if (isTuiGroup) {
        static const TuiContext fallback;
        const TuiContext& ctx = context ? *context : fallback;
        // The size comes before the position because setPos reads it. No size triple gives a 0 x 0
        // box; an unknown mode leaves the box as it was.
        if (auto sz = tui::calcContentSize(tui_size.value_or(TuiSize{}), parent, ctx))
            setSize(sz->first, sz->second);
        // These kinds keep their origin in the middle, so in a 100 x 40 button a child at [0, 0,
        // 0] lands at (-50, 20).
        if (tui_type == "spritegroup" || tui_type == "button" || tui_type == "rect") setAnchor(0.5, 0.5);
        if (parent)
            place();
        else
            setPos(tui_pos[0], tui_pos[1]);
    } else if (parent) {
        place();
    } else {
        o.x = tui_pos[0];
        o.y = tui_pos[1];
    }
    // The rest position; a pressed layout button moves away from orgY and returns to it.
    orgX = o.x;
    orgY = o.y;
}

void TuiElement::tui_updateLayout(TuiElement* parent) {
    layoutSelf(parent);
}

void TuiElement::tui_updateChildrenLayout() {
    tui_updateReference();
    std::vector<gfx::Handle<>> found;
    gfx::DisplayObject* self = &obj();
    // Pre-order puts each parent ahead of its children, so a child is placed in a box already
    // resolved. This element's own box is not resolved again.
    walk(obj(), [&](gfx::DisplayObject& o) {
        if (&o != self && tui::element(&o)) found.push_back(o.handle());
        return Walk::Continue;
    });
    callEach(found, [](gfx::DisplayObject& o) {
        TuiElement* e = tui::element(&o);
        e->tui_updateLayout(e->parent_obj());
    });
}

namespace tui {

int toInt(double v) {
    return clampToInt(v);
}

TuiElement* element(gfx::DisplayObject* o) {
    return dynamic_cast<TuiElement*>(o);
}
const TuiElement* element(const gfx::DisplayObject* o) {
    return dynamic_cast<const TuiElement*>(o);
}

const std::string* objectId(const gfx::DisplayObject& o) {
    if (const TuiElement* e = element(&o)) return &e->id;
    return o.name.empty() ? nullptr : &o.name;
}

std::pair<double, double> contentSize(const TuiElement& e) {
    if (e.isTuiGroup) return {e.tui_content_width, e.tui_content_height};
    return {e.obj().width(), e.obj().height()};
}

std::optional<std::pair<double, double>> calcContentSize(const TuiSize& s, const TuiElement* parent,
                                                         const TuiContext& ctx) {
    double W, H;
    if (ctx.parent_width && ctx.parent_height) {
        W = *ctx.parent_width;
        H = *ctx.parent_height;
    } else if (parent) {
        std::tie(W, H) = contentSize(*parent);
    } else {
        W = ctx.contentWidth;
        H = ctx.contentHeight;
    }
    // Mode 0 is absolute, 1 percent, 2 the box less the amounts, 3 percent width with fixed
    // height, 4 the reverse. Against 320 x 480, [50, 40, 3] gives 160 x 40 and [20, 30, 2] gives
    // 300 x 450.
    switch (s.mode) {
    case 0:
        return std::pair{s.a, s.b};
    case 1:
        return std::pair{s.a * W / 100, s.b * H / 100};
    case 2:
        return std::pair{W - s.a, H - s.b};
    case 3:
        return std::pair{s.a * W / 100, s.b};
    case 4:
        return std::pair{s.a, s.b * H / 100};
    default:
        return std::nullopt;
    }
}

TuiElement* insert(gfx::Group& parent, std::unique_ptr<TuiElement> root) {
    if (!root) return nullptr;
    TuiElement* e = root.get();
    parent.insert(toDisplay(std::move(root)));
    return e;
}

std::unique_ptr<gfx::DisplayObject> toDisplay(std::unique_ptr<TuiElement> e) {
    if (!e) return nullptr;
    // The display base and the element base are separate parts of one object, so the address must
    // be taken through obj() before ownership is let go.
    gfx::DisplayObject* o = &e->obj();
    e.release();
    return std::unique_ptr<gfx::DisplayObject>(o);
}

} // namespace tui

} // namespace bm
