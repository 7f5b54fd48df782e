// The x86 vector forms of the resampler's byte-mode row kernels (SSE2 and AVX2). Each lane
// carries one output value through exactly the operations of the plain form: it starts at
// zero and adds weight * value tap after tap, multiplications and additions kept apart (no
// fused multiply-add), so the floats and the bytes are the plain form's.
#include "ResamplerKernels.h"

#if VELORN_X86_SIMD

#include <immintrin.h>

#include <cstring>

namespace imaging::resampling {

namespace {

constexpr float RoundingBias = 8388608.0f;  // 2^23: the spacing of floats there is 1

/// The bytes a pixel of `channels` channels keeps; the others are written 0.
[[nodiscard]] inline uint32_t ChannelMask(int32_t channels) {
  return channels >= 4 ? ~uint32_t(0) : (uint32_t(1) << (8 * channels)) - 1;
}

/// Clamps to 0..255 (not-a-number to 0: the maximum takes its second operand then) and
/// rounds to the nearest integer, ties to even, as the plain form does; integer lanes.
[[nodiscard]] inline __m128i RoundLanes(__m128 v) {
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  v = _mm_sub_ps(_mm_add_ps(v, _mm_set1_ps(RoundingBias)), _mm_set1_ps(RoundingBias));
  return _mm_cvttps_epi32(v);
}

/// The low four integer lanes, each 0..255, as four bytes.
[[nodiscard]] inline uint32_t PackBytes(__m128i lanes) {
  const __m128i words = _mm_packs_epi32(lanes, lanes);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

/// The B floats of one accumulator pixel in the low lanes. Three-byte pixels read one
/// float more (the next pixel's, or the row's padding); its lane is never stored.
template <int32_t B>
[[nodiscard]] inline __m128 LoadPixel(const float* p) {
  if constexpr (B == 2)
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  else
    return _mm_loadu_ps(p);
}

/// One target pixel: its taps summed in order, four channels side by side.
template <int32_t B>
[[nodiscard]] inline uint32_t FilterPixel(const float* acc, const TFlatTaps& columns, size_t c) {
  __m128 sum = _mm_setzero_ps();
  for (uint32_t t = columns.First[c], end = columns.First[c + 1]; t < end; ++t)
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(columns.Taps[t].Weight), LoadPixel<B>(acc + columns.Taps[t].Offset)));
  return PackBytes(RoundLanes(sum));
}

/// The plain form's sum for the last values of a vertical run.
inline void VerticalTail(float* acc, size_t k, size_t count, const uint8_t* const* rows, const float* weights,
                         size_t taps) {
  for (; k < count; ++k) {
    float sum = 0.0f;
    for (size_t t = 0; t < taps; ++t) sum += weights[t] * static_cast<float>(rows[t][k]);
    acc[k] = sum;
  }
}

/// Writes four pixels of B bytes, each given as the four bytes of one 32-bit lane.
template <int32_t B>
inline void StoreFour(uint8_t* target, __m128i pixels, uint32_t mask) {
  pixels = _mm_and_si128(pixels, _mm_set1_epi32(int32_t(mask)));
  if constexpr (B == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), pixels);
  } else {
    // The first B bytes of each lane, packed together.
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), pixels);
    for (int32_t i = 0; i < 4; ++i) std::memcpy(target + i * B, lanes + 4 * i, B);
  }
}

}  // namespace

// ---- SSE2 ---------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("sse2")

namespace sse2 {

namespace {

void VerticalPassSse2(float* acc, size_t count, const uint8_t* const* rows, const float* weights, size_t taps) {
  const __m128i zero = _mm_setzero_si128();
  size_t k = 0;
  // Sixteen values at a time, the sums held in registers over all taps.
  for (; k + 16 <= count; k += 16) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    for (size_t t = 0; t < taps; ++t) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + k));
      const __m128i low = _mm_unpacklo_epi8(bytes, zero);
      const __m128i high = _mm_unpackhi_epi8(bytes, zero);
      const __m128 w = _mm_set1_ps(weights[t]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero))));
      a1 = _mm_add_ps(a1, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero))));
      a2 = _mm_add_ps(a2, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero))));
      a3 = _mm_add_ps(a3, _mm_mul_ps(w, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero))));
    }
    _mm_storeu_ps(acc + k, a0);
    _mm_storeu_ps(acc + k + 4, a1);
    _mm_storeu_ps(acc + k + 8, a2);
    _mm_storeu_ps(acc + k + 12, a3);
  }
  for (; k + 4 <= count; k += 4) {
    __m128 a = _mm_setzero_ps();
    for (size_t t = 0; t < taps; ++t) {
      int32_t four = 0;
      std::memcpy(&four, rows[t] + k, 4);
      const __m128i bytes = _mm_cvtsi32_si128(four);
      const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
      a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(weights[t]), _mm_cvtepi32_ps(lanes)));
    }
    _mm_storeu_ps(acc + k, a);
  }
  VerticalTail(acc, k, count, rows, weights, taps);
}

/// Four target pixels at a time when their tap counts match, each in its own register, so
/// that their sums proceed side by side.
template <int32_t B>
void HorizontalPassSse2(const float* acc, uint8_t* target, const TFlatTaps& columns, int32_t channels) {
  const uint32_t mask = ChannelMask(channels);
  const uint32_t* first = columns.First;
  const TFlatTap* tap = columns.Taps;
  const size_t count = columns.Count;
  size_t c = 0;
  for (; c + 4 <= count; c += 4, target += 4 * B) {
    const uint32_t f0 = first[c], f1 = first[c + 1], f2 = first[c + 2], f3 = first[c + 3];
    const uint32_t taps = f1 - f0;
    if (f2 - f1 != taps || f3 - f2 != taps || first[c + 4] - f3 != taps) {
      for (size_t i = 0; i < 4; ++i) {
        const uint32_t bytes = FilterPixel<B>(acc, columns, c + i) & mask;
        std::memcpy(target + i * B, &bytes, B);
      }
      continue;
    }
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
    for (uint32_t t = 0; t < taps; ++t) {
      s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_set1_ps(tap[f0 + t].Weight), LoadPixel<B>(acc + tap[f0 + t].Offset)));
      s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_set1_ps(tap[f1 + t].Weight), LoadPixel<B>(acc + tap[f1 + t].Offset)));
      s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_set1_ps(tap[f2 + t].Weight), LoadPixel<B>(acc + tap[f2 + t].Offset)));
      s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_set1_ps(tap[f3 + t].Weight), LoadPixel<B>(acc + tap[f3 + t].Offset)));
    }
    const __m128i low = _mm_packs_epi32(RoundLanes(s0), RoundLanes(s1));
    const __m128i high = _mm_packs_epi32(RoundLanes(s2), RoundLanes(s3));
    StoreFour<B>(target, _mm_packus_epi16(low, high), mask);
  }
  for (; c < count; ++c, target += B) {
    const uint32_t bytes = FilterPixel<B>(acc, columns, c) & mask;
    std::memcpy(target, &bytes, B);
  }
}

}  // namespace

TByteKernels ByteKernels() {
  return {VerticalPassSse2, {nullptr, nullptr, HorizontalPassSse2<2>, HorizontalPassSse2<3>, HorizontalPassSse2<4>}};
}

}  // namespace sse2

#pragma GCC pop_options

// ---- AVX2 ---------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2")

namespace avx2 {

namespace {

/// Eight source bytes as eight floats.
inline __m256 EightValues(const uint8_t* s) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s))));
}

void VerticalPassAvx2(float* acc, size_t count, const uint8_t* const* rows,
                                         const float* weights, size_t taps) {
  size_t k = 0;
  // Thirty-two values at a time, the sums held in registers over all taps.
  for (; k + 32 <= count; k += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    for (size_t t = 0; t < taps; ++t) {
      const uint8_t* s = rows[t] + k;
      const __m256 w = _mm256_set1_ps(weights[t]);
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, EightValues(s)));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, EightValues(s + 8)));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, EightValues(s + 16)));
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, EightValues(s + 24)));
    }
    _mm256_storeu_ps(acc + k, a0);
    _mm256_storeu_ps(acc + k + 8, a1);
    _mm256_storeu_ps(acc + k + 16, a2);
    _mm256_storeu_ps(acc + k + 24, a3);
  }
  for (; k + 8 <= count; k += 8) {
    __m256 a = _mm256_setzero_ps();
    for (size_t t = 0; t < taps; ++t) {
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(weights[t]), EightValues(rows[t] + k)));
    }
    _mm256_storeu_ps(acc + k, a);
  }
  VerticalTail(acc, k, count, rows, weights, taps);
}

/// Two pixels' four channels in the two halves of a register.
template <int32_t B>
inline __m256 PixelPair(const float* low, const float* high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(LoadPixel<B>(low)), LoadPixel<B>(high), 1);
}

inline __m256 WeightPair(float low, float high) {
  return _mm256_set_m128(_mm_set1_ps(high), _mm_set1_ps(low));
}

/// As RoundLanes, for two pixels.
inline __m256i RoundLanes256(__m256 v) {
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  v = _mm256_sub_ps(_mm256_add_ps(v, _mm256_set1_ps(RoundingBias)), _mm256_set1_ps(RoundingBias));
  return _mm256_cvttps_epi32(v);
}

/// Four target pixels at a time when their tap counts match (they nearly always do): pixels
/// c and c + 2 share one register, c + 1 and c + 3 another.
template <int32_t B>
void HorizontalPassAvx2(const float* acc, uint8_t* target, const TFlatTaps& columns,
                                           int32_t channels) {
  const uint32_t mask = ChannelMask(channels);
  const uint32_t* first = columns.First;
  const TFlatTap* tap = columns.Taps;
  const size_t count = columns.Count;
  size_t c = 0;
  for (; c + 4 <= count; c += 4, target += 4 * B) {
    const uint32_t f0 = first[c], f1 = first[c + 1], f2 = first[c + 2], f3 = first[c + 3];
    const uint32_t taps = f1 - f0;
    if (f2 - f1 != taps || f3 - f2 != taps || first[c + 4] - f3 != taps) {
      for (size_t i = 0; i < 4; ++i) {
        const uint32_t bytes = FilterPixel<B>(acc, columns, c + i) & mask;
        std::memcpy(target + i * B, &bytes, B);
      }
      continue;
    }
    __m256 even = _mm256_setzero_ps(), odd = _mm256_setzero_ps();
    for (uint32_t t = 0; t < taps; ++t) {
      even = _mm256_add_ps(even, _mm256_mul_ps(WeightPair(tap[f0 + t].Weight, tap[f2 + t].Weight),
                                               PixelPair<B>(acc + tap[f0 + t].Offset, acc + tap[f2 + t].Offset)));
      odd = _mm256_add_ps(odd, _mm256_mul_ps(WeightPair(tap[f1 + t].Weight, tap[f3 + t].Weight),
                                             PixelPair<B>(acc + tap[f1 + t].Offset, acc + tap[f3 + t].Offset)));
    }
    // Words: c, c + 1 in the low half, c + 2, c + 3 in the high; bytes likewise, then the two
    // halves' low quarters brought together.
    const __m256i words = _mm256_packs_epi32(RoundLanes256(even), RoundLanes256(odd));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    StoreFour<B>(target, _mm256_castsi256_si128(bytes), mask);
  }
  for (; c < count; ++c, target += B) {
    const uint32_t bytes = FilterPixel<B>(acc, columns, c) & mask;
    std::memcpy(target, &bytes, B);
  }
}

}  // namespace

TByteKernels ByteKernels() {
  return {VerticalPassAvx2, {nullptr, nullptr, HorizontalPassAvx2<2>, HorizontalPassAvx2<3>, HorizontalPassAvx2<4>}};
}

}  // namespace avx2

#pragma GCC pop_options

}  // namespace imaging::resampling

#endif
