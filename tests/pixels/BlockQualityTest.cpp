// The high and best block encoders: the same bytes at every vector level as the plain form
// (and, by their hashes, as the scalar build), the quality they reach on a photograph, the
// DXT1 alpha threshold, single-colour blocks and the alpha blocks of DXT3 and DXT5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include "BlockEncodeQuality.h"
#include "ScopedSettings.h"
#include "TestImages.h"
#include "TestSimd.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

/// The photograph fixture (tests/data/pixels/make-photo-blocks.py) as A8R8G8B8 bytes.
TBytes PhotoPixels(int32_t& width, int32_t& height) {
  TOwnedImage photo;
  EXPECT_TRUE(LoadImageFile(VELORN_TEST_DATA_DIR "/pixels/photo-blocks.png", photo.Image));
  EXPECT_TRUE(ConvertImageFormat(photo.Image, A8R8G8B8));
  width = photo.Image.Width;
  height = photo.Image.Height;
  return photo.Bytes();
}

/// The photograph with an alpha field made from its green channel: every alpha from 0 to
/// 255, and DXT1 blocks with and without transparent texels.
TBytes CutOut(TBytes pixels) {
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 3] = uint8_t(std::min(255, std::max(0, 3 * pixels[i + 1] - 200)));
  return pixels;
}

TBytes EncodeRows(TEncodeBlockRow encodeRow, int32_t format, const TBytes& pixels, int32_t width, int32_t height) {
  const size_t blockBytes = format == DXT1 ? 8 : 16;
  TBytes blocks(size_t(width / 4) * size_t(height / 4) * blockBytes);
  for (int32_t by = 0; by < height / 4; ++by)
    encodeRow(&pixels[size_t(by) * 16 * size_t(width)], width, &blocks[size_t(by) * size_t(width / 4) * blockBytes]);
  return blocks;
}

uint64_t Fnv1a(const TBytes& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

/// RGB and alpha PSNR of an image through a block format and back, with the quality set.
void RoundTripPsnr(const TBytes& pixels, int32_t width, int32_t height, int32_t format, int32_t quality, double& rgb,
                   double& alpha) {
  const TOptionScope scope(OptionBlockQuality, quality);
  TOwnedImage image(A8R8G8B8, width, height, pixels);
  EXPECT_TRUE(ConvertImageFormat(image.Image, format));
  EXPECT_TRUE(ConvertImageFormat(image.Image, A8R8G8B8));
  const TBytes decoded = image.Bytes();
  double rgbSquares = 0, alphaSquares = 0;
  for (size_t i = 0; i < decoded.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) rgbSquares += std::pow(double(decoded[i + c]) - pixels[i + c], 2);
    alphaSquares += std::pow(double(decoded[i + 3]) - pixels[i + 3], 2);
  }
  const double n = double(width) * height;
  rgb = 10 * std::log10(255.0 * 255.0 * 3 * n / std::max(rgbSquares, 1e-9));
  alpha = 10 * std::log10(255.0 * 255.0 * n / std::max(alphaSquares, 1e-9));
}

struct TQualityCase {
  int32_t Format;
  TBlockQuality Quality;
  bool CutOut;
  uint64_t Hash;  // of the blocks: the same in the scalar build (-DVELORN_SIMD=OFF)
};

constexpr TQualityCase QualityCases[] = {
    {DXT1, TBlockQuality::High, false, 0xb001fbbcc669360aull},
    {DXT1, TBlockQuality::Best, false, 0xb6449eac0a0f66ddull},
    {DXT1, TBlockQuality::High, true, 0xce40d2d227949910ull},
    {DXT1, TBlockQuality::Best, true, 0x95463bbd40b0be1bull},
    {DXT3, TBlockQuality::High, true, 0xc9cdc9c43503e26eull},
    {DXT3, TBlockQuality::Best, true, 0x90048a9bf1da35d1ull},
    {DXT5, TBlockQuality::High, true, 0x5a0511063edd5d70ull},
    {DXT5, TBlockQuality::Best, true, 0x969b55c324a5040full},
};

TEST(BlockQuality, EveryVectorLevelWritesThePlainFormsBytes) {
  int32_t width = 0, height = 0;
  const TBytes photo = PhotoPixels(width, height);
  const TBytes cutOut = CutOut(photo);
  for (const TQualityCase& row : QualityCases) {
    SCOPED_TRACE(PixelFormatName(row.Format) + (row.Quality == TBlockQuality::Best ? " best" : " high") +
                 (row.CutOut ? " cut-out" : ""));
    const TBytes& pixels = row.CutOut ? cutOut : photo;
    const TBytes plain = EncodeRows(QualityRowEncoderPlain(row.Format, row.Quality), row.Format, pixels, width, height);
    EXPECT_EQ(Fnv1a(plain), row.Hash);
    test::ForEachSimdLevel([&](TSimdLevel) {
      EXPECT_EQ(EncodeRows(QualityRowEncoder(row.Format, row.Quality), row.Format, pixels, width, height), plain);
    });
  }
}

TEST(BlockQuality, EightBlocksAtATimeGiveTheBytesOfOneAtATime) {
  // A row of at least eight blocks goes through the lane form eight blocks at a time; a row
  // of one block through the one-block fit. Every block of the photograph (and of its
  // cut-out, whose DXT1 blocks with transparent texels take the one-block path inside the
  // lane form) must come out the same both ways, at every level.
  int32_t width = 0, height = 0;
  const TBytes photo = PhotoPixels(width, height);
  ASSERT_GE(width, 32);
  const TBytes cutOut = CutOut(photo);
  test::ForEachSimdLevel([&](TSimdLevel) {
    for (const TQualityCase& row : QualityCases) {
      SCOPED_TRACE(PixelFormatName(row.Format) + (row.Quality == TBlockQuality::Best ? " best" : " high") +
                   (row.CutOut ? " cut-out" : ""));
      const TBytes& pixels = row.CutOut ? cutOut : photo;
      const TEncodeBlockRow encodeRow = QualityRowEncoder(row.Format, row.Quality);
      const TBytes whole = EncodeRows(encodeRow, row.Format, pixels, width, height);
      const size_t blockBytes = row.Format == DXT1 ? 8 : 16;
      for (int32_t by = 0; by < height / 4; ++by)
        for (int32_t bx = 0; bx < width / 4; ++bx) {
          TBytes texels(64);
          for (int32_t y = 0; y < 4; ++y)
            std::memcpy(&texels[size_t(y) * 16], &pixels[(size_t(by * 4 + y) * size_t(width) + size_t(bx) * 4) * 4], 16);
          uint8_t block[16] = {};
          encodeRow(texels.data(), 4, block);
          const size_t at = (size_t(by) * size_t(width / 4) + size_t(bx)) * blockBytes;
          ASSERT_EQ(TBytes(block, block + blockBytes), TBytes(whole.begin() + ptrdiff_t(at), whole.begin() + ptrdiff_t(at + blockBytes)))
              << "block " << bx << "," << by;
        }
    }
  });
}

TEST(BlockQuality, StandardLeavesTheDefinedEncoder) {
  EXPECT_EQ(QualityRowEncoder(DXT1, TBlockQuality::Standard), nullptr);
  EXPECT_EQ(QualityRowEncoder(BTC, TBlockQuality::High), nullptr);
}

TEST(BlockQuality, PhotographPsnr) {
  // The figures this photograph gives; quality is deterministic, the margin only covers
  // a deliberate change of the encoders.
  struct TRow {
    int32_t Format;
    int32_t Quality;
    double MinRgb;
  };
  constexpr TRow rows[] = {{DXT1, 1, 36.24}, {DXT1, 2, 36.50}, {DXT5, 1, 36.23}, {DXT5, 2, 36.50}};
  int32_t width = 0, height = 0;
  const TBytes photo = PhotoPixels(width, height);
  double standardRgb = 0, alpha = 0;
  RoundTripPsnr(photo, width, height, DXT1, 0, standardRgb, alpha);
  double highRgb = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(PixelFormatName(row.Format) + " quality " + std::to_string(row.Quality));
    double rgb = 0;
    RoundTripPsnr(photo, width, height, row.Format, row.Quality, rgb, alpha);
    EXPECT_GE(rgb, row.MinRgb - 0.05);
    EXPECT_GT(rgb, standardRgb + 1.5);
    if (row.Quality == 1) highRgb = rgb;
    if (row.Quality == 2) {
      EXPECT_GE(rgb, highRgb);
    }
  }
}

/// One 4 x 4 block of A8R8G8B8 texels through a row encoder of the level in force and the
/// library's decoder.
TBytes RoundTripBlock(int32_t format, TBlockQuality quality, const TBytes& texels) {
  uint8_t block[16] = {};
  QualityRowEncoder(format, quality)(texels.data(), 4, block);
  TBytes decoded(64);
  if (format == DXT1) DecodeDXT1(block, decoded.data(), 4, 4);
  if (format == DXT3) DecodeDXT3(block, decoded.data(), 4, 4);
  if (format == DXT5) DecodeDXT5(block, decoded.data(), 4, 4);
  return decoded;
}

TBytes FlatBlock(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  TBytes texels(64);
  for (size_t i = 0; i < 64; i += 4) texels[i] = b, texels[i + 1] = g, texels[i + 2] = r, texels[i + 3] = a;
  return texels;
}

/// The least squared error any block can give one colour: for every palette entry the
/// decoder can build (four colours; three in DXT1 as well), the best endpoint codes of each
/// channel on their own, the entry shared by the three channels.
int32_t BestSingleColorError(int32_t r, int32_t g, int32_t b, bool threeColors) {
  const auto channel = [](int32_t v, int32_t bits, int32_t entry) {
    const int32_t top = (1 << bits) - 1;
    int32_t best = 1 << 30;
    for (int32_t q0 = 0; q0 <= top; ++q0)
      for (int32_t q1 = 0; q1 <= top; ++q1) {
        const int32_t c0 = q0 * 255 / top, c1 = q1 * 255 / top;
        const int32_t e = entry == 0 ? c0 : entry == 2 ? (2 * c0 + c1 + 1) / 3 : (c0 + c1) / 2;
        best = std::min(best, (e - v) * (e - v));
      }
    return best;
  };
  int32_t best = channel(r, 5, 2) + channel(g, 6, 2) + channel(b, 5, 2);  // entry 2 covers 0, 1 and 3
  if (threeColors) best = std::min(best, channel(r, 5, 3) + channel(g, 6, 3) + channel(b, 5, 3));
  return best;
}

// Small worked blocks at every level: one colour decodes as near as any block can bring it,
// DXT1 texels below alpha 128 come out transparent and the rest opaque, a DXT5 block of one
// alpha keeps it exactly and one with 0 and 255 keeps both, DXT3 alpha rounds to n * 17.
TEST(BlockQuality, WorkedBlocks) {
  test::ForEachSimdLevel([](TSimdLevel) {
    for (TBlockQuality quality : {TBlockQuality::High, TBlockQuality::Best}) {
      SCOPED_TRACE(quality == TBlockQuality::Best ? "best" : "high");
      uint32_t seed = 12345;
      for (int32_t n = 0; n < 12; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t r = n < 2 ? 255 * n : int32_t(seed >> 24), g = n < 2 ? 255 * n : int32_t(seed >> 16 & 255),
                      b = n < 2 ? 255 * n : int32_t(seed >> 8 & 255);
        for (int32_t format : {DXT1, DXT5}) {
          const TBytes decoded = RoundTripBlock(format, quality, FlatBlock(uint8_t(r), uint8_t(g), uint8_t(b), 255));
          const int32_t dr = decoded[2] - r, dg = decoded[1] - g, db = decoded[0] - b;
          EXPECT_EQ(dr * dr + dg * dg + db * db, BestSingleColorError(r, g, b, format == DXT1))
              << PixelFormatName(format) << " " << r << "," << g << "," << b;
          for (size_t i = 4; i < 64; ++i) EXPECT_EQ(decoded[i], decoded[i % 4]);
        }
      }
      TBytes cutOut(64);
      for (size_t i = 0; i < 64; i += 4)
        cutOut[i] = uint8_t(16 * i), cutOut[i + 1] = uint8_t(200 - 3 * i), cutOut[i + 2] = 90,
        cutOut[i + 3] = i % 8 == 0 ? 127 : 128;
      const TBytes decoded = RoundTripBlock(DXT1, quality, cutOut);
      for (size_t i = 3; i < 64; i += 4) EXPECT_EQ(decoded[i], cutOut[i] < 128 ? 0 : 255) << i / 4;

      EXPECT_EQ(RoundTripBlock(DXT5, quality, FlatBlock(10, 20, 30, 77))[3], 77);
      TBytes alphas = FlatBlock(10, 20, 30, 0);
      for (size_t i = 0; i < 16; ++i) alphas[4 * i + 3] = uint8_t(i < 4 ? 0 : i < 8 ? 255 : 100 + 3 * i);
      const TBytes five = RoundTripBlock(DXT5, quality, alphas);
      for (size_t i = 0; i < 8; ++i) EXPECT_EQ(five[4 * i + 3], alphas[4 * i + 3]) << i;
      TBytes ramp = FlatBlock(10, 20, 30, 0);
      for (size_t i = 0; i < 16; ++i) ramp[4 * i + 3] = uint8_t(17 * i + (i % 3 == 1 ? 8 : i % 3 == 2 ? -8 : 0));
      const TBytes three = RoundTripBlock(DXT3, quality, ramp);
      for (size_t i = 0; i < 16; ++i) EXPECT_EQ(three[4 * i + 3], (ramp[4 * i + 3] + 8) / 17 * 17) << i;
    }
  });
}

}  // namespace
