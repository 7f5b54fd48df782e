// The block codec and walkers: 5:6:5 expansion, the DXT palettes in both modes, endpoint
// search and index selection, the DXT3/DXT5 alpha blocks and the BTC block, checked to the
// byte on small blocks; the vector searches against their plain twins; block order of the
// walkers; and decode(encode(x)) within bounds on a natural-looking image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <imaging/ImagingFormats.h>
#include "TestSimd.h"
#include "BlockCodecs.h"

using namespace imaging;

namespace {

using TBytes = std::vector<uint8_t>;

constexpr TPixel32 Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return {b, g, r, a}; }

/// The texels of one block given as 16 colours in row-major order.
TBlockTexels Texels(const TBlockPixels& colors) {
  TBytes pixels(64);
  for (size_t i = 0; i < 16; ++i) {
    const TPixel32 c = colors[i];
    pixels[i * 4 + 0] = c.B;
    pixels[i * 4 + 1] = c.G;
    pixels[i * 4 + 2] = c.R;
    pixels[i * 4 + 3] = c.A;
  }
  TBlockTexels texels;
  GetBlockTexels(pixels.data(), 4, texels);
  return texels;
}

TBlockPixels Uniform(TPixel32 color) {
  TBlockPixels colors;
  colors.fill(color);
  return colors;
}

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Long(const uint8_t* p) { return Word(p) | uint32_t(Word(p + 2)) << 16; }

/// Decodes one DXT1 block.
TBlockPixels DecodeDXT1Block(const uint8_t* block) {
  TBlockPixels pixels;
  DecodeColorBlock(block, true, pixels);
  return pixels;
}

TEST(BlockCodecs, Rgb565ExpansionTruncates) {
  EXPECT_EQ(Rgb565ToPixel32(0xFFFF), Rgba(255, 255, 255));
  EXPECT_EQ(Rgb565ToPixel32(0x0000), Rgba(0, 0, 0));
  // Red 16, green 32, blue 16: 16 * 255 div 31 = 131, 32 * 255 div 63 = 129.
  EXPECT_EQ(Rgb565ToPixel32(16 << 11 | 32 << 5 | 16), Rgba(131, 129, 131));
  EXPECT_EQ(Rgb565ToPixel32(0xCB26), Rgba(205, 101, 49));
}

TEST(BlockCodecs, KeysTruncateEachChannel) {
  // Rounding would give green 1 and blue 1; truncation keeps the top bits only.
  const TBlockTexels texels = Texels(Uniform(Rgba(255, 3, 7, 9)));
  EXPECT_EQ(texels[0].Key, 0xF800);
  EXPECT_EQ(texels[0].Alpha, 9);
  EXPECT_EQ(texels[15].Color, Rgba(255, 3, 7, 9));
  EXPECT_EQ(Texels(Uniform(Rgba(200, 100, 50)))[0].Key, 0xCB26);
}

TEST(BlockCodecs, PalettesOfBothModes) {
  // Red and blue: the thirds are 170, 85 and 85, 170.
  const TBlockPalette four = FourColorPalette(0xF800, 0x001F);
  EXPECT_EQ(four[0], Rgba(255, 0, 0));
  EXPECT_EQ(four[1], Rgba(0, 0, 255));
  EXPECT_EQ(four[2], Rgba(170, 0, 85));
  EXPECT_EQ(four[3], Rgba(85, 0, 170));
  // Blue first: the midpoint truncates, and entry 3 keeps its colour with alpha 0.
  const TBlockPalette three = ThreeColorPalette(0x001F, 0xF800);
  EXPECT_EQ(three[0], Rgba(0, 0, 255));
  EXPECT_EQ(three[1], Rgba(255, 0, 0));
  EXPECT_EQ(three[2], Rgba(127, 0, 127));
  EXPECT_EQ(three[3], Rgba(170, 0, 85, 0));
}

using TFindEndpoints = void (*)(const TBlockTexels&, uint16_t&, uint16_t&);

class FindEndpointsPaths : public ::testing::TestWithParam<TFindEndpoints> {};

TEST_P(FindEndpointsPaths, TakeTheEarliestFarthestPair) {
  const TFindEndpoints find = GetParam();
  // Two pairs lie at the greatest distance (opposite corners of the colour cube): red and
  // cyan at texels 1 and 14, black and white at 4 and 8. The pair (1, 14) comes first.
  TBlockPixels colors = Uniform(Rgba(128, 128, 128));
  colors[1] = Rgba(255, 0, 0);
  colors[14] = Rgba(0, 255, 255);
  colors[4] = Rgba(0, 0, 0);
  colors[8] = Rgba(255, 255, 255);
  uint16_t e0 = 0, e1 = 0;
  find(Texels(colors), e0, e1);
  EXPECT_EQ(e0, 0xF800);
  EXPECT_EQ(e1, 0x07FF);
  // The first texel of the pair gives the first endpoint.
  std::swap(colors[1], colors[14]);
  find(Texels(colors), e0, e1);
  EXPECT_EQ(e0, 0x07FF);
  EXPECT_EQ(e1, 0xF800);
  // (1, 4) is beaten by the later (4, 14), which the equally distant (14, 15) does not
  // replace.
  colors[15] = Rgba(0, 0, 0);
  colors[14] = Rgba(255, 255, 255);
  colors[1] = Rgba(200, 255, 255);
  colors[8] = Rgba(128, 128, 128);
  find(Texels(colors), e0, e1);
  EXPECT_EQ(e0, 0x0000);
  EXPECT_EQ(e1, 0xFFFF);
  // The last pair alone differs.
  colors = Uniform(Rgba(9, 9, 9));
  colors[15] = Rgba(10, 9, 9);
  find(Texels(colors), e0, e1);
  EXPECT_EQ(e0, 0x0841);
  EXPECT_EQ(e1, 0x0841);
}

INSTANTIATE_TEST_SUITE_P(BlockCodecs, FindEndpointsPaths, ::testing::Values(FindEndpoints, FindEndpointsPlain),
                         [](const ::testing::TestParamInfo<TFindEndpoints>& info) {
                           return std::string(info.param == FindEndpoints ? "AtTheChosenLevel" : "Plain");
                         });

/// A seeded stream of random numbers for the tie-heavy blocks and images below.
class TRandom {
 public:
  explicit TRandom(uint32_t seed) : Seed(seed) {}
  uint32_t Next() {
    Seed = Seed * 1664525u + 1013904223u;
    return Seed >> 8;
  }
  /// A channel value from `choices` evenly spaced levels (any byte for 256): with few
  /// levels most pairs and nearest entries tie.
  uint8_t Channel(int32_t choices) {
    const uint32_t n = uint32_t(choices);
    return uint8_t(choices >= 256 ? Next() & 255 : Next() % n * 255 / (n - 1));
  }
  TPixel32 Color(int32_t choices) {
    const uint8_t r = Channel(choices), g = Channel(choices), b = Channel(choices);
    return Rgba(r, g, b, Channel(choices));
  }

 private:
  uint32_t Seed;
};

/// The kinds of tie-heavy block: few levels per channel, any colour, a uniform block, and
/// texels drawn from two colours only.
constexpr int32_t BlockKindCount = 6;

TBlockPixels RandomBlock(TRandom& random, int32_t kind) {
  TBlockPixels colors;
  switch (kind) {
    case 0: case 1: case 2: case 3: {
      const int32_t choices[] = {2, 3, 5, 256};
      for (TPixel32& c : colors) c = random.Color(choices[kind]);
      break;
    }
    case 4: colors.fill(random.Color(256)); break;
    default: {
      const TPixel32 pair[2] = {random.Color(256), random.Color(256)};
      for (TPixel32& c : colors) c = pair[random.Next() & 1];
      break;
    }
  }
  return colors;
}

TEST(BlockCodecs, VectorSearchesMatchThePlainOnes) {
  test::ForEachSimdLevel([](TSimdLevel) {
    TRandom random(1);
    for (int32_t kind = 0; kind < BlockKindCount; ++kind)
      for (int32_t n = 0; n < 2000; ++n) {
        const TBlockTexels texels = Texels(RandomBlock(random, kind));
        uint16_t e0 = 0, e1 = 0, plain0 = 0, plain1 = 0;
        FindEndpoints(texels, e0, e1);
        FindEndpointsPlain(texels, plain0, plain1);
        ASSERT_EQ(e0, plain0) << kind << " " << n;
        ASSERT_EQ(e1, plain1) << kind << " " << n;
        // Also endpoints that are not the block's own, in both orders.
        const uint16_t other = uint16_t(random.Next());
        for (const int32_t colorCount : {3, 4}) {
          ASSERT_EQ(ColorIndices(e0, e1, colorCount, texels), ColorIndicesPlain(e0, e1, colorCount, texels));
          ASSERT_EQ(ColorIndices(e1, e0, colorCount, texels), ColorIndicesPlain(e1, e0, colorCount, texels));
          ASSERT_EQ(ColorIndices(e0, other, colorCount, texels), ColorIndicesPlain(e0, other, colorCount, texels));
          ASSERT_EQ(ColorIndices(other, e1, colorCount, texels), ColorIndicesPlain(other, e1, colorCount, texels));
        }
        uint8_t alpha0 = 0, alpha1 = 0;
        AlphaRange(texels, alpha0, alpha1);
        const uint8_t a0 = uint8_t(random.Next()), a1 = uint8_t(random.Next());
        for (const auto& table : {AlphaTableDXT5(alpha0, alpha1), AlphaTableDXT5(a0, a1), AlphaTableDXT5(a1, a0),
                                  AlphaTableDXT5(255, 0), AlphaTableDXT5(alpha0, alpha0)})
          ASSERT_EQ(AlphaIndicesDXT5(texels, table), AlphaIndicesDXT5Plain(texels, table)) << kind << " " << n;
      }
  });
}

TEST(BlockCodecs, OrderEndpointsSelectsTheMode) {
  struct TCase {
    uint16_t E0, E1;
    bool ThreeColors;
    uint16_t Want0, Want1;
  };
  for (const TCase& c : {TCase{5, 9, true, 5, 9}, TCase{9, 5, true, 5, 9}, TCase{5, 9, false, 9, 5},
                         TCase{9, 5, false, 9, 5}, TCase{7, 7, false, 7, 7}}) {
    uint16_t e0 = c.E0, e1 = c.E1;
    OrderEndpoints(e0, e1, c.ThreeColors);
    EXPECT_EQ(e0, c.Want0);
    EXPECT_EQ(e1, c.Want1);
  }
}

TEST(BlockCodecs, ColorIndicesPickTheNearestAndTheLowestOnTies) {
  // Endpoints red 16 and 0: the four-colour palette has red 16, 0, 11, 5. Red 8 is 3 from
  // both entries 2 and 3; entry 2 wins.
  TBlockPixels colors = Uniform(Rgba(8, 0, 0));
  colors[0] = Rgba(16, 0, 0);
  colors[1] = Rgba(0, 0, 0);
  colors[2] = Rgba(12, 0, 0);
  colors[3] = Rgba(4, 0, 0);
  const uint32_t four = ColorIndices(2 << 11, 0, 4, Texels(colors));
  // Texels 0..3 take 0, 1, 2, 3; the others 2.
  EXPECT_EQ(four, 0xAAAAAAE4u);
  // Three colours: red 16, 0 and the midpoint 8. Red 12 ties entries 0 and 2, red 4 ties
  // 1 and 2; texel 5 with alpha below 128 takes index 3, texel 6 with 128 does not.
  colors[5].A = 127;
  colors[6].A = 128;
  const uint32_t three = ColorIndices(2 << 11, 0, 3, Texels(colors));
  EXPECT_EQ(three, 0xAAAAAE44u);
}

TEST(BlockCodecs, UniformOpaqueBlockEncodesToItsKey) {
  for (const TPixel32 color : {Rgba(200, 100, 50), Rgba(255, 255, 255), Rgba(0, 0, 0)}) {
    uint8_t block[8];
    EncodeBlockDXT1(Texels(Uniform(color)), block);
    const uint16_t key = Texels(Uniform(color))[0].Key;
    EXPECT_EQ(Word(block), key);
    EXPECT_EQ(Word(block + 2), key);
    EXPECT_EQ(Long(block + 4), 0u);
    EXPECT_EQ(DecodeDXT1Block(block), Uniform(Rgb565ToPixel32(key)));
  }
}

TEST(BlockCodecs, DXT1AlphaDecidesTheMode) {
  TBlockPixels colors;
  for (size_t i = 0; i < 16; ++i) colors[i] = i < 8 ? Rgba(255, 0, 0, 200) : Rgba(0, 0, 255, 200);
  uint8_t block[8];
  // Alpha 200 everywhere: four colours, colour0 > colour1, every texel opaque.
  EncodeBlockDXT1(Texels(colors), block);
  EXPECT_EQ(Word(block), 0xF800);
  EXPECT_EQ(Word(block + 2), 0x001F);
  EXPECT_EQ(Long(block + 4), 0x55550000u);
  for (const TPixel32 p : DecodeDXT1Block(block)) EXPECT_EQ(p.A, 255);
  // One texel with alpha 127: three colours, colour0 <= colour1, and that texel comes back
  // transparent with the colour of entry 3.
  colors[5].A = 127;
  EncodeBlockDXT1(Texels(colors), block);
  EXPECT_EQ(Word(block), 0x001F);
  EXPECT_EQ(Word(block + 2), 0xF800);
  EXPECT_EQ(Long(block + 4), 0x00005D55u);
  const TBlockPixels decoded = DecodeDXT1Block(block);
  EXPECT_EQ(decoded[5], Rgba(170, 0, 85, 0));
  EXPECT_EQ(decoded[4], Rgba(255, 0, 0));
  EXPECT_EQ(decoded[8], Rgba(0, 0, 255));
}

TEST(BlockCodecs, ColourBlockDecodingModes) {
  // Indices 0, 1, 2, 3 in texels 0..3.
  const uint8_t redBlue[8] = {0x00, 0xF8, 0x1F, 0x00, 0b11'10'01'00, 0, 0, 0};
  const uint8_t blueRed[8] = {0x1F, 0x00, 0x00, 0xF8, 0b11'10'01'00, 0, 0, 0};
  TBlockPixels pixels;
  DecodeColorBlock(redBlue, true, pixels);
  EXPECT_EQ(pixels[2], Rgba(170, 0, 85));
  EXPECT_EQ(pixels[3], Rgba(85, 0, 170));
  DecodeColorBlock(blueRed, true, pixels);
  EXPECT_EQ(pixels[2], Rgba(127, 0, 127));
  EXPECT_EQ(pixels[3], Rgba(170, 0, 85, 0));
  // DXT3 and DXT5 colour blocks always have four colours.
  DecodeColorBlock(blueRed, false, pixels);
  EXPECT_EQ(pixels[2], Rgba(85, 0, 170));
  EXPECT_EQ(pixels[3], Rgba(170, 0, 85));
}

TEST(BlockCodecs, DXT3AlphaKeepsTheTopNibble) {
  TBlockPixels colors = Uniform(Rgba(10, 20, 30, 255));
  colors[1].A = 0;
  colors[2].A = 17;
  colors[3].A = 16;
  uint8_t block[16];
  EncodeBlockDXT3(Texels(colors), block);
  EXPECT_EQ(block[0], 0x0F);
  EXPECT_EQ(block[1], 0x11);
  EXPECT_EQ(block[2], 0xFF);
  TBlockPixels decoded;
  DecodeAlphaDXT3(block, decoded);
  EXPECT_EQ(decoded[0].A, 255);
  EXPECT_EQ(decoded[1].A, 0);
  EXPECT_EQ(decoded[2].A, 17);
  EXPECT_EQ(decoded[3].A, 17);
}

TEST(BlockCodecs, DXT5AlphaIndicesAndPacking) {
  TBlockPixels colors = Uniform(Rgba(10, 20, 30, 255));
  colors[1].A = 0;
  colors[2].A = 128;
  colors[15].A = 0;
  uint8_t block[16];
  EncodeBlockDXT5(Texels(colors), block);
  EXPECT_EQ(block[0], 255);
  EXPECT_EQ(block[1], 0);
  // Texel 1 index 1 (bit 3), texel 2 index 4 (entry 146, not entry 5 = 109), texel 15
  // index 1 (bit 45).
  EXPECT_EQ(TBytes(block + 2, block + 8), (TBytes{0x08, 0x01, 0x00, 0x00, 0x00, 0x20}));
  TBlockPixels decoded = Uniform(Rgba(0, 0, 0, 0));
  DecodeAlphaDXT5(block, decoded);
  EXPECT_EQ(decoded[0].A, 255);
  EXPECT_EQ(decoded[1].A, 0);
  EXPECT_EQ(decoded[2].A, 146);
  EXPECT_EQ(decoded[15].A, 0);
  // A uniform alpha: both ends equal and every index 0.
  EncodeBlockDXT5(Texels(Uniform(Rgba(1, 2, 3, 77))), block);
  EXPECT_EQ(TBytes(block, block + 8), (TBytes{77, 77, 0, 0, 0, 0, 0, 0}));
}

TEST(BlockCodecs, DXT5AlphaTables) {
  using TTable = std::array<uint8_t, 8>;
  EXPECT_EQ(AlphaTableDXT5(255, 0), (TTable{255, 0, 219, 182, 146, 109, 73, 36}));
  EXPECT_EQ(AlphaTableDXT5(0, 255), (TTable{0, 255, 51, 102, 153, 204, 0, 255}));
  EXPECT_EQ(AlphaTableDXT5(90, 90), (TTable{90, 90, 90, 90, 90, 90, 0, 255}));
  // Indices 2, 6 and 7 of the six-value table in texels 0..2.
  const uint8_t block[8] = {0, 255, 0b11'110'010, 0b1, 0, 0, 0, 0};
  TBlockPixels decoded;
  DecodeAlphaDXT5(block, decoded);
  EXPECT_EQ(decoded[0].A, 51);
  EXPECT_EQ(decoded[1].A, 0);
  EXPECT_EQ(decoded[2].A, 255);
  EXPECT_EQ(decoded[3].A, 0);
}

TEST(BlockCodecs, BTCLevelsAreTheMeansAroundTheBlockMean) {
  TBlockGrays grays;
  grays.fill(100);
  uint8_t block[4];
  EncodeBlockBTC(grays, block);
  EXPECT_EQ(TBytes(block, block + 4), (TBytes{100, 0, 0, 0}));
  // Mean 1632 div 16 = 102: texels 0, 9 and 15 are above it (660 div 3 = 220); the other
  // thirteen, 102 included, sum to 972 (972 div 13 = 74).
  grays = {200, 100, 102, 50, 100, 101, 102, 60, 90, 250, 40, 50, 70, 80, 27, 210};
  EncodeBlockBTC(grays, block);
  EXPECT_EQ(TBytes(block, block + 4), (TBytes{74, 220, 0x01, 0x82}));
  TBlockGrays decoded;
  DecodeBlockBTC(block, decoded);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(decoded[i], i == 0 || i == 9 || i == 15 ? 220 : 74) << i;
}

/// A width x height A8R8G8B8 image of 4 x 4 cells, each uniform in an exactly
/// representable 5:6:5 colour with a per-cell alpha.
TBytes CellImage(int32_t width, int32_t height) {
  TBytes pixels(size_t(width) * size_t(height) * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t cell = uint16_t((y / 4) * (width / 4) + x / 4);
      const TPixel32 c = Rgb565ToPixel32(uint16_t(cell * 0x0841 + 0x1000));
      uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = c.B;
      p[1] = c.G;
      p[2] = c.R;
      p[3] = uint8_t(255 - cell * 17);
    }
  return pixels;
}

TEST(BlockWalkers, BlocksFollowEachOtherRowByRow) {
  // 3 x 2 blocks; each cell is uniform, so its block has both endpoints equal to its key.
  constexpr int32_t Width = 12, Height = 8;
  const TBytes pixels = CellImage(Width, Height);
  TBytes blocks(6 * 16);
  EncodeDXT5(pixels.data(), blocks.data(), Width, Height);
  for (uint16_t cell = 0; cell < 6; ++cell) {
    const uint8_t* block = &blocks[cell * 16u];
    EXPECT_EQ(block[0], 255 - cell * 17) << cell;
    EXPECT_EQ(Word(block + 8), cell * 0x0841 + 0x1000) << cell;
  }
  TBytes decoded(pixels.size());
  DecodeDXT5(blocks.data(), decoded.data(), Width, Height);
  EXPECT_EQ(decoded, pixels);

  TBytes blocks3(6 * 16), blocks1(6 * 8);
  EncodeDXT3(pixels.data(), blocks3.data(), Width, Height);
  EncodeDXT1(pixels.data(), blocks1.data(), Width, Height);
  DecodeDXT3(blocks3.data(), decoded.data(), Width, Height);
  for (size_t i = 0; i < pixels.size(); ++i)
    EXPECT_EQ(decoded[i], i % 4 == 3 ? (pixels[i] >> 4) * 17 : pixels[i]) << i;
  DecodeDXT1(blocks1.data(), decoded.data(), Width, Height);
  for (size_t i = 0; i < pixels.size(); ++i)
    EXPECT_EQ(decoded[i], i % 4 == 3 ? (pixels[i] < 128 ? 0 : 255) : pixels[i]) << i;
}

TEST(BlockWalkers, BTCBlocksFollowEachOtherRowByRow) {
  constexpr int32_t Width = 8, Height = 12;
  TBytes grays(Width * Height);
  for (size_t i = 0; i < grays.size(); ++i) grays[i] = uint8_t((i / Width / 4) * 2 + (i % Width) / 4) * 30;
  TBytes blocks(6 * 4), decoded(grays.size());
  EncodeBTC(grays.data(), blocks.data(), Width, Height);
  for (uint8_t cell = 0; cell < 6; ++cell) EXPECT_EQ(blocks[cell * 4u], cell * 30) << int(cell);
  DecodeBTC(blocks.data(), decoded.data(), Width, Height);
  EXPECT_EQ(decoded, grays);
}

/// Smooth gradients with noise and a varying alpha, as in a photograph.
TBytes PhotoLike(int32_t width, int32_t height) {
  TBytes pixels(size_t(width) * size_t(height) * 4);
  uint32_t noise = 2024;
  const auto jitter = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return int32_t(noise >> 28) - 8;
  };
  const auto clamp = [](int32_t v) { return uint8_t(std::clamp(v, 0, 255)); };
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = clamp(x * 2 + jitter());
      p[1] = clamp(y * 3 + jitter());
      p[2] = clamp(255 - x - y + jitter());
      p[3] = clamp(x * 4 + jitter());
    }
  return pixels;
}

struct TErrors {
  int32_t Max[4] = {};
  double Mean[4] = {};
};

TErrors Compare(const TBytes& a, const TBytes& b) {
  TErrors e;
  for (size_t i = 0; i < a.size(); ++i) {
    const int32_t d = std::abs(int32_t(a[i]) - b[i]);
    e.Max[i % 4] = std::max(e.Max[i % 4], d);
    e.Mean[i % 4] += d;
  }
  for (double& m : e.Mean) m /= double(a.size() / 4);
  return e;
}

TEST(BlockWalkers, DecodedImagesStayCloseToTheOriginal) {
  constexpr int32_t Side = 64;
  const TBytes pixels = PhotoLike(Side, Side);
  TBytes blocks(Side * Side), decoded(pixels.size());

  // Colour: endpoints are the block's extremes, so a texel is within a sixth of the block's
  // spread (the noise alone spans 16) plus the 5:6:5 truncation of the nearest entry.
  EncodeDXT5(pixels.data(), blocks.data(), Side, Side);
  DecodeDXT5(blocks.data(), decoded.data(), Side, Side);
  TErrors e = Compare(pixels, decoded);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LE(e.Max[c], 24) << c;
    EXPECT_LE(e.Mean[c], 6.0) << c;
  }
  // Alpha: half a step of the eight-value table, rounded up.
  EXPECT_LE(e.Max[3], 4);

  EncodeDXT3(pixels.data(), blocks.data(), Side, Side);
  DecodeDXT3(blocks.data(), decoded.data(), Side, Side);
  e = Compare(pixels, decoded);
  EXPECT_LE(e.Max[3], 15);  // the low nibble is dropped

  EncodeDXT1(pixels.data(), blocks.data(), Side, Side);
  DecodeDXT1(blocks.data(), decoded.data(), Side, Side);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // Alpha is reduced to a single bit at 128.
    EXPECT_EQ(decoded[i + 3], pixels[i + 3] < 128 ? 0 : 255) << i;
    if (pixels[i + 3] < 128) continue;
    for (size_t c = 0; c < 3; ++c) EXPECT_LE(std::abs(int32_t(pixels[i + c]) - decoded[i + c]), 24) << i;
  }

  // BTC of the green channel: each texel within the spread of its half of the block.
  TBytes gray(Side * Side), grayBack(gray.size());
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = pixels[i * 4 + 1];
  EncodeBTC(gray.data(), blocks.data(), Side, Side);
  DecodeBTC(blocks.data(), grayBack.data(), Side, Side);
  int32_t maxError = 0;
  for (size_t i = 0; i < gray.size(); ++i) maxError = std::max(maxError, std::abs(int32_t(gray[i]) - grayBack[i]));
  EXPECT_LE(maxError, 12);
}

/// A width x height A8R8G8B8 image whose 4 x 4 cells are tie-heavy blocks of every kind;
/// cells cut by the right or bottom edge keep what fits.
TBytes TieHeavyImage(int32_t width, int32_t height, uint32_t seed) {
  TRandom random(seed);
  TBytes pixels(size_t(width) * size_t(height) * 4);
  for (int32_t by = 0; by < (height + 3) / 4; ++by)
    for (int32_t bx = 0; bx < (width + 3) / 4; ++bx) {
      const TBlockPixels block = RandomBlock(random, int32_t(random.Next() % BlockKindCount));
      for (int32_t i = 0; i < 16; ++i) {
        const int32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x >= width || y >= height) continue;
        const TPixel32 c = block[size_t(i)];
        uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = c.B;
        p[1] = c.G;
        p[2] = c.R;
        p[3] = c.A;
      }
    }
  return pixels;
}

TEST(BlockWalkers, EveryVectorLevelEncodesTheSameBytes) {
  using TEncode = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t);
  struct TFormat {
    const char* Name;
    TEncode Encode;
    int32_t BlockBytes;
    bool Gray;
  };
  const TFormat formats[] = {
      {"DXT1", EncodeDXT1, 8, false}, {"DXT3", EncodeDXT3, 16, false},
      {"DXT5", EncodeDXT5, 16, false}, {"BTC", EncodeBTC, 4, true}};
  const std::pair<int32_t, int32_t> sizes[] = {{13, 7}, {1, 1}, {4, 4}, {33, 65}, {3, 9}, {256, 192}};
  for (const auto& [width, height] : sizes) {
    const TBytes argb = TieHeavyImage(width, height, uint32_t(width * 1000 + height));
    TBytes gray(size_t(width) * size_t(height));
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = argb[i * 4 + i % 3];
    for (const TFormat& format : formats) {
      SCOPED_TRACE(std::string(format.Name) + " " + std::to_string(width) + "x" + std::to_string(height));
      // Exact sizes, so that a read or write past either buffer shows under the sanitizers.
      const TBytes& source = format.Gray ? gray : argb;
      const size_t blockCount = size_t(width / 4) * size_t(height / 4);
      TBytes scalar(blockCount * size_t(format.BlockBytes));
      {
        const test::TSimdLevelScope scope(TSimdLevel::Scalar);
        format.Encode(source.data(), scalar.data(), width, height);
      }
      test::ForEachSimdLevel([&](TSimdLevel) {
        TBytes blocks(scalar.size(), 0xA5);
        format.Encode(source.data(), blocks.data(), width, height);
        ASSERT_EQ(blocks, scalar);
      });
    }
  }
}

TEST(BlockWalkers, EveryVectorLevelEncodesAPhotoAlike) {
  constexpr int32_t Side = 64;
  const TBytes pixels = PhotoLike(Side, Side);
  for (const auto encode : {EncodeDXT1, EncodeDXT3, EncodeDXT5}) {
    TBytes scalar(Side * Side);
    {
      const test::TSimdLevelScope scope(TSimdLevel::Scalar);
      encode(pixels.data(), scalar.data(), Side, Side);
    }
    test::ForEachSimdLevel([&](TSimdLevel) {
      TBytes blocks(scalar.size());
      encode(pixels.data(), blocks.data(), Side, Side);
      ASSERT_EQ(blocks, scalar);
    });
  }
}

}  // namespace
