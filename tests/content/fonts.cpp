// The label fonts have a glyph for every character the dictionary and the strings use, and the
// bitmap fonts' descriptors match their pages.
#include "content_util.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using content::readJson;
using content::resPath;
using nlohmann::json;

namespace {

/** Code points of a UTF-8 text; malformed bytes are reported as U+FFFD. */
std::set<char32_t> codePoints(const std::string& s) {
    std::set<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        // The lead byte's high bits give the sequence length: 110xxxxx shifted by 5 is 6, 1110xxxx
        // shifted by 4 is 14, 11110xxx shifted by 3 is 30. A stray continuation byte such as 0x80
        // matches none of them and gets 0.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text counts as malformed too, so the loop below
        // cannot read past the end. Moving on by a single byte lets the scan pick up again at the
        // next lead byte.
        if (n == 0 || i + n > s.size()) {
            out.insert(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For E4 B8 80 the lead gives 4, then 0x138, then U+4E00.
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.insert(cp);
        i += n;
    }
    return out;
}

/** Characters that show on screen: everything but control characters and the byte-order mark. */
bool needsGlyph(char32_t c) {
    // U+FFFD passes this test, so a malformed byte in a source file asks the fonts for a
    // replacement glyph instead of vanishing from the check.
    return c >= 0x20 && c != 0x7F && c != 0xFEFF && !(c >= 0x80 && c < 0xA0);
}

// The reverse of codePoints for one character; it makes the missing characters readable in the
// failure message.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80)
        s += char(c);
    else if (c < 0x800)
        s += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
        s += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    else
        s += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
              char(0x80 | (c & 0x3F))};
    return s;
}

/** The characters of the dictionary sources, language files, data tables and layouts, by file. */
std::map<std::string, std::set<char32_t>> textCharacters() {
    std::map<std::string, std::set<char32_t>> out;
    std::vector<std::filesystem::path> files = content::listFiles(resPath("db"), "", ".json");
    for (const auto& f : content::listFiles(resPath("lang"), "", ".jsn"))
        files.push_back(f);
    // Data tables (boss names on the name plate) and layouts (fixed captions) show text as well.
    for (const auto& f : content::listFiles(resPath("dat"), "", ".jsn"))
        if (f.filename().string().rfind("sprite_", 0) != 0) files.push_back(f);
    // listFiles does not descend into subfolders, so this takes the layouts that lie directly in
    // res/.
    for (const auto& f : content::listFiles(resPath(""), "", ".tui"))
        files.push_back(f);
    for (const auto& f : files) {
        // The raw text is scanned without parsing the JSON, so keys and punctuation count as used
        // characters as well.
        auto bytes = content::readPlain(f);
        if (!bytes) continue;
        std::set<char32_t> chars;
        for (char32_t c : codePoints(*bytes))
            if (needsGlyph(c)) chars.insert(c);
        out[f.filename().string()] = std::move(chars);
    }
    std::set<char32_t> ascii;
    for (char32_t c = 0x20; c < 0x7F; ++c)
        ascii.insert(c);
    // This entry asks for 0x20 to 0x7E whether or not a file uses them; its key takes the place of
    // a file name in the failure message.
    out["printable ASCII"] = ascii;
    return out;
}

/** Every TrueType label font the configuration names in any store column, plus the bubble font. */
std::set<std::string> labelFonts() {
    // A set, so a font named in several columns is tested once. The bubble font is in it even when
    // the configuration cannot be read.
    std::set<std::string> fonts{"font/IPix.ttf"};
    if (auto cfg = readJson(resPath("dat/cfgex.jsn"))) {
        for (const char* key : {"font", "zh_font"}) {
            // Without this check, operator[] would insert a null for the absent key, and value()
            // throws on a null.
            if (!cfg->contains(key)) continue;
            for (const char* col : {"default", "apple", "google"}) {
                const std::string v = (*cfg)[key].value(col, "");
                // Values with another ending are passed over. The length test comes first because
                // size() - 3 would wrap round for shorter values, the "" default among them.
                if (v.size() >= 3 && v.compare(v.size() - 3, 3, "ttf") == 0) fonts.insert(v);
            }
        }
    }
    return fonts;
}

// Starts the font and image libraries once for the whole suite, since TTF_OpenFont fails before
// TTF_Init, and stops them in reverse order after the last test.
class Fonts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        IMG_Init(IMG_INIT_PNG);
    }
    static void TearDownTestSuite() {
        IMG_Quit();
        TTF_Quit();
    }
};

TEST_F(Fonts, LabelFontsCoverEveryCharacterOfTheDictionaryAndStrings) {
    // Built once, outside the font loop, because it reads and decodes every text file.
    const auto texts = textCharacters();
    for (const auto& fontName : labelFonts()) {
        SCOPED_TRACE(fontName);
        TTF_Font* font = TTF_OpenFont(resPath(fontName).string().c_str(), 12);
        ASSERT_NE(font, nullptr) << TTF_GetError();
        for (const auto& [file, chars] : texts) {
            std::string missing;
            size_t count = 0;
            for (char32_t c : chars) {
                // The 32-bit call takes whole code points, so characters above U+FFFF are tested
                // as well.
                if (TTF_GlyphIsProvided32(font, c)) continue;
                // The count runs on past 40 and stays exact; just the list in the message is cut
                // short.
                if (++count <= 40) missing += utf8(c);
            }
            EXPECT_EQ(count, 0u) << file << ": " << count << " characters without a glyph, e.g. " << missing;
        }
        TTF_CloseFont(font);
    }
}

// Goes a step beyond the coverage test: a glyph may be listed in the font and still not draw at
// the size used.
TEST_F(Fonts, LabelFontRendersChineseAtGameSizes) {
    TTF_Font* font = TTF_OpenFont(resPath("font/IPix.ttf").string().c_str(), 12);
    ASSERT_NE(font, nullptr) << TTF_GetError();
    SDL_Surface* s = TTF_RenderUTF8_Solid(font, "一马当先", SDL_Color{0, 0, 0, 255});
    ASSERT_NE(s, nullptr) << TTF_GetError();
    EXPECT_GE(s->w, 4 * 10); // four full-width glyphs, not boxes collapsed to nothing
    SDL_FreeSurface(s);
    TTF_CloseFont(font);
}

/** key=value pairs of one line of an AngelCode BMFont text descriptor. */
std::map<std::string, std::string> fntFields(const std::string& line) {
    std::map<std::string, std::string> out;
    // The tag ends at the first space, so a line without one gives an empty map.
    size_t i = line.find(' ');
    while (i != std::string::npos && i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t eq = line.find('=', i);
        if (eq == std::string::npos) break;
        std::string key = line.substr(i, eq - i);
        size_t end;
        std::string val;
        // A quoted value may hold spaces, so it ends at the closing quote and not at the next
        // space.
        if (eq + 1 < line.size() && line[eq + 1] == '"') {
            end = line.find('"', eq + 2);
            val = line.substr(eq + 2, end - eq - 2);
            ++end;
        } else {
            // An unquoted value ends at the next space. The last one on the line leaves end at
            // npos, which also stops the outer loop.
            end = line.find(' ', eq);
            val = line.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
        }
        out[key] = val;
        i = end;
    }
    return out;
}

TEST_F(Fonts, BitmapFontDescriptorsMatchTheirPages) {
    const auto files = content::listFiles(resPath("font"), "", ".fnt");
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        auto text = content::readBytes(f);
        ASSERT_TRUE(text);
        std::istringstream in(*text);
        std::string line;
        // Filled by the "common" line, which must come before the "page" and "char" lines measured
        // against it; otherwise they would be compared with 0.
        int scaleW = 0, scaleH = 0;
        std::map<int, SDL_Surface*> pages;
        std::set<int> ids;
        while (std::getline(in, line)) {
            auto kv = fntFields(line);
            // The whole first word is compared, so the "chars count=..." line is not mistaken for
            // a "char" line.
            const std::string tag = line.substr(0, line.find(' '));
            if (tag == "common") {
                // A missing field reads as an empty string, on which std::stoi throws, and that
                // fails the test.
                scaleW = std::stoi(kv["scaleW"]);
                scaleH = std::stoi(kv["scaleH"]);
            } else if (tag == "page") {
                // The page's file name is relative to the folder of the descriptor.
                SDL_Surface* s = IMG_Load((f.parent_path() / kv["file"]).string().c_str());
                ASSERT_NE(s, nullptr) << kv["file"];
                EXPECT_EQ(s->w, scaleW);
                EXPECT_EQ(s->h, scaleH);
                pages[std::stoi(kv["id"])] = s;
            } else if (tag == "char") {
                int id = std::stoi(kv["id"]), x = std::stoi(kv["x"]), y = std::stoi(kv["y"]);
                int w = std::stoi(kv["width"]), h = std::stoi(kv["height"]);
                ids.insert(id);
                EXPECT_TRUE(pages.count(std::stoi(kv["page"]))) << "char " << id;
                EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= scaleW && y + h <= scaleH) << "char " << id;
                // Width and height may be 0, as for a blank, but each character has to move the
                // pen on.
                EXPECT_GT(std::stoi(kv["xadvance"]), 0) << "char " << id;
            }
        }
        for (int c = 0x20; c < 0x7F; ++c)
            EXPECT_TRUE(ids.count(c)) << "no char " << c;
        // The map owns this descriptor's surfaces, and they are freed before the next descriptor
        // is read.
        for (auto& [id, s] : pages)
            SDL_FreeSurface(s);
    }
}

} // namespace
