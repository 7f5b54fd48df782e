// Small routines over runs of pixels that the file readers use while decoding: widening
// 1- and 4-bit indices, testing whether an alpha bit or byte is used, and copying rows
// stored with a pitch. Callers bound every size; these copy exactly what they are told.
#include <cstddef>
#include <cstring>

#include <imaging/ImagingFormats.h>

namespace imaging {

namespace {

// Pixel buffers are little-endian and so is every host the library runs on: the top bit of
// each 16-bit value and the top byte of each 32-bit value sit at these places in a 64-bit
// load.
constexpr uint64_t TopBitsOfWords = 0x8000800080008000ull;
constexpr uint64_t TopBytesOfLongWords = 0xFF000000FF000000ull;

uint64_t LoadEightBytes(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// True when any of the size bytes, read as 64-bit groups with a narrower tail, has a bit of
// mask set; the tail is read byte by byte with the mask's matching bytes.
bool AnyMaskedBitSet(const uint8_t* bytes, size_t size, uint64_t mask) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8)
    if (LoadEightBytes(bytes + i) & mask) return true;
  for (; i < size; ++i)
    if (bytes[i] & uint8_t(mask >> (8 * (i % 8)))) return true;
  return false;
}

}  // namespace

void UnpackIndices1(const uint8_t* packed, uint8_t* target, int32_t width, int32_t rows, int32_t pitch) {
  if (width <= 0) return;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* source = packed + ptrdiff_t(r) * pitch;
    uint8_t* out = target + ptrdiff_t(r) * width;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const uint8_t byte = *source++;
      for (int bit = 0; bit < 8; ++bit) *out++ = (byte >> (7 - bit)) & 1;
    }
    if (x < width) {
      const uint8_t byte = *source;
      for (int bit = 0; x < width; ++x, ++bit) *out++ = (byte >> (7 - bit)) & 1;
    }
  }
}

void UnpackIndices4(const uint8_t* packed, uint8_t* target, int32_t width, int32_t rows, int32_t pitch) {
  if (width <= 0) return;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* source = packed + ptrdiff_t(r) * pitch;
    uint8_t* out = target + ptrdiff_t(r) * width;
    int32_t x = 0;
    for (; x + 2 <= width; x += 2) {
      const uint8_t byte = *source++;
      *out++ = byte >> 4;
      *out++ = byte & 0x0F;
    }
    if (x < width) *out = *source >> 4;
  }
}

bool AnyTopBitSet16(int32_t count, const void* pixels) {
  if (count <= 0) return false;
  return AnyMaskedBitSet(static_cast<const uint8_t*>(pixels), size_t(count) * 2, TopBitsOfWords);
}

bool AnyAlphaSet32(int32_t count, const void* pixels) {
  if (count <= 0) return false;
  return AnyMaskedBitSet(static_cast<const uint8_t*>(pixels), size_t(count) * 4, TopBytesOfLongWords);
}

void CopyPitchedRows(const uint8_t* source, uint8_t* target, int32_t width, int32_t rows, int32_t bytesPerPixel,
                     int32_t sourcePitch) {
  if (width <= 0 || rows <= 0 || bytesPerPixel <= 0) return;
  const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
  if (ptrdiff_t(rowBytes) == sourcePitch) {
    std::memcpy(target, source, rowBytes * size_t(rows));
    return;
  }
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(target + size_t(r) * rowBytes, source + ptrdiff_t(r) * sourcePitch, rowBytes);
}

}  // namespace imaging
