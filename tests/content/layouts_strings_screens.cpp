// The shipped layouts built by the real layout loader on the headless platform, at the shortest,
// a middle and the tallest screen: every element a screen looks up is built, captions come from
// the string files, buttons stay on the screen. Each screen is also written as a PNG into
// <build>/layouts/ (with mock content in the item slots) so it can be looked at.
#include "platform/app/platform.h"
#include "platform/core/random.h"
#include "platform/display/image.h"
#include "platform/display/text.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"
#include "src/common/tasks/aparticle.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/ui_label.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bm {
namespace {

namespace fs = std::filesystem;

/** A scratch folder for the writable roots; the resources are the shipped res/. */
struct Scratch {
    // Created by the constructor and deleted with all its contents by the destructor, so each test
    // run starts from empty writable roots.
    fs::path dir;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "bm-layouts-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs the mutable buffer of tmpl
        // rather than a temporary; the path is copied into dir before tmpl goes away.
        dir = mkdtemp(tmpl.data());
    }
    ~Scratch() {
        // The error_code overload reports failure without throwing, which matters because an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

/** The loader over the shipped resources on a headless platform of 320 x height. */
struct Screen {
    // Members are built in the order they are declared below, whatever the order here. The lambdas
    // capture this and read platform and tui only when called; tui is still null until the end of
    // the body, so nothing may ask for a particle texture before then.
    explicit Screen(double height)
        : files(files::Roots::underDataDir(BM_SOURCE_DIR, scratch.dir)), cfg(files, "Linux"),
          sp(files, cfg, "Linux", false), log(cfg, files, "Linux", [] { return std::int64_t{0}; }),
          res(files, sp, log, nullptr, [] { return std::string("zh"); }), lang(res),
          platform(makePlatform(height)), te([this] { return platform->getTimer(); }),
          particles(random, [this](const std::string& path) { return tui->texture(path.substr(4)); }) {
        lang.init();
        // Tasks and particles advance only when the platform runs a frame, tasks first, both with
        // the time of the same frame event.
        platform->addEnterFrame([this](const app::FrameEvent& e) {
            te.update(e.time);
            particles.update(e.time);
        });
        MgrTuiDeps d{files, res, log, fonts};
        d.cfg = &cfg;
        d.lang = &lang;
        // The dependencies are handed over as plain pointers into this Screen, which keeps
        // ownership, so the loader must not outlive it.
        d.platform = platform.get();
        d.te = &te;
        d.particles = &particles;
        d.contentWidth = 320;
        d.contentHeight = height;
        tui = std::make_unique<MgrTui>(d);
        // Particle types are loaded after tui exists because their texture lookup goes through it.
        // If the file can't be read, init is skipped and the screen is still built.
        if (auto types = res.readObjfromFile("dat/particle.jsn")) particles.init(*types);
    }

    ~Screen() {
        // Trees go first: their tear-down deletes the emitters they made.
        auto& layer = platform->sceneLayer();
        // The count is read again on each round because removal shrinks the layer. Elements leave
        // through tui_removeSelf so that their own tear-down runs; other objects are just removed.
        // This happens in the destructor body, while particles and tui are still alive.
        while (layer.numChildren() > 0) {
            if (auto* e = tui::element(layer.child(layer.numChildren() - 1))) {
                e->tui_removeSelf();
            } else {
                layer.child(layer.numChildren() - 1)->removeSelf();
            }
        }
    }

    // The handler answers true to every event, so no button triggers game code. Callers must check
    // the result for null before using it.
    TuiElement* show(const std::string& name, std::optional<double> w = {}, std::optional<double> h = {}) {
        return tui::insert(platform->sceneLayer(),
                           tui->loadtui(
                               name + ".tui", [](const TuiEvent&) { return true; }, w, h));
    }
    /** Loads an item layout into a layer of a screen, at (x, y) of the layer. */
    TuiElement* put(TuiElement* screen, const std::string& layer, const std::string& item, double x, double y,
                    std::optional<double> w = {}, std::optional<double> h = {}) {
        // dynamic_cast passes null through, so a missing layer and an object that is not a group
        // both end in the null return below.
        auto* g = dynamic_cast<gfx::Group*>(screen->tui_all(layer));
        if (!g) return nullptr;
        // The last argument is true only when the caller gives a width, as the achievement items
        // do with 310 x 100.
        auto* e = tui::insert(*g, tui->loadtui(item + ".tui", {}, w, h, w.has_value()));
        if (e) {
            e->obj().x = x;
            e->obj().y = y;
        }
        return e;
    }
    // Adds a picture to a layer at layer coordinates, scaled equally on both axes. A missing layer
    // or image leaves the screen as it was, without failing the test.
    void image(TuiElement* screen, const std::string& layer, const std::string& path, double x, double y,
               double scale = 1) {
        auto* g = dynamic_cast<gfx::Group*>(screen->tui_all(layer));
        auto img = gfx::Image::create(tui->texture(path));
        if (!g || !img) return;
        img->x = x;
        img->y = y;
        img->xScale = img->yScale = scale;
        g->insert(std::move(img));
    }
    // An unknown id or an element that is not a label is ignored, so mock text can't fail a test;
    // the checks on ids and captions are made elsewhere.
    static void text(TuiElement* root, const std::string& id, const std::string& s) {
        if (auto* l = dynamic_cast<UiLabel*>(root->tui_all(id))) l->setText(s);
    }
    bool shot(const std::string& name) {
        fs::path dir = fs::path(BM_TEST_BINARY_DIR) / "layouts";
        fs::create_directories(dir);
        return platform->screenshot((dir / (name + ".png")).string());
    }

    // Must stay first: files takes its writable root from here, and being destroyed last means the
    // folder is deleted only after everything that used it.
    Scratch scratch;
    files::FileSystem files;
    Cfg cfg;
    SpTools sp;
    Log log;
    MgrRes res;
    MgrLang lang;
    gfx::FontCache fonts;
    // Declared before te, particles and tui, so it is destroyed after them.
    std::unique_ptr<app::Platform> platform;
    TaskEngine te;
    Random random;
    AParticle particles;
    // Declared last so that it is destroyed first, while the objects behind its dependency
    // pointers still exist.
    std::unique_ptr<MgrTui> tui;

  private:
    // Static because it runs in the initializer list, before the Screen is complete.
    static std::unique_ptr<app::Platform> makePlatform(double height) {
        app::PlatformOptions po;
        po.headless = true;
        po.display = {320, height, 60};
        po.screenshotScale = 2;
        return app::createPlatform(po);
    }
};

/** The ids each screen's code looks up. */
const std::map<std::string, std::vector<std::string>> kScreenIds = {
    {"scn_splash", {"sprIcon", "sprIcon2"}},
    {"scn_level_transit", {"lblCaption", "pnl"}},
    {"scn_mainmenu",
     {"lblVer", "btnStart", "btnPolicy", "btnSettings", "btnAchievement", "btnWebsite", "btnSina",
      "btnWechat", "btnFacebook", "btnTwitter", "btnEmail", "layerBG", "layerTitle", "layerRole",
      "layerEnergy", "lblTimeleft"}},
    {"scn_game",
     {"layerBG", "layerRole", "layerOpponent", "layerIdiom", "layerOption", "layerTimeProgress", "sprBar",
      "sprBG", "btnErase"}},
    {"scn_achievement", {"btnQuit", "layerList", "layerBG"}},
    {"pop_settings",
     {"btnClose", "btnBGMOff", "btnBGMOn", "btnSFXOff", "btnSFXOn", "btnConsole", "btnRestart", "lblVer"}},
    {"pop_policy", {"btnYes", "btnNo", "btnPrivacy", "btnPotocol"}},
    {"pop_defeat", {"layerMain", "btnBack", "btnRevival"}},
    {"pop_console", {"layerOutput", "btnClose", "btnHistory"}},
};

// The tests derive their limits from these heights; the vertical centre, for example, lies at 240,
// 284 and 320.
const double kHeights[] = {480, 568, 640};

TEST(ShippedScreens, BuildWithEveryIdAndKeepTheirButtonsOnTheScreen) {
    for (double h : kHeights) {
        // A fresh Screen for each of the nine layouts at each height, 27 in all, keeps one
        // layout's objects and emitters from affecting the next.
        for (const auto& [name, ids] : kScreenIds) {
            SCOPED_TRACE(name + " at height " + std::to_string(int(h)));
            Screen s(h);
            TuiElement* root = s.show(name);
            // A null root ends the test here because the lines below dereference it; the EXPECT
            // checks carry on and so report every missing id at once.
            ASSERT_TRUE(root);
            for (const auto& id : ids)
                EXPECT_TRUE(root->tui_all(id)) << id;
            // An "ap" element whose particle type does not exist would show nothing.
            root->tui_begin_with("ap", [&](gfx::DisplayObject& o) {
                const TuiElement* e = tui::element(&o);
                EXPECT_TRUE(e && !e->emitter.empty()) << (e ? e->id : "?");
            });
            root->tui_all_type("button", [&](TuiElement& b) {
                const auto bb = b.obj().contentBounds();
                // Two units of slack are allowed on each edge: at height 480 a button may span -2
                // to 322 across and -2 to 482 down.
                EXPECT_TRUE(bb.xMin >= -2 && bb.yMin >= -2 && bb.xMax <= 322 && bb.yMax <= h + 2)
                    << b.id << " at " << bb.xMin << "," << bb.yMin << " - " << bb.xMax << "," << bb.yMax;
            });
        }
    }
}

TEST(ShippedScreens, BattleQuestionFitsBetweenTheHeartsAndTheBottomOfEveryScreen) {
    for (double h : kHeights) {
        SCOPED_TRACE(h);
        Screen s(h);
        TuiElement* root = s.show("scn_game");
        ASSERT_TRUE(root);
        // Gives the layer's origin in content coordinates, where y grows downwards, so layers with
        // different parents can be compared.
        auto y = [&](const char* id) { return root->tui_all(id)->localToContent({0, 0}).y; };
        // Roles stand on the floor line (8 below the centre); their hearts end 37 below it.
        EXPECT_DOUBLE_EQ(y("layerRole"), h / 2 + 8);
        EXPECT_DOUBLE_EQ(y("layerOpponent"), h / 2 + 8);
        // At height 480 the hearts end at 240 + 37 = 277, so the top of sprBG may not be above
        // 277.
        EXPECT_GE(root->tui_all("sprBG")->contentBounds().yMin, h / 2 + 37);
        // Three rows of options 43 apart around the layer, each reaching 22 below its centre.
        EXPECT_LE(y("layerOption") + 43 + 22, h);
        // Cells hang 40 down from their row, above the first of three option rows.
        EXPECT_LE(y("layerIdiom") + 40, y("layerOption") - 43 - 18);
        // The opponent's name plate (92 wide, centred 64 to its right) stays on the screen.
        EXPECT_LE(root->tui_all("layerOpponent")->localToContent({0, 0}).x + 64 + 46, 320);
    }
}

TEST(ShippedScreens, ConsoleHasEveryKeyAndTheTwoLetterSetsShareTheirPlaces) {
    Screen s(480);
    TuiElement* root = s.show("pop_console");
    ASSERT_TRUE(root);
    for (const char* k :
         {"shift", "backspace", "enter", "colon", "slash", "backslant", "sub", "comma", "dot", "space", "at"})
        EXPECT_TRUE(root->tui_all(std::string("btn_") + k)) << k;
    for (char c = 'a'; c <= 'z'; ++c) {
        // The std::string is needed: adding a char to a bare literal would move the pointer
        // instead of appending the letter.
        auto* lower = root->tui_all(std::string("btn_") + c);
        auto* upper = root->tui_all(std::string("btn_u_") + c);
        ASSERT_TRUE(lower && upper) << c;
        // Only the top left corners are compared, and exactly. Matching corners let one set
        // replace the other by switching visibility, as the console screenshot does.
        EXPECT_EQ(lower->contentBounds().xMin, upper->contentBounds().xMin) << c;
        EXPECT_EQ(lower->contentBounds().yMin, upper->contentBounds().yMin) << c;
    }
    // The keyboard stays below the output list, which takes all but the bottom 170 units.
    root->tui_all_type("button", [&](TuiElement& b) {
        // rfind with position 0 tests for a prefix. btnClose has no underscore and is therefore
        // free to sit above the keyboard.
        if (b.id.rfind("btn_", 0) == 0 || b.id == "btnHistory") {
            // 480 - 170.5 = 309.5, which is the 170 unit strip with half a unit of tolerance.
            EXPECT_GE(b.obj().contentBounds().yMin, 480 - 170.5) << b.id;
        }
    });
}

TEST(ShippedScreens, CaptionsComeFromTheStringFilesWithTheirPlaceholders) {
    Screen s(568);
    struct Case {
        std::string layout, id, key;
        std::vector<Value> params;
        std::string shown;
    } cases[] = {
        {"scn_level_transit",
         "lblCaption",
         "scn_level_transit.root.layerCenter.lblCaption",
         {Value("一十二")},
         ""},
        {"pop_settings", "lblVer", "pop_settings.root.layerCenter.lblVer", {Value("1.0.0")}, ""},
        {"pop_defeat", "lblTitle", "pop_defeat.root.layerCenter.lblTitle", {}, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.layout + " " + c.id);
        // The three layouts pile up in the same Screen, but each lookup starts from its own root,
        // so equal ids such as lblCaption can't be confused.
        TuiElement* root = s.show(c.layout);
        ASSERT_TRUE(root);
        auto* l = dynamic_cast<UiLabel*>(root->tui_all(c.id));
        ASSERT_TRUE(l);
        // Checked first, since a comparison of two fallback texts for a missing key could
        // otherwise pass.
        ASSERT_TRUE(s.lang.stringExists(c.key));
        // Compared before any parameter is set, so both sides still hold the raw text with its
        // placeholder.
        EXPECT_EQ(l->getText(), s.lang._getString(c.key));
        if (!c.params.empty()) {
            const std::string filled = l->setTextParams(c.params);
            // Both checks are needed: the first shows that the placeholder is gone, the second
            // that the value took its place instead of being dropped.
            EXPECT_EQ(filled.find("{1}"), std::string::npos) << filled;
            EXPECT_NE(filled.find(c.params[0].toText()), std::string::npos) << filled;
        }
    }
}

/** Every screen with mock content in its slots, as PNGs to look at. */
TEST(ShippedScreens, WriteScreenshots) {
    for (double h : kHeights) {
        // The cast to int gives "_568"; to_string on the double would give "_568.000000".
        const std::string tag = "_" + std::to_string(int(h));
        // The ASSERT returns from this lambda only, so a layout that fails to load does not stop
        // the remaining pictures from being written.
        auto each = [&](const std::string& name, const std::function<void(Screen&, TuiElement*)>& fill) {
            Screen s(h);
            TuiElement* root = s.show(name);
            ASSERT_TRUE(root) << name;
            // Screens without mock content pass an empty function, and calling that would throw.
            if (fill) fill(s, root);
            s.platform->step();
            EXPECT_TRUE(s.shot(name + tag)) << name;
        };
        each("scn_splash", {});
        each("scn_level_transit",
             [](Screen&, TuiElement* r) { Screen::text(r, "lblCaption", "第一十二关"); });
        each("scn_mainmenu", [&](Screen& s, TuiElement* r) {
            // The scale follows the height, about 1.05 at 480 and 1.40 at 640, and the picture is
            // placed 60 above the middle, at y 180 and 260.
            s.image(r, "layerBG", "images/scene/bamboo_bg.png", 160, h / 2 - 60, h / 456.0);
            Screen::text(r, "lblVer", "v1.0.0");
            Screen::text(r, "lblTimeleft", "28m20s");
            s.platform->step(150); // let the petals fall a while
        });
        each("scn_game", [&](Screen& s, TuiElement* r) {
            s.image(r, "layerBG", "images/scene/grassland_bg.png", 160, h / 2 - 60, h / 456.0);
            const char* idiom[] = {"一", "马", "当", "先"};
            // Cells stand 48 apart at x -92, -44, 4 and 52. The third gets a blank, which shows
            // the idiom with one character still to be found.
            for (int i = 0; i < 4; ++i)
                if (auto* c = s.put(r, "layerIdiom", "ui_letter", i * 48.0 - 92, 40))
                    Screen::text(c, "lblLetter", i == 2 ? " " : idiom[i]);
            const char* opts[] = {"当", "挡", "党", "档", "荡", "宕", "铛", "裆"};
            // i % 4 picks the column, giving x -81, -27, 27 and 81; the integer division i / 4
            // picks the row, giving y -21.5 and 21.5.
            for (int i = 0; i < 8; ++i)
                if (auto* o = s.put(r, "layerOption", "ui_option", (i % 4 - 1.5) * 54, (i / 4 - 0.5) * 43))
                    Screen::text(o, "lblOption", opts[i]);
            if (auto* n = s.put(r, "layerOpponent", "ui_rolename", 64, -44))
                Screen::text(n, "lblRoleName", "草寇头目");
        });
        each("scn_achievement", [&](Screen& s, TuiElement* r) {
            // Items are 100 high and 100 apart, so they touch without overlapping. At height 480
            // their y runs from -110 to 290 in the layer.
            for (int i = 0; i < 5; ++i)
                if (auto* it = s.put(r, "layerList", "ui_achievement_item", -155,
                                     -(h - 60) / 2 + i * 100.0 + 100, 310, 100)) {
                    Screen::text(it, "lblName", "初露锋芒");
                    Screen::text(it, "lblDesc", "累计击败10名敌兵");
                    Screen::text(it, "lblCaption", "30%");
                }
            if (auto* tip = s.put(r, "layerBG", "obj_achievement_tip", 160, 80))
                Screen::text(tip, "lblName", "骁勇善战");
        });
        each("pop_settings", [](Screen&, TuiElement* r) {
            // One button of each on/off pair is hidden, so the picture shows one pair in each
            // state.
            r->tui_all("btnBGMOn")->isVisible = false;
            r->tui_all("btnSFXOff")->isVisible = false;
            Screen::text(r, "lblVer", "版本 1.0.0");
        });
        each("pop_policy", {});
        each("pop_defeat", [](Screen& s, TuiElement* r) {
            const char* rows[] = {"战斗总结",      "  击杀兵丁: 3",
                                  "  击杀将领: 1", "  答对数量: 9",
                                  "  答错数量: 4", " ",
                                  "成语汇总",      "  一马当先 画蛇添足 守株待兔 对牛弹琴",
                                  "  亡羊补牢"};
            for (int i = 0; i < 9; ++i) {
                // Rows 0 and 6 are headings; row 5 is a blank spacer that also uses the title
                // layout. Rows step by 20, from y -120 to 40.
                const bool title = i == 0 || i == 5 || i == 6;
                if (auto* row =
                        s.put(r, "layerMain", title ? "ui_defeat_result_title" : "ui_defeat_result_item",
                              -120, -120 + 20.0 * i))
                    Screen::text(row, "lblText", rows[i]);
            }
        });
        each("pop_console", [](Screen&, TuiElement* r) {
            // The btn_u_ keys lie exactly over the other letters, so they are hidden to keep the
            // picture readable.
            r->tui_begin_with("btn_u_", [](gfx::DisplayObject& k) { k.isVisible = false; });
        });
    }
}

} // namespace
} // namespace bm
