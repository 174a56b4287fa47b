/*
 * Tunes glibc's malloc to return freed memory to the system; with other C libraries both functions
 * are empty.
 */
#include "platform/core/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bm::heap {

void keepLargeBlocksApart() {
#if defined(__GLIBC__)
    constexpr int kLargeBlockBytes = 128 * 1024; // glibc's own starting bound, held fixed
    // The static initializer makes the call once per process.
    static const bool done = mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes) == 1;
    (void)done;
#endif
}

void giveBackFreePages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace bm::heap
