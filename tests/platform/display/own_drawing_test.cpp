// The renderer's own drawing must give SDL's very pixels: every case is drawn by a renderer with its
// own drawing on and by one that leaves everything to SDL, over a background of varied pixels, and
// the two outputs must agree to the bit on every frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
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

using Step = std::function<void(int frame)>;

// Output pixels of `count` frames of the tree `build` makes; `step` changes it before each frame.
std::vector<std::vector<std::uint32_t>> frames(bool own, const std::function<Step(Group&)>& build,
                                               int count) {
    auto r = Renderer::createOffscreen(kW, kH);
    r->setOwnDrawing(own);
    Group root;
    auto* bg = root.insert(Image::create(noise(kW, kH, 7)));
    bg->anchorX = bg->anchorY = 0;
    Step step = build(root);
    std::vector<std::vector<std::uint32_t>> out;
    for (int f = 0; f < count; ++f) {
        if (step) step(f);
        r->renderFrame(root);
        auto& px = out.emplace_back();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                px.push_back(r->pixelAt(x, y));
    }
    return out;
}

// Three frames: SDL stretches on the first, and the renderer keeps stretched copies from the second.
void expectSdlPixels(const std::string& what, const std::function<Step(Group&)>& build, int count = 3) {
    SCOPED_TRACE(what);
    auto own = frames(true, build, count), sdl = frames(false, build, count);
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
        {"translucent, clipped and off the output", {0.4, 0.8, 0.1, 100 / 255.0}, 1, BlendMode::Normal, true},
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
            return Step{};
        });
}

namespace {

Image* image(Group& g, std::shared_ptr<Texture> t, double x, double y, double w, double h) {
    auto* img = g.insert(Image::create(std::move(t)));
    img->anchorX = img->anchorY = 0;
    img->x = x;
    img->y = y;
    img->setWidth(w);
    img->setHeight(h);
    return img;
}

// Pictures stretched and shrunk by whole and odd factors, inside the output, running off each of
// its edges, cut by a clip, wholly outside a clip, and unstretched; some overlap.
void pictures(Group& root, const std::function<std::shared_ptr<Texture>(int w, int h, unsigned seed)>& tex,
              const std::function<void(Image&)>& style) {
    std::vector<Image*> all = {
        image(root, tex(7, 5, 1), 3, 2, 11, 9),      // stretched inside the output
        image(root, tex(13, 11, 2), 20, 4, 8, 6),    // shrunk
        image(root, tex(9, 9, 3), -4, 12, 17, 13),   // off the left
        image(root, tex(6, 10, 4), 38, 30, 14, 15),  // off the right and the bottom
        image(root, tex(8, 6, 5), 24, -5, 19, 11),   // off the top, over the shrunk one
        image(root, tex(10, 4, 6), 1, 34, 10, 4),    // unstretched
        image(root, tex(64, 60, 7), -9, -7, 80, 71), // larger than the output on every side
    };
    auto* clip = root.insert(std::make_unique<ClipGroup>());
    clip->clip = {0, 0, 17, 13};
    clip->x = 27;
    clip->y = 16;
    all.push_back(image(*clip, tex(5, 7, 8), -3, -2, 12, 17)); // cut by the clip on two sides
    all.push_back(image(*clip, tex(11, 6, 9), 5, 4, 7, 4));    // shrunk inside it
    all.push_back(image(*clip, tex(6, 6, 10), 20, 3, 9, 9));   // wholly outside it, inside the output
    all.push_back(image(*clip, tex(9, 8, 11), 9, -6, 23, 35)); // cut by the clip and off the output
    for (Image* img : all)
        style(*img);
}

} // namespace

TEST(OwnDrawing, StretchedAndModulatedPicturesGiveSdlsPixels) {
    struct Kind {
        const char* what;
        std::vector<int> alphas;
        bool filtered = false; // sampled linearly when stretched (text is): unstretched, the same copy
    };
    const Kind kinds[] = {{"opaque", {}},
                          {"cut out", {0, 255}},
                          {"translucent", {0, 1, 77, 128, 200, 254, 255}},
                          {"translucent and filtered", {0, 1, 77, 128, 200, 254, 255}, true}};
    struct Style {
        const char* what;
        double alpha;
        Color tint;
        bool grey;
    };
    const Style styles[] = {
        {"plain", 1, {1, 1, 1, 1}, false},         {"half alpha", 0.55, {1, 1, 1, 1}, false},
        {"tinted", 1, {0.9, 0.45, 0.2, 1}, false}, {"tinted and translucent", 0.7, {0, 0, 0, 1}, false},
        {"greyscale", 1, {1, 1, 1, 1}, true},
    };
    for (const Kind& k : kinds)
        for (const Style& st : styles)
            expectSdlPixels(std::string(k.what) + ", " + st.what, [&](Group& root) {
                pictures(
                    root,
                    [&](int w, int h, unsigned seed) {
                        auto t = noise(w, h, seed, k.alphas);
                        if (k.filtered) t->scaleMode = ScaleMode::Linear;
                        return t;
                    },
                    [&](Image& img) {
                        img.alpha = st.alpha;
                        img.tint = st.tint;
                        img.greyscale = st.grey;
                    });
                return Step{};
            });
}

// A scene zooming in and out, as scene changes do: a new scale every frame, so nothing stretched is
// ever kept, inside a clip as large as the scaled scene.
TEST(OwnDrawing, AZoomingSceneGivesSdlsPixelsOnEveryFrame) {
    expectSdlPixels(
        "zoom",
        [](Group& root) {
            auto* view = root.insert(std::make_unique<ClipGroup>());
            view->clip = {0, 0, kW, kH};
            pictures(
                *view,
                [](int w, int h, unsigned seed) {
                    return noise(w, h, seed, {0, 90, 255, 255});
                },
                [](Image&) {});
            rect(*view, 4, 20, 30, 12, {0.98, 0.94, 0.84, 245 / 255.0});
            return Step([view](int f) {
                double show = f < 12 ? 1 - f / 12.0 : (f - 12) / 12.0;
                view->xScale = view->yScale = show;
                view->x = kW / 2.0 * (1 - show);
                view->y = kH / 2.0 * (1 - show);
            });
        },
        25);
}
