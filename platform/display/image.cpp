/*
 * Checks and builds image sheets, and makes the images and sprites that draw a whole texture or
 * one sheet frame. Both sheet factories go through initSheet and showFrame, so an object they
 * return has a valid frame. The size kept by showFrame or the setters feeds localBox, and draw
 * maps the frame's texture pixels onto that box.
 */
#include "platform/display/image.h"

#include "platform/core/console.h"
#include "platform/display/renderer.h"

namespace bm::gfx {

std::shared_ptr<ImageSheet> ImageSheet::create(std::shared_ptr<Texture> texture,
                                               std::vector<SheetFrame> frames, int sheetContentWidth,
                                               int sheetContentHeight) {
    if (!texture) {
        console::print("image: sheet without a texture");
        return nullptr;
    }
    if (frames.empty()) {
        console::print("image: sheet " + texture->name() + " has no frames");
        return nullptr;
    }
    auto s = std::shared_ptr<ImageSheet>(new ImageSheet());
    // Each axis falls back to the texture's pixels on its own, so one given dimension does not
    // need the other.
    s->contentW_ = sheetContentWidth > 0 ? sheetContentWidth : texture->width();
    s->contentH_ = sheetContentHeight > 0 ? sheetContentHeight : texture->height();
    for (size_t i = 0; i < frames.size(); ++i) {
        const SheetFrame& f = frames[i];
        bool inside = f.width > 0 && f.height > 0 && f.x >= 0 && f.y >= 0 && f.x + f.width <= s->contentW_ &&
                      f.y + f.height <= s->contentH_;
        if (!inside) {
            console::print("image: sheet " + texture->name() + " frame " + std::to_string(i + 1) +
                           " lies outside the sheet");
            return nullptr;
        }
    }
    // Moved only after the loop, whose error lines still read the texture's name.
    s->texture_ = std::move(texture);
    s->frames_ = std::move(frames);
    return s;
}

Bounds ImageSheet::texturePixels(int n) const {
    const SheetFrame& f = frame(n);
    // The cast keeps fractional ratios. A 2048-pixel texture over 1024 units gives kx = 2, so a
    // frame with x 10 and width 20 covers pixels 20 to 60.
    double kx = double(texture_->width()) / contentW_, ky = double(texture_->height()) / contentH_;
    return {f.x * kx, f.y * ky, (f.x + f.width) * kx, (f.y + f.height) * ky};
}

std::unique_ptr<Image> Image::create(std::shared_ptr<Texture> texture) {
    if (!texture) return nullptr;
    auto img = std::unique_ptr<Image>(new Image());
    img->w_ = texture->width();
    img->h_ = texture->height();
    img->texture_ = std::move(texture);
    return img;
}

std::unique_ptr<Image> Image::create(std::shared_ptr<ImageSheet> sheet, int frame) {
    if (!sheet) return nullptr;
    auto img = std::unique_ptr<Image>(new Image());
    if (!img->initSheet(std::move(sheet), frame)) return nullptr;
    return img;
}

bool Image::initSheet(std::shared_ptr<ImageSheet> sheet, int n) {
    // Must be set before showFrame, which refuses every frame while there is no sheet.
    sheet_ = std::move(sheet);
    texture_ = sheet_->texture();
    if (showFrame(n)) return true;
    console::print("image: sheet " + texture_->name() + " has no frame " + std::to_string(n));
    return false;
}

void Image::setWidth(double w) {
    w_ = w;
    // Nothing here clears this flag, and both axes share it: after setting only the width, later
    // frames leave the height alone too.
    stretched_ = true;
}

void Image::setHeight(double h) {
    h_ = h;
    stretched_ = true;
}

bool Image::showFrame(int n) {
    if (!sheet_ || n < 1 || n > sheet_->numFrames()) return false;
    frame_ = n;
    if (!stretched_) {
        w_ = sheet_->frame(n).fullWidth();
        h_ = sheet_->frame(n).fullHeight();
    }
    return true;
}

void Image::draw(Renderer& r) const {
    if (!texture_) return;
    Bounds box = localBox();
    if (!sheet_) {
        r.drawTexture(*texture_, {0, 0, double(texture_->width()), double(texture_->height())}, box);
        return;
    }
    const SheetFrame& f = sheet_->frame(frame_);
    // A trimmed frame sits at its offset inside the untrimmed box, scaled with the box.
    double sx = w_ / f.fullWidth(), sy = h_ / f.fullHeight();
    // Example: a 100-wide source shown at 200 gives sx = 2, so a rectangle with sourceX 10 and
    // width 30 lands 20 to 80 from the box's left edge.
    double ox = f.trimmed() ? f.sourceX : 0, oy = f.trimmed() ? f.sourceY : 0;
    Bounds dst{box.xMin + ox * sx, box.yMin + oy * sy, box.xMin + (ox + f.width) * sx,
               box.yMin + (oy + f.height) * sy};
    r.drawTexture(*texture_, sheet_->texturePixels(frame_), dst);
}

std::unique_ptr<Sprite> Sprite::create(std::shared_ptr<ImageSheet> sheet, int frame) {
    if (!sheet) return nullptr;
    auto s = std::unique_ptr<Sprite>(new Sprite());
    if (!s->initSheet(std::move(sheet), frame)) return nullptr;
    return s;
}

} // namespace bm::gfx
