#pragma once
// A scene that shows what the display layer draws: images, Chinese text, rotation, transparency,
// greyscale, tint, a trimmed sheet frame, strokes and additive blending. Its pictures are
// generated in memory, so it needs no art files.
#include <memory>
#include <string>

#include "platform/display/display_object.h"

namespace bm::gfx {

class FontCache;

/// Builds the demo for a content area of contentWidth x contentHeight. Text uses fontFile from
/// `fonts`; when the font cannot be opened the demo is built without its texts.
std::unique_ptr<Group> buildPlatformDemo(double contentWidth, double contentHeight, FontCache& fonts,
                                         const std::string& fontFile);

} // namespace bm::gfx
