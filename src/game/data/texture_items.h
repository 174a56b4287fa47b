#pragma once
// The item sheet "res/images/texture_items.png" (252 x 438): 40 frames, 38 trimmed 64 x 64
// achievement icons and the two untrimmed energy icons, each known by a name.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/image.h"

namespace bm::texture_items {

inline constexpr int kSheetWidth = 252;
inline constexpr int kSheetHeight = 438;
inline constexpr int kFrameCount = 40;

/// The sheet description: frames 1..40 in sheet pixels and the sheet's content size.
struct Sheet {
    std::vector<gfx::SheetFrame> frames;
    int sheetContentWidth = kSheetWidth;
    int sheetContentHeight = kSheetHeight;
};

/// The sheet description (the same every call).
const Sheet& getSheet();
/// Frame number (1..40) of a name of the index, or nothing for any other name.
std::optional<int> getFrameIndex(std::string_view name);
/// Every name of the index, in frame order.
const std::vector<std::string>& names();

/// A single-frame image of the item sheet that can switch to another named frame.
class ItemSprite : public gfx::Image {
  public:
    /// nullptr for a null sheet or a name outside the index.
    static std::unique_ptr<ItemSprite> create(std::shared_ptr<gfx::ImageSheet> sheet, std::string_view name);
    /// Shows another named frame; does nothing for "" or the name already shown. False when the
    /// name is not in the index (the frame shown stays).
    bool change(std::string_view name);
    const std::string& frameName() const { return name_; }

  private:
    ItemSprite() = default;
    std::string name_;
};

} // namespace bm::texture_items
