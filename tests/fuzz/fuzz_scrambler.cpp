// The scrambler: every byte string comes back unchanged, with and without the file marker.
#include <string>

#include "src/common/resources/enc.h"
#include "tests/fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto plain = bm::fuzz::bytes(data, size);
    std::string scrambled = bm::enc::encode(plain);
    if (scrambled.size() != plain.size() || bm::enc::decode(scrambled) != plain) __builtin_trap();
    if (bm::enc::unscrambleFile(bm::enc::scrambleFile(plain)) != plain) __builtin_trap();
    (void)bm::enc::unscrambleFile(plain);
    return 0;
}
