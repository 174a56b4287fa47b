// Pixel memory of the texts of every shipped layout, drawn at content size: after the first frame
// (the ten-times rendering and its shrunk copy side by side) and once the labels have been drawn
// steadily (the large rendering let go), plus the glyphs the fonts are counted as caching.
//   bench_text_memory
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/display/renderer.h"
#include "platform/display/text.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/tui/tui_element.h"
#include "src/game/startup/app.h"

namespace fs = std::filesystem;

namespace {

// Pixels shared by several texts (a label's outline copies) are counted once.
std::size_t textBytes(const bm::gfx::DisplayObject& o, std::set<const void*>& counted) {
    std::size_t n = 0;
    if (auto* t = dynamic_cast<const bm::gfx::Text*>(&o)) n += t->pixelBytes(&counted);
    if (auto* g = dynamic_cast<const bm::gfx::Group*>(&o))
        for (int i = 0; i < g->numChildren(); ++i)
            n += textBytes(*g->child(i), counted);
    return n;
}

std::size_t textBytes(const bm::gfx::DisplayObject& o) {
    std::set<const void*> counted;
    return textBytes(o, counted);
}

} // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("bm_bench_textmem_" + std::to_string(::getpid()));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(BM_BINARY_DIR) / "res"))
        if (e.path().extension() == ".tui") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::printf("%-28s %14s %14s\n", "layout", "first KB", "steady KB");
    std::size_t first = 0, steady = 0, glyphs = 0;
    for (const auto& name : names) {
        bm::game::CliArgs a;
        a.headless = true;
        a.resourceDir = BM_BINARY_DIR;
        a.dataDir = dir.string();
        std::size_t b1 = 0, b2 = 0;
        {
            bm::console::Capture quiet;
            bm::game::App app(a, "brindlemoor");
            if (!app.start()) continue;
            auto& p = app.platform();
            auto r = bm::gfx::Renderer::createOffscreen(p.contentWidth(), p.contentHeight());
            auto layout = app.tui().loadtui(name);
            if (!layout) continue;
            bm::gfx::Group root;
            auto* e = bm::tui::insert(root, std::move(layout));
            if (!e) continue;
            r->renderFrame(root);
            b1 = textBytes(root);
            for (int f = 0; f < 40; ++f)
                r->renderFrame(root);
            b2 = textBytes(root);
            glyphs = std::max(glyphs, app.fonts().glyphCacheBytes());
            e->tui_removeSelf();
        }
        first += b1;
        steady += b2;
        std::printf("%-28s %14.1f %14.1f\n", name.c_str(), double(b1) / 1024, double(b2) / 1024);
    }
    std::printf("%-28s %14.1f %14.1f\n", "all layouts", double(first) / 1024, double(steady) / 1024);
    std::printf("glyph caches counted, largest: %.1f KB (bound %zu KB)\n", double(glyphs) / 1024,
                std::size_t(8u << 20) / 1024);
    fs::remove_all(dir);
    return 0;
}
