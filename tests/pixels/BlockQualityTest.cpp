// The high and best block encoders: the same bytes at every vector level as the plain form
// (and, by their hashes, as the scalar build), the quality they reach on a photograph, the
// DXT1 alpha threshold, single-colour blocks and the alpha blocks of DXT3 and DXT5.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include "BlockEncodeQuality.h"
#include "TestImages.h"
#include "TestSimd.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

/// Sets a numbered option for one test and restores it after.
class TOptionScope {
 public:
  TOptionScope(int32_t id, int32_t value) : Id(id), Saved(GetImagingOption(id)) { SetImagingOption(id, value); }
  ~TOptionScope() { SetImagingOption(Id, Saved); }
  TOptionScope(const TOptionScope&) = delete;
  TOptionScope& operator=(const TOptionScope&) = delete;

 private:
  int32_t Id, Saved;
};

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
    {DXT1, TBlockQuality::Best, false, 0xf30563f87d3649b8ull},
    {DXT1, TBlockQuality::High, true, 0xce40d2d227949910ull},
    {DXT1, TBlockQuality::Best, true, 0x530ecaab92ce8ab5ull},
    {DXT3, TBlockQuality::High, true, 0xc9cdc9c43503e26eull},
    {DXT3, TBlockQuality::Best, true, 0x6f4224333fd719dcull},
    {DXT5, TBlockQuality::High, true, 0x5a0511063edd5d70ull},
    {DXT5, TBlockQuality::Best, true, 0xeb53c3746dd3c3a6ull},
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
  constexpr TRow rows[] = {{DXT1, 1, 36.25}, {DXT1, 2, 36.49}, {DXT5, 1, 36.23}, {DXT5, 2, 36.49}};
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

}  // namespace
