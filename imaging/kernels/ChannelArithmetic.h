// The channel arithmetic every converter shares: widening and narrowing of channels,
// rounding and clamping, luminance, float scaling and half floats.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include <imaging/ImagingTypes.h>

namespace imaging {

/// Luminance weights and scale factors, all single-precision constants.
inline constexpr float LuminanceRed = 0.299f;
inline constexpr float LuminanceGreen = 0.587f;
inline constexpr float LuminanceBlue = 0.114f;
inline constexpr float OneBy255 = 1.0f / 255.0f;
inline constexpr float OneBy65535 = 1.0f / 65535.0f;
inline constexpr float Float255 = 255.0f;
inline constexpr float Float65535 = 65535.0f;

/// (a * b) div c with a 32-bit product, truncating.
[[nodiscard]] constexpr uint16_t MulDiv16(uint16_t a, uint16_t b, uint16_t c) {
  return static_cast<uint16_t>(uint32_t(a) * b / c);
}
/// 8-bit to 16-bit channel: v * 257.
[[nodiscard]] constexpr uint16_t Expand8To16(uint8_t v) { return static_cast<uint16_t>(v * 257u); }
/// 16-bit to 8-bit channel: (v * 255) div 65535, truncating.
[[nodiscard]] constexpr uint8_t Shrink16To8(uint16_t v) { return static_cast<uint8_t>(uint32_t(v) * 255u / 65535u); }

/// Nearest integer, ties to even. NaN gives 0; magnitudes beyond 2^62 saturate, which
/// every caller clamps further to a channel range.
[[nodiscard]] inline int64_t RoundHalfEven(double v) {
  if (!(v == v)) return 0;
  constexpr double Limit = 4611686018427387904.0;  // 2^62
  if (v > Limit) return int64_t(1) << 62;
  if (v < -Limit) return -(int64_t(1) << 62);
  return static_cast<int64_t>(std::nearbyint(v));
}
[[nodiscard]] inline int64_t RoundHalfEven(float v) { return RoundHalfEven(static_cast<double>(v)); }

[[nodiscard]] constexpr uint8_t ClampToByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
[[nodiscard]] constexpr uint16_t ClampToWord(int64_t v) {
  return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

/// 0.299 R + 0.587 G + 0.114 B with single-precision weights, summed in double.
[[nodiscard]] constexpr double Luminance(double r, double g, double b) {
  return double(LuminanceRed) * r + double(LuminanceGreen) * g + double(LuminanceBlue) * b;
}
/// Gray byte of an 8-bit colour.
[[nodiscard]] inline uint8_t LuminanceByte(uint8_t r, uint8_t g, uint8_t b) {
  return ClampToByte(RoundHalfEven(Luminance(r, g, b)));
}
/// Gray word of a 16-bit colour.
[[nodiscard]] inline uint16_t LuminanceWord(uint16_t r, uint16_t g, uint16_t b) {
  return ClampToWord(RoundHalfEven(Luminance(r, g, b)));
}

/// Float channel from an integer channel.
[[nodiscard]] constexpr float ByteToFloat(uint8_t v) { return static_cast<float>(v) * OneBy255; }
[[nodiscard]] constexpr float WordToFloat(uint16_t v) { return static_cast<float>(v) * OneBy65535; }
/// Integer channel from a float channel; the product is taken in single precision.
[[nodiscard]] inline uint8_t FloatToByte(float f) { return ClampToByte(RoundHalfEven(f * Float255)); }
[[nodiscard]] inline uint16_t FloatToWord(float f) { return ClampToWord(RoundHalfEven(f * Float65535)); }

/// Each channel above 1 becomes 1; below 0 or not a number becomes 0.
[[nodiscard]] inline float ClampUnit(float f) { return f > 1.0f ? 1.0f : (f >= 0.0f ? f : 0.0f); }
inline void ClampPixelFP(TPixelFP& p) {
  p.B = ClampUnit(p.B);
  p.G = ClampUnit(p.G);
  p.R = ClampUnit(p.R);
  p.A = ClampUnit(p.A);
}

/// Exact binary16 to binary32; a NaN keeps its payload in the top of the mantissa.
[[nodiscard]] inline float HalfToFloat(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      // Subnormal half: normalise into a single.
      int32_t e = -1;
      do {
        ++e;
        mantissa <<= 1;
      } while ((mantissa & 0x400u) == 0);
      bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3FFu) << 13;
    }
  } else if (exponent == 31) {
    bits = sign | 0x7F800000u | mantissa << 13;
  } else {
    bits = sign | (exponent + 112u) << 23 | mantissa << 13;
  }
  return std::bit_cast<float>(bits);
}

/// binary32 to binary16: nearest with ties away from zero, saturating to infinity.
[[nodiscard]] inline uint16_t FloatToHalf(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t s = (bits >> 16) & 0x8000u;
  int32_t e = static_cast<int32_t>((bits >> 23) & 0xFFu) - 112;
  uint32_t m = bits & 0x7FFFFFu;

  if (e >= 1 && e <= 29) return static_cast<uint16_t>(s + uint32_t(e) * 1024u + ((m + 0x1000u) >> 13));
  if (e <= 0) {
    if (bits == 0 || e < -10) return 0;
    uint32_t shifted = (m | 0x800000u) >> (1 - e);
    if (shifted & 0x1000u) shifted += 0x2000u;
    return static_cast<uint16_t>(s + (shifted >> 13));
  }
  if (e == 143) return static_cast<uint16_t>(s + 0x7C00u + (m >> 13));
  // 30 <= e <= 142
  if (m & 0x1000u) {
    m += 0x2000u;
    if (m & 0x800000u) {
      m = 0;
      e += 1;
    }
  }
  if (e > 30) return static_cast<uint16_t>(s + 0x7C00u);
  return static_cast<uint16_t>(s + 30u * 1024u + (m >> 13));
}

}  // namespace imaging
