// The arithmetic of pixel conversion that its kernels share with the converters: the
// luminance of integer channels in integers, and float channels to words.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "ChannelArithmetic.h"

namespace imaging {

// ---- Luminance of integer channels ------------------------------------------------------
// The single-precision weights are multiples of 2^-27 below 1, so for channels below 2^16
// every weighted channel and their sum are exact in double (at most 44 significant bits).
// The luminance of integer channels is therefore exactly the integer sum below over 2^27,
// and rounding it half to even can be done in integers, without a rounding call per pixel.

constexpr int LuminanceFractionBits = 27;
constexpr double LuminanceUnit = double(uint64_t(1) << LuminanceFractionBits);

constexpr uint64_t WeightUnits(float weight) { return static_cast<uint64_t>(double(weight) * LuminanceUnit); }

constexpr uint64_t RedUnits = WeightUnits(LuminanceRed);
constexpr uint64_t GreenUnits = WeightUnits(LuminanceGreen);
constexpr uint64_t BlueUnits = WeightUnits(LuminanceBlue);
static_assert(double(RedUnits) == double(LuminanceRed) * LuminanceUnit &&
                  double(GreenUnits) == double(LuminanceGreen) * LuminanceUnit &&
                  double(BlueUnits) == double(LuminanceBlue) * LuminanceUnit,
              "each luminance weight must be a whole number of 2^-27 units");

/// RoundHalfEven(Luminance(r, g, b)) for channels below 2^16.
[[nodiscard]] constexpr uint32_t RoundedLuminance(uint32_t r, uint32_t g, uint32_t b) {
  constexpr uint64_t HalfUnit = uint64_t(1) << (LuminanceFractionBits - 1);
  const uint64_t sum = RedUnits * r + GreenUnits * g + BlueUnits * b;
  // Just under a half, plus one more when the integer part is odd: ties go to even.
  const uint64_t odd = (sum >> LuminanceFractionBits) & 1;
  return static_cast<uint32_t>((sum + HalfUnit - 1 + odd) >> LuminanceFractionBits);
}

[[nodiscard]] constexpr uint8_t LuminanceOfBytes(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>(std::min(RoundedLuminance(r, g, b), 255u));
}
[[nodiscard]] constexpr uint16_t LuminanceOfWords(uint16_t r, uint16_t g, uint16_t b) {
  return static_cast<uint16_t>(std::min(RoundedLuminance(r, g, b), 65535u));
}

static_assert(LuminanceOfBytes(255, 0, 0) == 76);  // 76.245
static_assert(LuminanceOfBytes(255, 255, 255) == 255);
static_assert(LuminanceOfWords(65535, 65535, 65535) == 65535);

/// RoundHalfEven of f * 65535 for a channel clamped to 0..1 (negative zero included), read
/// off the bits of the single-precision product instead of calling a rounding routine, and
/// without branches: the bits below the integer part decide as in RoundedLuminance.
[[nodiscard]] inline uint16_t UnitToWord(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f * Float65535) & 0x7FFFFFFFu;
  const int32_t exponent = int32_t(bits >> 23) - 127;  // at most 15: the product is below 2^16
  const uint32_t significand = (bits & 0x7FFFFFu) | 0x800000u;
  // Products below one half (zero included) have shifts of 25 or more and round to 0; 31
  // keeps the sum below from overflowing.
  const int32_t shift = std::min(23 - exponent, 31);
  const uint32_t odd = (significand >> shift) & 1u;
  return static_cast<uint16_t>((significand + (1u << (shift - 1)) - 1u + odd) >> shift);
}

}  // namespace imaging
