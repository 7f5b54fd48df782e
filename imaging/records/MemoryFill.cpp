// Fills of memory with a repeated byte, 16-bit word or 32-bit word.
#include <cstring>

#include <imaging/ImagingUtility.h>

namespace imaging {

void FillMemoryByte(void* data, size_t count, uint8_t value) { std::memset(data, value, count); }

void FillMemoryWord(void* data, size_t count, uint16_t value) {
  auto* bytes = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < count; ++i) std::memcpy(bytes + i * 2, &value, 2);
}

void FillMemoryLongWord(void* data, size_t count, uint32_t value) {
  auto* bytes = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < count; ++i) std::memcpy(bytes + i * 4, &value, 4);
}

}  // namespace imaging
