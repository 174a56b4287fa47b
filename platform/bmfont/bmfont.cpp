/*
 * Turns a text font descriptor and its page images into a bitmap font, then measures, wraps and
 * draws text with it. Parsing skips bad lines and goes on, while a font is built only when each
 * page the descriptor names has a texture. A text block shares its font and works lazily: a new
 * text or wrap width marks the layout stale, and the next measurement or draw rebuilds the lines
 * and their widths. Measuring and drawing walk the characters by the same steps, and these must
 * stay alike or aligned lines will be misplaced.
 */
#include "platform/bmfont/bmfont.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/console.h"
#include "platform/core/utf8.h"
#include "platform/display/renderer.h"
#include "platform/display/texture.h"
#include "platform/files/files.h"

namespace bm::bmfont {

namespace {

// The code point at i, advancing i past it; malformed bytes before it are dropped (the one UTF-8
// rule, utf8.h). -1 when only malformed bytes were left: no glyph has that code.
int nextCodePoint(std::string_view s, size_t& i) {
    // A sequence length of 0 means malformed, so the scan moves on by one byte and tries again.
    // Either way i grows, which is what ends the callers' loops.
    while (i < s.size()) {
        char32_t cp = 0;
        if (size_t n = utf8::detail::sequenceAt(s, i, &cp)) {
            i += n;
            return static_cast<int>(cp);
        }
        ++i;
    }
    return -1;
}

using Fields = std::map<std::string, std::string, std::less<>>;

// Splits "key=value key="quoted value" ..." into fields; false on a malformed token.
bool splitFields(std::string_view rest, Fields& out, std::string& why) {
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\r'))
            ++i;
        if (i >= rest.size()) break;
        size_t eq = rest.find('=', i);
        size_t sp = rest.find_first_of(" \t", i);
        // A space or tab before the next '=' means the token has no value. In "x=10 foo y=3" the
        // second token is refused as "foo", instead of becoming a key named "foo y".
        if (eq == std::string_view::npos || (sp != std::string_view::npos && sp < eq)) {
            why = "no value for \"" +
                  std::string(rest.substr(i, sp == std::string_view::npos ? sp : sp - i)) + "\"";
            return false;
        }
        std::string key(rest.substr(i, eq - i));
        i = eq + 1;
        std::string value;
        // A quoted value may hold spaces and '=' signs, as in face="My Font". There is no escape
        // for a quote inside it: the next quote ends the value.
        if (i < rest.size() && rest[i] == '"') {
            size_t close = rest.find('"', i + 1);
            if (close == std::string_view::npos) {
                why = "unterminated quote in " + key;
                return false;
            }
            value = std::string(rest.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            size_t end = rest.find_first_of(" \t\r", i);
            value =
                std::string(rest.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
            i = end == std::string_view::npos ? rest.size() : end;
        }
        // A key given twice keeps its last value.
        out[key] = value;
    }
    return true;
}

// The whole string must be a number: "12px" and an empty value fail, and so does one too large for
// int. On "12px" out has already been set to 12 when false is returned, so use out only after
// success.
bool toInt(const std::string& v, int& out) {
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && p == v.data() + v.size();
}

} // namespace

// Reads one tagged line at a time into the descriptor. A line that fails is counted in badLines,
// reported with its number and otherwise ignored, so one damaged entry costs only itself. Later
// entries replace earlier ones with the same page id, character id or kerning pair.
std::optional<Descriptor> parseDescriptor(std::string_view textIn, std::string_view sourceName) {
    Descriptor d;
    bool sawCommon = false;
    std::string text(textIn);
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // getline removes only the '\n', so text with CRLF line ends still carries a '\r' here.
        // Left in place, it would become part of a tag that stands alone on its line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        size_t tagEnd = line.find_first_of(" \t", start);
        std::string tag =
            line.substr(start, tagEnd == std::string::npos ? std::string::npos : tagEnd - start);
        Fields f;
        std::string why;
        auto bad = [&](const std::string& reason) {
            ++d.badLines;
            console::print("bmfont: " + std::string(sourceName) + ":" + std::to_string(lineNo) + ": " +
                           reason + ", line skipped");
        };
        if (!splitFields(tagEnd == std::string::npos ? "" : std::string_view(line).substr(tagEnd), f, why)) {
            bad(why);
            continue;
        }
        // Reads the named integer fields; the required ones must be present.
        auto ints = [&](std::initializer_list<std::pair<const char*, int*>> want,
                        std::initializer_list<const char*> required) {
            // Presence is checked before anything is written, so a line that lacks a required
            // field changes no destination.
            for (const char* r : required)
                if (!f.count(r)) {
                    why = std::string("missing ") + r;
                    return false;
                }
            // An absent optional field leaves its destination at the value the caller gave it. A
            // bad number stops the loop after earlier fields may have been written, so callers
            // pass locals or a copy and never the descriptor's own members.
            for (auto [k, dst] : want) {
                auto it = f.find(k);
                if (it == f.end()) continue;
                if (!toInt(it->second, *dst)) {
                    why = std::string("bad number in ") + k;
                    return false;
                }
            }
            return true;
        };
        if (tag == "info") {
            int size = 0;
            if (!ints({{"size", &size}}, {})) {
                bad(why);
                continue;
            }
            d.size = size;
            if (f.count("face")) d.face = f["face"];
        } else if (tag == "common") {
            // Working on a copy keeps the line all or nothing: if scaleW is malformed, a
            // lineHeight already read does not reach d. It also lets omitted fields keep their
            // current values.
            Descriptor c = d;
            if (!ints({{"lineHeight", &c.lineHeight},
                       {"base", &c.base},
                       {"scaleW", &c.scaleW},
                       {"scaleH", &c.scaleH}},
                      {"lineHeight"})) {
                bad(why);
                continue;
            }
            d.lineHeight = c.lineHeight;
            d.base = c.base;
            d.scaleW = c.scaleW;
            d.scaleH = c.scaleH;
            sawCommon = true;
        } else if (tag == "page") {
            int id = 0;
            if (!ints({{"id", &id}}, {"id", "file"})) {
                bad(why);
                continue;
            }
            if (f["file"].empty()) {
                bad("empty file");
                continue;
            }
            d.pages[id] = f["file"];
        } else if (tag == "char") {
            Glyph g;
            int chnl = 0;
            if (!ints({{"id", &g.id},
                       {"x", &g.x},
                       {"y", &g.y},
                       {"width", &g.width},
                       {"height", &g.height},
                       {"xoffset", &g.xoffset},
                       {"yoffset", &g.yoffset},
                       {"xadvance", &g.xadvance},
                       {"page", &g.page},
                       {"chnl", &chnl}},
                      {"id", "x", "y", "width", "height", "xadvance"})) {
                bad(why);
                continue;
            }
            // Zero sizes are allowed, for glyphs that only move the pen. Offsets and xadvance may
            // be negative, so they are not checked.
            if (g.width < 0 || g.height < 0 || g.x < 0 || g.y < 0) {
                bad("negative glyph rectangle");
                continue;
            }
            d.chars[g.id] = g;
        } else if (tag == "kerning") {
            int a = 0, b = 0, amount = 0;
            if (!ints({{"first", &a}, {"second", &b}, {"amount", &amount}}, {"first", "second", "amount"})) {
                bad(why);
                continue;
            }
            d.kerning[{a, b}] = amount;
        } else if (tag == "chars" || tag == "kernings") {
            // Counts only; the entries that follow are what counts.
        } else {
            bad("unknown tag \"" + tag + "\"");
        }
    }
    // Either a valid common line or one valid glyph is enough to count as a descriptor. Text with
    // neither gives nothing, even if its info or page lines were read.
    if (!sawCommon && d.chars.empty()) return std::nullopt;
    return d;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<BitmapFont>
BitmapFont::create(Descriptor d, std::map<int, std::shared_ptr<gfx::Texture>> pages, int spaceWidth) {
    // This must run before d and pages are moved from. Only pages listed in the descriptor are
    // checked; a glyph that names an unlisted page is accepted, and draw leaves out its image.
    for (const auto& [id, file] : d.pages) {
        auto it = pages.find(id);
        if (it == pages.end() || !it->second) {
            console::print("bmfont: page " + std::to_string(id) + " (" + file + ") is missing");
            return nullptr;
        }
    }
    auto f = std::shared_ptr<BitmapFont>(new BitmapFont());
    f->d_ = std::move(d);
    f->pages_ = std::move(pages);
    f->spaceWidth_ = spaceWidth;
    return f;
}

std::shared_ptr<BitmapFont> BitmapFont::load(const std::string& descriptorPath, int spaceWidth) {
    std::ifstream in(descriptorPath, std::ios::binary);
    if (!in) {
        console::print("bmfont: cannot open " + descriptorPath);
        return nullptr;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto d = parseDescriptor(ss.str(), descriptorPath);
    if (!d) {
        console::print("bmfont: " + descriptorPath + " is not a font descriptor");
        return nullptr;
    }
    std::filesystem::path dir = std::filesystem::path(descriptorPath).parent_path();
    std::map<int, std::shared_ptr<gfx::Texture>> pages;
    for (const auto& [id, file] : d->pages) {
        // Page names come from the file: they stay inside the descriptor's folder.
        auto page = files::inside(dir, file);
        if (!page) {
            console::print("bmfont: page " + std::to_string(id) + " of " + descriptorPath + " (" + file +
                           ") is outside the font's folder");
            return nullptr;
        }
        // A null texture is stored as it is; create then reports that page and refuses the font.
        pages[id] = gfx::Texture::loadFile(page->string());
    }
    return create(std::move(*d), std::move(pages), spaceWidth);
}

// The pointer leads into the font's own map, so it must not be used after the font is gone.
const Glyph* BitmapFont::glyph(int cp) const {
    auto it = d_.chars.find(cp);
    return it == d_.chars.end() ? nullptr : &it->second;
}

// The order of the pair matters: the amount for (A, V) says nothing about (V, A). Pairs not listed
// give 0.
int BitmapFont::kerning(int a, int b) const {
    auto it = d_.kerning.find({a, b});
    return it == d_.kerning.end() ? 0 : it->second;
}

const gfx::Texture* BitmapFont::page(int id) const {
    auto it = pages_.find(id);
    return it == pages_.end() ? nullptr : it->second.get();
}

// Adds up pen advances, not the extent of the drawn pixels. With a space width of 4, advances of
// 10 for A and 9 for V, and kerning (A, V) of -2, "AV" measures 10 - 2 + 9 = 17. "A V" measures 10
// + 4 + 9 = 23, as that pair is no longer adjacent.
double BitmapFont::lineWidth(std::string_view line) const {
    double w = 0;
    int prev = -1;
    for (size_t i = 0; i < line.size();) {
        int cp = nextCodePoint(line, i);
        // A space takes the width given with the font, even if the descriptor has a glyph for it,
        // and gets no kerning against the character before it.
        if (cp == ' ') {
            w += spaceWidth_;
            prev = cp;
            continue;
        }
        const Glyph* g = glyph(cp);
        // A character without a glyph takes no room and leaves prev alone, so its neighbours are
        // kerned as if they were adjacent.
        if (!g) continue;
        if (prev >= 0) w += kerning(prev, cp);
        w += g->xadvance;
        prev = cp;
    }
    return w;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<BitmapFont> FontRegistry::registerFont(const std::string& name, const std::string& path,
                                                       int spaceWidth) {
    // The first font under a name wins: a later call with another path or space width gets that
    // same font. A failed load is not stored, so the next call tries again.
    if (auto it = fonts_.find(name); it != fonts_.end()) return it->second;
    auto f = BitmapFont::load(path, spaceWidth);
    if (f) fonts_[name] = f;
    return f;
}

std::shared_ptr<BitmapFont> FontRegistry::find(const std::string& name) const {
    auto it = fonts_.find(name);
    return it == fonts_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<BitmapText> BitmapText::create(std::shared_ptr<BitmapFont> font, std::string text,
                                               Align align) {
    // The other methods use font_ without a check, so a text block is never made without a font.
    if (!font) return nullptr;
    auto t = std::unique_ptr<BitmapText>(new BitmapText());
    t->font_ = std::move(font);
    t->text_ = std::move(text);
    t->align_ = align;
    return t;
}

void BitmapText::setText(std::string s) {
    if (s == text_) return;
    text_ = std::move(s);
    dirty_ = true;
}

void BitmapText::setWrapWidth(double w) {
    // Zero turns wrapping off, and negative widths count as zero.
    wrap_ = std::max(0.0, w);
    dirty_ = true;
}

void BitmapText::setAlign(Align a) {
    // Alignment affects only where draw starts each line, so the stored layout stays valid.
    align_ = a;
}

// Rebuilds the cached lines only when stale, so each method that reads them calls this first.
// Every '\n' starts a new line: empty text gives one empty line, and "a\n" gives two.
void BitmapText::layout() const {
    if (!dirty_) return;
    dirty_ = false;
    lines_.clear();
    std::string_view all(text_);
    size_t pos = 0;
    while (true) {
        size_t nl = all.find('\n', pos);
        std::string_view para =
            all.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (wrap_ <= 0 || font_->lineWidth(para) <= wrap_) {
            lines_.emplace_back(para);
        } else {
            // Greedy: add characters; at an overflow break after the last space, else before this character.
            std::string cur;
            size_t lastSpace = std::string::npos;
            utf8::forEach(para, [&](char32_t, std::string_view bytes) {
                std::string ch(bytes);
                std::string tryLine = cur + ch;
                // A space never causes a break, even past the limit; it becomes the place to break
                // when the next character overflows. The check for an empty cur puts at least one
                // character on each line, however narrow the wrap width.
                if (!cur.empty() && ch != " " && font_->lineWidth(tryLine) > wrap_) {
                    if (lastSpace != std::string::npos) {
                        // The space at the break is dropped and the unfinished word moves down.
                        // With a wrap width of 50 and 10 for each character, "aaa bbb" overflows
                        // at its second b: "aaa" is stored and cur becomes "bb".
                        lines_.push_back(cur.substr(0, lastSpace));
                        cur = cur.substr(lastSpace + 1) + ch;
                    } else {
                        lines_.push_back(cur);
                        cur = ch;
                    }
                    // The index pointed into the old cur, and what was carried over contains no
                    // space.
                    lastSpace = std::string::npos;
                } else {
                    if (ch == " ") lastSpace = cur.size();
                    cur = std::move(tryLine);
                }
            });
            lines_.push_back(cur);
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    lineWidths_.clear();
    widest_ = 0;
    for (const auto& l : lines_) {
        // Kept in step with lines_, as draw reads both with the same index.
        lineWidths_.push_back(font_->lineWidth(l));
        widest_ = std::max(widest_, lineWidths_.back());
    }
}

double BitmapText::textWidth() const {
    layout();
    return widest_;
}

const std::vector<std::string>& BitmapText::lines() const {
    layout();
    return lines_;
}

double BitmapText::width() const {
    layout();
    // The widest line, wrapped or not: a block as wide as the wrap width would stand off its
    // anchor by half the unused width.
    return widest_;
}

double BitmapText::height() const {
    layout();
    return double(lines_.size()) * font_->lineHeight();
}

void BitmapText::draw(gfx::Renderer& r) const {
    layout();
    Bounds box = localBox();
    double w = width();
    const Descriptor& d = font_->descriptor();
    for (size_t li = 0; li < lines_.size(); ++li) {
        std::string_view line(lines_[li]);
        double lw = lineWidths_[li];
        // In a block 100 wide, a line of 60 starts at 0 when left aligned, at 20 when centred and
        // at 40 otherwise.
        double pen = box.xMin + (align_ == Align::Left ? 0 : align_ == Align::Center ? (w - lw) / 2 : w - lw);
        double top = box.yMin + double(li) * font_->lineHeight();
        int prev = -1;
        for (size_t i = 0; i < line.size();) {
            int cp = nextCodePoint(line, i);
            if (cp == ' ') {
                pen += font_->spaceWidth();
                prev = cp;
                continue;
            }
            const Glyph* g = font_->glyph(cp);
            if (!g) continue;
            if (prev >= 0) pen += font_->kerning(prev, cp);
            prev = cp;
            const gfx::Texture* page = font_->page(g->page);
            if (page && g->width > 0 && g->height > 0) {
                // Glyph rectangles are in descriptor units; a page may be stored at another size.
                double sx = d.scaleW > 0 ? double(page->width()) / d.scaleW : 1;
                double sy = d.scaleH > 0 ? double(page->height()) / d.scaleH : 1;
                // Only the source rectangle is scaled. With scaleW 256 and a page stored 512 wide,
                // a glyph at x 10 with width 8 is read from 20 to 36 but still drawn 8 wide.
                Bounds src{g->x * sx, g->y * sy, (g->x + g->width) * sx, (g->y + g->height) * sy};
                Bounds dst{pen + g->xoffset, top + g->yoffset, pen + g->xoffset + g->width,
                           top + g->yoffset + g->height};
                r.drawTexture(*page, src, dst);
            }
            // The pen moves on even when no image was drawn, as lineWidth counts that advance too.
            pen += g->xadvance;
        }
    }
}

} // namespace bm::bmfont
