// The PNG writer's row filters and adaptive measure with SSE2, 16 bytes at a time (the body
// is PngFilterBody.inl), and the stored pixel order with SSE4.1's byte shuffle.
#include "PngFilterKernels.h"

#if VELORN_X86_SIMD

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("sse2")

namespace imaging::png::sse2 {

namespace {

// Stateless operations on 16 independent byte lanes, declared ahead of the include below so that
// the included body can name them.
struct V {
  using TVector = __m128i;
  static constexpr int32_t Width = 16;
  static TVector Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, TVector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static TVector Zero() { return _mm_setzero_si128(); }
  static TVector Set1(int8_t b) { return _mm_set1_epi8(b); }
  static TVector Sub(TVector x, TVector y) { return _mm_sub_epi8(x, y); }
  // Stops at 0 where Sub wraps: 3 less 5 gives 0 here but 254 from Sub. A zero lane therefore
  // means x <= y, unsigned.
  static TVector SubSat(TVector x, TVector y) { return _mm_subs_epu8(x, y); }
  static TVector AddSat(TVector x, TVector y) { return _mm_adds_epu8(x, y); }
  static TVector Min(TVector x, TVector y) { return _mm_min_epu8(x, y); }
  // Rounds up, so 2 and 3 give 3; a floor average must take away the low bit of x xor y.
  static TVector Average(TVector x, TVector y) { return _mm_avg_epu8(x, y); }
  static TVector Equal(TVector x, TVector y) { return _mm_cmpeq_epi8(x, y); }
  static TVector Xor(TVector x, TVector y) { return _mm_xor_si128(x, y); }
  static TVector And(TVector x, TVector y) { return _mm_and_si128(x, y); }
  static TVector Or(TVector x, TVector y) { return _mm_or_si128(x, y); }
  // Blends bit by bit, so each mask byte must be 0 or 255, as Equal yields.
  static TVector Select(TVector mask, TVector ifSet, TVector ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
  }
  // The SAD against zero leaves one sum per 8 bytes, each at most 2040, in the two 64-bit halves,
  // which are then added.
  static uint64_t SumOfBytes(TVector x) {
    const __m128i sums = _mm_sad_epu8(x, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
};

}  // namespace

#include "PngFilterBody.inl"

}  // namespace imaging::png::sse2

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("sse4.1")

namespace imaging::png::sse41 {

void ReorderPixels(uint8_t* row, int32_t rowBytes, const TPixelOrder& order) {
  if (order.Identity) return;
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(order.Shuffle));
  int32_t i = 0;
  // Each step reorders the whole pixels of 16 bytes and stores the rest back unchanged.
  for (; i + 16 <= rowBytes; i += order.Step) {
    // A Step below 16 makes neighbouring blocks overlap, so each load must follow the previous
    // store. With Step 15, byte 15 is stored back unmoved and reloaded as the first byte of the
    // next block.
    auto* bytes = reinterpret_cast<__m128i*>(row + i);
    _mm_storeu_si128(bytes, _mm_shuffle_epi8(_mm_loadu_si128(bytes), shuffle));
  }
  // Takes the pixels left after the last full load, or the whole row when it is under 16 bytes.
  // For 48 bytes and Step 15, i ends at 45 and 3 bytes remain.
  ReorderPixelsFrom(row, i, rowBytes, order);
}

}  // namespace imaging::png::sse41

#pragma GCC pop_options

#endif
