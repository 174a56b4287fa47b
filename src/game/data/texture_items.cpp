/*
 * Turns item names into frame numbers and builds sprites from them. The frame table and the name
 * list run in parallel: position i in both describes frame i + 1, so a change of order in one
 * needs the same change in the other. getFrameIndex derives its lookup from names(), and
 * ItemSprite goes through getFrameIndex before it touches the image. The shared tables are built
 * on first use and then kept until the program ends.
 */
#include "src/game/data/texture_items.h"

#include <map>

namespace bm::texture_items {
namespace {

// x, y, width, height in the sheet; then sourceX, sourceY, sourceWidth, sourceHeight of the
// untrimmed 64 x 64 icon (all 0 for the untrimmed energy icons).
// clang-format off
const gfx::SheetFrame kFrames[kFrameCount] = {
    {2, 252, 48, 60, 8, 4, 64, 64},                         //  1 achi_boss_10
    {52, 252, 48, 60, 8, 4, 64, 64},                        //  2 achi_boss_100
    {102, 252, 48, 60, 8, 4, 64, 64},                       //  3 achi_boss_500
    {152, 252, 48, 60, 8, 4, 64, 64},                       //  4 achi_boss_1000
    {202, 252, 48, 60, 8, 4, 64, 64},                       //  5 achi_boss_10000
    {2, 32, 40, 40, 12, 12, 64, 64},                        //  6 achi_level_1
    {44, 32, 40, 40, 12, 12, 64, 64},                       //  7 achi_level_2
    {86, 32, 40, 40, 12, 12, 64, 64},                       //  8 achi_level_3
    {128, 32, 40, 40, 12, 12, 64, 64},                      //  9 achi_level_4
    {170, 32, 40, 40, 12, 12, 64, 64},                      // 10 achi_level_5
    {212, 32, 40, 40, 12, 12, 64, 64},                      // 11 achi_level_6
    {2, 74, 40, 40, 12, 12, 64, 64},                        // 12 achi_level_7
    {44, 74, 40, 40, 12, 12, 64, 64},                       // 13 achi_level_8
    {86, 74, 40, 40, 12, 12, 64, 64},                       // 14 achi_level_9
    {128, 74, 40, 40, 12, 12, 64, 64},                      // 15 achi_level_10
    {170, 74, 40, 40, 12, 12, 64, 64},                      // 16 achi_level_11
    {212, 74, 40, 40, 12, 12, 64, 64},                      // 17 achi_level_12
    {2, 116, 40, 40, 12, 12, 64, 64},                       // 18 achi_level_13
    {44, 116, 40, 40, 12, 12, 64, 64},                      // 19 achi_level_14
    {86, 116, 40, 40, 12, 12, 64, 64},                      // 20 achi_level_15
    {128, 116, 40, 40, 12, 12, 64, 64},                     // 21 achi_level_16
    {170, 116, 40, 40, 12, 12, 64, 64},                     // 22 achi_level_17
    {212, 116, 40, 40, 12, 12, 64, 64},                     // 23 achi_level_18
    {2, 158, 40, 40, 12, 12, 64, 64},                       // 24 achi_level_19
    {44, 158, 40, 40, 12, 12, 64, 64},                      // 25 achi_level_20
    {86, 158, 40, 40, 12, 12, 64, 64},                      // 26 achi_level_21
    {128, 158, 40, 40, 12, 12, 64, 64},                     // 27 achi_level_22
    {170, 158, 40, 40, 12, 12, 64, 64},                     // 28 achi_level_23
    {212, 158, 40, 40, 12, 12, 64, 64},                     // 29 achi_level_24
    {2, 200, 40, 40, 12, 12, 64, 64},                       // 30 achi_level_25
    {44, 200, 40, 40, 12, 12, 64, 64},                      // 31 achi_level_26
    {86, 200, 40, 40, 12, 12, 64, 64},                      // 32 achi_level_27
    {64, 314, 44, 56, 10, 4, 64, 64},                       // 33 achi_soldier_10
    {110, 314, 44, 56, 10, 4, 64, 64},                      // 34 achi_soldier_100
    {156, 314, 44, 56, 10, 4, 64, 64},                      // 35 achi_soldier_500
    {202, 314, 44, 56, 10, 4, 64, 64},                      // 36 achi_soldier_1000
    {2, 372, 44, 56, 10, 4, 64, 64},                        // 37 achi_soldier_10000
    {2, 314, 60, 56, 4, 4, 64, 64},                         // 38 achi_win
    {2, 2, 18, 28, 0, 0, 0, 0},                             // 39 icon_energy
    {22, 2, 18, 28, 0, 0, 0, 0},                            // 40 icon_energy_blank
};
// clang-format on

std::vector<std::string> makeNames() {
    // The order of the pushes is the order of kFrames: 5 boss names (1 to 5), 27 levels (6 to 32),
    // 5 soldiers (33 to 37), then achi_win (38) and the two energy icons (39 and 40). Nothing here
    // compares the total with kFrameCount.
    std::vector<std::string> n;
    for (const char* c : {"10", "100", "500", "1000", "10000"})
        n.push_back(std::string("achi_boss_") + c);
    for (int i = 1; i <= 27; ++i)
        n.push_back("achi_level_" + std::to_string(i));
    for (const char* c : {"10", "100", "500", "1000", "10000"})
        n.push_back(std::string("achi_soldier_") + c);
    n.push_back("achi_win");
    n.push_back("icon_energy");
    n.push_back("icon_energy_blank");
    return n;
}

} // namespace

const Sheet& getSheet() {
    // Copies the table into the vector once; the content size comes from the default member values
    // of Sheet.
    static const Sheet sheet{std::vector<gfx::SheetFrame>(std::begin(kFrames), std::end(kFrames))};
    return sheet;
}

const std::vector<std::string>& names() {
    static const std::vector<std::string> n = makeNames();
    return n;
}

std::optional<int> getFrameIndex(std::string_view name) {
    // std::less<> lets find take the string_view directly, without a temporary std::string.
    static const std::map<std::string, int, std::less<>> index = [] {
        std::map<std::string, int, std::less<>> m;
        // Frame numbers start at 1: "achi_boss_10" at position 0 gives 1, "achi_level_1" at
        // position 5 gives 6.
        for (std::size_t i = 0; i < names().size(); ++i)
            m.emplace(names()[i], static_cast<int>(i) + 1);
        return m;
    }();
    auto it = index.find(name);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

std::unique_ptr<ItemSprite> ItemSprite::create(std::shared_ptr<gfx::ImageSheet> sheet,
                                               std::string_view name) {
    // The frame is looked up before the sheet is moved away, so an unknown name ends without any
    // sprite being made.
    auto frame = getFrameIndex(name);
    if (!sheet || !frame) return nullptr;
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    std::unique_ptr<ItemSprite> s(new ItemSprite());
    // A refusal by initSheet also gives nullptr. The name is recorded only after it succeeds.
    if (!s->initSheet(std::move(sheet), *frame)) return nullptr;
    s->name_ = std::string(name);
    return s;
}

bool ItemSprite::change(std::string_view name) {
    if (name.empty() || name == name_) return true;
    auto frame = getFrameIndex(name);
    // name_ changes only once showFrame has accepted the frame, so after a failure frameName()
    // still gives the earlier name.
    if (!frame || !showFrame(*frame)) return false;
    name_ = std::string(name);
    return true;
}

} // namespace bm::texture_items
