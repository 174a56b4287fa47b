// Plug-in messages: any text parses into an event table.
#include "src/common/services/mgr_plugin.h"
#include "tests/fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bm::console::Capture quiet;
    auto event = bm::MgrPlugin::parseMessage(bm::fuzz::bytes(data, size));
    if (!event) __builtin_trap(); // never fails
    (void)event->get("phase").toText();
    return 0;
}
