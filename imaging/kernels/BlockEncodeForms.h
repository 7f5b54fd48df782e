// The block encoder's forms at each vector level, for the codec and the kernel table: the
// plain palette and alpha-table arithmetic that every form shares, so that all of them
// choose from the same values, and the searches and row encoders of each level.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "BlockCodecs.h"
#include "Simd.h"

namespace imaging {

/// A 5:6:5 colour expanded to 8 bits per channel by truncating division; alpha 255.
[[nodiscard]] constexpr TPixel32 ExpandRgb565(uint16_t color) {
  return {uint8_t((color & 31) * 255 / 31), uint8_t(((color >> 5) & 63) * 255 / 63),
          uint8_t((color >> 11) * 255 / 31), 255};
}

/// The 5:6:5 key of a colour: each channel truncated to its top bits.
[[nodiscard]] constexpr uint16_t BlockKey(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>((red >> 3) * 2048 + (green >> 2) * 32 + (blue >> 3));
}

/// Per channel (2 x a + b + 1) div 3: the palette entry a third of the way from a to b.
[[nodiscard]] constexpr TPixel32 PaletteThird(TPixel32 a, TPixel32 b, uint8_t alpha) {
  return {uint8_t((2 * a.B + b.B + 1) / 3), uint8_t((2 * a.G + b.G + 1) / 3), uint8_t((2 * a.R + b.R + 1) / 3),
          alpha};
}
[[nodiscard]] constexpr TPixel32 PaletteMidpoint(TPixel32 a, TPixel32 b) {
  return {uint8_t((a.B + b.B) / 2), uint8_t((a.G + b.G) / 2), uint8_t((a.R + b.R) / 2), 255};
}

/// The palette ColorIndices chooses from: with three colours c2 = c3 = the midpoint.
[[nodiscard]] constexpr TBlockPalette IndexPalette(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount) {
  const TPixel32 c0 = ExpandRgb565(endpoint0), c1 = ExpandRgb565(endpoint1);
  if (colorCount != 3) return {c0, c1, PaletteThird(c0, c1, 255), PaletteThird(c1, c0, 255)};
  const TPixel32 middle = PaletteMidpoint(c0, c1);
  return {c0, c1, middle, middle};
}

/// The interpolated alpha table used whenever alpha0 > alpha1, and by the encoder always.
[[nodiscard]] constexpr std::array<uint8_t, 8> EightValueAlphaTable(uint8_t alpha0, uint8_t alpha1) {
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

/// The key of texel i of the block whose top-left pixel is at p, in rows rowBytes apart.
[[nodiscard]] inline uint16_t RowTexelKey(const uint8_t* p, size_t rowBytes, int32_t i) {
  const uint8_t* texel = p + size_t(i >> 2) * rowBytes + size_t(i & 3) * 4;
  return BlockKey(texel[2], texel[1], texel[0]);
}

/// The channels of each 5:6:5 field expanded as ExpandRgb565 expands them, placed as the
/// 16-bit lanes red, green, blue, 0 of a 64-bit word, for the vector palettes.
struct TExpansionTable {
  uint64_t Red[32], Green[64], Blue[32];
  constexpr TExpansionTable() : Red{}, Green{}, Blue{} {
    for (uint32_t v = 0; v < 32; ++v) {
      const TPixel32 c = ExpandRgb565(uint16_t(v << 11 | v));
      Red[v] = c.R;
      Blue[v] = uint64_t(c.B) << 32;
    }
    for (uint32_t v = 0; v < 64; ++v) Green[v] = uint64_t(ExpandRgb565(uint16_t(v << 5)).G) << 16;
  }
};
inline constexpr TExpansionTable ExpansionTable;

[[nodiscard]] inline uint64_t ExpandedChannels(uint16_t color) {
  return ExpansionTable.Red[color >> 11] | ExpansionTable.Green[(color >> 5) & 63] | ExpansionTable.Blue[color & 31];
}

/// The rank of pair (i, j) in the endpoint search: (distance << 8) | (255 - (16 i + j)). The
/// largest rank is the farthest pair and, of equal distances, the earliest one.
[[nodiscard]] constexpr int32_t PairRank(int32_t distance, int32_t i, int32_t j) {
  return distance << 8 | (255 - (i * 16 + j));
}

/// The keys of the pair a best rank names, first texel first.
inline void EndpointsOfRank(int32_t rank, const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1) {
  const int32_t pair = 255 - (rank & 255);
  endpoint0 = texels[size_t(pair >> 4)].Key;
  endpoint1 = texels[size_t(pair & 15)].Key;
}

/// The index word from per-texel ranks (index in the low bits); with three colours texels
/// with alpha below 128 take index 3.
template <class TRank>
[[nodiscard]] uint32_t PackColorIndices(const TRank* ranks, int32_t colorCount, const TBlockTexels& texels) {
  uint32_t indices = 0;
  for (int32_t i = 0; i < BlockTexelCount; ++i) {
    const bool transparent = colorCount == 3 && texels[size_t(i)].Alpha < 128;
    indices |= uint32_t(transparent ? 3 : ranks[i] & 3) << (2 * i);
  }
  return indices;
}

/// The 48-bit alpha index field from per-texel ranks (index in the low three bits).
template <class TRank>
[[nodiscard]] uint64_t PackAlphaIndices(const TRank* ranks) {
  uint64_t bits = 0;
  for (int32_t i = 0; i < BlockTexelCount; ++i) bits |= uint64_t(ranks[i] & 7) << (3 * i);
  return bits;
}

/// Encodes the width div 4 blocks of one block row: rows points at the first of its four
/// pixel rows, each width pixels long; the blocks go to target one after the other.
using TEncodeBlockRow = void (*)(const uint8_t* rows, int32_t width, uint8_t* target);

// The forms of each level, entered in the kernel table. The plain row encoders go block by
// block through the per-block codec, whose searches are the table's.
void EncodeRowDXT1Plain(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowDXT3Plain(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowDXT5Plain(const uint8_t* rows, int32_t width, uint8_t* target);
/// A row of BTC blocks from Gray8 rows.
void EncodeRowBTCPlain(const uint8_t* rows, int32_t width, uint8_t* target);

#if VELORN_X86_SIMD

// SSE2: the searches of one block, four or eight texels at a time, and the BTC row encoder.
namespace sse2 {
void FindEndpoints(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1);
[[nodiscard]] uint32_t ColorIndices(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount,
                                    const TBlockTexels& texels);
[[nodiscard]] uint64_t AlphaIndicesDXT5(const TBlockTexels& texels, const std::array<uint8_t, 8>& table);
void EncodeRowBTC(const uint8_t* rows, int32_t width, uint8_t* target);
}  // namespace sse2

// SSE4.1: the same searches with a block as four 128-bit rows, and row encoders that read
// the blocks straight from the image rows.
namespace sse41 {
void FindEndpoints(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1);
[[nodiscard]] uint32_t ColorIndices(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount,
                                    const TBlockTexels& texels);
[[nodiscard]] uint64_t AlphaIndicesDXT5(const TBlockTexels& texels, const std::array<uint8_t, 8>& table);
void EncodeRowDXT1(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowDXT3(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowDXT5(const uint8_t* rows, int32_t width, uint8_t* target);
}  // namespace sse41

// AVX2: the same searches with whole blocks in 256-bit vectors, and row encoders that read
// the blocks straight from the image rows.
namespace avx2 {
void FindEndpoints(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1);
[[nodiscard]] uint32_t ColorIndices(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount,
                                    const TBlockTexels& texels);
[[nodiscard]] uint64_t AlphaIndicesDXT5(const TBlockTexels& texels, const std::array<uint8_t, 8>& table);
void EncodeRowDXT1(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowDXT3(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowDXT5(const uint8_t* rows, int32_t width, uint8_t* target);
}  // namespace avx2

#endif

}  // namespace imaging
