#pragma once
// Finding what lies under a touch.
#include <vector>

#include "platform/core/geometry.h"
#include "platform/display/display_object.h"

namespace bm::gfx {

/// The topmost object under the content point, walking the tree front to back; nullptr when
/// none. Invisible or fully transparent objects (and groups, with everything in them) are
/// skipped unless isHitTestable. Groups themselves are never returned: their children are hit.
DisplayObject* hitTest(const DisplayObject& root, Point p);

/// Every object under the point, front to back, by the same rules (groups are reached through
/// parent() of what was hit).
std::vector<DisplayObject*> hitTestAll(const DisplayObject& root, Point p);

} // namespace bm::gfx
