// The cap on the image memory of one load: the bytes of image buffers allocated since the
// outermost load scope opened, checked before each allocation.
#include "LoadMemoryLimit.h"

#include <algorithm>

#include <imaging/Imaging.h>
#include "Messages.h"

namespace imaging {

namespace {

// Process-wide and unguarded like the rest of the library's state: one load at a time.
int64_t Limit = DefaultLoadMemoryLimit;
int32_t OpenScopes = 0;
int64_t Charged = 0;

}  // namespace

int64_t SetLoadMemoryLimit(int64_t bytes) {
  const int64_t previous = Limit;
  Limit = std::max<int64_t>(bytes, 1);
  return previous;
}

int64_t LoadMemoryLimit() { return Limit; }

TLoadMemoryScope::TLoadMemoryScope() {
  if (OpenScopes++ == 0) Charged = 0;
}

TLoadMemoryScope::~TLoadMemoryScope() { --OpenScopes; }

void ChargeLoadMemory(size_t size) {
  if (OpenScopes == 0) return;
  // Compared as what is left, so that no sum can overflow.
  if (size > static_cast<uint64_t>(std::max<int64_t>(Limit - Charged, 0)))
    RaiseImagingError(messages::LoadMemoryLimitExceeded, {static_cast<long long>(Limit)});
  Charged += static_cast<int64_t>(size);
}

}  // namespace imaging
