// The charge that every image buffer allocation makes against the cap of the load under
// way, if any (TLoadMemoryScope in Imaging.h).
#pragma once

#include <cstddef>

namespace imaging {

/// Counts size bytes towards the open load's cap; raises EImagingError, counting nothing,
/// when they would pass it. Does nothing outside a load.
void ChargeLoadMemory(size_t size);

}  // namespace imaging
