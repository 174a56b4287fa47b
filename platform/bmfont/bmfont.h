#pragma once
// Bitmap fonts from AngelCode BMFont text descriptors, and a text object drawn from their glyph
// pages.
//
// A descriptor is lines of "tag key=value ..." ("info", "common", "page", "chars", "char",
// "kernings", "kerning"); values are numbers, comma lists or quoted text. A line that does not
// parse (unknown tag, missing or malformed field) prints one console line and is skipped, so a
// damaged descriptor still gives every glyph it describes well.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display/display_object.h"

namespace bm::gfx {
class Texture;
}

namespace bm::bmfont {

/// One glyph: its rectangle on its page (pixels) and how it sits on the line.
struct Glyph {
    int id = 0; ///< Unicode code point
    int x = 0, y = 0, width = 0, height = 0;
    int xoffset = 0, yoffset = 0; ///< from the pen position to the glyph's top-left, line top based
    int xadvance = 0;             ///< pen movement after the glyph
    int page = 0;
};

/// What a descriptor says.
struct Descriptor {
    std::string face;
    int size = 0;
    int lineHeight = 0; ///< distance between lines (pixels)
    int base = 0;       ///< from the line top to the baseline
    int scaleW = 0, scaleH = 0;
    std::map<int, std::string> pages;           ///< page id → image file, relative to the descriptor
    std::map<int, Glyph> chars;                 ///< by code point
    std::map<std::pair<int, int>, int> kerning; ///< (first, second) → x adjustment
    int badLines = 0;                           ///< lines skipped as malformed
};

/// Parses descriptor text. `sourceName` names the file in the console line of a bad line.
/// Nothing when no "common" line and no glyph could be read at all.
std::optional<Descriptor> parseDescriptor(std::string_view text, std::string_view sourceName = "");

/// A font ready to draw: the descriptor and its page textures. Shared by every text that uses it.
class BitmapFont {
  public:
    /// Space width given by registration when the caller says nothing else (pixels).
    static constexpr int kDefaultSpaceWidth = 8;

    /// Reads the descriptor file and its pages (page files relative to the descriptor's folder).
    /// nullptr and a console line when the descriptor or a page cannot be read.
    static std::shared_ptr<BitmapFont> load(const std::string& descriptorPath,
                                            int spaceWidth = kDefaultSpaceWidth);
    /// A font from a parsed descriptor and its page textures (by page id); nullptr when a page
    /// the descriptor names is missing.
    static std::shared_ptr<BitmapFont> create(Descriptor d,
                                              std::map<int, std::shared_ptr<gfx::Texture>> pages,
                                              int spaceWidth = kDefaultSpaceWidth);

    const Descriptor& descriptor() const { return d_; }
    int lineHeight() const { return d_.lineHeight; }
    /// Advance of a space (code point 32), whatever the descriptor says.
    int spaceWidth() const { return spaceWidth_; }
    /// The glyph of a code point, or null.
    const Glyph* glyph(int codePoint) const;
    /// Kerning between two code points (0 when none).
    int kerning(int first, int second) const;
    /// The page texture, or null.
    const gfx::Texture* page(int id) const;

    /// Width of one line of UTF-8 text (no line breaks), pixels: the advances plus kerning.
    double lineWidth(std::string_view line) const;

  private:
    BitmapFont() = default;
    Descriptor d_;
    std::map<int, std::shared_ptr<gfx::Texture>> pages_;
    int spaceWidth_ = kDefaultSpaceWidth;
};

/// Fonts registered by name, each loaded once: later requests for the same name reuse it.
class FontRegistry {
  public:
    /// The font registered under `name`, loading it from `descriptorPath` on first use; nullptr
    /// (not remembered) when it cannot be loaded.
    std::shared_ptr<BitmapFont> registerFont(const std::string& name, const std::string& descriptorPath,
                                             int spaceWidth = BitmapFont::kDefaultSpaceWidth);
    /// A registered font, or null.
    std::shared_ptr<BitmapFont> find(const std::string& name) const;
    int size() const { return static_cast<int>(fonts_.size()); }

  private:
    std::map<std::string, std::shared_ptr<BitmapFont>> fonts_;
};

enum class Align { Left, Center, Right };

/// Text drawn from a bitmap font. Lines break at "\n" and, with a wrap width, before a word that
/// would pass it (a single word wider than the width breaks between characters). Lines are aligned
/// to each other within the block (as wide as its widest line, wrapped or not). The block's size
/// is its width by lines times the line height; like any display object it stands on its anchor.
/// Characters the font lacks are skipped.
class BitmapText : public gfx::DisplayObject {
  public:
    /// nullptr when the font is null.
    static std::unique_ptr<BitmapText> create(std::shared_ptr<BitmapFont> font, std::string text = "",
                                              Align align = Align::Center);

    const std::string& text() const { return text_; }
    void setText(std::string s);
    /// 0: no wrapping.
    void setWrapWidth(double w);
    double wrapWidth() const { return wrap_; }
    void setAlign(Align a);
    Align align() const { return align_; }
    const std::shared_ptr<BitmapFont>& font() const { return font_; }

    /// Width of the widest line (content units, unscaled).
    double textWidth() const;
    /// The laid-out lines.
    const std::vector<std::string>& lines() const;

    double width() const override;
    double height() const override;
    void draw(gfx::Renderer& r) const override;

  private:
    BitmapText() = default;
    void layout() const;

    std::shared_ptr<BitmapFont> font_;
    std::string text_;
    double wrap_ = 0;
    Align align_ = Align::Center;
    mutable bool dirty_ = true;
    mutable std::vector<std::string> lines_;
    mutable std::vector<double> lineWidths_;
    mutable double widest_ = 0;
};

} // namespace bm::bmfont
