// The per-block codec: encoding and decoding of single 4 x 4 blocks of the DXT1, DXT3,
// DXT5 and BTC formats. The walkers that cut an image into blocks live elsewhere.
#include "BlockCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/Simd.h"

#if VELORN_X86_SIMD
#include <emmintrin.h>
#endif

#include "ChannelArithmetic.h"

namespace imaging {

namespace {

[[nodiscard]] inline uint16_t ReadWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
[[nodiscard]] inline uint32_t ReadLong(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteWord(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void WriteLong(uint8_t* p, uint32_t v) {
  WriteWord(p, v);
  WriteWord(p + 2, v >> 16);
}

/// Per channel (2 x a + b + 1) div 3: the palette entry a third of the way from a to b.
[[nodiscard]] inline TPixel32 Third(TPixel32 a, TPixel32 b, uint8_t alpha) {
  return {uint8_t((2 * a.B + b.B + 1) / 3), uint8_t((2 * a.G + b.G + 1) / 3), uint8_t((2 * a.R + b.R + 1) / 3),
          alpha};
}
[[nodiscard]] inline TPixel32 Midpoint(TPixel32 a, TPixel32 b) {
  return {uint8_t((a.B + b.B) / 2), uint8_t((a.G + b.G) / 2), uint8_t((a.R + b.R) / 2), 255};
}

/// Byte c of pattern p is 0xFF when bit c of p is set: the texels of a BTC row that take
/// the high level. Kept as bytes so that the row words need no particular byte order.
struct TRowSelectMasks {
  uint8_t Bytes[16][4];
  constexpr TRowSelectMasks() : Bytes{} {
    for (int32_t p = 0; p < 16; ++p)
      for (int32_t c = 0; c < 4; ++c) Bytes[p][c] = (p >> c) & 1 ? 0xFF : 0x00;
  }
  constexpr const uint8_t* operator[](uint32_t p) const { return Bytes[p]; }
};
constexpr TRowSelectMasks RowSelectMasks;

/// The interpolated alpha table used whenever alpha0 > alpha1, and by the encoder always.
[[nodiscard]] std::array<uint8_t, 8> EightValueAlphaTable(uint8_t alpha0, uint8_t alpha1) {
  const int32_t a0 = alpha0, a1 = alpha1;
  return {alpha0,
          alpha1,
          uint8_t((6 * a0 + a1 + 3) / 7),
          uint8_t((5 * a0 + 2 * a1 + 3) / 7),
          uint8_t((4 * a0 + 3 * a1 + 3) / 7),
          uint8_t((3 * a0 + 4 * a1 + 3) / 7),
          uint8_t((2 * a0 + 5 * a1 + 3) / 7),
          uint8_t((a0 + 6 * a1 + 3) / 7)};
}

/// The rank of pair (i, j) in the endpoint search; see FindEndpointsPlain.
[[nodiscard]] inline int32_t PairRank(int32_t distance, int32_t i, int32_t j) {
  return distance << 8 | (255 - (i * 16 + j));
}

/// The palette ColorIndices chooses from: with three colours c2 = c3 = the midpoint.
[[nodiscard]] TBlockPalette IndexPalette(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount) {
  if (colorCount != 3) return FourColorPalette(endpoint0, endpoint1);
  TBlockPalette palette;
  palette[0] = Rgb565ToPixel32(endpoint0);
  palette[1] = Rgb565ToPixel32(endpoint1);
  palette[2] = palette[3] = Midpoint(palette[0], palette[1]);
  return palette;
}

/// The index word from per-texel ranks (index in the low two bits); with three colours
/// texels with alpha below 128 take index 3.
[[nodiscard]] uint32_t PackColorIndices(const int32_t* ranks, int32_t colorCount, const TBlockTexels& texels) {
  uint32_t indices = 0;
  for (int32_t i = 0; i < BlockTexelCount; ++i) {
    const bool transparent = colorCount == 3 && texels[size_t(i)].Alpha < 128;
    indices |= uint32_t(transparent ? 3 : ranks[i] & 3) << (2 * i);
  }
  return indices;
}

#if VELORN_X86_SIMD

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

int32_t BestPairRankSse2(const TBlockTexels& texels) {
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

/// Per texel (distance << 2) | index of its nearest palette entry, lowest index on ties.
void ColorRanksSse2(const TBlockPalette& palette, int32_t colorCount, const TBlockTexels& texels,
                    int32_t* ranks) {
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

/// Per texel (difference << 3) | index of its nearest alpha entry, in 16-bit lanes.
void AlphaRanksSse2(const TBlockTexels& texels, const std::array<uint8_t, 8>& table, int16_t* ranks) {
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

#endif

}  // namespace

TPixel32 Rgb565ToPixel32(uint16_t color) {
  return {uint8_t((color & 31) * 255 / 31), uint8_t(((color >> 5) & 63) * 255 / 63),
          uint8_t((color >> 11) * 255 / 31), 255};
}

TBlockPalette FourColorPalette(uint16_t color0, uint16_t color1) {
  const TPixel32 c0 = Rgb565ToPixel32(color0), c1 = Rgb565ToPixel32(color1);
  return {c0, c1, Third(c0, c1, 255), Third(c1, c0, 255)};
}

TBlockPalette ThreeColorPalette(uint16_t color0, uint16_t color1) {
  const TPixel32 c0 = Rgb565ToPixel32(color0), c1 = Rgb565ToPixel32(color1);
  return {c0, c1, Midpoint(c0, c1), Third(c1, c0, 0)};
}

void GetBlockTexels(const uint8_t* pixels, int32_t width, TBlockTexels& texels) {
  const size_t rowBytes = size_t(width) * 4;
  for (int32_t row = 0; row < 4; ++row, pixels += rowBytes)
    for (int32_t column = 0; column < 4; ++column) {
      const uint8_t* p = pixels + column * 4;
      TBlockTexel& texel = texels[size_t(row * 4 + column)];
      texel.Color = {p[0], p[1], p[2], p[3]};
      texel.Alpha = p[3];
      texel.Key = static_cast<uint16_t>((p[2] >> 3) * 2048 + (p[1] >> 2) * 32 + (p[0] >> 3));
    }
}

void FindEndpointsPlain(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1) {
  int32_t r[BlockTexelCount], g[BlockTexelCount], b[BlockTexelCount];
  for (int32_t i = 0; i < BlockTexelCount; ++i) {
    r[i] = texels[size_t(i)].Color.R;
    g[i] = texels[size_t(i)].Color.G;
    b[i] = texels[size_t(i)].Color.B;
  }
  // Each pair is ranked (distance << 8) | (255 - (16 i + j)). The largest rank has the
  // largest distance and, among equal distances, the earliest pair: the same choice as a
  // scan in order of i and j that replaces the best only on a strictly larger distance,
  // without a branch per pair. Distances stay below 3 * 255^2 < 2^18, so ranks fit.
  int32_t best = 0;
  for (int32_t i = 0; i < BlockTexelCount - 1; ++i)
    for (int32_t j = i + 1; j < BlockTexelCount; ++j) {
      const int32_t dr = r[i] - r[j], dg = g[i] - g[j], db = b[i] - b[j];
      best = std::max(best, PairRank(dr * dr + dg * dg + db * db, i, j));
    }
  const int32_t pair = 255 - (best & 255);
  endpoint0 = texels[size_t(pair >> 4)].Key;
  endpoint1 = texels[size_t(pair & 15)].Key;
}

void FindEndpoints(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1) {
#if VELORN_X86_SIMD
  const int32_t pair = 255 - (BestPairRankSse2(texels) & 255);
  endpoint0 = texels[size_t(pair >> 4)].Key;
  endpoint1 = texels[size_t(pair & 15)].Key;
#else
  FindEndpointsPlain(texels, endpoint0, endpoint1);
#endif
}

void OrderEndpoints(uint16_t& endpoint0, uint16_t& endpoint1, bool threeColors) {
  if (threeColors ? endpoint0 > endpoint1 : endpoint0 < endpoint1) std::swap(endpoint0, endpoint1);
}

uint32_t ColorIndicesPlain(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount, const TBlockTexels& texels) {
  const TBlockPalette palette = IndexPalette(endpoint0, endpoint1, colorCount);
  // Each candidate is ranked (distance << 2) | index: the smallest rank is the nearest
  // entry and, among equally near ones, the lowest index. Distances stay below 2^18.
  int32_t ranks[BlockTexelCount];
  for (int32_t i = 0; i < BlockTexelCount; ++i) ranks[i] = ColorDistance(texels[size_t(i)].Color, palette[0]) << 2;
  for (int32_t k = 1; k < colorCount; ++k)
    for (int32_t i = 0; i < BlockTexelCount; ++i)
      ranks[i] = std::min(ranks[i], ColorDistance(texels[size_t(i)].Color, palette[size_t(k)]) << 2 | k);
  return PackColorIndices(ranks, colorCount, texels);
}

uint32_t ColorIndices(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount, const TBlockTexels& texels) {
#if VELORN_X86_SIMD
  int32_t ranks[BlockTexelCount];
  ColorRanksSse2(IndexPalette(endpoint0, endpoint1, colorCount), colorCount, texels, ranks);
  return PackColorIndices(ranks, colorCount, texels);
#else
  return ColorIndicesPlain(endpoint0, endpoint1, colorCount, texels);
#endif
}

void EncodeColorBlock(const TBlockTexels& texels, bool threeColors, uint8_t* block) {
  uint16_t endpoint0 = 0, endpoint1 = 0;
  FindEndpoints(texels, endpoint0, endpoint1);
  OrderEndpoints(endpoint0, endpoint1, threeColors);
  WriteWord(block, endpoint0);
  WriteWord(block + 2, endpoint1);
  WriteLong(block + 4, ColorIndices(endpoint0, endpoint1, threeColors ? 3 : 4, texels));
}

void EncodeBlockDXT1(const TBlockTexels& texels, uint8_t* block) {
  const bool transparent =
      std::any_of(texels.begin(), texels.end(), [](const TBlockTexel& texel) { return texel.Alpha < 128; });
  EncodeColorBlock(texels, transparent, block);
}

void EncodeBlockDXT3(const TBlockTexels& texels, uint8_t* block) {
  for (size_t k = 0; k < 8; ++k)
    block[k] = static_cast<uint8_t>((texels[2 * k].Alpha >> 4) + 16 * (texels[2 * k + 1].Alpha >> 4));
  EncodeColorBlock(texels, false, block + 8);
}

void EncodeBlockDXT5(const TBlockTexels& texels, uint8_t* block) {
  EncodeAlphaDXT5(texels, block);
  EncodeColorBlock(texels, false, block + 8);
}

void AlphaRange(const TBlockTexels& texels, uint8_t& alpha0, uint8_t& alpha1) {
  alpha0 = 0;
  alpha1 = 255;
  for (const TBlockTexel& texel : texels) {
    alpha0 = std::max(alpha0, texel.Alpha);
    alpha1 = std::min(alpha1, texel.Alpha);
  }
}

uint64_t AlphaIndicesDXT5Plain(const TBlockTexels& texels, const std::array<uint8_t, 8>& table) {
  // Ranked (difference << 3) | index, as the colour indices are: the smallest rank is the
  // nearest entry with the lowest index.
  int32_t ranks[BlockTexelCount];
  for (int32_t i = 0; i < BlockTexelCount; ++i) ranks[i] = std::abs(texels[size_t(i)].Alpha - table[0]) << 3;
  for (int32_t k = 1; k < 8; ++k)
    for (int32_t i = 0; i < BlockTexelCount; ++i)
      ranks[i] = std::min(ranks[i], std::abs(texels[size_t(i)].Alpha - table[size_t(k)]) << 3 | k);
  uint64_t bits = 0;
  for (int32_t i = 0; i < BlockTexelCount; ++i) bits |= uint64_t(ranks[i] & 7) << (3 * i);
  return bits;
}

uint64_t AlphaIndicesDXT5(const TBlockTexels& texels, const std::array<uint8_t, 8>& table) {
#if VELORN_X86_SIMD
  int16_t ranks[BlockTexelCount];
  AlphaRanksSse2(texels, table, ranks);
  uint64_t bits = 0;
  for (int32_t i = 0; i < BlockTexelCount; ++i) bits |= uint64_t(ranks[i] & 7) << (3 * i);
  return bits;
#else
  return AlphaIndicesDXT5Plain(texels, table);
#endif
}

void EncodeAlphaDXT5(const TBlockTexels& texels, uint8_t* block) {
  uint8_t alpha0 = 0, alpha1 = 0;
  AlphaRange(texels, alpha0, alpha1);
  // alpha0 >= alpha1 always; when they are equal every entry is alpha0 and index 0 wins,
  // which decodes to alpha0 in either table.
  const uint64_t bits = AlphaIndicesDXT5(texels, EightValueAlphaTable(alpha0, alpha1));
  block[0] = alpha0;
  block[1] = alpha1;
  for (int32_t k = 0; k < 6; ++k) block[2 + k] = static_cast<uint8_t>(bits >> (8 * k));
}

std::array<uint8_t, 8> AlphaTableDXT5(uint8_t alpha0, uint8_t alpha1) {
  if (alpha0 > alpha1) return EightValueAlphaTable(alpha0, alpha1);
  const int32_t a0 = alpha0, a1 = alpha1;
  return {alpha0,
          alpha1,
          uint8_t((4 * a0 + a1 + 2) / 5),
          uint8_t((3 * a0 + 2 * a1 + 2) / 5),
          uint8_t((2 * a0 + 3 * a1 + 2) / 5),
          uint8_t((a0 + 4 * a1 + 2) / 5),
          0,
          255};
}

void EncodeBlockBTC(const TBlockGrays& grays, uint8_t* block) {
  int32_t sum = 0;
  for (uint8_t gray : grays) sum += gray;
  const int32_t mean = sum / BlockTexelCount;
  int32_t highSum = 0, lowSum = 0, highCount = 0;
  uint32_t mask = 0;
  for (int32_t i = 0; i < BlockTexelCount; ++i) {
    const int32_t gray = grays[size_t(i)];
    if (gray > mean) {
      mask |= 1u << i;
      highSum += gray;
      ++highCount;
    } else {
      lowSum += gray;
    }
  }
  // Not every value can lie above the mean, so the low level always has a texel.
  block[0] = ClampToByte(lowSum / (BlockTexelCount - highCount));
  block[1] = highCount > 0 ? ClampToByte(highSum / highCount) : 0;
  WriteWord(block + 2, mask);
}

void DecodeColorBlock(const uint8_t* block, bool chooseMode, TBlockPixels& pixels) {
  const uint16_t color0 = ReadWord(block), color1 = ReadWord(block + 2);
  const TBlockPalette palette =
      chooseMode && color0 <= color1 ? ThreeColorPalette(color0, color1) : FourColorPalette(color0, color1);
  const uint32_t indices = ReadLong(block + 4);
  for (int32_t i = 0; i < BlockTexelCount; ++i) pixels[size_t(i)] = palette[(indices >> (2 * i)) & 3];
}

void DecodeAlphaDXT3(const uint8_t* block, TBlockPixels& pixels) {
  for (size_t k = 0; k < 8; ++k) {
    pixels[2 * k].A = static_cast<uint8_t>((block[k] & 15) * 17);
    pixels[2 * k + 1].A = static_cast<uint8_t>((block[k] >> 4) * 17);
  }
}

void DecodeAlphaDXT5(const uint8_t* block, TBlockPixels& pixels) {
  const std::array<uint8_t, 8> table = AlphaTableDXT5(block[0], block[1]);
  uint64_t bits = 0;
  for (int32_t k = 0; k < 6; ++k) bits |= uint64_t(block[2 + k]) << (8 * k);
  for (int32_t i = 0; i < BlockTexelCount; ++i) pixels[size_t(i)].A = table[(bits >> (3 * i)) & 7];
}

void DecodeBlockBTC(const uint8_t* block, TBlockGrays& grays) {
  const uint32_t mask = ReadWord(block + 2);
  // A row at a time: four mask bits select, byte by byte, the high or the low level.
  const uint32_t low = block[0] * 0x01010101u, high = block[1] * 0x01010101u;
  for (size_t row = 0; row < 4; ++row) {
    uint32_t select = 0;
    std::memcpy(&select, RowSelectMasks[(mask >> (4 * row)) & 15], 4);
    const uint32_t values = (high & select) | (low & ~select);
    std::memcpy(&grays[4 * row], &values, 4);
  }
}

}  // namespace imaging
