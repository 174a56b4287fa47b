// Language files: any file loads, and every key it holds expands in bounded work.
#include <string>

#include "src/common/resources/mgr_lang.h"
#include "tests/fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& rig = bm::fuzz::rig();
    bm::console::Capture quiet;
    rig.putResource("res/lang/lang_zh.jsn", bm::fuzz::bytes(data, size));
    bm::MgrLang lang(rig.res);
    lang.init();
    int n = 0;
    for (const auto& [key, text] : lang.strings) {
        (void)lang.getString(bm::Value(key), bm::Value(1), bm::Value("{" + key + "}"));
        if (++n > 64) break;
    }
    (void)lang.getString(bm::Value(std::string(bm::fuzz::bytes(data, size > 32 ? 32 : size))));
    return 0;
}
