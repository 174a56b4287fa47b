#pragma once
// TrueType text (UTF-8, CJK included) and the font cache.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/display/display_object.h"
#include "platform/display/texture.h"

namespace bm::gfx {

/// An opened font file at one pixel size. Shared; closed when the last holder lets go.
class GlyphBudget;

class Font {
  public:
    struct Impl;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// Opens the font; nullptr and one error line naming the file when it is missing or damaged.
    /// The glyphs it caches count against `budget` (the fonts of one cache share one); none: a
    /// budget of its own.
    static std::shared_ptr<Font> open(const std::string& file, int size,
                                      std::shared_ptr<GlyphBudget> budget = nullptr);

    const std::string& file() const { return file_; }
    int size() const { return size_; }
    /// Height of one line (pixels = content units at scale 1).
    int lineHeight() const;

    Impl& impl() const { return *impl_; }

    /// This font at `factor` times its size, opened once and shared while any text draws with it
    /// (texts drawn enlarged); null when it cannot be opened.
    std::shared_ptr<Font> larger(int factor) const;

  private:
    Font(std::unique_ptr<Impl> impl, std::string file, int size);
    std::unique_ptr<Impl> impl_;
    std::string file_;
    int size_;
    mutable std::map<int, std::weak_ptr<Font>> larger_; // by factor
};

/// Fonts by (file, size); an entry stays until clear(). Failures are not cached. The glyphs its
/// fonts (and their larger sizes) cache are bounded together, apart from any other cache's.
class FontCache {
  public:
    FontCache();
    ~FontCache();
    std::shared_ptr<Font> load(const std::string& file, int size);
    int size() const { return static_cast<int>(entries_.size()); }
    void clear() { entries_.clear(); }
    /// Bytes of glyphs this cache's open fonts are counted as caching (bounded; see text.cpp).
    std::size_t glyphCacheBytes() const;
    /// Lets go of the renderings prepared ahead with this cache's fonts that no text took: those
    /// prepared as `set` (Text::prepare), or all.
    static constexpr int kAllSets = -1;
    void forgetPrepared(int set = kAllSets);

  private:
    std::shared_ptr<GlyphBudget> budget_;
    std::map<std::pair<std::string, int>, std::shared_ptr<Font>> entries_;
};

enum class TextAlign { Left, Center, Right };

/// A text object. The box is the wrap width (or the measured width without one) by the fixed
/// height (or the measured height); text taller than a fixed height is clipped at the bottom.
/// Lines are aligned inside the box. The text is rendered white and coloured at draw time, and
/// re-rendered lazily, on the next draw or measurement, after the text, font or layout changed.
class Text : public DisplayObject {
  public:
    struct Options {
        std::string text;
        std::shared_ptr<Font> font;
        double wrapWidth = 0;   ///< 0: no wrapping, one line per "\n"-separated line
        double fixedHeight = 0; ///< 0: the height follows the text
        TextAlign align = TextAlign::Left;
        Color color{1, 1, 1, 1};
        /// Drawn shrunk at sizes that change later (a scene zooming out): the large rendering is
        /// kept beside the shrunk copies, not made again on that frame.
        bool keepLarge = false;
    };
    /// nullptr when the font is null.
    static std::unique_ptr<Text> create(Options o);

    const std::string& text() const { return opt_.text; }
    void setText(std::string s);
    /// Shows the first `chars` UTF-8 characters of `full`, looking exactly as setText(prefix)
    /// would; the pieces are cut from one rendering of the whole text instead of rendering every
    /// prefix anew (text typed out one character a frame). Text whose lines could break elsewhere
    /// as it grows (with spaces or line breaks) is rendered per prefix as before.
    void reveal(const std::string& full, int chars);
    void setFont(std::shared_ptr<Font> f);
    const std::shared_ptr<Font>& font() const { return opt_.font; }
    void setWrapWidth(double w);
    double wrapWidth() const { return opt_.wrapWidth; }
    void setFixedHeight(double h);
    double fixedHeight() const { return opt_.fixedHeight; }
    void setAlign(TextAlign a);
    TextAlign align() const { return opt_.align; }
    Color color() const { return opt_.color; }
    void setColor(Color c) { opt_.color = c; }
    void setKeepLarge(bool keep) { opt_.keepLarge = keep; }

    /// Size the rendered text takes (before any clipping), content units.
    double measuredWidth() const;
    double measuredHeight() const;

    double width() const override;
    double height() const override;
    /// Sets the wrap width / fixed height.
    void setWidth(double w) override { setWrapWidth(w); }
    void setHeight(double h) override { setFixedHeight(h); }
    void draw(Renderer& r) const override;

    /// The current rendering (nullptr for empty text); renders first when out of date.
    std::shared_ptr<Texture> rendered() const;
    /// Bytes of pixels this text holds now (its renderings and shrunk or enlarged copies). With
    /// `counted`, pixels already in it (shown by another text) are left out and the rest added.
    std::size_t pixelBytes(std::set<const void*>* counted = nullptr) const;

    /// Renders what a text with these options will render at its own size, on a thread of its
    /// own, for a text that is known a few frames before it shows: the first text that renders the
    /// same later takes it instead of rendering (waiting for it if it is not done). Each font keeps
    /// the latest few (see text.cpp); no-op for a null font or empty text.
    /// `set` groups renderings to let go of together (FontCache::forgetPrepared).
    /// How a prepared rendering is to be used: `revealed` makes its layout for reveal() too (the
    /// text is drawn at its own size); `kept` lets every text that shows it take it, not only the
    /// first, until its set is let go of (lines said again and again).
    struct PrepareAs {
        bool revealed = false;
        bool kept = false;
    };
    static void prepare(const Options& o, int set, PrepareAs as);
    static void prepare(const Options& o, int set = 0);
    /// Waits until every rendering prepared so far is done.
    static void finishPrepared();
    /// Whether a rendering prepared for these options is kept, not yet taken.
    static bool isPrepared(const Options& o);
    /// How many renderings made by prepare() texts have taken in this process.
    static std::size_t preparedTaken();
    /// Rasterises `count` characters of o.text from character `from` on into its font's glyph
    /// cache, for a long text known ahead: rendering it later then draws glyphs already made, and
    /// the glyphs can be made a few a frame. The character after them (past the end: all done).
    static std::size_t loadGlyphs(const Options& o, std::size_t from, std::size_t count);

    /// Lets this text and `other` (and the texts sharing with either) share one rendering and its
    /// copies whenever their text, font, wrap width and alignment are the same: outline copies of
    /// a label, tinted apart at draw time, then render once.
    void shareRenderingWith(const Text& other);

  private:
    Text() = default;
    struct Rendering;
    void update() const;
    /// The rendering shrunk by an integer factor (box filter), for text drawn much smaller than it was
    /// rendered.
    std::shared_ptr<Texture> reduced(int factor) const;
    /// Cuts the clear columns off the rendering of a text drawn shrunk (see Rendering::cropX).
    void cropLarge() const;
    /// The text rendered with the font `factor` times larger, for text drawn much larger than its size.
    std::shared_ptr<Texture> enlarged(int factor) const;
    Options opt_;
    /// What the text, font and layout render to, with its shrunk and enlarged copies; shared with
    /// the texts of the same group that show the same (see shareRenderingWith).
    mutable std::shared_ptr<Rendering> r_;
    struct Sharing;
    mutable std::shared_ptr<Sharing> sharing_;
    /// The rendering of the current text at `factor`: cut from the whole text being revealed when
    /// it can be, else rendered.
    /// `before`: the text's last rendering, whose large one may serve the whole text revealed.
    std::shared_ptr<Texture> renderAt(const Font& font, int factor, const Rendering* before = nullptr) const;
    struct Whole;
    std::string full_; ///< text being revealed ("" when none)
    /// The whole text's rendering and line layout per factor, kept while it is revealed.
    mutable std::map<int, std::shared_ptr<Whole>> whole_;
    mutable bool dirty_ = true;
    mutable int lastFactor_ = 0, sameFactorDraws_ = 0;
};

} // namespace bm::gfx
