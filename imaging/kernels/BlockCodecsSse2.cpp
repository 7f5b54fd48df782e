// The SSE2 forms of the block encoder: endpoint pair search, colour and DXT5 alpha index
// search four or eight texels at a time, and a BTC row encoder.
#include "BlockEncodeForms.h"

#if VELORN_X86_SIMD

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "ChannelArithmetic.h"

#pragma GCC push_options
#pragma GCC target("sse2")

namespace imaging::sse2 {

namespace {

/// The colours of a block in 16-bit lanes, four texels per vector: (red, green) pairs and
/// (blue, 0) pairs, so that _mm_madd_epi16 of a difference with itself sums the squares.
struct TColorLanes {
  __m128i RedGreen[4];
  __m128i Blue[4];
};

[[nodiscard]] TColorLanes ColorLanes(const TBlockTexels& texels) {
  alignas(16) int16_t redGreen[2 * BlockTexelCount], blue[2 * BlockTexelCount];
  for (size_t i = 0; i < size_t(BlockTexelCount); ++i) {
    redGreen[2 * i] = texels[i].Color.R;
    redGreen[2 * i + 1] = texels[i].Color.G;
    blue[2 * i] = texels[i].Color.B;
    blue[2 * i + 1] = 0;
  }
  TColorLanes lanes;
  for (size_t v = 0; v < 4; ++v) {
    lanes.RedGreen[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(redGreen + 8 * v));
    lanes.Blue[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(blue + 8 * v));
  }
  return lanes;
}

/// ColorDistance of one colour, given as broadcast lanes, to four texels.
[[nodiscard]] inline __m128i LaneDistances(__m128i redGreen, __m128i blue, const TColorLanes& lanes, size_t v) {
  const __m128i dRedGreen = _mm_sub_epi16(redGreen, lanes.RedGreen[v]);
  const __m128i dBlue = _mm_sub_epi16(blue, lanes.Blue[v]);
  return _mm_add_epi32(_mm_madd_epi16(dRedGreen, dRedGreen), _mm_madd_epi16(dBlue, dBlue));
}

[[nodiscard]] inline __m128i BroadcastRedGreen(TPixel32 c) { return _mm_set1_epi32(c.R | c.G << 16); }
[[nodiscard]] inline __m128i BroadcastBlue(TPixel32 c) { return _mm_set1_epi32(c.B); }

[[nodiscard]] inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

/// The rank code 255 - (16 i + j) of each pair (i, j) with j > i, and -1 (never the
/// largest rank) for the others.
struct TPairCodes {
  alignas(16) int32_t Code[BlockTexelCount][BlockTexelCount];
  constexpr TPairCodes() : Code{} {
    for (int32_t i = 0; i < BlockTexelCount; ++i)
      for (int32_t j = 0; j < BlockTexelCount; ++j) Code[i][j] = j > i ? 255 - (i * 16 + j) : -1;
  }
};
constexpr TPairCodes PairCodes;

/// x div n for x <= 255 n and 1 <= n <= 16, as (x * Reciprocal[n]) >> 16: the reciprocal is
/// rounded up, and its error stays below 1 / n over that range, so the quotient is exact.
struct TReciprocals {
  uint32_t Of[BlockTexelCount + 1];
  constexpr TReciprocals() : Of{} {
    for (uint32_t n = 1; n <= uint32_t(BlockTexelCount); ++n) Of[n] = (65536 + n - 1) / n;
  }
};
constexpr TReciprocals Reciprocals;

[[nodiscard]] inline int32_t SmallQuotient(int32_t x, int32_t n) {
  return int32_t((uint32_t(x) * Reciprocals.Of[n]) >> 16);
}

[[nodiscard]] inline int32_t SumOfBytes(__m128i v) {
  const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

int32_t BestPairRank(const TBlockTexels& texels) {
  const TColorLanes lanes = ColorLanes(texels);
  __m128i best = _mm_setzero_si128();
  for (int32_t i = 0; i < BlockTexelCount - 1; ++i) {
    const __m128i redGreen = BroadcastRedGreen(texels[size_t(i)].Color);
    const __m128i blue = BroadcastBlue(texels[size_t(i)].Color);
    // Vectors wholly at or before texel i hold no pair (i, j > i).
    for (size_t v = size_t(i + 1) / 4; v < 4; ++v) {
      const __m128i code = _mm_load_si128(reinterpret_cast<const __m128i*>(&PairCodes.Code[i][4 * v]));
      const __m128i rank = _mm_or_si128(_mm_slli_epi32(LaneDistances(redGreen, blue, lanes, v), 8), code);
      best = Select(_mm_cmpgt_epi32(rank, best), rank, best);
    }
  }
  alignas(16) int32_t ranks[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ranks), best);
  return std::max(std::max(ranks[0], ranks[1]), std::max(ranks[2], ranks[3]));
}

void ColorRanks(const TBlockPalette& palette, int32_t colorCount, const TBlockTexels& texels, int32_t* ranks) {
  const TColorLanes lanes = ColorLanes(texels);
  __m128i best[4];
  for (size_t v = 0; v < 4; ++v)
    best[v] = _mm_slli_epi32(LaneDistances(BroadcastRedGreen(palette[0]), BroadcastBlue(palette[0]), lanes, v), 2);
  for (int32_t k = 1; k < colorCount; ++k) {
    const __m128i redGreen = BroadcastRedGreen(palette[size_t(k)]);
    const __m128i blue = BroadcastBlue(palette[size_t(k)]);
    const __m128i index = _mm_set1_epi32(k);
    for (size_t v = 0; v < 4; ++v) {
      const __m128i rank = _mm_or_si128(_mm_slli_epi32(LaneDistances(redGreen, blue, lanes, v), 2), index);
      best[v] = Select(_mm_cmplt_epi32(rank, best[v]), rank, best[v]);
    }
  }
  for (size_t v = 0; v < 4; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(ranks + 4 * v), best[v]);
}

void AlphaRanks(const TBlockTexels& texels, const std::array<uint8_t, 8>& table, int16_t* ranks) {
  alignas(16) int16_t alphas[BlockTexelCount];
  for (size_t i = 0; i < size_t(BlockTexelCount); ++i) alphas[i] = texels[i].Alpha;
  const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(alphas));
  const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(alphas + 8));
  __m128i bestLow = _mm_set1_epi16(INT16_MAX), bestHigh = bestLow;
  for (int16_t k = 0; k < 8; ++k) {
    const __m128i entry = _mm_set1_epi16(table[size_t(k)]);
    const __m128i index = _mm_set1_epi16(k);
    const __m128i dLow = _mm_sub_epi16(low, entry), dHigh = _mm_sub_epi16(high, entry);
    const __m128i absLow = _mm_max_epi16(dLow, _mm_sub_epi16(_mm_setzero_si128(), dLow));
    const __m128i absHigh = _mm_max_epi16(dHigh, _mm_sub_epi16(_mm_setzero_si128(), dHigh));
    bestLow = _mm_min_epi16(bestLow, _mm_or_si128(_mm_slli_epi16(absLow, 3), index));
    bestHigh = _mm_min_epi16(bestHigh, _mm_or_si128(_mm_slli_epi16(absHigh, 3), index));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ranks), bestLow);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ranks + 8), bestHigh);
}

}  // namespace

void FindEndpoints(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1) {
  EndpointsOfRank(BestPairRank(texels), texels, endpoint0, endpoint1);
}

uint32_t ColorIndices(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount, const TBlockTexels& texels) {
  int32_t ranks[BlockTexelCount];
  ColorRanks(IndexPalette(endpoint0, endpoint1, colorCount), colorCount, texels, ranks);
  return PackColorIndices(ranks, colorCount, texels);
}

uint64_t AlphaIndicesDXT5(const TBlockTexels& texels, const std::array<uint8_t, 8>& table) {
  int16_t ranks[BlockTexelCount];
  AlphaRanks(texels, table, ranks);
  return PackAlphaIndices(ranks);
}

void EncodeRowBTC(const uint8_t* rows, int32_t width, uint8_t* target) {
  const size_t rowBytes = size_t(width);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t b = 0; b < width / 4; ++b, rows += 4, target += BTCBlockBytes) {
    int32_t row[4];
    for (size_t r = 0; r < 4; ++r) std::memcpy(&row[r], rows + r * rowBytes, 4);
    // Byte i of the vector is texel i of the block.
    const __m128i grays = _mm_setr_epi32(row[0], row[1], row[2], row[3]);
    const int32_t sum = SumOfBytes(grays);
    const int32_t mean = sum / BlockTexelCount;
    // A value lies above the mean exactly when subtracting the mean with saturation leaves
    // something.
    const __m128i notHigh = _mm_cmpeq_epi8(_mm_subs_epu8(grays, _mm_set1_epi8(static_cast<char>(mean))), zero);
    const uint32_t mask = ~uint32_t(_mm_movemask_epi8(notHigh)) & 0xFFFF;
    const int32_t highSum = SumOfBytes(_mm_andnot_si128(notHigh, grays));
    const int32_t highCount = SumOfBytes(_mm_andnot_si128(notHigh, _mm_set1_epi8(1)));
    // Not every value can lie above the mean, so the low level always has a texel.
    target[0] = ClampToByte(SmallQuotient(sum - highSum, BlockTexelCount - highCount));
    target[1] = highCount > 0 ? ClampToByte(SmallQuotient(highSum, highCount)) : 0;
    target[2] = static_cast<uint8_t>(mask);
    target[3] = static_cast<uint8_t>(mask >> 8);
  }
}

}  // namespace imaging::sse2

#pragma GCC pop_options

#endif
