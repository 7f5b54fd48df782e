// The SSE2 forms of the conversion run kernels: every rule computed for four lanes at once,
// bit for bit the plain forms' results; where the rules have cases, every case is computed
// for all lanes and each lane's case picked by masks.
#include "ConversionKernels.h"

#if VELORN_X86_SIMD

#include <emmintrin.h>

#include <cstring>

#include "ConversionArithmetic.h"

#pragma GCC push_options
#pragma GCC target("sse2")

namespace imaging::sse2 {

namespace {

[[nodiscard]] inline uint32_t LoadLong(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

[[nodiscard]] inline __m128i SelectBits(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

/// Four 32-bit lanes of 0..65535 to four words (the low 64 bits of the result).
[[nodiscard]] inline __m128i PackWords(__m128i lanes) {
  const __m128i biased = _mm_sub_epi32(lanes, _mm_set1_epi32(32768));
  return _mm_xor_si128(_mm_packs_epi32(biased, biased), _mm_set1_epi16(int16_t(-32768)));
}

/// Halves in the low 16 bits of each lane to singles.
[[nodiscard]] inline __m128 FourHalvesToFloats(__m128i halves) {
  const __m128i sign = _mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x8000)), 16);
  const __m128i exponent = _mm_and_si128(halves, _mm_set1_epi32(0x7C00));
  const __m128i mantissa = _mm_and_si128(halves, _mm_set1_epi32(0x03FF));
  // Normal: the exponent rebiased from 15 to 127. Infinity and NaN keep the payload on top.
  // Zero and subnormal halves are mantissa * 2^-24, exact in single precision.
  const __m128i normal =
      _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x7FFF)), 13), _mm_set1_epi32(112 << 23));
  const __m128i special = _mm_or_si128(_mm_set1_epi32(0x7F800000), _mm_slli_epi32(mantissa, 13));
  const __m128i small = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(mantissa), _mm_set1_ps(0x1p-24f)));
  __m128i bits = SelectBits(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7C00)), special, normal);
  bits = SelectBits(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()), small, bits);
  return _mm_castsi128_ps(_mm_or_si128(bits, sign));
}

/// Singles to halves in the low 16 bits of each lane.
[[nodiscard]] inline __m128i FourFloatsToHalves(__m128 values) {
  const __m128i bits = _mm_castps_si128(values);
  const __m128i sign = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0x8000));
  const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
  const __m128i biased = _mm_srli_epi32(magnitude, 23);  // the single's exponent field, 0..255
  const auto above = [&biased](int32_t e) { return _mm_cmpgt_epi32(biased, _mm_set1_epi32(e)); };
  // Rebiased exponent 1..30: exponent and mantissa shifted down with 0x1000 added first, so a
  // carry out of the mantissa raises the exponent (to infinity from 30).
  const __m128i normal =
      _mm_srli_epi32(_mm_add_epi32(_mm_sub_epi32(magnitude, _mm_set1_epi32(112 << 23)), _mm_set1_epi32(0x1000)), 13);
  // -10..0: the subnormal half is |v| * 2^24 rounded half up; the scaling is exact and the
  // fraction below the truncated value is exact too.
  const __m128 scaled = _mm_mul_ps(_mm_castsi128_ps(magnitude), _mm_set1_ps(0x1p24f));
  const __m128i whole = _mm_cvttps_epi32(scaled);
  const __m128i roundUp = _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(scaled, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0.5f)));
  const __m128i subnormal = _mm_sub_epi32(whole, roundUp);  // the mask is -1 where rounding up
  const __m128i infinity = _mm_set1_epi32(0x7C00);
  const __m128i special =
      _mm_or_si128(infinity, _mm_srli_epi32(_mm_and_si128(magnitude, _mm_set1_epi32(0x7FFFFF)), 13));

  __m128i half = SelectBits(above(112), normal, subnormal);  // above 112: rebiased 1 or more
  half = SelectBits(above(142), infinity, half);
  half = SelectBits(above(254), special, half);
  half = _mm_or_si128(half, sign);
  return _mm_andnot_si128(_mm_cmpgt_epi32(_mm_set1_epi32(102), biased), half);  // below -10: +0
}

// Luminance of four pixels at once with 16 x 16 -> 32-bit multiply-adds. Each weight is split
// into a high part (its units above bit 12) and a low part (the 12 bits below), so every
// product and partial sum fits in 32 bits; recombined, the two partial sums are exactly the
// integer sum of RoundedLuminance and are rounded the same way.
constexpr int WeightSplitBits = 12;
constexpr uint32_t LowMask = (1u << WeightSplitBits) - 1;
static_assert((GreenUnits >> WeightSplitBits) < 32768 && (RedUnits >> WeightSplitBits) < 32768 &&
              (BlueUnits >> WeightSplitBits) < 32768);

constexpr int16_t HighPart(uint64_t units) { return static_cast<int16_t>(units >> WeightSplitBits); }
constexpr int16_t LowPart(uint64_t units) { return static_cast<int16_t>(units & LowMask); }

/// Per pixel: B, G, R of four pixels (bytes 0 to 2 of each 32-bit lane) times the weights.
inline __m128i WeightedSums(__m128i pixels, __m128i weights) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 first = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights));
  const __m128 second = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights));
  // The madd leaves B*wB + G*wG and R*wR + 0 in adjacent lanes: add each pair.
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))));
}

inline __m128i LuminanceOfFour(__m128i pixels) {
  const __m128i high =
      WeightedSums(pixels, _mm_setr_epi16(HighPart(BlueUnits), HighPart(GreenUnits), HighPart(RedUnits), 0,
                                          HighPart(BlueUnits), HighPart(GreenUnits), HighPart(RedUnits), 0));
  const __m128i low =
      WeightedSums(pixels, _mm_setr_epi16(LowPart(BlueUnits), LowPart(GreenUnits), LowPart(RedUnits), 0,
                                          LowPart(BlueUnits), LowPart(GreenUnits), LowPart(RedUnits), 0));
  // sum = high * 2^12 + low, low < 2^22: sum >> 12 is high + (low >> 12).
  const __m128i whole = _mm_add_epi32(high, _mm_srli_epi32(low, WeightSplitBits));
  constexpr int IntegerShift = LuminanceFractionBits - WeightSplitBits;
  const __m128i odd = _mm_and_si128(_mm_srli_epi32(whole, IntegerShift), _mm_set1_epi32(1));
  const __m128i fraction = _mm_add_epi32(_mm_and_si128(low, _mm_set1_epi32(LowMask)),
                                         _mm_add_epi32(_mm_set1_epi32((1 << (LuminanceFractionBits - 1)) - 1), odd));
  return _mm_srli_epi32(_mm_add_epi32(whole, _mm_srli_epi32(fraction, WeightSplitBits)), IntegerShift);
}

/// Four pixels of SourceBytes bytes in the four 32-bit lanes; for 3-byte pixels each lane's
/// fourth byte belongs to the next pixel and is weighted 0. Reads one byte past the fourth
/// pixel when SourceBytes is 3.
template <int SourceBytes>
inline __m128i LoadFourPixels(const uint8_t* p) {
  if constexpr (SourceBytes == 4)
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  else
    return _mm_setr_epi32(int32_t(LoadLong(p)), int32_t(LoadLong(p + 3)), int32_t(LoadLong(p + 6)),
                          int32_t(LoadLong(p + 9)));
}

/// Gray8 from 3- or 4-byte colour, sixteen pixels at a time.
template <int SourceBytes>
void Gray8FromBytes(int32_t count, const uint8_t* source, uint8_t* target) {
  int32_t i = 0;
  // A 3-byte source keeps one pixel after the block, for the byte read past its end.
  constexpr int32_t Spare = SourceBytes == 3 ? 1 : 0;
  for (; i + 16 + Spare <= count; i += 16, source += 16 * SourceBytes) {
    const __m128i g0 = LuminanceOfFour(LoadFourPixels<SourceBytes>(source));
    const __m128i g1 = LuminanceOfFour(LoadFourPixels<SourceBytes>(source + 4 * SourceBytes));
    const __m128i g2 = LuminanceOfFour(LoadFourPixels<SourceBytes>(source + 8 * SourceBytes));
    const __m128i g3 = LuminanceOfFour(LoadFourPixels<SourceBytes>(source + 12 * SourceBytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i),
                     _mm_packus_epi16(_mm_packs_epi32(g0, g1), _mm_packs_epi32(g2, g3)));
  }
  for (; i < count; ++i, source += SourceBytes) target[i] = LuminanceOfBytes(source[2], source[1], source[0]);
}

}  // namespace

void Gray8FromBgr(int32_t count, const uint8_t* source, uint8_t* target) { Gray8FromBytes<3>(count, source, target); }
void Gray8FromBgra(int32_t count, const uint8_t* source, uint8_t* target) { Gray8FromBytes<4>(count, source, target); }

void HalvesToFloats(const uint8_t* halves, float* floats, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i four =
        _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(halves + 2 * i)), _mm_setzero_si128());
    _mm_storeu_ps(floats + i, FourHalvesToFloats(four));
  }
  HalvesToFloatsPlain(halves + 2 * i, floats + i, count - i);
}

void FloatsToHalves(const float* floats, uint8_t* halves, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(halves + 2 * i), PackWords(FourFloatsToHalves(_mm_loadu_ps(floats + i))));
  FloatsToHalvesPlain(floats + i, halves + 2 * i, count - i);
}

void UnitsToWords(const float* units, uint16_t* words, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // The max puts 0 for not-a-number, as the clamp does; the conversion rounds to nearest
    // even in the current mode, as RoundHalfEven does.
    const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(units + i), _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i lanes = _mm_cvtps_epi32(_mm_mul_ps(v, _mm_set1_ps(Float65535)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(words + i), PackWords(lanes));
  }
  UnitsToWordsPlain(units + i, words + i, count - i);
}

}  // namespace imaging::sse2

#pragma GCC pop_options

#endif
