// Every image matches what its descriptor says: the item sheet, sprite data, scene records.
#include "content_util.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using content::readJson;
using content::resPath;
using nlohmann::json;

namespace {

// The 0 x 0 default also stands in for an image that failed to load, see checkSpriteData.
struct Size {
    int w = 0, h = 0;
};

// Keeps SDL_image running for the suite. pngSize is static so that a test can hand it as a plain
// function to checkSpriteData, which is not a member.
class ImageFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { IMG_Init(IMG_INIT_PNG); }
    static void TearDownTestSuite() { IMG_Quit(); }

    /** Decoded pixel size of a PNG; nothing when it does not load. */
    static std::optional<Size> pngSize(const std::filesystem::path& p) {
        SDL_Surface* s = IMG_Load(p.string().c_str());
        if (!s) return std::nullopt;
        // The size is copied out before the surface is freed, because s must not be read
        // afterwards.
        Size out{s->w, s->h};
        SDL_FreeSurface(s);
        return out;
    }
};

// Required of each sprite data file except sprite_common.jsn, which needs the list below instead.
const char* const kRoleAnims[] = {"stand", "move", "attack_pre", "attack", "hurt", "die"};
const char* const kCommonAnims[] = {"spell_flash", "heart",      "heart_m", "heart_p",
                                    "load_pop",    "spell_heal", "title"};

// The order is what counts: the name at index i belongs to frame i + 1. That makes the boss counts
// 1 to 5, the levels 6 to 32, the soldier counts 33 to 37, "achi_win" 38 and the two energy icons
// 39 and 40.
std::vector<std::string> itemNames() {
    std::vector<std::string> n;
    const char* counts[] = {"10", "100", "500", "1000", "10000"};
    for (auto c : counts)
        n.push_back(std::string("achi_boss_") + c);
    for (int i = 1; i <= 27; ++i)
        n.push_back("achi_level_" + std::to_string(i));
    for (auto c : counts)
        n.push_back(std::string("achi_soldier_") + c);
    n.insert(n.end(), {"achi_win", "icon_energy", "icon_energy_blank"});
    return n;
}

TEST_F(ImageFiles, ItemSheetIsCutAsDescribed) {
    auto size = pngSize(resPath("images/texture_items.png"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->w, 252);
    EXPECT_EQ(size->h, 438);

    auto desc = readJson(resPath("images/texture_items.json"));
    ASSERT_TRUE(desc);
    EXPECT_EQ((*desc)["sheetContentWidth"], size->w);
    EXPECT_EQ((*desc)["sheetContentHeight"], size->h);
    const json& frames = (*desc)["frames"];
    // Fatal on a mismatch, because the examples below index up to frame 40 without a further
    // check.
    ASSERT_EQ(frames.size(), 40u);

    // Example frames, to the pixel: x, y, width, height and for trimmed frames the source offset.
    struct Example {
        int frame, x, y, w, h, sx, sy;
        bool trimmed;
    };
    const Example examples[] = {
        {1, 2, 252, 48, 60, 8, 4, true},
        {38, 2, 314, 60, 56, 4, 4, true},
        {39, 2, 2, 18, 28, 0, 0, false},
        {40, 22, 2, 18, 28, 0, 0, false},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE("frame " + std::to_string(e.frame));
        // Frame numbers count from 1, the JSON array from 0.
        const json& f = frames[e.frame - 1];
        EXPECT_EQ(f["x"], e.x);
        EXPECT_EQ(f["y"], e.y);
        EXPECT_EQ(f["width"], e.w);
        EXPECT_EQ(f["height"], e.h);
        // The presence of sourceX tells a trimmed frame from an untrimmed one; for the latter the
        // zeros in the example table are not compared.
        EXPECT_EQ(f.contains("sourceX"), e.trimmed);
        if (e.trimmed) {
            EXPECT_EQ(f["sourceX"], e.sx);
            EXPECT_EQ(f["sourceY"], e.sy);
        }
    }

    // Frames 1-38 are trimmed 64 x 64 icons; all frames lie in the sheet and none overlap.
    for (size_t i = 0; i < frames.size(); ++i) {
        const json& f = frames[i];
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        int x = f["x"], y = f["y"], w = f["width"], h = f["height"];
        EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= size->w && y + h <= size->h);
        // Index 37 is frame 38, the last trimmed one; the two energy icons after it carry no 64 x
        // 64 source size to check.
        if (i < 38) {
            ASSERT_TRUE(f.contains("sourceWidth"));
            EXPECT_EQ(f["sourceWidth"], 64);
            EXPECT_EQ(f["sourceHeight"], 64);
            // The trimmed part must fit in its source square at its offset. Frame 1 gives 8 + 48 =
            // 56 across and 4 + 60 = 64 down, which just fits.
            EXPECT_LE(int(f["sourceX"]) + w, 64);
            EXPECT_LE(int(f["sourceY"]) + h, 64);
        }
        // Starting at i + 1 compares each pair once and never a frame with itself.
        for (size_t k = i + 1; k < frames.size(); ++k) {
            const json& g = frames[k];
            // Two frames are apart when one ends at or before the start of the other on either
            // axis, so shared edges are allowed. Frames 39 and 40 part across (2 + 18 <= 22),
            // frames 1 and 38 down (252 + 60 <= 314).
            bool apart = x + w <= int(g["x"]) || int(g["x"]) + int(g["width"]) <= x || y + h <= int(g["y"]) ||
                         int(g["y"]) + int(g["height"]) <= y;
            EXPECT_TRUE(apart) << "overlaps frame " << k + 1;
        }
    }

    const auto names = itemNames();
    // The sizes are compared before the lookups, because operator[] adds a null for a missing name
    // and so would change the count. Equal sizes and a match for each name together rule out extra
    // names.
    ASSERT_EQ((*desc)["names"].size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ((*desc)["names"][names[i]], int(i) + 1) << names[i];
}

TEST_F(ImageFiles, EveryShippedPictureDecodes) {
    size_t count = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(resPath("images"))) {
        if (e.path().extension() != ".png") continue;
        ++count;
        EXPECT_TRUE(pngSize(e.path())) << e.path() << ": " << IMG_GetError();
    }
    // Without this, a folder with no pictures would pass.
    EXPECT_GT(count, 0u);
}

/** Checks one sprite data file against its images; returns its animation names. */
std::set<std::string>
checkSpriteData(const std::filesystem::path& file,
                const std::function<std::optional<Size>(const std::filesystem::path&)>& png) {
    SCOPED_TRACE(file.filename().string());
    std::set<std::string> anims;
    auto data = readJson(file);
    // ASSERT macros need a void function, so the failure is added by hand. The empty set returned
    // makes the caller report the required animations as lacking too.
    if (!data) {
        ADD_FAILURE() << "does not decode";
        return anims;
    }
    const json& images = (*data)["images"];
    EXPECT_FALSE(images.empty());
    // Runs parallel to the image list, since modules refer to images by position.
    std::vector<Size> sizes;
    for (const json& im : images) {
        // Image file names are resource-directory paths used as stored.
        const std::string fn = im.value("filename", "");
        EXPECT_EQ(fn.rfind("res/", 0), 0u) << fn;
        // Joined to the source folder and not through resPath, because the stored name already
        // begins with "res/".
        auto s = png(content::sourceDir() / fn);
        if (!s) {
            ADD_FAILURE() << fn << " does not load";
            // An empty size keeps the later images at their positions. Modules cut from the failed
            // image then fail the bounds check, as nothing fits in 0 x 0.
            sizes.push_back({});
            continue;
        }
        // The default of -1 matches no real size, so a record without "w" or "h" fails.
        EXPECT_EQ(s->w, im.value("w", -1)) << fn;
        EXPECT_EQ(s->h, im.value("h", -1)) << fn;
        sizes.push_back(*s);
    }
    for (const auto& [key, m] : (*data)["modules"].items()) {
        // Ids must be stored in the form used for lookups: "0X1a" would fail because it normalises
        // to "0x1A".
        EXPECT_EQ(key, content::normaliseModuleId(key));
        EXPECT_EQ(m.value("id", ""), key);
        // Images are numbered from 1, so the default of 0 reports a module that names no image.
        int img = m.value("imageId", 0);
        if (img < 1 || img > int(sizes.size())) {
            ADD_FAILURE() << "module " << key << " names image " << img;
            continue;
        }
        int x = m["x"], y = m["y"], w = m["width"], h = m["height"];
        const Size& s = sizes[img - 1];
        EXPECT_TRUE(w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= s.w && y + h <= s.h) << "module " << key;
    }
    // A placement's module id is normalised before the lookup, so it may differ in letter case
    // from the key, which may not.
    for (const auto& [fid, placements] : (*data)["frames"].items()) {
        EXPECT_FALSE(placements.empty()) << "frame " << fid;
        for (const json& p : placements)
            EXPECT_TRUE((*data)["modules"].contains(content::normaliseModuleId(p.value("mid", ""))))
                << "frame " << fid << " places unknown module " << p.value("mid", "");
    }
    for (const auto& [name, steps] : (*data)["anim"].items()) {
        anims.insert(name);
        EXPECT_FALSE(steps.empty()) << name;
        for (const json& s : steps) {
            EXPECT_TRUE((*data)["frames"].contains(s.value("fid", "")))
                << name << " step " << s.value("fid", "");
            // A step without "t" reads as 0 and fails like one of zero length.
            EXPECT_GT(s.value("t", 0), 0) << name;
        }
    }
    return anims;
}

/** Role sprites stand on their origin: hearts and name plates are placed relative to it, so a
 *  figure whose feet drift off y 0 would float above or sink into the floor. */
void expectFeetOnOrigin(const std::filesystem::path& file) {
    // ASSERT leaves just this function; the calling test goes on with its next file.
    auto data = readJson(file);
    ASSERT_TRUE(data);
    for (const char* anim : {"stand", "move", "die"}) {
        const json& steps = (*data)["anim"][anim];
        for (const json& step : steps) {
            // Lower than any real bottom edge, so a frame with no placements, or an unknown frame
            // id, fails the range check below.
            int bottom = INT32_MIN;
            for (const json& p : (*data)["frames"][step.value("fid", "")]) {
                const json& m = (*data)["modules"][content::normaliseModuleId(p.value("mid", ""))];
                // y grows downwards, so a module's lower edge is its placement's y plus its
                // height, moved by the step's own y. A module 41 high placed at -40 in a step with
                // y 0 ends at 1, inside the allowed -1 to 2.
                bottom = std::max(bottom, int(p["y"]) + int(m["height"]) + step.value("y", 0));
            }
            EXPECT_TRUE(bottom >= -1 && bottom <= 2) << file.filename() << " " << anim << " step "
                                                     << step.value("fid", "") << " ends at y " << bottom;
        }
    }
}

TEST_F(ImageFiles, SpriteDataMatchesItsImagesAndCarriesTheAnimationsPlayed) {
    const auto files = content::listFiles(resPath("dat"), "sprite_", ".jsn");
    ASSERT_FALSE(files.empty());
    // The loop sees just the files that exist, so a missing sprite_common.jsn has to be noticed
    // separately.
    bool sawCommon = false;
    for (const auto& f : files) {
        const auto anims = checkSpriteData(f, pngSize);
        if (f.filename() == "sprite_common.jsn") {
            sawCommon = true;
            for (auto a : kCommonAnims) {
                EXPECT_TRUE(anims.count(a)) << "sprite_common lacks " << a;
            }
        } else {
            for (auto a : kRoleAnims) {
                EXPECT_TRUE(anims.count(a)) << f.filename() << " lacks " << a;
            }
            expectFeetOnOrigin(f);
        }
    }
    EXPECT_TRUE(sawCommon);
}

// Scene tables: the shipped one when present, and the art generator's own records.
std::vector<std::pair<std::string, json>> sceneTables() {
    // Either table may be absent; the caller insists on at least one. The name kept with each
    // table goes into the failure trace.
    std::vector<std::pair<std::string, json>> out;
    if (auto j = readJson(resPath("dat/battlescene.jsn"))) out.emplace_back("dat/battlescene.jsn", *j);
    if (auto j = readJson(content::sourceDir() / "tools/art/scenes.json"))
        out.emplace_back("tools/art/scenes.json", *j);
    return out;
}

TEST_F(ImageFiles, SceneRecordsNameExistingPicturesAndDecorations) {
    // The decorations named by the scene layers are animations of this file.
    auto common = readJson(resPath("dat/sprite_common.jsn"));
    ASSERT_TRUE(common);
    const auto tables = sceneTables();
    ASSERT_FALSE(tables.empty());
    for (const auto& [table, scenes] : tables) {
        for (const auto& [name, rec] : scenes.items()) {
            SCOPED_TRACE(table + ": " + name);
            ASSERT_TRUE(rec.contains("floor"));
            // The floor alone must be filled; the other pictures may be empty strings, but their
            // keys must exist.
            EXPECT_NE(rec["floor"], "") << "a floor is required";
            std::vector<std::string> keys{"bg", "floor", "layer1", "layer2", "layer3"};
            for (const auto& k : keys) {
                // Has to be fatal and come before rec[k]: the record is const here, and operator[]
                // on a const object requires the key to be present.
                ASSERT_TRUE(rec.contains(k)) << k;
                const std::string file = rec[k];
                if (!file.empty()) {
                    EXPECT_TRUE(pngSize(resPath("images/scene/" + file))) << file;
                }
            }
            for (int i = 1; i <= 3; ++i) {
                const std::string key = "layer" + std::to_string(i) + "_sprite";
                ASSERT_TRUE(rec.contains(key));
                const std::string anim = rec[key];
                if (!anim.empty()) {
                    EXPECT_TRUE((*common)["anim"].contains(anim)) << anim;
                }
            }
        }
    }
}

TEST_F(ImageFiles, RolesNameSpriteDataThatExists) {
    // The shipped role table when present, and the art generator's own records.
    std::vector<std::pair<std::string, json>> tables;
    if (auto j = readJson(resPath("dat/role.jsn"))) tables.emplace_back("dat/role.jsn", *j);
    if (auto j = readJson(content::sourceDir() / "tools/art/roles.json"))
        tables.emplace_back("tools/art/roles.json", *j);
    ASSERT_FALSE(tables.empty());
    for (const auto& [table, roles] : tables) {
        for (const auto& [id, rec] : roles.items()) {
            const std::string stem = rec.value("sprite", "");
            // Existence is all that is tested here. What a sprite file holds is checked by the
            // sprite data test, which picks its files by the "sprite_" prefix.
            EXPECT_TRUE(std::filesystem::exists(resPath("dat/" + stem + ".jsn")))
                << table << ": " << id << " -> " << stem;
        }
    }
}

TEST_F(ImageFiles, ImageSheetDescriptorsMatchTheirSheets) {
    // A descriptor images/x.jsn goes with images/xzh.png for the language "zh".
    for (const auto& d : content::listFiles(resPath("images"), "", ".jsn")) {
        SCOPED_TRACE(d.filename().string());
        auto desc = readJson(d);
        ASSERT_TRUE(desc);
        std::string png = d.string();
        // Cuts off the four characters of ".jsn" before the language and the new extension are
        // added.
        png = png.substr(0, png.size() - 4) + "zh.png";
        auto s = pngSize(png);
        ASSERT_TRUE(s) << png;
        // These descriptors keep their sheet data under "options", while texture_items.json has it
        // at the top level.
        const json& o = (*desc)["options"];
        EXPECT_EQ(o["sheetContentWidth"], s->w);
        EXPECT_EQ(o["sheetContentHeight"], s->h);
        for (const json& f : o["frames"])
            EXPECT_LE(int(f["x"]) + int(f["width"]), s->w);
    }
}

TEST_F(ImageFiles, ParticleSheetsHoldTheFramesTheirRecordsCut) {
    std::vector<std::pair<std::string, json>> tables;
    if (auto j = readJson(resPath("dat/particle.jsn"))) tables.emplace_back("dat/particle.jsn", *j);
    if (auto j = readJson(content::sourceDir() / "tools/art/particles.json"))
        tables.emplace_back("tools/art/particles.json", *j);
    ASSERT_FALSE(tables.empty());
    for (const auto& [table, types] : tables) {
        for (const auto& [name, rec] : types.items()) {
            SCOPED_TRACE(table + ": " + name);
            const std::string path = rec.value("imagePath", "");
            // A resource name, or a path in the resource directory.
            auto size = pngSize(resPath(path));
            // A path that already starts with "res/" becomes "res/res/..." in the first try and
            // misses, so it is tried again from the source folder.
            if (!size) size = pngSize(content::sourceDir() / path);
            ASSERT_TRUE(size) << path;
            std::map<std::string, int> sheet;
            std::stringstream ss(rec.value("sheetRec", ""));
            // Splits a record such as "width:32|height:32|numFrames:8" into a map of numbers;
            // parts without a colon are skipped.
            for (std::string pair; std::getline(ss, pair, '|');) {
                const auto colon = pair.find(':');
                if (colon != std::string::npos)
                    sheet[pair.substr(0, colon)] = std::stoi(pair.substr(colon + 1));
            }
            // A type with no sheet record has no frames to measure.
            if (sheet.empty()) continue;
            // A missing entry reads as 0 and is caught by the next line, which also protects the
            // division by w.
            const int w = sheet["width"], h = sheet["height"], n = sheet["numFrames"];
            ASSERT_TRUE(w > 0 && h > 0 && n > 0);
            // Uniform frames fill the sheet row by row.
            const int perRow = size->w / w;
            // Guards the division by perRow below.
            ASSERT_GT(perRow, 0) << "frame wider than " << path;
            // Adding perRow - 1 rounds the row count up: 10 frames at 4 per row give 13 / 4 = 3
            // rows, which at a height of 32 need a sheet at least 96 high.
            EXPECT_LE((n + perRow - 1) / perRow * h, size->h) << path;
        }
    }
}

} // namespace
