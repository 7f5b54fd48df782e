// The mip chain's options: linear light, kept alpha coverage, renormalised normals and the
// kernels by name, on worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "ScopedSettings.h"
#include "TestImages.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

/// A one-pixel black and white checker.
TBytes Checker(int32_t size) {
  TBytes pixels(size_t(size) * size * 4);
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      uint8_t* p = &pixels[(size_t(y) * size + x) * 4];
      p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
      p[3] = 255;
    }
  return pixels;
}

TEST(MipFiltering, CheckerLevelOneInLinearLight) {
  // Half black, half white averages to 0.5 of the light, which sRGB encodes as 187.5 -> 188;
  // averaging the codes gives 128. Every kernel that averages a checker evenly agrees.
  struct TRow {
    int32_t Filter;
    bool LinearLight;
    uint8_t Expected;
  };
  constexpr TRow rows[] = {{-1, true, 188}, {FilterBox, true, 188}, {FilterTriangle, true, 188},
                           {FilterBox, false, 128}, {-1, false, 128}};
  for (const TRow& row : rows) {
    SCOPED_TRACE("filter " + std::to_string(row.Filter) + (row.LinearLight ? " linear" : ""));
    const TOptionScope filter(OptionMipFilter, row.Filter);
    const TOptionScope linear(OptionMipLinearLight, row.LinearLight ? 1 : 0);
    TOwnedImage image(A8R8G8B8, 8, 8, Checker(8));
    TImageArrayOwner chain;
    ASSERT_TRUE(BuildMipChain(image.Image, 2, chain.Images));
    ASSERT_EQ(chain.size(), 2u);
    const auto* level = static_cast<const uint8_t*>(chain[1].Pixels);
    for (int32_t i = 0; i < chain[1].Width * chain[1].Height; ++i) {
      // The triangle's taps fold onto the edge in both directions at the corners, which
      // weighs the checker unevenly there.
      const int32_t x = i % chain[1].Width, y = i / chain[1].Width;
      if ((x == 0 || x == chain[1].Width - 1) && (y == 0 || y == chain[1].Height - 1) && row.Filter != FilterBox)
        continue;
      EXPECT_EQ(level[i * 4], row.Expected) << "texel " << i;
      EXPECT_EQ(level[i * 4 + 3], 255);
    }
    EXPECT_EQ(TBytes(static_cast<uint8_t*>(chain[0].Pixels), static_cast<uint8_t*>(chain[0].Pixels) + chain[0].Size),
              image.Bytes());
  }
}

/// A cut-out: a quarter of the texels opaque in thin strokes, the others of low alphas of
/// noise. Plain averaging leaves the strokes below the threshold from level 2 on.
TBytes Strokes(int32_t size) {
  TBytes pixels(size_t(size) * size * 4, 128);
  uint32_t state = 99;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x)
      pixels[(size_t(y) * size + x) * 4 + 3] = (x % 4 == 0) ? 255 : uint8_t(NextNoise(state) % 100);
  return pixels;
}

int64_t Covered(const TImageData& level, int32_t threshold) {
  const auto* p = static_cast<const uint8_t*>(level.Pixels);
  int64_t count = 0;
  for (int32_t i = 0; i < level.Width * level.Height; ++i) count += p[i * 4 + 3] >= threshold;
  return count;
}

TEST(MipFiltering, AlphaCoverageKeptOnACutOut) {
  constexpr int32_t threshold = 128;
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "coverage kept" : "plain");
    const TOptionScope coverage(OptionMipAlphaCoverage, keep ? threshold : 0);
    const TOptionScope filter(OptionMipFilter, FilterTriangle);
    TOwnedImage image(A8R8G8B8, 32, 32, Strokes(32));
    TImageArrayOwner chain;
    ASSERT_TRUE(BuildMipChain(image.Image, 5, chain.Images));
    ASSERT_EQ(Covered(chain[0], threshold), 32 * 32 / 4);
    for (size_t i = 1; i < chain.size(); ++i) {
      const int64_t texels = int64_t(chain[i].Width) * chain[i].Height;
      SCOPED_TRACE("level " + std::to_string(i));
      if (keep) {
        EXPECT_NEAR(double(Covered(chain[i], threshold)), double(texels) / 4, 1.0);
      } else if (i >= 2) {
        EXPECT_EQ(Covered(chain[i], threshold), 0);  // the fault the option mends
      }
    }
  }
}

TEST(MipFiltering, NormalMapLevelsHaveUnitLength) {
  // Normals leaning every way: averaging them shortens the vectors unless renormalised.
  constexpr int32_t size = 16;
  TBytes pixels(size_t(size) * size * 4);
  uint32_t state = 12345;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const double a = (NextNoise(state) % 628) / 100.0, z = 0.3 + (NextNoise(state) % 70) / 100.0;
    const double r = std::sqrt(1 - z * z);
    const double v[3] = {r * std::cos(a), r * std::sin(a), z};
    for (size_t c = 0; c < 3; ++c) pixels[i + 2 - c] = uint8_t(std::lround((v[c] + 1) * 127.5));
    pixels[i + 3] = 255;
  }
  for (bool normals : {false, true}) {
    SCOPED_TRACE(normals ? "renormalised" : "plain");
    const TOptionScope normalMap(OptionMipNormalMap, normals ? 1 : 0);
    const TOptionScope filter(OptionMipFilter, FilterTriangle);
    TOwnedImage image(A8R8G8B8, size, size, pixels);
    TImageArrayOwner chain;
    ASSERT_TRUE(BuildMipChain(image.Image, 0, chain.Images));
    double shortest = 2;
    for (size_t i = 1; i < chain.size(); ++i) {
      const auto* p = static_cast<const uint8_t*>(chain[i].Pixels);
      for (int32_t t = 0; t < chain[i].Width * chain[i].Height; ++t) {
        double length = 0;
        for (int32_t c = 0; c < 3; ++c) length += std::pow(2.0 * p[t * 4 + c] / 255.0 - 1.0, 2);
        length = std::sqrt(length);
        shortest = std::min(shortest, length);
        if (normals) {
          EXPECT_NEAR(length, 1.0, 0.012) << "level " << i << " texel " << t;
        }
      }
    }
    if (!normals) {
      EXPECT_LT(shortest, 0.9);
    }
  }
}

TEST(MipFiltering, FilterNames) {
  for (int32_t filter = 0; filter < FilterCount; ++filter) {
    EXPECT_EQ(FindFilterByName(FilterNames[filter]), filter);
    std::string upper = FilterNames[filter];
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindFilterByName(upper), filter);
  }
  EXPECT_EQ(FindFilterByName("lanczos"), -1);
  EXPECT_EQ(FindFilterByName(""), -1);
}

TEST(MipFiltering, EveryKernelKeepsAConstantImage) {
  // An invariant of every kernel: a constant image stays constant at every level, in every
  // light.
  TBytes pixels(size_t(12) * 10 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 30, pixels[i + 1] = 140, pixels[i + 2] = 220, pixels[i + 3] = 77;
  for (int32_t filter = 0; filter < FilterCount; ++filter)
    for (int32_t linear = 0; linear < 2; ++linear) {
      SCOPED_TRACE(std::string(FilterNames[filter]) + (linear ? " linear" : ""));
      const TOptionScope kernel(OptionMipFilter, filter);
      const TOptionScope light(OptionMipLinearLight, linear);
      TOwnedImage image(A8R8G8B8, 12, 10, pixels);
      TImageArrayOwner chain;
      ASSERT_TRUE(BuildMipChain(image.Image, 0, chain.Images));
      for (size_t i = 1; i < chain.size(); ++i) {
        const auto* p = static_cast<const uint8_t*>(chain[i].Pixels);
        for (int32_t t = 0; t < chain[i].Width * chain[i].Height; ++t)
          ASSERT_EQ(TBytes(p + t * 4, p + t * 4 + 4), TBytes(pixels.begin(), pixels.begin() + 4)) << "level " << i;
      }
    }
}

}  // namespace
