// The settings file: any bytes load (or are kept aside), and the store saves and reloads.
#include <filesystem>

#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/enc.h"
#include "tests/fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& rig = bm::fuzz::rig();
    bm::console::Capture quiet;
    auto file = rig.fs.path("settings.jsn", bm::files::Dir::Documents);
    // Half the runs see the bytes as a scrambled file, as a compressed store writes it.
    auto bytes = bm::fuzz::bytes(data, size);
    rig.put(*file, size % 2 ? bm::enc::scrambleFile(bytes) : std::string(bytes));
    {
        bm::MgrSettings s(rig.fs, *rig.cfg, "fuzz", [](const std::string&, const std::string&) {});
        s.init();
        s.set("fuzz.k", bm::Value(std::string(bytes.substr(0, 64))));
        (void)s.getInt("launchTimes");
        s.saveToTemp();
    }
    bm::MgrSettings again(rig.fs, *rig.cfg, "fuzz", nullptr);
    if (!again.loadFrom("settings.jsn")) __builtin_trap(); // what was saved must load
    std::error_code ec;
    for (int n = 1; n <= 3; ++n)
        std::filesystem::remove(file->string() + ".bad." + std::to_string(n), ec);
    return 0;
}
