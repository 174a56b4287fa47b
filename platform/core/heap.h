#pragma once
// How the process's heap hands memory back to the system.

namespace bm::heap {

/// Gives every large block (a decoded image, a text rendering, a glyph bitmap: 128 KB and up) pages
/// of its own, returned to the system as soon as it is freed. glibc otherwise raises that bound to
/// the largest block freed so far, after which such blocks are carved from the heap and the holes
/// they leave keep its pages resident. Idempotent; does nothing where the C library has no such knob.
void keepLargeBlocksApart();

/// Returns the free pages inside the heap to the system (free() gives back only the heap's end).
/// It walks every free block, a few tenths of a millisecond on the game's heap: now and then, not
/// every frame.
void giveBackFreePages();

} // namespace bm::heap
