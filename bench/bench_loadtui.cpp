// loadtui of a 300-element layout (groups, images, nine-slice panels, labels, rectangles, buttons,
// bitmap labels): cold, with empty layout, texture and font caches (the file read and decoded, the
// pictures decoded); with the no-cache flag (the file read and decoded, pictures cached); and warm,
// from the caches. Building includes layout; drawing is not measured (drawn_MB: the pixel memory
// one drawn copy holds).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/display/renderer.h"
#include "platform/display/text.h"
#include "platform/display/texture.h"
#include "platform/files/files.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/mgr_tui.h"

namespace {

using nlohmann::json;

// Builds the layout and counts its elements: the root, then 30 groups of nine children, 1 + 30 *
// (1 + 9) = 301. BM_LoadTuiWarm compares this count with what was really built, so a change to the
// children has to keep the two in step.
json makeLayout(int* count) {
    json root = {{"type", "group"}, {"id", "root"}, {"boxsize", {100, 100, 1}}, {"children", json::array()}};
    *count = 1;
    // The group number goes into every id to keep ids unique, and sets the position in steps of
    // 16, from 0 to 29 * 16 = 464, within the display height of 480.
    for (int i = 0; i < 30; ++i) {
        json g = {{"type", "group"},
                  {"id", "grp" + std::to_string(i)},
                  {"boxsize", {100, 10, 1}},
                  {"pos", {0, i * 16, 1}},
                  {"children", json::array()}};
        std::string n = std::to_string(i);
        // nlohmann turns a braced list into an object only when each entry is a pair that starts
        // with a string; the entries here are objects themselves, so `kids` becomes an array.
        json kids = {
            {{"type", "sprite"},
             {"id", "sprCell" + n},
             {"image", "images/cell_letter.png"},
             {"pos", {10, 50, 4}}},
            {{"type", "sprite"},
             {"id", "sprIcon" + n},
             {"image", {"", "images/logo_icon1.png"}},
             {"anchor", {0.5, 0.5}},
             {"pos", {20, 50, 4}}},
            {{"type", "scale9sprite"},
             {"id", "pnl" + n},
             {"image", {"", "images/pnl_paper.png"}},
             {"imagesize", {30, 30}},
             {"boxsize", {40, 100, 1}}},
            {{"type", "label"},
             {"id", "lblName" + n},
             {"text", "画蛇添足 " + n},
             {"font", "font/IPix.ttf"},
             {"fontsize", 14},
             {"boxsize", {120, 16, 0}},
             {"anchor", {0, 0.5}},
             {"pos", {30, 50, 4}}},
            {{"type", "label"},
             {"id", "lblInfo" + n},
             {"text", "{1} / {2}"},
             {"font", "font/IPix.ttf"},
             {"stroke", true},
             {"fontsize", 12},
             {"boxsize", {60, 16, 0}},
             {"anchor", {1, 0.5}},
             {"pos", {10, 50, 3}}},
            {{"type", "rect"}, {"id", "rc" + n}, {"boxsize", {100, 2, 3}}, {"color", {80, 80, 80}}},
            {{"type", "button"},
             {"id", "btn" + n},
             {"imagedefault", {"", "images/btn_green.png"}},
             {"imageover", {"", "images/btn_green_over.png"}},
             {"pos", {85, 50, 4}}},
            {{"type", "labelbmf"},
             {"id", "lblScore" + n},
             {"font", "font/bmf_gold.fnt"},
             {"text", "12345"},
             {"anchor", {0.5, 0.5}},
             {"pos", {70, 50, 4}}},
            {{"type", "group"}, {"id", "grpTail" + n}, {"boxsize", {10, 10, 0}}},
        };
        for (auto& k : kids)
            g["children"].push_back(k);
        *count += 1 + static_cast<int>(kids.size());
        // push_back stores a copy, so the group may be added only after its children are in it.
        root["children"].push_back(g);
    }
    return root;
}

// What the benchmarks share: a temporary resource folder with the generated layout and the files
// it needs, and the services a Loader is built on. The constructor makes them in order, since
// later ones take references to `fs` and `cfg`. No texture, font or layout cache lives here; those
// belong to Loader.
struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<bm::files::FileSystem> fs;
    std::unique_ptr<bm::Cfg> cfg;
    std::unique_ptr<bm::SpTools> sp;
    std::unique_ptr<bm::Log> log;
    std::unique_ptr<bm::app::Platform> platform;
    bm::TaskEngine te;
    int elements = 0;

    Fixture() {
        // mkdtemp writes the final name over the six X in place, so it needs a writable buffer.
        std::string tmpl = (std::filesystem::temp_directory_path() / "bm-bench-loadtui-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        const std::filesystem::path shipped = std::filesystem::path(BM_SOURCE_DIR) / "res";
        for (const char* f : {"images/cell_letter.png", "images/logo_icon1.png", "images/pnl_paper.png",
                              "images/btn_green.png", "images/btn_green_over.png", "font/IPix.ttf",
                              "font/bmf_gold.fnt", "font/bmf_gold_0.png"}) {
            // copy_file does not make folders, so the parent is created first; for the second file
            // of a folder this does nothing.
            std::filesystem::create_directories((dir / "res" / f).parent_path());
            std::filesystem::copy_file(shipped / f, dir / "res" / f);
        }
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // a benchmark reads it. `elements` already got its initial 0 before the constructor body,
        // so the count written here stays.
        std::ofstream(dir / "res/bench.tui") << makeLayout(&elements).dump(1);
        fs = std::make_unique<bm::files::FileSystem>(bm::files::Roots::underDataDir(dir, dir));
        cfg = std::make_unique<bm::Cfg>(json::object(), "Linux");
        sp = std::make_unique<bm::SpTools>(*fs, *cfg, "Linux", false);
        log = std::make_unique<bm::Log>(*cfg, *fs, "Linux", [] { return std::int64_t{0}; });
        bm::app::PlatformOptions po;
        po.display = {320, 480, 60};
        platform = bm::app::createPlatform(po);
    }
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the program.
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built on the first call, which each benchmark makes ahead of its timed loop, so copying the
// files is never measured. It is destroyed after main returns.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The caches a loader keeps: one set per "run".
struct Loader {
    // The order of the members matters: `lang` is built from `res`, and `tui` is handed `res`,
    // `lang` and `fonts` by reference or pointer, so it comes last and is destroyed first.
    bm::MgrRes res;
    bm::MgrLang lang;
    bm::gfx::FontCache fonts;
    bm::MgrTui tui;
    explicit Loader(Fixture& f)
        : res(*f.fs, *f.sp, *f.log, nullptr, [] { return std::string("zh"); }), lang(res),
          tui(deps(f, res, lang, fonts)) {}
    // Static because it runs while the Loader is still being constructed; it gets the members
    // already built as arguments.
    static bm::MgrTuiDeps deps(Fixture& f, bm::MgrRes& res, bm::MgrLang& lang, bm::gfx::FontCache& fonts) {
        bm::MgrTuiDeps d{*f.fs, res, *f.log, fonts};
        d.cfg = f.cfg.get();
        d.lang = &lang;
        d.platform = f.platform.get();
        d.te = &f.te;
        return d;
    }
};

// A new Loader per iteration makes every cache start empty, and building it is part of the time.
// Only the loader's own caches are cold: the operating system may still hold the files in memory.
void BM_LoadTuiCold(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto loader = std::make_unique<Loader>(f);
        auto root = loader->tui.loadtui("bench.tui");
        if (!root) state.SkipWithError("layout did not load");
        benchmark::DoNotOptimize(root.get());
        // Freeing the tree and the caches is kept out of the time; the tree goes first, while the
        // caches and managers it was built from still exist.
        state.PauseTiming();
        root.reset();
        loader.reset();
        state.ResumeTiming();
    }
    state.counters["elements"] = f.elements;
    state.counters["file_KB"] = double(std::filesystem::file_size(f.dir / "res/bench.tui")) / 1024.0;
}

// One Loader serves all iterations, so after the first load the timed loop pays only for building
// the tree and its layout.
void BM_LoadTuiWarm(benchmark::State& state) {
    Fixture& f = fixture();
    Loader loader(f);
    auto first = loader.tui.loadtui("bench.tui"); // fills the layout, texture, font and bitmap-font caches
    int built = 0;
    // The walk may also meet display objects that are no layout elements; these add 0, so `built`
    // can be compared with the 301 of makeLayout.
    first->tui_all_alltype([&](bm::gfx::DisplayObject& o) { built += bm::tui::element(&o) ? 1 : 0; });
    if (built != f.elements) state.SkipWithError("not every element was built");
    // What one drawn copy of the tree holds in pixel memory (labels render at ten times the size).
    auto renderer = bm::gfx::Renderer::createOffscreen(320, 480);
    // One frame has to be drawn before textureMemory is read, since the figure is about what
    // drawing leaves in the renderer.
    renderer->renderFrame(first->obj());
    state.counters["drawn_MB"] = double(renderer->textureMemory()) / (1024.0 * 1024.0);
    // The renderer and the first tree are released before the loop, so the timed loads run without
    // them; the caches stay, as `loader` lives on.
    renderer.reset();
    first.reset();
    for (auto _ : state) {
        auto root = loader.tui.loadtui("bench.tui");
        if (!root) state.SkipWithError("layout did not load");
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.counters["elements"] = f.elements;
}

// The layout file read and decoded every time (the no-cache flag), pictures and fonts cached.
void BM_LoadTuiNoCache(benchmark::State& state) {
    Fixture& f = fixture();
    Loader loader(f);
    // Fills the picture and font caches outside the time; the tree itself is dropped at once.
    loader.tui.loadtui("bench.tui");
    for (auto _ : state) {
        // The last argument is the no-cache flag; it covers the layout file only, so the
        // difference to BM_LoadTuiWarm is the cost of reading and decoding it.
        auto root = loader.tui.loadtui("bench.tui", {}, {}, {}, true);
        if (!root) state.SkipWithError("layout did not load");
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}

// Registration happens before main, and the benchmarks run in this order; the first one selected
// builds the fixture.
BENCHMARK(BM_LoadTuiCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTuiNoCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTuiWarm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Texture and font loads print their progress; keep the report readable.
    bm::console::setSink([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Takes the discarding sink out again before the static fixture is torn down at exit.
    bm::console::setSink({});
    return 0;
}
