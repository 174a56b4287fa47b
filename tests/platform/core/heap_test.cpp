// The heap policy: large blocks stay in pages of their own even after a larger block was freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/core/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>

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
}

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
#endif
