// The renderer's own drawing must give SDL's very pixels: every case is drawn by a renderer with its
// own drawing on and by one that leaves everything to SDL, over a background of varied pixels, and
// the two outputs must agree to the bit on every frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "platform/display/image.h"
#include "platform/display/rect.h"
#include "platform/display/renderer.h"
#include "platform/display/texture.h"

using namespace bm;
using namespace bm::gfx;

namespace {

constexpr int kW = 48, kH = 40;

// w x h pixels of every channel value, alpha drawn from `alphas` (opaque when empty).
std::shared_ptr<Texture> noise(int w, int h, unsigned seed, std::vector<int> alphas = {}) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px;
    for (int i = 0; i < w * h; ++i) {
        int a = alphas.empty() ? 255 : alphas[rng() % alphas.size()];
        px.insert(px.end(), {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(a)});
    }
    return Texture::fromRGBA(w, h, px.data());
}

// Output pixels of `frames` frames of the tree `build` makes.
std::vector<std::vector<std::uint32_t>> frames(bool own, const std::function<void(Group&)>& build,
                                               int count = 3) {
    auto r = Renderer::createOffscreen(kW, kH);
    r->setOwnDrawing(own);
    Group root;
    auto* bg = root.insert(Image::create(noise(kW, kH, 7)));
    bg->anchorX = bg->anchorY = 0;
    build(root);
    std::vector<std::vector<std::uint32_t>> out;
    for (int f = 0; f < count; ++f) {
        r->renderFrame(root);
        auto& px = out.emplace_back();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                px.push_back(r->pixelAt(x, y));
    }
    return out;
}

void expectSdlPixels(const char* what, const std::function<void(Group&)>& build) {
    SCOPED_TRACE(what);
    auto own = frames(true, build), sdl = frames(false, build);
    for (std::size_t f = 0; f < own.size(); ++f) {
        int differ = 0, first = -1;
        for (std::size_t i = 0; i < own[f].size(); ++i)
            if (own[f][i] != sdl[f][i] && differ++ == 0) first = int(i);
        EXPECT_EQ(differ, 0) << "frame " << f << ": first at (" << first % kW << "," << first / kW << ") "
                             << std::hex << own[f][std::max(first, 0)] << " against SDL's "
                             << sdl[f][std::max(first, 0)];
    }
}

Rect* rect(Group& g, double x, double y, double w, double h, Color fill) {
    auto* rc = g.insert(Rect::create(w, h));
    rc->anchorX = rc->anchorY = 0;
    rc->x = x;
    rc->y = y;
    rc->fill = fill;
    return rc;
}

} // namespace

TEST(OwnDrawing, FilledRectsGiveSdlsPixels) {
    struct Case {
        const char* what;
        Color fill;
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        bool clipped = false, rotated = false;
    };
    const Case cases[] = {
        {"opaque", {0.2, 0.6, 1, 1}},
        {"opaque, clipped and off the output", {1, 0.5, 0, 1}, 1, BlendMode::Normal, true},
        {"alpha 254 of 255", {0.3, 0.2, 0.9, 254 / 255.0}},
        {"translucent by the object's alpha", {1, 1, 1, 1}, 0.6},
        {"translucent colour", {0.98, 0.94, 0.84, 245 / 255.0}},
        {"opaque, added", {0.5, 0.25, 0.1, 1}, 1, BlendMode::Add},
        {"opaque, multiplied", {0.5, 0.75, 1, 1}, 1, BlendMode::Multiply},
        {"opaque, screened", {0.5, 0.75, 0.2, 1}, 1, BlendMode::Screen},
        {"opaque, rotated", {0.1, 0.9, 0.4, 1}, 1, BlendMode::Normal, false, true},
    };
    for (const Case& c : cases)
        expectSdlPixels(c.what, [&](Group& root) {
            Group* parent = &root;
            if (c.clipped) {
                auto* clip = root.insert(std::make_unique<ClipGroup>());
                clip->clip = {5, 3, 30, 29};
                parent = clip;
            }
            Rect* rc = rect(*parent, -6, 4, 40, 50, c.fill);
            rc->alpha = c.alpha;
            rc->blend = c.blend;
            if (c.rotated) rc->rotation = 30;
        });
}
