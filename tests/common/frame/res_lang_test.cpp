/*
 * Follows game data from files on disk to the caller: plain or scrambled JSON, images with their
 * texture cache, sprite sheets, and language texts with placeholders. ResTest wires a resource
 * manager to a temporary tree with the language fixed to "zh", and LangTest adds two language
 * files and a language manager on top. Tests write their resource files first and then load them,
 * because the managers read from that tree. Failures are expected as empty results plus a console
 * message, not as exceptions.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "platform/display/image.h"
#include "platform/display/texture.h"
#include "src/common/frame/log.h"
#include "src/common/resources/enc.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm {
namespace {

using testing::TempTree;

class ResTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse: sp and log are made from the tree
    // and the configuration, and res from sp and log. Moving one up would pass on an object that
    // does not exist yet.
    TempTree tree;
    std::unique_ptr<Cfg> cfg = testing::makeCfg({});
    SpTools sp{tree.fs(), *cfg, "Linux", false};
    Log log{*cfg, tree.fs(), "Linux", [] { return std::int64_t{0}; }};
    MgrRes res{tree.fs(), sp, log, nullptr, [] { return std::string("zh"); }};

    // A real PNG of w x h pixels at a resource name.
    void putPng(const std::string& name, int w, int h) {
        // Four bytes per pixel, all set to 200, since the tests look at sizes and identity but not
        // at colours.
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4), 200);
        auto tex = gfx::Texture::fromRGBA(w, h, px.data());
        std::filesystem::create_directories((tree.root() / name).parent_path());
        // A failed ASSERT only leaves this helper, so the calling test goes on and reports further
        // failures.
        ASSERT_TRUE(tex->savePNG((tree.root() / name).string()));
    }
};

TEST_F(ResTest, NamesAreUnderRes) {
    EXPECT_EQ(MgrRes::getFileName("dat/level.jsn"), "res/dat/level.jsn");
    EXPECT_EQ(MgrRes::getFileNameArray("a.tui").fn, "res/a.tui");
    EXPECT_EQ(MgrRes::getFileNameArray("a.tui").dir, files::Dir::Resource);
}

TEST_F(ResTest, ScrambledAndPlainWithOrWithoutMarkDecodeAlike) {
    std::string text = "{\"levels\":[1,2,3],\"name\":\"一尘不染\"}";
    tree.putResource("res/dat/plain.jsn", text);
    tree.putResource("res/dat/bom.jsn", "\xEF\xBB\xBF" + text);
    tree.putResource("res/dat/nz.jsn", enc::scrambleFile(text));
    // Here the byte order mark is inside the scrambled data, so it has to be removed after
    // decoding, not before.
    tree.putResource("res/dat/nzbom.jsn", enc::scrambleFile("\xEF\xBB\xBF" + text));
    auto expected = nlohmann::json::parse(text);
    for (const char* name : {"dat/plain.jsn", "dat/bom.jsn", "dat/nz.jsn", "dat/nzbom.jsn"})
        EXPECT_EQ(res.readObjfromFile(name), expected) << name;
    EXPECT_EQ(res.getResString("dat/nz.jsn"), enc::scrambleFile(text)); // as stored
}

TEST_F(ResTest, BadDataFilesGiveNothingWithAReason) {
    // Long enough that cutting it in half below damages the content itself.
    std::string good = enc::scrambleFile("{\"a\":\"some long enough value\"}");
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // An empty bytes field means that no file is written, which gives the missing-file row. The
    // binary row passes its length because its first byte is zero and would end a C string. The
    // last row begins with nz but continues with data encoded from other text, so the prefix alone
    // must not make it pass.
    for (const auto& c :
         {Case{"dat/missing.jsn", "", "No such file"}, Case{"dat/bad.jsn", "{\"a\":", "does not decode"},
          Case{"dat/cut.jsn", good.substr(0, good.size() / 2), "does not decode"},
          Case{"dat/bin.jsn", std::string("\x00\x01\xFF\xFE", 4), "does not decode"},
          Case{"dat/other.jsn", "nz" + enc::encode("xx{\"a\":1}").substr(2), "does not decode"}}) {
        if (!c.bytes.empty()) tree.putResource(MgrRes::getFileName(c.name), c.bytes);
        console::Capture cap;
        EXPECT_FALSE(res.readObjfromFile(c.name)) << c.name;
        EXPECT_TRUE(cap.contains(c.reason)) << c.name << ": " << cap.text();
    }
}

TEST_F(ResTest, SingleImagesComeFromTheTextureCache) {
    putPng("res/images/shadow.png", 6, 4);
    console::Capture cap;
    auto a = res.newImage("images/shadow.png");
    std::filesystem::remove(tree.root() / "res/images/shadow.png"); // later images must not read the file
    auto b = res.newImage("images/shadow.png");
    ASSERT_TRUE(a && b);
    // The same texture object proves that the second image came from the cache; the file is
    // already gone by then.
    EXPECT_EQ(a->texture(), b->texture());
    EXPECT_EQ(a->width(), 6);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->y, 0);
    // The message appears when a texture is first stored, not when it is reused, so two images
    // give one line.
    EXPECT_EQ(cap.text(), "images/shadow.png cached!\n");
    EXPECT_EQ(res.cachedTexture.size(), 1u);

    putPng("res/images/a.png", 2, 2);
    console::Capture quiet;
    // With an empty first name, the second argument names a plain image. The array form on the
    // next line works alike, and neither form prints the cache message.
    EXPECT_TRUE(res.newImage("", "images/a.png"));
    EXPECT_TRUE(res.newImageFrom(nlohmann::json::array({"", "images/a.png"})));
    EXPECT_FALSE(quiet.contains("cached!")) << quiet.text();
    EXPECT_EQ(res.cachedTexture.count("images/a.png"), 1u);
}

TEST_F(ResTest, TexturesNoImageShowsGoPastTheRecentBudgetAndComeBackSilently) {
    // 1024 x 640 is 2.5 MB: two of them pass the budget of recently used textures.
    putPng("res/images/far.png", 1024, 640);
    putPng("res/images/near.png", 1024, 640);
    putPng("res/images/shown.png", 1024, 640);
    console::Capture cap;
    auto shown = res.newImage("images/shown.png");
    ASSERT_TRUE(shown);
    // A plain pointer identifies the texture later without keeping it alive, which an owning
    // pointer would do and so spoil the check.
    const auto* shownTexture = shown->texture().get();
    res.newImage("images/far.png").reset(); // shown once, then no image holds it
    res.newImage("images/near.png").reset();
    // 1024 x 640 x 4 is 2,621,440 bytes per texture, so after far and near the older one must have
    // been released.
    EXPECT_LE(res.recentTextureBytes(), MgrRes::kRecentTextureBytes);
    // The cache entry outlives its texture: it stays in the map and merely reports that it has
    // expired.
    EXPECT_TRUE(res.cachedTexture.at("images/far.png").expired());              // the oldest went
    EXPECT_FALSE(res.cachedTexture.at("images/near.png").expired());            // the newest stays
    EXPECT_EQ(res.newImage("images/shown.png")->texture().get(), shownTexture); // shown: never let go
    ASSERT_TRUE(res.newImage("images/far.png"));                                // read again from its file
    // far.png was loaded twice but is listed once, so a reload through an expired entry is silent.
    EXPECT_EQ(cap.text(), "images/shown.png cached!\nimages/far.png cached!\nimages/near.png cached!\n");
}

TEST_F(ResTest, MissingImagePrintsItsName) {
    console::Capture cap;
    EXPECT_FALSE(res.newImage("images/none.png"));
    EXPECT_TRUE(cap.contains("images/none.png\n")) << cap.text();
    EXPECT_FALSE(cap.contains("cached!"));
    // A failed load must not leave an entry behind.
    EXPECT_TRUE(res.cachedTexture.empty());
}

TEST_F(ResTest, SheetFramesUseTheLanguageImage) {
    // The description is called btn.jsn, but its image carries the language code before the
    // extension: btn + zh + .png.
    putPng("res/images/btnzh.png", 20, 10);
    // Two frames side by side on a 20 x 10 sheet. The names map to frame numbers counted from 1,
    // so "ok" is the second frame, 12 wide.
    nlohmann::json desc = {{"options",
                            {{"frames",
                              {{{"x", 0}, {"y", 0}, {"width", 8}, {"height", 10}},
                               {{"x", 8}, {"y", 0}, {"width", 12}, {"height", 6}}}},
                             {"sheetContentWidth", 20},
                             {"sheetContentHeight", 10}}},
                           {"names", {{"ok", 2}, {"cancel", 1}}}};
    tree.putResource("res/images/btn.jsn", enc::scrambleFile(desc.dump()));
    console::Capture cap;
    auto ok = res.newImage("images/btn.jsn", "ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->frame(), 2);
    EXPECT_EQ(ok->width(), 12);
    EXPECT_TRUE(res.newImageFrom(nlohmann::json::array({"images/btn.jsn", "cancel"})));
    // An unknown frame name gives no image and a message, even though the sheet itself loads.
    EXPECT_FALSE(res.newImage("images/btn.jsn", "nope"));
    EXPECT_TRUE(cap.contains("mgr_res.newImage error  Frame nope not found")) << cap.text();
    EXPECT_FALSE(res.newImage("images/none.jsn", "ok"));
    EXPECT_TRUE(res.cachedTexture.empty()); // sheets are not cached
}

// Adds a language manager on top of the resource manager it reads through. The default file is
// stored plain and the Chinese one scrambled with a byte order mark, so both storage forms are
// loaded by each test here. The files must exist before init(), which loads them.
class LangTest : public ResTest {
  protected:
    MgrLang lang{res};
    void SetUp() override {
        tree.putResource(
            "res/lang/lang_default.jsn",
            nlohmann::json{{"only.default", "d"}, {"both", "default"}, {"br", "a<br>b<br>c"}}.dump());
        // These texts refer to parameters by number or name and to each other by key; "loop"
        // refers to itself.
        nlohmann::json zh = {{"both", "zh"},      {"level", "Level {1}"}, {"two", "{1}-{2}"},
                             {"named", "n={n}"},  {"other", "[{inner}]"}, {"inner", "in {deep}"},
                             {"deep", "deepest"}, {"b", "text of b"},     {"loop", "x{loop}"},
                             {"list", "{1},{2}"}};
        tree.putResource("res/lang/lang_zh.jsn", enc::scrambleFile("\xEF\xBB\xBF" + zh.dump()));
        lang.init();
    }
};

TEST_F(LangTest, LoadsBothFilesLanguageLast) {
    EXPECT_EQ(lang.getLang(), "zh");
    EXPECT_EQ(lang.files, (std::vector<std::string>{"lang/lang_default.jsn", "lang/lang_zh.jsn"}));
    // The key is in both files, and the file loaded last wins.
    EXPECT_EQ(lang.getString("both"), "zh");
    EXPECT_EQ(lang.getString("only.default"), "d");
    EXPECT_EQ(lang._getString("br"), "a\nb\nc");
    // The underscore form returns the stored text with line breaks applied but leaves placeholders
    // alone; getString() fills them in.
    EXPECT_EQ(lang._getString("level"), "Level {1}");
    EXPECT_EQ(lang._getString("missing"), "[missing]");
    EXPECT_TRUE(lang.stringExists("both"));
    EXPECT_FALSE(lang.stringExists("missing"));
}

TEST_F(LangTest, Parameters) {
    auto named = Table::make();
    named->set("n", 5);
    auto list = Table::make();
    list->push("x");
    list->push(2.5);
    struct Case {
        std::string got, want;
    };
    // A placeholder without a parameter is looked up as a text key, which is how {inner} becomes
    // "in deepest" and why an unfilled {1} ends up as [1]. A nil argument still takes its
    // position, so "x" fills {2}. A table supplies named or numbered values, and a parameter that
    // itself contains a placeholder is expanded again: "{deep}" becomes "deepest".
    for (const auto& [got, want] : {
             Case{lang.getString("level", 3), "Level 3"},
             Case{lang.getString("level"), "Level [1]"},
             Case{lang.getString("two", Value(), "x"), "[1]-x"},
             Case{lang.getString("named", named), "n=5"},
             Case{lang.getString("list", list), "x,2.5"},
             Case{lang.getString("level", true), "Level true"},
             Case{lang.getString("level", "{deep}"), "Level deepest"},
             Case{lang.getString("other"), "[in deepest]"},
             Case{lang.getString("missing"), "[missing]"},
         })
        EXPECT_EQ(got, want);
}

TEST_F(LangTest, ListOfKeysAndCycles) {
    auto keys = Table::make();
    keys->push("a");
    keys->push("b");
    // Keys are tried in order and the first one that exists is used; "a" has no text, so "b"
    // answers.
    EXPECT_EQ(lang.getString(keys), "text of b");
    auto none = Table::make();
    none->push("x");
    none->push("y");
    // If no key of a list exists, the result is empty and not a key in brackets as for a single
    // key.
    EXPECT_EQ(lang.getString(none), "");
    // A text that refers to itself ends with the missing-key form instead of running away.
    std::string loop = lang.getString("loop");
    EXPECT_TRUE(loop.starts_with("xxx")) << loop;
    EXPECT_TRUE(loop.ends_with("[loop]")) << loop;
}

TEST_F(LangTest, ReferencesThatMultiplyAreCutByTotalWork) {
    // Sized against the byte budget: two copies make 60,000 bytes and fit, while a third would
    // make 90,000.
    std::string big(30000, 'b');
    tree.putResource(
        "res/lang/lang_zh.jsn",
        nlohmann::json{{"xx", "{xx}{xx}{xx}{xx}{xx}{xx}{xx}{xx}"}, {"big", big}, {"three", "{big}{big}{big}"}}
            .dump());
    // SetUp has already loaded the earlier file, so the new content only takes effect after
    // another load.
    lang.load();
    // Eight references per level, sixteen levels deep: without a bound on the whole expansion
    // this never returns.
    std::string xx = lang.getString("xx");
    // Eight references over sixteen levels would be 8^16, about 280 million million expansions.
    // References past the limit show as their key in brackets, so the cut is visible in the text.
    EXPECT_NE(xx.find("[xx]"), std::string::npos);
    EXPECT_LT(xx.size(), 100000u);
    // Two copies fit the byte budget, the third shows as its key.
    EXPECT_EQ(lang.getString("three"), big + big + "[big]");
}

TEST_F(LangTest, MissingOrBrokenFilesAreSkipped) {
    tree.putResource("res/lang/lang_zh.jsn", "{broken");
    std::filesystem::remove(tree.root() / "res/lang/lang_default.jsn");
    lang.load();
    // The texts loaded in SetUp are gone as well, so load() starts from an empty set and does not
    // keep old entries when the files fail.
    EXPECT_TRUE(lang.strings.empty());
    EXPECT_EQ(lang.getString("both"), "[both]");
}

} // namespace
} // namespace bm
