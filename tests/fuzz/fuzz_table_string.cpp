// Table strings and question entries: any text decodes, and a decoded table encodes again.
#include "src/common/frame/tinyutils.h"
#include "src/game/data/mgr_game.h"
#include "tests/fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = bm::fuzz::bytes(data, size);
    bm::console::Capture quiet;
    auto table = bm::TinyUtils::parseTable(text);
    (void)bm::TinyUtils::table2Str(bm::Value(table));
    (void)bm::TinyUtils::parseTable(text, "#", ",");
    auto q = bm::mgr_game::parseQuestionEntry(text, &bm::fuzz::rig().log);
    if (q.blanks < 1 || q.blanks > bm::mgr_game::kIdiomLength || q.options < q.blanks ||
        q.options > bm::mgr_game::kMaxOptions)
        __builtin_trap(); // counts out of their range reach the battle
    (void)bm::mgr_game::splitList(text);
    return 0;
}
