// The vector forms of the PNG writer's row kernels: the filters and the adaptive measure
// with SSE2 (16 bytes at a time) and AVX2 (32), and the stored pixel order with SSE4.1's
// byte shuffle. On saving every filter reads only source rows, so the bytes of a row are
// independent and the whole row runs in vectors; the first pixel (no left neighbour) and
// the bytes after the last whole vector go through the plain forms.
#include "PngFilterKernels.h"

#if VELORN_X86_SIMD

#include <immintrin.h>

namespace imaging::png {

namespace {

// ---- SSE2 ----------------------------------------------------------------------------------

__m128i Load16(const uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }
void Store16(uint8_t* bytes, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value); }

__m128i AbsDiff(__m128i x, __m128i y) { return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x)); }

// mask ? ifSet : ifClear, per byte.
__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// The Paeth predictor of 16 bytes in byte lanes. |p - c| = |(b - c) + (a - c)| is pa + pb
// when b - c and a - c have one sign, else |pa - pb|. The sum may saturate at 255, but a
// sum is never below min(pa, pb), so c cannot win there either way.
__m128i PaethSse2(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i pa = AbsDiff(b, c);
  const __m128i pb = AbsDiff(a, c);
  const __m128i bAtLeastC = _mm_cmpeq_epi8(_mm_subs_epu8(c, b), zero);
  const __m128i aAtLeastC = _mm_cmpeq_epi8(_mm_subs_epu8(c, a), zero);
  const __m128i pc = Select(_mm_xor_si128(bAtLeastC, aAtLeastC), AbsDiff(pa, pb), _mm_adds_epu8(pa, pb));
  const __m128i nearest = _mm_min_epu8(pa, pb);
  const __m128i nearer = Select(_mm_cmpeq_epi8(nearest, pa), a, b);  // ties go to a
  return Select(_mm_cmpeq_epi8(_mm_min_epu8(pc, nearest), nearest), nearer, c);
}

// (a + b) div 2: the rounding average less the bit it rounded up.
__m128i FloorAverageSse2(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Signed bytes taken absolutely are min(x, -x) read unsigned; summed by the SAD against 0.
__m128i AbsoluteSse2(__m128i x) { return _mm_min_epu8(x, _mm_sub_epi8(_mm_setzero_si128(), x)); }

}  // namespace

void FilterRowSse2(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t rowBytes,
                   int32_t distance) {
  const int32_t d = distance < rowBytes ? distance : rowBytes;
  if (type < FilterSub || type > FilterPaeth) {
    FilterRowFrom(type, row, prior, out, 0, rowBytes, distance);
    return;
  }
  FilterRowFrom(type, row, prior, out, 0, d, distance);
  int32_t i = d;
  switch (type) {
    case FilterSub:
      for (; i + 16 <= rowBytes; i += 16) Store16(out + i, _mm_sub_epi8(Load16(row + i), Load16(row + i - d)));
      break;
    case FilterUp:
      for (; i + 16 <= rowBytes; i += 16) Store16(out + i, _mm_sub_epi8(Load16(row + i), Load16(prior + i)));
      break;
    case FilterAverage:
      for (; i + 16 <= rowBytes; i += 16)
        Store16(out + i, _mm_sub_epi8(Load16(row + i), FloorAverageSse2(Load16(row + i - d), Load16(prior + i))));
      break;
    default:
      for (; i + 16 <= rowBytes; i += 16)
        Store16(out + i, _mm_sub_epi8(Load16(row + i),
                                      PaethSse2(Load16(row + i - d), Load16(prior + i), Load16(prior + i - d))));
      break;
  }
  FilterRowFrom(type, row, prior, out, i, rowBytes, distance);
}

uint64_t FilteredRowCostSse2(const uint8_t* out, int32_t rowBytes) {
  __m128i sums = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= rowBytes; i += 16)
    sums = _mm_add_epi64(sums, _mm_sad_epu8(AbsoluteSse2(Load16(out + i)), _mm_setzero_si128()));
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(sums));
  const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  return low + high + FilteredRowCostFrom(out, i, rowBytes);
}

// ---- SSE4.1 --------------------------------------------------------------------------------

VELORN_TARGET_SSE41 void ReorderPixelsSse41(uint8_t* row, int32_t rowBytes, const TPixelOrder& order) {
  if (order.Identity) return;
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(order.Shuffle));
  int32_t i = 0;
  // Each step reorders the whole pixels of 16 bytes and stores the rest back unchanged.
  for (; i + 16 <= rowBytes; i += order.Step) {
    auto* bytes = reinterpret_cast<__m128i*>(row + i);
    _mm_storeu_si128(bytes, _mm_shuffle_epi8(_mm_loadu_si128(bytes), shuffle));
  }
  ReorderPixelsFrom(row, i, rowBytes, order);
}

// ---- AVX2 ----------------------------------------------------------------------------------

namespace {

VELORN_TARGET_AVX2 __m256i Load32(const uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}
VELORN_TARGET_AVX2 void Store32(uint8_t* bytes, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), value);
}

VELORN_TARGET_AVX2 __m256i AbsDiffAvx2(__m256i x, __m256i y) {
  return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
}

VELORN_TARGET_AVX2 __m256i SelectAvx2(__m256i mask, __m256i ifSet, __m256i ifClear) {
  return _mm256_blendv_epi8(ifClear, ifSet, mask);
}

// PaethSse2 in 32 byte lanes.
VELORN_TARGET_AVX2 __m256i PaethAvx2(__m256i a, __m256i b, __m256i c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i pa = AbsDiffAvx2(b, c);
  const __m256i pb = AbsDiffAvx2(a, c);
  const __m256i bAtLeastC = _mm256_cmpeq_epi8(_mm256_subs_epu8(c, b), zero);
  const __m256i aAtLeastC = _mm256_cmpeq_epi8(_mm256_subs_epu8(c, a), zero);
  const __m256i pc =
      SelectAvx2(_mm256_xor_si256(bAtLeastC, aAtLeastC), AbsDiffAvx2(pa, pb), _mm256_adds_epu8(pa, pb));
  const __m256i nearest = _mm256_min_epu8(pa, pb);
  const __m256i nearer = SelectAvx2(_mm256_cmpeq_epi8(nearest, pa), a, b);
  return SelectAvx2(_mm256_cmpeq_epi8(_mm256_min_epu8(pc, nearest), nearest), nearer, c);
}

VELORN_TARGET_AVX2 __m256i FloorAverageAvx2(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

}  // namespace

VELORN_TARGET_AVX2 void FilterRowAvx2(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out,
                                      int32_t rowBytes, int32_t distance) {
  const int32_t d = distance < rowBytes ? distance : rowBytes;
  if (type < FilterSub || type > FilterPaeth) {
    FilterRowFrom(type, row, prior, out, 0, rowBytes, distance);
    return;
  }
  FilterRowFrom(type, row, prior, out, 0, d, distance);
  int32_t i = d;
  switch (type) {
    case FilterSub:
      for (; i + 32 <= rowBytes; i += 32) Store32(out + i, _mm256_sub_epi8(Load32(row + i), Load32(row + i - d)));
      break;
    case FilterUp:
      for (; i + 32 <= rowBytes; i += 32) Store32(out + i, _mm256_sub_epi8(Load32(row + i), Load32(prior + i)));
      break;
    case FilterAverage:
      for (; i + 32 <= rowBytes; i += 32)
        Store32(out + i,
                _mm256_sub_epi8(Load32(row + i), FloorAverageAvx2(Load32(row + i - d), Load32(prior + i))));
      break;
    default:
      for (; i + 32 <= rowBytes; i += 32)
        Store32(out + i, _mm256_sub_epi8(Load32(row + i),
                                         PaethAvx2(Load32(row + i - d), Load32(prior + i), Load32(prior + i - d))));
      break;
  }
  FilterRowFrom(type, row, prior, out, i, rowBytes, distance);
}

VELORN_TARGET_AVX2 uint64_t FilteredRowCostAvx2(const uint8_t* out, int32_t rowBytes) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero;
  int32_t i = 0;
  for (; i + 32 <= rowBytes; i += 32) {
    const __m256i x = Load32(out + i);
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_min_epu8(x, _mm256_sub_epi8(zero, x)), zero));
  }
  const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(pair));
  const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
  return low + high + FilteredRowCostSse2(out + i, rowBytes - i);
}

}  // namespace imaging::png

#endif
