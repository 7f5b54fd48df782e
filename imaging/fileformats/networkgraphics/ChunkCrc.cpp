// The chunk CRC-32 over one table of 256 remainders, built once by the compiler.
#include "ChunkCrc.h"

#include <array>

namespace imaging {

namespace {

constexpr uint32_t CrcPolynomial = 0xEDB88320u;

// Entry n is the remainder of byte n after eight shift-and-reduce steps, so UpdateChunkCrc can
// take a whole byte per lookup. The low bit is tested and the shift goes right because the
// polynomial is in its bit-reversed form.
constexpr std::array<uint32_t, 256> BuildCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? CrcPolynomial ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> CrcTable = BuildCrcTable();

}  // namespace

uint32_t UpdateChunkCrc(uint32_t crc, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) crc = CrcTable[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

uint32_t ChunkCrc(const char type[4], const void* data, size_t size) {
  // UpdateChunkCrc returns the running value without the final inversion, which lets type and data
  // chain as one sequence.
  uint32_t crc = UpdateChunkCrc(ChunkCrcStart, type, 4);
  if (size > 0) crc = UpdateChunkCrc(crc, data, size);
  return ~crc;
}

}  // namespace imaging
