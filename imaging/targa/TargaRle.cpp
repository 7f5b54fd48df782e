// The Targa run-length decoder and the row-wise encoder, specialised per pixel size.
#include "TargaRle.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

constexpr uint8_t RunPacketFlag = 0x80;
constexpr uint8_t PacketCountMask = 0x7F;

template <size_t Bpp>
void FillRun(uint8_t* target, const uint8_t* pixel, size_t count) {
  if constexpr (Bpp == 1) {
    std::memset(target, *pixel, count);
  } else {
    for (size_t i = 0; i < count; ++i) std::memcpy(target + i * Bpp, pixel, Bpp);
  }
}

template <size_t Bpp>
size_t Decode(const uint8_t* source, size_t sourceSize, uint8_t* target, size_t pixelCount) {
  size_t in = 0;
  size_t out = 0;  // in pixels
  while (out < pixelCount && in < sourceSize) {
    const uint8_t header = source[in++];
    const size_t count = size_t(header & PacketCountMask) + 1;
    // The image ends where it ends: the rest of a packet that reaches past it is dropped.
    const size_t fit = std::min(count, pixelCount - out);
    if (header < RunPacketFlag) {
      // All of the packet's bytes belong to the stream, including the dropped pixels.
      const size_t available = std::min(count * Bpp, sourceSize - in);
      std::memcpy(target + out * Bpp, source + in, std::min(available, fit * Bpp));
      in += available;
    } else {
      // A run whose pixel is cut off ends the stream; the pixels left stay as they are.
      if (sourceSize - in < Bpp) return sourceSize;
      FillRun<Bpp>(target + out * Bpp, source + in, fit);
      in += Bpp;
    }
    out += fit;
  }
  return in;
}

template <size_t Bpp>
bool SamePixel(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, Bpp) == 0;
}

// A raw packet runs up to the first pixel that equals its right-hand neighbour, or to the
// row end; a pixel equal to the next one starts a run packet instead. Both stop at 128.
template <size_t Bpp>
size_t EncodeRow(const uint8_t* row, int32_t width, uint8_t* target) {
  const auto pixel = [row](int32_t x) { return row + size_t(x) * Bpp; };
  uint8_t* out = target;
  int32_t x = 0;
  while (x < width) {
    // Scanning further than 128 pixels cannot change the capped raw length.
    const int32_t scanEnd = std::min(width - 1, x + TargaMaxPacketPixels);
    int32_t k = x;
    while (k < scanEnd && !SamePixel<Bpp>(pixel(k), pixel(k + 1))) ++k;
    const int32_t raw = std::min(k == width - 1 ? width - x : k - x, TargaMaxPacketPixels);
    if (raw > 0) {
      *out++ = static_cast<uint8_t>(raw - 1);
      std::memcpy(out, pixel(x), size_t(raw) * Bpp);
      out += size_t(raw) * Bpp;
      x += raw;
      continue;
    }
    const int32_t runEnd = std::min(width, x + TargaMaxPacketPixels);
    int32_t end = x + 1;
    while (end < runEnd && SamePixel<Bpp>(pixel(end), pixel(x))) ++end;
    *out++ = static_cast<uint8_t>(RunPacketFlag + (end - x - 1));
    std::memcpy(out, pixel(x), Bpp);
    out += Bpp;
    x = end;
  }
  return size_t(out - target);
}

}  // namespace

size_t DecodeTargaRle(const uint8_t* source, size_t sourceSize, uint8_t* target, size_t pixelCount,
                      int32_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: return Decode<1>(source, sourceSize, target, pixelCount);
    case 2: return Decode<2>(source, sourceSize, target, pixelCount);
    case 3: return Decode<3>(source, sourceSize, target, pixelCount);
    case 4: return Decode<4>(source, sourceSize, target, pixelCount);
    default: return 0;
  }
}

size_t EncodeTargaRleRow(const uint8_t* row, int32_t width, int32_t bytesPerPixel, uint8_t* target) {
  switch (bytesPerPixel) {
    case 1: return EncodeRow<1>(row, width, target);
    case 2: return EncodeRow<2>(row, width, target);
    case 3: return EncodeRow<3>(row, width, target);
    case 4: return EncodeRow<4>(row, width, target);
    default: return 0;
  }
}

}  // namespace imaging
