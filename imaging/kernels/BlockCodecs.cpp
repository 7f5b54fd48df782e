// The per-block codec: encoding and decoding of single 4 x 4 blocks of the DXT1, DXT3,
// DXT5 and BTC formats. The walkers that cut an image into blocks live elsewhere.
#include "BlockCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "BlockEncodeForms.h"
#include "ChannelArithmetic.h"
#include "KernelTable.h"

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

}  // namespace

TPixel32 Rgb565ToPixel32(uint16_t color) { return ExpandRgb565(color); }

TBlockPalette FourColorPalette(uint16_t color0, uint16_t color1) {
  const TPixel32 c0 = Rgb565ToPixel32(color0), c1 = Rgb565ToPixel32(color1);
  return {c0, c1, PaletteThird(c0, c1, 255), PaletteThird(c1, c0, 255)};
}

TBlockPalette ThreeColorPalette(uint16_t color0, uint16_t color1) {
  const TPixel32 c0 = Rgb565ToPixel32(color0), c1 = Rgb565ToPixel32(color1);
  return {c0, c1, PaletteMidpoint(c0, c1), PaletteThird(c1, c0, 0)};
}

void GetBlockTexels(const uint8_t* pixels, int32_t width, TBlockTexels& texels) {
  const size_t rowBytes = size_t(width) * 4;
  for (int32_t row = 0; row < 4; ++row, pixels += rowBytes)
    for (int32_t column = 0; column < 4; ++column) {
      const uint8_t* p = pixels + column * 4;
      TBlockTexel& texel = texels[size_t(row * 4 + column)];
      texel.Color = {p[0], p[1], p[2], p[3]};
      texel.Alpha = p[3];
      texel.Key = BlockKey(p[2], p[1], p[0]);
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
  EndpointsOfRank(best, texels, endpoint0, endpoint1);
}

void FindEndpoints(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1) {
  Kernels().FindEndpoints(texels, endpoint0, endpoint1);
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
  return Kernels().ColorIndices(endpoint0, endpoint1, colorCount, texels);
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
  return PackAlphaIndices(ranks);
}

uint64_t AlphaIndicesDXT5(const TBlockTexels& texels, const std::array<uint8_t, 8>& table) {
  return Kernels().AlphaIndicesDXT5(texels, table);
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

namespace {

/// Byte offset of the top-left pixel of block bx of a block row whose pixel rows are width
/// pixels long.
[[nodiscard]] inline size_t BlockColumn(int32_t bx, int32_t bytesPerPixel) {
  return size_t(bx) * 4 * size_t(bytesPerPixel);
}

/// Encodes a row of blocks one block at a time with the per-block codec.
template <int32_t BlockBytes, void (*EncodeBlock)(const TBlockTexels&, uint8_t*)>
void EncodeRowByBlocks(const uint8_t* rows, int32_t width, uint8_t* target) {
  TBlockTexels texels;
  for (int32_t bx = 0; bx < width / 4; ++bx, target += BlockBytes) {
    GetBlockTexels(rows + BlockColumn(bx, 4), width, texels);
    EncodeBlock(texels, target);
  }
}

}  // namespace

void EncodeRowDXT1Plain(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeRowByBlocks<DXT1BlockBytes, EncodeBlockDXT1>(rows, width, target);
}
void EncodeRowDXT3Plain(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeRowByBlocks<DXT3BlockBytes, EncodeBlockDXT3>(rows, width, target);
}
void EncodeRowDXT5Plain(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeRowByBlocks<DXT5BlockBytes, EncodeBlockDXT5>(rows, width, target);
}

void EncodeRowBTCPlain(const uint8_t* rows, int32_t width, uint8_t* target) {
  TBlockGrays grays;
  for (int32_t bx = 0; bx < width / 4; ++bx, target += BTCBlockBytes) {
    const uint8_t* in = rows + BlockColumn(bx, 1);
    for (size_t row = 0; row < 4; ++row, in += size_t(width)) std::memcpy(&grays[row * 4], in, 4);
    EncodeBlockBTC(grays, target);
  }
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
