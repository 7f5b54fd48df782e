// The plain forms of the conversion run kernels.
#include "ConversionKernels.h"

#include <cstring>

#include "ConversionArithmetic.h"

namespace imaging {

namespace {

// Channels lie blue first, so the bytes 0, 0, 255 are pure red and give 76. The stride is the only
// difference between the two layouts: with 4, the last byte is never read.
template <int32_t SourceBytes>
void Gray8FromBytes(int32_t count, const uint8_t* source, uint8_t* target) {
  for (int32_t i = 0; i < count; ++i, source += SourceBytes) target[i] = LuminanceOfBytes(source[2], source[1], source[0]);
}

}  // namespace

void Gray8FromBgrPlain(int32_t count, const uint8_t* source, uint8_t* target) {
  Gray8FromBytes<3>(count, source, target);
}
void Gray8FromBgraPlain(int32_t count, const uint8_t* source, uint8_t* target) {
  Gray8FromBytes<4>(count, source, target);
}

void HalvesToFloatsPlain(const uint8_t* halves, float* floats, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The copy through a local lets the byte buffer have any alignment; the bits are taken in
    // native byte order.
    uint16_t half;
    std::memcpy(&half, halves + 2 * i, 2);
    floats[i] = HalfToFloat(half);
  }
}

void FloatsToHalvesPlain(const float* floats, uint8_t* halves, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t half = FloatToHalf(floats[i]);
    std::memcpy(halves + 2 * i, &half, 2);
  }
}

void UnitsToWordsPlain(const float* units, uint16_t* words, size_t count) {
  // Clamping must come first, as UnitToWord holds only for 0..1: an unclamped 2.0 would wrap to
  // 65534 instead of giving 65535. NaN becomes 0, and 0.5 gives 32767.5, which rounds to the even
  // 32768.
  for (size_t i = 0; i < count; ++i) words[i] = UnitToWord(ClampUnit(units[i]));
}

}  // namespace imaging
