// The heap's freed pages handed back between entries, with glibc's allocator.
#include "HeapRelease.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velorn {

namespace {

// Below this the freed memory a heap keeps is not worth a system call.
constexpr int64_t MinimumKept = int64_t(8) << 20;
int64_t LargestImageBytes = 0;
int64_t HeldAtRelease = 0;
// Whether an image was loaded (or a load tried) since the last release: only such an entry
// can have left holes worth handing back, and measuring the heap walks every free block.
bool ImageSinceRelease = false;

}  // namespace

void NoteLoadAttempt() { ImageSinceRelease = true; }

void NoteImageBytes(int64_t bytes) {
  LargestImageBytes = std::max(LargestImageBytes, bytes);
  ImageSinceRelease = true;
}

void ReleaseFreeHeap() {
  if (!ImageSinceRelease) return;
  ImageSinceRelease = false;
#if defined(__GLIBC__)
  // The freed bytes the heap holds, resident or not: they grow when an entry leaves new
  // holes, and it is that growth, since the last release, that gets handed back.
  const auto held = static_cast<int64_t>(mallinfo2().fordblks);
  HeldAtRelease = std::min(HeldAtRelease, held);
  if (held - HeldAtRelease > std::max(MinimumKept, LargestImageBytes)) {
    malloc_trim(0);
    HeldAtRelease = held;
  }
#endif
}

}  // namespace velorn
