// The heap policy: large blocks stay in pages of their own even after a larger block was freed,
// and free pages inside the heap can be given back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>

// A sanitizer brings its own allocator, which takes no glibc setting.
#if defined(__SANITIZE_ADDRESS__)
#define BM_HEAP_NOT_GLIBCS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BM_HEAP_NOT_GLIBCS 1
#endif
#endif

namespace {
void* volatile g_sink; // keeps the compiler from dropping the allocations below

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
} // namespace

TEST(Heap, ALargeBlockGetsPagesOfItsOwnAfterALargerOneWasFreed) {
#if defined(BM_HEAP_NOT_GLIBCS)
    GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
#endif
    bm::heap::keepLargeBlocksApart();
    bm::heap::keepLargeBlocksApart(); // twice is the same as once
    // Left to itself glibc would take this free as its new bound and put the next block below
    // 4 MB inside the heap.
    void* big = std::malloc(4u << 20);
    std::memset(big, 1, 4u << 20);
    g_sink = big;
    std::free(big);
    for (std::size_t kb : {256u, 1024u}) {
        const std::size_t before = mallinfo2().hblkhd;
        void* p = std::malloc(kb << 10);
        g_sink = p;
        const std::size_t during = mallinfo2().hblkhd;
        std::free(p);
        EXPECT_GE(during - before, kb << 10) << kb << " KB";
        EXPECT_EQ(mallinfo2().hblkhd, before) << kb << " KB: its pages went back at once";
    }
}

TEST(Heap, FreePagesInsideTheHeapGoBack) {
#if defined(BM_HEAP_NOT_GLIBCS)
    GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
#endif
    bm::heap::keepLargeBlocksApart(); // 64 KB blocks come from the heap, not pages of their own
    constexpr std::size_t kBlock = 64u << 10, kBlocks = 256; // 16 MB
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(std::malloc(kBlock));
        std::memset(blocks.back(), 1, kBlock);
    }
    // The last block holds the heap's end, so free() cannot give the space below it back.
    for (std::size_t i = 0; i + 1 < kBlocks; ++i)
        std::free(blocks[i]);
    const long before = residentKb();
    bm::heap::giveBackFreePages();
    const long after = residentKb();
    std::free(blocks.back());
    EXPECT_GE(before - after, 12L * 1024) << before << " KB resident before, " << after << " after";
}
#endif
