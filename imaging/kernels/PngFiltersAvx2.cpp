// The PNG writer's row filters and adaptive measure with AVX2, 32 bytes at a time (the body
// is PngFilterBody.inl).
#include "PngFilterKernels.h"

#if VELORN_X86_SIMD

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace imaging::png::avx2 {

namespace {

// Except for SumOfBytes, the arithmetic here works on each byte separately, so AVX2's split into
// two 128-bit halves never shows.
struct V {
  using TVector = __m256i;
  static constexpr int32_t Width = 32;
  // Needs 32 readable bytes at p, but no alignment.
  static TVector Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(uint8_t* p, TVector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static TVector Zero() { return _mm256_setzero_si256(); }
  static TVector Set1(int8_t b) { return _mm256_set1_epi8(b); }
  // Wraps modulo 256 like the plain form's cast to uint8_t: 3 - 5 gives 254.
  static TVector Sub(TVector x, TVector y) { return _mm256_sub_epi8(x, y); }
  // Stops at 0 instead of wrapping, so OR-ing both orders gives the absolute difference: 5 and 9
  // give 0 and 4.
  static TVector SubSat(TVector x, TVector y) { return _mm256_subs_epu8(x, y); }
  static TVector AddSat(TVector x, TVector y) { return _mm256_adds_epu8(x, y); }
  static TVector Min(TVector x, TVector y) { return _mm256_min_epu8(x, y); }
  // Rounds up, unlike the shift in FilterRowFrom: 3 and 4 give 4, not 3. Subtracting the low bit
  // of x xor y gives the rounded-down value.
  static TVector Average(TVector x, TVector y) { return _mm256_avg_epu8(x, y); }
  static TVector Equal(TVector x, TVector y) { return _mm256_cmpeq_epi8(x, y); }
  static TVector Xor(TVector x, TVector y) { return _mm256_xor_si256(x, y); }
  static TVector And(TVector x, TVector y) { return _mm256_and_si256(x, y); }
  static TVector Or(TVector x, TVector y) { return _mm256_or_si256(x, y); }
  // The masks are whole bytes of ones or zeros, so the blend picks as and/andnot would.
  static TVector Select(TVector mask, TVector ifSet, TVector ifClear) { return _mm256_blendv_epi8(ifClear, ifSet, mask); }
  static uint64_t SumOfBytes(TVector x) {
    // Against zero, each group of eight bytes becomes its own 64-bit sum, at most 2040, so nothing
    // overflows.
    const __m256i sums = _mm256_sad_epu8(x, _mm256_setzero_si256());
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(pair)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
  }
};

}  // namespace

#include "PngFilterBody.inl"

}  // namespace imaging::png::avx2

#pragma GCC pop_options

#endif
