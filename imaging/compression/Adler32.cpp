// The Adler-32 check value of zlib streams, through the kernel table.
#include "Adler32.h"

#include "KernelTable.h"

namespace imaging {

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) { return Kernels().Adler32(adler, data, size); }

}  // namespace imaging
