// Frame cost of the off-screen software renderer at the game's content size (320x568):
// 500 images and 100 text objects. The empty frame (clear and finish only) is the baseline.
// BM_BattleSceneFrame draws the real battle (5 s into the first level, autoplay answering right),
// whose full-screen backdrop and floor are drawn scaled, at content size and at 1080x1920.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/display/image.h"
#include "platform/display/renderer.h"
#include "platform/display/text.h"
#include "src/game/startup/app.h"

using namespace bm;
using namespace bm::gfx;

namespace {

// Draws synthetic scenes and one real battle over and over into an off-screen renderer and times
// the frames. Scene builds a display tree at repeatable positions; run warms it up with one frame,
// then times renderFrame, with label changes included when asked. The battle case starts the whole
// application, steps it to a fixed point and then only redraws its stage, so the timed frames show
// the same moment.
constexpr int kW = 320, kH = 568;

// Prefers the system font and falls back to the one in the source tree, so text costs may differ
// between machines with and without it.
std::string fontFile() {
    const char* wqy = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
    if (std::filesystem::exists(wqy)) return wqy;
    return std::string(BM_SOURCE_DIR) + "/res/font/IPix.ttf";
}

std::shared_ptr<Texture> texture() {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // A transparent border two pixels wide leaves 28x28 opaque pixels, so every image has
            // both kinds.
            bool edge = x < 2 || y < 2 || x > 29 || y > 29;
            // The largest coordinate gives 31 * 8 = 248, which still fits a byte.
            px.insert(px.end(),
                      {std::uint8_t(x * 8), std::uint8_t(y * 8), 128, std::uint8_t(edge ? 0 : 255)});
        }
    return Texture::fromRGBA(32, 32, px.data());
}

// A deterministic scatter (no clock, no global RNG).
double scatter(int i, int salt, double range) {
    // Yields a value from 0 up to but not including range; salt gives each property its own
    // sequence. For i = 1, salt = 1 and range 320: 112648 % 10007 = 2571, which gives about 82.2.
    return double((i * 7919 + salt * 104729) % 10007) / 10007.0 * range;
}

struct Scene {
    // Declared before root, so the labels are destroyed before the cache their font came from.
    FontCache fonts;
    Group root;
    // Pointers to labels living in root, kept so that run can change their text; they are valid
    // only as long as root holds them.
    std::vector<Text*> texts;
    Scene(bool rotated, bool effects, bool blends = false) {
        // One texture serves the 500 images, so the figures reflect drawing rather than uploading.
        auto tex = texture();
        for (int i = 0; i < 500; ++i) {
            auto* img = root.insert(Image::create(tex));
            img->x = scatter(i, 1, kW);
            img->y = scatter(i, 2, kH);
            if (rotated) img->rotation = scatter(i, 3, 360);
            if (effects) {
                // Between 0.5 and 1, so the images are see-through yet still visible.
                img->alpha = 0.5 + scatter(i, 4, 0.5);
                img->tint = {1, 0.8, 0.6, 1};
                // Every fifth image, 100 in all.
                img->greyscale = i % 5 == 0;
            }
            // Multiply and screen draw through a per-draw factor texture: the costly blends.
            if (blends && i % 5 == 1) img->blend = i % 2 ? BlendMode::Multiply : BlendMode::Screen;
        }
        auto font = fonts.load(fontFile(), 16);
        const char* words[] = {"一马当先", "画龙点睛", "锦上添花", "万事如意", "Score 1234"};
        for (int i = 0; i < 100; ++i) {
            Text::Options o;
            // Five strings over 100 labels, so each appears 20 times.
            o.text = words[i % 5];
            o.font = font;
            auto* t = root.insert(Text::create(o));
            t->x = scatter(i, 5, kW);
            t->y = scatter(i, 6, kH);
            texts.push_back(t);
        }
    }
};

void run(benchmark::State& state, bool rotated, bool effects, bool retext, bool empty = false,
         bool blends = false) {
    auto r = Renderer::createOffscreen(kW, kH);
    Scene scene(rotated, effects, blends);
    Group nothing;
    // Binds to one of the two locals without copying. The scene is built for the empty case too,
    // just not drawn.
    const DisplayObject& tree = empty ? static_cast<const DisplayObject&>(nothing) : scene.root;
    r->renderFrame(tree); // upload textures and render the texts once before timing
    int frame = 0;
    for (auto _ : state) {
        // Text changes are timed with the frame. The number moves by 100 per frame, so each label
        // differs from its last text: label 7 shows 207 in frame 2.
        if (retext)
            for (size_t i = 0; i < scene.texts.size(); ++i)
                scene.texts[i]->setText("得分 " + std::to_string(frame * 100 + int(i)));
        r->renderFrame(tree);
        ++frame;
    }
    // kIsRate divides the iteration count by the measured time, which gives frames per second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EmptyFrame(benchmark::State& s) {
    // The flags are positional: rotated, effects, retext, empty, blends.
    run(s, false, false, false, true);
}
void BM_Frame500Images100Texts(benchmark::State& s) {
    run(s, false, false, false);
}
void BM_Frame500RotatedImages100Texts(benchmark::State& s) {
    run(s, true, false, false);
}
void BM_Frame500ImagesWithEffects100Texts(benchmark::State& s) {
    run(s, false, true, false);
}
void BM_Frame500Images100TextsChangingEveryFrame(benchmark::State& s) {
    run(s, false, false, true);
}
void BM_Frame500Images100Texts100MultiplyOrScreen(benchmark::State& s) {
    run(s, false, false, false, false, true);
}

void BM_BattleSceneFrame(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The process id keeps runs going on at the same time out of each other's data folder.
    fs::path dir = fs::temp_directory_path() / ("bm_bench_render_" + std::to_string(::getpid()));
    {
        // Swallows console output while the application lives. The enclosing block ends both
        // before the data folder is removed.
        console::Capture quiet;
        game::CliArgs a;
        a.headless = true;
        a.resourceDir = BM_BINARY_DIR; // the built tree's res/, not the benchmark's folder
        a.dataDir = dir.string();
        a.scene = "scn_game";
        a.autoplay = "right";
        // A fixed seed, so that runs reach a comparable battle.
        a.seed = 3;
        game::App app(a, "brindlemoor");
        if (!app.start()) {
            state.SkipWithError("start-up failed");
            return;
        }
        auto& p = app.platform();
        // 300 steps, five seconds at 60 frames a second. Nothing steps the game after this.
        p.step(5 * 60);
        // Argument 0 draws at content size, 1 letterboxed into 1080x1920.
        auto r = state.range(0)
                     ? Renderer::createOffscreenLetterboxed(p.contentWidth(), p.contentHeight(), 1080, 1920)
                     : Renderer::createOffscreen(p.contentWidth(), p.contentHeight());
        r->renderFrame(p.stage());
        r->renderFrame(p.stage()); // the stretched copies are made on a size's second frame
        for (auto _ : state)
            r->renderFrame(p.stage());
    }
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(BM_BattleSceneFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame500Images100Texts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame500RotatedImages100Texts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame500ImagesWithEffects100Texts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame500Images100TextsChangingEveryFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame500Images100Texts100MultiplyOrScreen)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
