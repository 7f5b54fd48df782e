// The chunk CRC-32, computed by zlib's crc32: the same polynomial, preset and final
// complement, and far faster than a byte-at-a-time table on the megabytes of "IDAT" data.
#include "ChunkCrc.h"

#include <zlib.h>

namespace imaging {

uint32_t UpdateChunkCrc(uint32_t crc, const void* data, size_t size) {
  // zlib's crc32 takes and returns the complemented register.
  if (size == 0) return crc;
  return ~static_cast<uint32_t>(crc32_z(uLong(~crc), static_cast<const Bytef*>(data), size));
}

uint32_t ChunkCrc(const char type[4], const void* data, size_t size) {
  uint32_t crc = UpdateChunkCrc(ChunkCrcStart, type, 4);
  if (size > 0) crc = UpdateChunkCrc(crc, data, size);
  return ~crc;
}

}  // namespace imaging
