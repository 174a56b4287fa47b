#pragma once
// Images: a whole texture or one frame of an image sheet; sprites switch frames of a sheet.
#include <memory>
#include <string>
#include <vector>

#include "platform/display/display_object.h"
#include "platform/display/texture.h"

namespace bm::gfx {

/// One frame of a sheet. x, y, width, height: the rectangle in sheet coordinates. A trimmed frame
/// also carries the untrimmed source size and where the rectangle sat inside it (sourceX/Y >= 0).
struct SheetFrame {
    int x = 0, y = 0, width = 0, height = 0;
    int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0; ///< all 0: untrimmed
    bool trimmed() const { return sourceWidth > 0 && sourceHeight > 0; }
    /// Size the frame shows as (the untrimmed source size for a trimmed frame).
    int fullWidth() const { return trimmed() ? sourceWidth : width; }
    int fullHeight() const { return trimmed() ? sourceHeight : height; }
};

/// A texture cut into numbered frames (1-based, like the descriptors that list them).
class ImageSheet {
  public:
    /// Frame coordinates are in sheet units of sheetContentWidth x sheetContentHeight (0: the
    /// texture's own size), so a higher-resolution texture can stand behind the same frames.
    /// nullptr and an error line when the texture is null, there are no frames, or a frame lies
    /// outside the sheet.
    static std::shared_ptr<ImageSheet> create(std::shared_ptr<Texture> texture,
                                              std::vector<SheetFrame> frames, int sheetContentWidth = 0,
                                              int sheetContentHeight = 0);

    int numFrames() const { return static_cast<int>(frames_.size()); }
    /// Frame n (1-based); n must be in 1..numFrames().
    const SheetFrame& frame(int n) const { return frames_[static_cast<size_t>(n - 1)]; }
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    int sheetContentWidth() const { return contentW_; }
    int sheetContentHeight() const { return contentH_; }
    /// Texture pixels of frame n (its rectangle scaled from sheet units to texture pixels).
    Bounds texturePixels(int n) const;

  private:
    std::shared_ptr<Texture> texture_;
    std::vector<SheetFrame> frames_;
    int contentW_ = 0, contentH_ = 0;
};

class Image : public DisplayObject {
  public:
    /// An image of the whole texture at its pixel size; nullptr when the texture is null.
    static std::unique_ptr<Image> create(std::shared_ptr<Texture> texture);
    /// An image of frame n (1-based) of the sheet; nullptr (and an error line) for a bad frame.
    static std::unique_ptr<Image> create(std::shared_ptr<ImageSheet> sheet, int frame);

    double width() const override { return w_; }
    double height() const override { return h_; }
    /// Stretches the image (a trimmed frame stretches with its untrimmed box).
    void setWidth(double w) override;
    void setHeight(double h) override;

    const std::shared_ptr<Texture>& texture() const { return texture_; }
    const std::shared_ptr<ImageSheet>& sheet() const { return sheet_; }
    /// Current frame (1-based); 0 for a whole-texture image.
    int frame() const { return frame_; }

    void draw(Renderer& r) const override;

  protected:
    Image() = default;
    /// Attaches the sheet and shows frame n; false (and an error line) for a bad frame.
    bool initSheet(std::shared_ptr<ImageSheet> sheet, int n);
    /// Shows frame n; false (nothing changed) when there is no sheet or n is out of range.
    bool showFrame(int n);

  private:
    std::shared_ptr<Texture> texture_;
    std::shared_ptr<ImageSheet> sheet_;
    int frame_ = 0;
    double w_ = 0, h_ = 0;
    bool stretched_ = false;
};

/// A frame-switchable image over a sheet.
class Sprite : public Image {
  public:
    /// A sprite showing frame `frame` (1-based) of the sheet; nullptr for a null sheet or bad frame.
    static std::unique_ptr<Sprite> create(std::shared_ptr<ImageSheet> sheet, int frame = 1);
    /// Shows frame n (1-based); false and no change when n is out of range. An unstretched sprite
    /// takes the new frame's size; a stretched one keeps its size.
    bool setFrame(int n) { return showFrame(n); }
    int numFrames() const { return sheet() ? sheet()->numFrames() : 0; }

  private:
    Sprite() = default;
};

} // namespace bm::gfx
