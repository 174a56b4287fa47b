#pragma once
// Text labels `ui_label`: a display group holding one text object and, with a stroke, four
// outline copies behind it. Text is rendered at FONT_FIXED_SIZE times the size and scaled down,
// so it stays sharp when screens scale labels up.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/geometry.h"
#include "src/common/frame/value.h"
#include "src/common/tui/tui_element.h"

namespace bm::gfx {
class FontCache;
class Text;
} // namespace bm::gfx

namespace bm {

/// The super-sampling factor of label text.
inline constexpr int FONT_FIXED_SIZE = 10;

struct LabelOptions {
    std::string font;       ///< font file path; empty or unopenable: systemFont
    std::string systemFont; ///< the fallback font file
    double fontsize = 20;
    std::string text = " ";        ///< the text template
    std::string halign = "center"; ///< "left", "center", "right"
    std::string valign;            ///< accepted, no effect
    Color color{1, 1, 1, 1};       ///< 0..1
    bool wrap = false;
    bool stroke = false;
    double anchor[2] = {0, 0};  ///< [ax, ay] from the bottom-left corner upwards
    double boxsize[2] = {0, 0}; ///< width 0: one line that grows with the text
};

class UiLabel : public TuiElementOf<gfx::Group> {
  public:
    /// The options the label was made with; `text` is the template of setTextParams.
    LabelOptions data;

    /// Sets the text of the main text object and of every outline copy.
    void setText(const std::string& text);
    /// Wraps the main text and every outline copy at `width` content units (0: one line).
    void setWrapWidth(double width);
    /// The template with "{1}".."{12}" replaced by the text forms of the values (nil values leave
    /// their placeholder); sets and returns the result. The template itself never changes.
    std::string setTextParams(const std::vector<Value>& values);
    /// The main text object's text.
    std::string getText() const;
    /// Colours the main text only (0..1 per channel).
    void setColor(double r, double g, double b, double a = 1);
    /// Its texts keep their large renderings (gfx::Text::Options::keepLarge).
    void setKeepLarge(bool keep);
    /// Removes the outline copies.
    void clearStroke();
    /// Removes the outline copies and the main text object.
    void clear();

    gfx::Text* text() const;
    int strokeCount() const;

  protected:
    void releaseContents() override { clear(); }

  private:
    friend std::unique_ptr<UiLabel> newLabel(const LabelOptions&, gfx::FontCache&);
    gfx::Handle<gfx::Text> main_;
    std::vector<gfx::Handle<gfx::Text>> strokes_;
};

/// A label group from the options; its tui_type is "label". Text is never empty (" " stands in).
/// Null only when neither the font nor the system font can be opened.
std::unique_ptr<UiLabel> newLabel(const LabelOptions& options, gfx::FontCache& fonts);

/// Renders ahead what a label made from `options` will render for `text` (gfx::Text::prepare), so
/// that setting that text on it later renders nothing.
/// `set` as gfx::Text::prepare's; `keepLarge` for a label that keeps its large renderings.
void prepareLabelText(const LabelOptions& options, const std::string& text, gfx::FontCache& fonts,
                      int set = 0, bool keepLarge = false);

/// The template with "{1}".."{n}" replaced by the values' text forms (nil values skipped).
std::string fillTextParams(std::string tmpl, const std::vector<Value>& values);

} // namespace bm
