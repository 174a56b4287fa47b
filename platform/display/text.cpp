#include "platform/display/text.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/console.h"
#include "platform/display/renderer.h"
#include "platform/display/texture_impl.h"

namespace bm::gfx {

struct Font::Impl {
    TTF_Font* font = nullptr;
    ~Impl() {
        if (font) TTF_CloseFont(font);
    }
};

namespace {
bool ttfReady() {
    // Never shut down: fonts may outlive any owner we could tie TTF_Quit to.
    static const bool ok = TTF_WasInit() > 0 || TTF_Init() == 0;
    return ok;
}
} // namespace

Font::Font(std::unique_ptr<Impl> impl, std::string file, int size)
    : impl_(std::move(impl)), file_(std::move(file)), size_(size) {}

Font::~Font() = default;

std::shared_ptr<Font> Font::open(const std::string& file, int size) {
    if (!ttfReady()) {
        console::print(std::string("ERROR: cannot start font rendering: ") + TTF_GetError());
        return nullptr;
    }
    if (size <= 0) {
        console::print("ERROR: cannot open font " + file + " at size " + std::to_string(size));
        return nullptr;
    }
    TTF_Font* f = TTF_OpenFont(file.c_str(), size);
    if (!f) {
        console::print("ERROR: cannot open font " + file + ": " + TTF_GetError());
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->font = f;
    return std::shared_ptr<Font>(new Font(std::move(impl), file, size));
}

int Font::lineHeight() const {
    return TTF_FontLineSkip(impl_->font);
}

std::shared_ptr<Font> FontCache::load(const std::string& file, int size) {
    auto key = std::make_pair(file, size);
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
    auto f = Font::open(file, size);
    if (f) entries_.emplace(key, f);
    return f;
}

std::unique_ptr<Text> Text::create(Options o) {
    if (!o.font) return nullptr;
    auto t = std::unique_ptr<Text>(new Text());
    t->opt_ = std::move(o);
    return t;
}

void Text::setText(std::string s) {
    if (s == opt_.text) return;
    opt_.text = std::move(s);
    dirty_ = true;
}

void Text::setFont(std::shared_ptr<Font> f) {
    if (!f || f == opt_.font) return;
    opt_.font = std::move(f);
    dirty_ = true;
}

void Text::setWrapWidth(double w) {
    w = std::max(0.0, w);
    if (w == opt_.wrapWidth) return;
    opt_.wrapWidth = w;
    dirty_ = true;
}

void Text::setFixedHeight(double h) {
    opt_.fixedHeight = std::max(0.0, h);
}

void Text::setAlign(TextAlign a) {
    if (a == opt_.align) return;
    opt_.align = a;
    dirty_ = true;
}

namespace {

// White text with coverage in alpha, `factor` times the layout size; nullptr (and an error line) on failure.
std::shared_ptr<Texture> renderText(const Font& font, const std::string& text, TextAlign align,
                                    double wrapWidth, int factor) {
    TTF_Font* f = font.impl().font;
    TTF_SetFontWrappedAlign(f, align == TextAlign::Left     ? TTF_WRAPPED_ALIGN_LEFT
                               : align == TextAlign::Center ? TTF_WRAPPED_ALIGN_CENTER
                                                            : TTF_WRAPPED_ALIGN_RIGHT);
    // Wrap length 0 still breaks at "\n", so it serves the unwrapped case too.
    Uint32 wrap = wrapWidth > 0 ? Uint32(std::max(1.0, std::floor(wrapWidth * factor))) : 0;
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), SDL_Color{255, 255, 255, 255}, wrap);
    if (!s) {
        console::print("ERROR: cannot render text with " + font.file() + ": " + TTF_GetError());
        return nullptr;
    }
    auto t = textureFromSurface(s, "text");
    // Text is mostly drawn at another size than rendered: filter it so strokes stay whole.
    if (t) t->scaleMode = ScaleMode::Linear;
    return t;
}

// Larger sizes of fonts already in use, shared by every text that draws enlarged.
std::shared_ptr<Font> largerFont(const Font& base, int factor) {
    static std::map<std::pair<std::string, int>, std::weak_ptr<Font>> fonts;
    auto key = std::make_pair(base.file(), base.size() * factor);
    if (auto f = fonts[key].lock()) return f;
    auto f = Font::open(key.first, key.second);
    fonts[key] = f;
    return f;
}

} // namespace

void Text::update() const {
    if (!dirty_) return;
    dirty_ = false;
    tex_.reset();
    reduced_.clear();
    enlarged_.clear();
    mw_ = 0;
    mh_ = opt_.font->lineHeight();
    if (opt_.text.empty()) return;
    tex_ = renderText(*opt_.font, opt_.text, opt_.align, opt_.wrapWidth, 1);
    if (!tex_) return;
    mw_ = tex_->width();
    mh_ = tex_->height();
}

std::shared_ptr<Texture> Text::enlarged(int k) const {
    auto it = enlarged_.find(k);
    if (it != enlarged_.end()) return it->second.texture;
    Enlarged e;
    e.font = largerFont(*opt_.font, k);
    if (e.font) e.texture = renderText(*e.font, opt_.text, opt_.align, opt_.wrapWidth, k);
    enlarged_[k] = e;
    return e.texture;
}

std::shared_ptr<Texture> Text::rendered() const {
    update();
    return tex_;
}

double Text::measuredWidth() const {
    update();
    return mw_;
}

double Text::measuredHeight() const {
    update();
    return mh_;
}

double Text::width() const {
    return opt_.wrapWidth > 0 ? opt_.wrapWidth : measuredWidth();
}

double Text::height() const {
    return opt_.fixedHeight > 0 ? opt_.fixedHeight : measuredHeight();
}

std::shared_ptr<Texture> Text::reduced(int k) const {
    auto it = reduced_.find(k);
    if (it != reduced_.end()) return it->second;
    SDL_Surface* src = tex_->impl().surface;
    int w = (src->w + k - 1) / k, h = (src->h + k - 1) / k;
    std::vector<std::uint8_t> px(size_t(w) * h * 4, 255);
    SDL_LockSurface(src);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The rendering is white with coverage in alpha: averaging alpha is the whole filter.
            unsigned sum = 0, n = 0;
            for (int yy = y * k; yy < std::min(src->h, y * k + k); ++yy) {
                auto* row = reinterpret_cast<const std::uint32_t*>(
                    static_cast<const std::uint8_t*>(src->pixels) + yy * src->pitch);
                for (int xx = x * k; xx < std::min(src->w, x * k + k); ++xx, ++n)
                    sum += row[xx] >> 24;
            }
            px[(size_t(y) * w + x) * 4 + 3] = std::uint8_t(n ? (sum + n / 2) / n : 0);
        }
    SDL_UnlockSurface(src);
    auto t = Texture::fromRGBA(w, h, px.data(), "text");
    if (t) t->scaleMode = ScaleMode::Linear;
    reduced_[k] = t;
    return t;
}

void Text::draw(Renderer& r) const {
    update();
    if (!tex_) return;
    // Labels are rendered large and drawn scaled down; sampling that directly loses detail, so a
    // shrunk copy close to the drawn size stands in. Drawn much larger than rendered (a small
    // font on a dense screen), the text is rendered again at a bigger size instead of blown up.
    const Affine& m = r.transform();
    double s = std::min(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    std::shared_ptr<Texture> use = tex_;
    double k = 1;
    if (s > 0 && s < 0.75) {
        int want = std::min(16, int(std::floor(1 / s)));
        if (want >= 2)
            if (auto red = reduced(want)) use = red, k = want;
    } else if (s >= 1.5) {
        int want = std::min(4, int(std::lround(s)));
        if (auto big = enlarged(want)) use = big, k = 1.0 / want;
    }
    Bounds box = localBox();
    // A shrunk copy covers whole blocks, so it may reach up to k-1 raster pixels past the text; an
    // enlarged one may measure a pixel differently from the layout size.
    double tw = use->width() * k, th = use->height() * k;
    double x0 = box.xMin;
    if (opt_.align == TextAlign::Center) x0 += (box.width() - tw) / 2;
    if (opt_.align == TextAlign::Right) x0 += box.width() - tw;
    Bounds dst{x0, box.yMin, x0 + tw, box.yMin + th};
    Bounds src{0, 0, double(use->width()), double(use->height())};
    if (opt_.fixedHeight > 0)
        r.drawTextureClipped(*use, src, dst, box, opt_.color);
    else
        r.drawTexture(*use, src, dst, opt_.color);
}

} // namespace bm::gfx
