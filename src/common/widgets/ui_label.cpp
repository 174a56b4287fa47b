/*
 * Builds a label from one main text object and, with a stroke, four offset copies that act as its
 * outline. newLabel and prepareLabelText take their settings from the same helper, so text
 * rendered ahead matches what a label will ask for. Later changes of text and wrap width go to the
 * main text and the copies alike, while colour reaches the main text alone. The texts are held
 * through handles and looked up at each use, so calls after clear find nothing to change.
 */
#include "src/common/widgets/ui_label.h"

#include "platform/core/console.h"
#include "platform/display/text.h"

#include <optional>

namespace bm {

namespace {

gfx::TextAlign alignOf(const std::string& h) {
    if (h == "left") return gfx::TextAlign::Left;
    if (h == "right") return gfx::TextAlign::Right;
    return gfx::TextAlign::Center;
}

} // namespace

std::string fillTextParams(std::string tmpl, const std::vector<Value>& values) {
    for (std::size_t i = 0; i < values.size() && i < 12; ++i) {
        if (values[i].isNil()) continue;
        // The closing brace is part of the search, so "{1}" does not match inside "{12}".
        std::string place = "{" + std::to_string(i + 1) + "}";
        std::string with = values[i].toText();
        // The search resumes behind the inserted text, so a value that contains its own
        // placeholder cannot loop forever.
        for (std::size_t at = tmpl.find(place); at != std::string::npos;
             at = tmpl.find(place, at + with.size()))
            tmpl.replace(at, place.size(), with);
    }
    return tmpl;
}

gfx::Text* UiLabel::text() const {
    return main_.get();
}

int UiLabel::strokeCount() const {
    int n = 0;
    for (const auto& h : strokes_)
        n += h ? 1 : 0;
    return n;
}

void UiLabel::setText(const std::string& s) {
    if (auto* t = text()) t->setText(s);
    for (auto* t : gfx::live(strokes_))
        t->setText(s);
}

// The texts are laid out ten times larger and scaled back, so a width of 120 is passed on as 1200.
void UiLabel::setWrapWidth(double width) {
    // The copies must wrap where the main text does, or the outline drifts off its lines.
    if (auto* t = text()) t->setWrapWidth(width * FONT_FIXED_SIZE);
    for (auto* t : gfx::live(strokes_))
        t->setWrapWidth(width * FONT_FIXED_SIZE);
}

std::string UiLabel::setTextParams(const std::vector<Value>& values) {
    // Filling starts from the stored template, not from the shown text, so the placeholders are
    // still there on the next call.
    std::string s = fillTextParams(data.text, values);
    setText(s);
    return s;
}

std::string UiLabel::getText() const {
    auto* t = text();
    return t ? t->text() : std::string();
}

void UiLabel::setColor(double r, double g, double b, double a) {
    if (auto* t = text()) t->setColor({r, g, b, a});
}

void UiLabel::setKeepLarge(bool keep) {
    if (auto* t = text()) t->setKeepLarge(keep);
    for (auto& h : strokes_)
        if (auto* o = h.get()) o->setKeepLarge(keep);
}

void UiLabel::clearStroke() {
    for (auto& h : strokes_)
        if (auto* o = h.get()) o->removeSelf();
    strokes_.clear();
}

void UiLabel::clear() {
    clearStroke();
    if (auto* o = main_.get()) o->removeSelf();
    main_ = {};
}

namespace {

// The text options of a label's texts (its colour aside); no font: nullopt.
std::optional<gfx::Text::Options> textOptions(const LabelOptions& o, gfx::FontCache& fonts) {
    const int size = tui::toInt(o.fontsize * FONT_FIXED_SIZE + 0.5);
    std::shared_ptr<gfx::Font> font;
    if (!o.font.empty()) font = fonts.load(o.font, size);
    // Reached both when no font is named and when the named one did not load.
    if (!font && !o.systemFont.empty()) font = fonts.load(o.systemFont, size);
    if (!font) return std::nullopt;
    gfx::Text::Options to;
    to.text = o.text.empty() ? " " : o.text;
    to.font = font;
    to.wrapWidth = o.boxsize[0] * FONT_FIXED_SIZE;
    // The box width applies with or without `wrap`; the box height counts only with `wrap` and
    // when positive.
    to.fixedHeight = (o.wrap && o.boxsize[1] > 0) ? o.boxsize[1] * FONT_FIXED_SIZE : 0;
    to.align = alignOf(o.halign);
    return to;
}

} // namespace

void prepareLabelText(const LabelOptions& o, const std::string& text, gfx::FontCache& fonts, int set,
                      bool keepLarge) {
    if (auto to = textOptions(o, fonts)) {
        to->text = text;
        to->keepLarge = keepLarge;
        gfx::Text::prepare(*to, set);
    }
}

std::unique_ptr<UiLabel> newLabel(const LabelOptions& o, gfx::FontCache& fonts) {
    auto options = textOptions(o, fonts);
    if (!options) {
        console::print("ui_label: no font for label \"" + o.text + "\"");
        return nullptr;
    }
    auto label = std::make_unique<UiLabel>();
    label->tui_type = "label";
    label->data = o;
    if (label->data.text.empty()) label->data.text = " ";
    gfx::Text::Options to = *options;

    auto make = [&](Color c, double dx, double dy) {
        to.color = c;
        auto t = gfx::Text::create(to);
        t->xScale = t->yScale = 1.0 / FONT_FIXED_SIZE;
        t->anchorX = o.anchor[0];
        // Anchors are given upwards from the bottom while display y runs down, so 0 becomes 1, the
        // bottom edge.
        t->anchorY = 1 - o.anchor[1];
        t->x = dx;
        t->y = dy;
        return label->insert(std::move(t));
    };
    if (o.stroke) {
        static constexpr double offsets[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
        for (const auto& d : offsets)
            label->strokes_.push_back(make({0, 0, 0, 0.3}, d[0], d[1]));
    }
    // Inserted after the copies so that it is drawn over them.
    label->main_ = make(o.color, 0, 0);
    // The copies show the main text's coverage in their own colour: one rendering serves all five.
    if (auto* m = label->main_.get())
        for (auto* t : gfx::live(label->strokes_))
            t->shareRenderingWith(*m);
    return label;
}

} // namespace bm
