// The per-block codec of the block-compressed formats: the encoder's texel records, the
// DXT colour palettes, endpoint search and index selection, the DXT3/DXT5 alpha blocks,
// the two-level BTC block, and the decoders of single blocks.
#pragma once

#include <array>
#include <cstdint>

#include <imaging/ImagingTypes.h>

namespace imaging {

/// Texels per block, in row-major order (texel i = 4 * row + column).
inline constexpr int32_t BlockTexelCount = 16;

/// Bytes of one encoded block.
inline constexpr int32_t DXT1BlockBytes = 8;
inline constexpr int32_t DXT3BlockBytes = 16;
inline constexpr int32_t DXT5BlockBytes = 16;
inline constexpr int32_t BTCBlockBytes = 4;

/// The encoder's record of one texel: its 5:6:5 key, its alpha and its 8-bit colour.
struct TBlockTexel {
  uint16_t Key;
  uint8_t Alpha;
  TPixel32 Color;
};
using TBlockTexels = std::array<TBlockTexel, BlockTexelCount>;

/// The 16 decoded texels of a block.
using TBlockPixels = std::array<TPixel32, BlockTexelCount>;
using TBlockGrays = std::array<uint8_t, BlockTexelCount>;

/// The four entries of a colour block's palette.
using TBlockPalette = std::array<TPixel32, 4>;

/// A 5:6:5 colour expanded to 8 bits per channel by truncating division; alpha 255.
[[nodiscard]] TPixel32 Rgb565ToPixel32(uint16_t color);

/// Sum of the squared differences of red, green and blue; alpha is ignored.
[[nodiscard]] constexpr int32_t ColorDistance(TPixel32 a, TPixel32 b) {
  const int32_t dr = int32_t(a.R) - b.R, dg = int32_t(a.G) - b.G, db = int32_t(a.B) - b.B;
  return dr * dr + dg * dg + db * db;
}

/// Palette of a four-colour block: c0, c1 and the thirds between them, all opaque.
[[nodiscard]] TBlockPalette FourColorPalette(uint16_t color0, uint16_t color1);
/// Palette of a three-colour block: c0, c1, their midpoint, and a transparent entry 3
/// whose colour is the far third (it is not forced to black).
[[nodiscard]] TBlockPalette ThreeColorPalette(uint16_t color0, uint16_t color1);

/// Reads the 4 x 4 texels at pixels from an A8R8G8B8 buffer whose rows are width pixels
/// long; the 5:6:5 keys truncate each channel.
void GetBlockTexels(const uint8_t* pixels, int32_t width, TBlockTexels& texels);

// The three searches of the encoder (endpoints, colour indices, DXT5 alpha indices) run in
// the vector form that the chosen vector level allows; each has a plain twin without vector
// instructions, used at the scalar level, that gives the same results.

/// The keys of the two texels farthest apart by ColorDistance, first texel first. Of equal
/// distances the earliest pair (in order of i, then j) wins; a uniform block gives texels 0, 1.
void FindEndpoints(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1);
void FindEndpointsPlain(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1);

/// Puts the endpoints in the order that selects the block's mode on decoding:
/// endpoint0 <= endpoint1 for three colours, endpoint0 >= endpoint1 for four.
void OrderEndpoints(uint16_t& endpoint0, uint16_t& endpoint1, bool threeColors);

/// The 32-bit index word, two bits per texel (texel i at bits 2i, 2i + 1). With three
/// colours a texel whose alpha is below 128 takes index 3 and the others the nearest of
/// c0, c1, (c0 + c1) div 2; with four colours the nearest of the four-colour palette. The
/// lowest index wins ties.
[[nodiscard]] uint32_t ColorIndices(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount,
                                    const TBlockTexels& texels);
[[nodiscard]] uint32_t ColorIndicesPlain(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount,
                                         const TBlockTexels& texels);

/// Writes an 8-byte colour block: endpoints found and ordered, then the index word.
void EncodeColorBlock(const TBlockTexels& texels, bool threeColors, uint8_t* block);
/// DXT1: three-colour (transparent) mode when any texel's alpha is below 128.
void EncodeBlockDXT1(const TBlockTexels& texels, uint8_t* block);
/// DXT3: the top four bits of each alpha, then a four-colour block.
void EncodeBlockDXT3(const TBlockTexels& texels, uint8_t* block);
/// DXT5: the interpolated alpha block, then a four-colour block.
void EncodeBlockDXT5(const TBlockTexels& texels, uint8_t* block);

/// Largest (alpha0) and smallest (alpha1) alpha of the block.
void AlphaRange(const TBlockTexels& texels, uint8_t& alpha0, uint8_t& alpha1);
/// The 48-bit alpha index field: per texel (3 bits at 3i) the entry of the table nearest
/// to its alpha, the lowest index winning ties.
[[nodiscard]] uint64_t AlphaIndicesDXT5(const TBlockTexels& texels, const std::array<uint8_t, 8>& table);
[[nodiscard]] uint64_t AlphaIndicesDXT5Plain(const TBlockTexels& texels, const std::array<uint8_t, 8>& table);
/// Writes the 8-byte interpolated alpha block, always with the eight-value table.
void EncodeAlphaDXT5(const TBlockTexels& texels, uint8_t* block);
/// The eight alpha values of an interpolated alpha block; the six-value table with 0
/// and 255 when alpha0 <= alpha1.
[[nodiscard]] std::array<uint8_t, 8> AlphaTableDXT5(uint8_t alpha0, uint8_t alpha1);

/// Writes the 4-byte two-level block of 16 gray values: levels are the means of the
/// values above and not above the block's mean.
void EncodeBlockBTC(const TBlockGrays& grays, uint8_t* block);

/// Decodes a colour block. DXT1 chooses its mode by colour0 > colour1; DXT3 and DXT5
/// always use four colours.
void DecodeColorBlock(const uint8_t* block, bool chooseMode, TBlockPixels& pixels);
/// Sets the alpha of each texel from an explicit (DXT3) alpha block: n * 17.
void DecodeAlphaDXT3(const uint8_t* block, TBlockPixels& pixels);
/// Sets the alpha of each texel from an interpolated (DXT5) alpha block.
void DecodeAlphaDXT5(const uint8_t* block, TBlockPixels& pixels);
/// The 16 gray values of a BTC block.
void DecodeBlockBTC(const uint8_t* block, TBlockGrays& grays);

}  // namespace imaging
