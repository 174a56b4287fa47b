/*
 * Builds layout groups and image elements and lays out nine-piece panels. Groups that hold images
 * by handle detach them in releaseContents(), while setBoxSize() only moves and stretches the
 * pieces that are present.
 */
#include "src/common/tui/tui_widgets.h"

#include <algorithm>

#include "platform/display/image.h"

namespace bm {

std::unique_ptr<UiGroup> newGroup() {
    return std::make_unique<UiGroup>();
}

void setupGroup(TuiElement& e) {
    e.isTuiGroup = true;
    e.setSize(0, 0);
    e.setAnchor(0, 1);
}

std::unique_ptr<TuiImage> TuiImage::from(const gfx::Image& img) {
    std::unique_ptr<TuiImage> e(new TuiImage());
    if (img.sheet()) {
        if (!e->initSheet(img.sheet(), img.frame())) return nullptr;
        return e;
    }
    const auto& tex = img.texture();
    if (!tex) return nullptr;
    // A whole texture is shown as the one frame of a sheet over it: the same pixels, the same size.
    auto sheet = gfx::ImageSheet::create(tex, {gfx::SheetFrame{0, 0, tex->width(), tex->height()}});
    if (!sheet || !e->initSheet(sheet, 1)) return nullptr;
    return e;
}

void TuiSpriteGroup::releaseContents() {
    if (auto* o = bg.get()) o->removeSelf();
    bg = {};
}

gfx::Image* TuiScale9::piece(Piece p) const {
    return pieces[static_cast<std::size_t>(p)].get();
}

void TuiScale9::setBoxSize(double w, double h) {
    // The integer thirds set the floor: an image 50 wide gives 50 / 3 = 16, so the panel gets a
    // width of at least 32.
    w = std::max(w, 2.0 * (imageW / 3));
    h = std::max(h, 2.0 * (imageH / 3));
    boxWidth = w;
    boxHeight = h;
    const double L = insetL, R = insetR, T = insetT, B = insetB;
    // Insets larger than the box leave a centre of zero size, not a negative one. With w 100, L 30
    // and R 20 the centre is 50 wide and the columns start at left, left + 30 and left + 80.
    const double cw = std::max(0.0, w - L - R), ch = std::max(0.0, h - T - B);
    // The anchor point of the panel lies on the group origin (y down here, anchor measured upwards).
    const double left = -w * tui_anchor[0], top = -h * (1 - tui_anchor[1]);
    const double xs[3] = {left, left + L, left + w - R};
    const double ys[3] = {top, top + T, top + h - B};
    const double ws[3] = {L, cw, R};
    const double hs[3] = {T, ch, B};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // Piece values run row by row: row 1, column 2 gives 5, which is CR.
            gfx::Image* img = piece(static_cast<Piece>(row * 3 + col));
            if (!img) continue;
            img->x = xs[col];
            img->y = ys[row];
            img->setWidth(ws[col]);
            img->setHeight(hs[row]);
        }
}

void TuiScale9::releaseContents() {
    for (auto& h : pieces) {
        if (auto* o = h.get()) o->removeSelf();
        h = {};
    }
}

} // namespace bm
