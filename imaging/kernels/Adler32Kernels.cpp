// The Adler-32 check value: zlib's own routine as the plain form, and SSE2 and AVX2 forms
// that sum whole vectors of bytes and fold the sums modulo 65521 once per block.
#include "Adler32Kernels.h"

#include <zlib.h>

#if VELORN_X86_SIMD
#include <immintrin.h>
#endif

namespace imaging {

uint32_t Adler32Plain(uint32_t adler, const uint8_t* data, size_t size) {
  if (size == 0) return adler;
  return static_cast<uint32_t>(adler32_z(adler, data, size));
}

#if VELORN_X86_SIMD

namespace {

constexpr uint32_t AdlerModulus = 65521;

// A block of up to this many bytes keeps every 32-bit lane of weighted sums below 2^31: a
// lane gains less than 33000 per vector of bytes.
constexpr size_t AdlerBlock = size_t(1) << 16;

// Over the n = k x w bytes of a block, with S the sum of the bytes before each vector
// (the prefix sums) and W the sum of each vector's bytes weighted w, w - 1, ..., 1:
//   s1' = s1 + sum of the bytes,  s2' = s2 + n x s1 + w x (sum of the prefix sums) + W.
// The sums are combined in 64 bits and reduced once per block.
struct TAdlerSums {
  uint64_t S1, S2;
  void AddTail(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      S1 += data[i];
      S2 += S1;
    }
  }
  void Reduce() {
    S1 %= AdlerModulus;
    S2 %= AdlerModulus;
  }
};

uint64_t SumLanes64(__m128i v) { return uint64_t(_mm_cvtsi128_si64(v)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))); }

uint64_t SumLanes32(__m128i v) {
  const __m128i pairs = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 0xB1))));
}

}  // namespace

#pragma GCC push_options
#pragma GCC target("sse2")

namespace sse2 {

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  TAdlerSums sums{adler & 0xFFFF, adler >> 16};
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (size >= 16) {
    const size_t n = (size < AdlerBlock ? size : AdlerBlock) & ~size_t(15);
    __m128i byteSums = zero, prefixSums = zero, weighted = zero;
    for (size_t i = 0; i < n; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      prefixSums = _mm_add_epi64(prefixSums, byteSums);
      byteSums = _mm_add_epi64(byteSums, _mm_sad_epu8(bytes, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh));
    }
    sums.S2 += n * sums.S1 + 16 * SumLanes64(prefixSums) + SumLanes32(weighted);
    sums.S1 += SumLanes64(byteSums);
    sums.Reduce();
    data += n;
    size -= n;
  }
  sums.AddTail(data, size);
  sums.Reduce();
  return uint32_t(sums.S2 << 16 | sums.S1);
}

}  // namespace sse2

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")

namespace avx2 {

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  TAdlerSums sums{adler & 0xFFFF, adler >> 16};
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  while (size >= 32) {
    const size_t n = (size < AdlerBlock ? size : AdlerBlock) & ~size_t(31);
    __m256i byteSums = zero, prefixSums = zero, weighted = zero;
    for (size_t i = 0; i < n; i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      prefixSums = _mm256_add_epi64(prefixSums, byteSums);
      byteSums = _mm256_add_epi64(byteSums, _mm256_sad_epu8(bytes, zero));
      // Two products of at most 32 x 255 stay within a signed 16-bit lane.
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    const __m128i prefix = _mm_add_epi64(_mm256_castsi256_si128(prefixSums), _mm256_extracti128_si256(prefixSums, 1));
    const __m128i bytesTotal = _mm_add_epi64(_mm256_castsi256_si128(byteSums), _mm256_extracti128_si256(byteSums, 1));
    const __m128i weightedTotal =
        _mm_add_epi32(_mm256_castsi256_si128(weighted), _mm256_extracti128_si256(weighted, 1));
    sums.S2 += n * sums.S1 + 32 * SumLanes64(prefix) + SumLanes32(weightedTotal);
    sums.S1 += SumLanes64(bytesTotal);
    sums.Reduce();
    data += n;
    size -= n;
  }
  sums.AddTail(data, size);
  sums.Reduce();
  return uint32_t(sums.S2 << 16 | sums.S1);
}

}  // namespace avx2

#pragma GCC pop_options

#endif

}  // namespace imaging
