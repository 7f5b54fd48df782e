// The figures of a comparison on images small enough to count by hand: the PSNRs, the
// worst block (also one cut by the image's edge) and the error map's pixels.
#include <gtest/gtest.h>

#include "ToolRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ImageComparison.h"
#include <imaging/Imaging.h>

namespace velorn::test {
namespace {

using imaging::TImageData;

TEST(ImageComparisonTest, FiguresOfKnownErrors) {
  struct TCase {
    const char* Name;
    int32_t Width, Height;
    /// One pixel changed by these amounts in B, G, R, A.
    int32_t X, Y, Db, Dg, Dr, Da;
    double PsnrRgb, PsnrAlpha, WorstRmse;
    int32_t WorstX, WorstY;
  };
  const double inf = INFINITY;
  const TCase cases[] = {
      {"equal", 8, 8, 0, 0, 0, 0, 0, 0, inf, inf, 0, 0, 0},
      // 3 * 64 samples of colour, one off by 10: MSE 100 / 192.
      {"one colour sample", 8, 8, 5, 6, 0, 10, 0, 0, 10 * std::log10(65025.0 * 192 / 100), inf, std::sqrt(100.0 / 64),
       4, 4},
      {"alpha only", 8, 8, 1, 1, 0, 0, 0, 20, inf, 10 * std::log10(65025.0 * 64 / 400), std::sqrt(400.0 / 64), 0, 0},
      // A 5x5 image: the block at 4,4 holds one pixel, so its error is the largest.
      {"edge block", 5, 5, 4, 4, 8, 0, 0, 0, 10 * std::log10(65025.0 * 75 / 64), inf, std::sqrt(64.0 / 4), 4, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageData expected = SolidImage(c.Width, c.Height, {100, 100, 100, 200});
    TImageData actual = SolidImage(c.Width, c.Height, {100, 100, 100, 200});
    imaging::WritePixel32(actual, c.X, c.Y,
                          {uint8_t(100 + c.Db), uint8_t(100 + c.Dg), uint8_t(100 + c.Dr), uint8_t(200 + c.Da)});
    TImageData map;
    const TComparison figures = CompareImages(expected, actual, &map, 2, 2);
    EXPECT_DOUBLE_EQ(figures.PsnrRgb, c.PsnrRgb);
    EXPECT_DOUBLE_EQ(figures.PsnrAlpha, c.PsnrAlpha);
    EXPECT_DOUBLE_EQ(figures.WorstBlockRmse, c.WorstRmse);
    EXPECT_EQ(figures.WorstBlockX, c.WorstX);
    EXPECT_EQ(figures.WorstBlockY, c.WorstY);
    // The map's pixel over the changed one shows its largest channel error; the others black.
    const int32_t largest = std::max({c.Db, c.Dg, c.Dr, c.Da});
    const int32_t cellX = c.X * 2 / c.Width, cellY = c.Y * 2 / c.Height;
    EXPECT_EQ(imaging::ReadPixel32(map, cellX, cellY), ErrorMapColor(static_cast<uint8_t>(largest)));
    EXPECT_EQ(imaging::ReadPixel32(map, 1 - cellX, cellY), ErrorMapColor(0));
    for (TImageData* image : {&expected, &actual, &map}) imaging::ReleaseImage(*image);
  }
  EXPECT_EQ(ErrorMapColor(0), (imaging::TPixel32{0, 0, 0, 255}));
  EXPECT_EQ(ErrorMapColor(64), ErrorMapColor(255));
}

// The vector form of a row gives the sums and the map of the plain form, on widths with and
// without a partial block at the right edge.
TEST(ImageComparisonTest, VectorAndPlainFormsAgree) {
  const imaging::TSimdLevel detected = imaging::DetectedSimdLevel();
  uint32_t seed = 5;
  for (const int32_t width : {1, 4, 37, 64}) {
    SCOPED_TRACE(width);
    TImageData expected, actual;
    ASSERT_TRUE(imaging::CreateImage(width, 9, imaging::A8R8G8B8, expected));
    ASSERT_TRUE(imaging::CreateImage(width, 9, imaging::A8R8G8B8, actual));
    auto* a = static_cast<uint8_t*>(expected.Pixels);
    auto* b = static_cast<uint8_t*>(actual.Pixels);
    for (int32_t i = 0; i < expected.Size; ++i) {
      seed = seed * 1664525u + 1013904223u;
      a[i] = static_cast<uint8_t>(seed >> 24);
      b[i] = static_cast<uint8_t>(a[i] + int32_t(seed >> 8 & 63) - 32);
    }
    TComparison figures[2];
    TImageData maps[2];
    for (int form = 0; form < 2; ++form) {
      imaging::SetSimdLevel(form == 0 ? imaging::TSimdLevel::Scalar : detected);
      figures[form] = CompareImages(expected, actual, &maps[form], 5, 3);
    }
    EXPECT_EQ(figures[1].PsnrRgb, figures[0].PsnrRgb);
    EXPECT_EQ(figures[1].PsnrAlpha, figures[0].PsnrAlpha);
    EXPECT_EQ(figures[1].WorstBlockRmse, figures[0].WorstBlockRmse);
    EXPECT_EQ(figures[1].WorstBlockX, figures[0].WorstBlockX);
    EXPECT_EQ(figures[1].WorstBlockY, figures[0].WorstBlockY);
    ASSERT_EQ(maps[1].Size, maps[0].Size);
    EXPECT_EQ(std::memcmp(maps[1].Pixels, maps[0].Pixels, size_t(maps[0].Size)), 0);
    for (TImageData* image : {&expected, &actual, &maps[0], &maps[1]}) imaging::ReleaseImage(*image);
  }
  imaging::SetSimdLevel(detected);
}

}  // namespace
}  // namespace velorn::test
