// Keeps the memory of a long run near what its largest image needs.
#pragma once

#include <cstdint>

namespace velorn {

/// Records that an entry is about to load its source: a load that fails may leave freed
/// blocks behind as well as one that succeeds.
void NoteLoadAttempt();

/// Records the bytes of an image an entry loaded; the largest one sets how much freed
/// memory the heap may keep between entries. Every entry that loads an image calls it.
void NoteImageBytes(int64_t bytes);

/// Called between entries: when the heap holds more freed memory than the largest image
/// seen so far, gives its unused pages back to the system. Textures of different sizes one
/// after another leave holes between the blocks of later images, and without this a long
/// list's memory grows to several times its largest image; doing it only then keeps the
/// cost of fetching those pages again off the common case. Measuring the heap walks its
/// free blocks, so it is done only when a load was tried since the last call: after an
/// entry whose source is missing it returns at once, and a long list of those costs
/// nothing here.
void ReleaseFreeHeap();

}  // namespace velorn
