// Bitmap font descriptors: any text parses or is refused, and a parsed font measures text.
#include "platform/bmfont/bmfont.h"
#include "platform/display/texture.h"
#include "tests/fuzz/fuzz_rig.h"

namespace {
// One opaque RGBA pixel, enough for a 1 x 1 texture.
const std::uint8_t kWhite[4] = {255, 255, 255, 255};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bm::console::Capture quiet;
    auto d = bm::bmfont::parseDescriptor(bm::fuzz::bytes(data, size), "fuzz.fnt");
    if (!d) return 0;
    std::map<int, std::shared_ptr<bm::gfx::Texture>> pages;
    // Every page id the descriptor names gets a texture, whatever its file name says, so no image
    // is read from disk. This must happen before d is moved from below.
    for (const auto& [id, file] : d->pages)
        pages[id] = bm::gfx::Texture::fromRGBA(1, 1, kWhite);
    if (auto font = bm::bmfont::BitmapFont::create(std::move(*d), std::move(pages), 8)) {
        auto text = bm::bmfont::BitmapText::create(font, "AB 12\nxy", bm::bmfont::Align::Center);
        // The narrow width makes measuring go through wrapping as well as the explicit newline.
        text->setWrapWidth(20);
        (void)text->width();
        (void)text->height();
    }
    return 0;
}
