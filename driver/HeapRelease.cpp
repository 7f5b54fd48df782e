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

}  // namespace

void NoteImageBytes(int64_t bytes) { LargestImageBytes = std::max(LargestImageBytes, bytes); }

void ReleaseFreeHeap() {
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
