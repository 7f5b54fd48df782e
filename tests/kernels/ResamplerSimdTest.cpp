// The vector forms of the filtered resampler's byte mode against its plain form: every level
// this machine has must write the scalar level's bytes, for every filter, up and down, odd
// sizes, single rows and columns, sub-rectangles and whole mip chains.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TestImages.h"
#include "TestSimd.h"

using namespace imaging;
using imaging::testing::NextNoise;
using imaging::testing::PixelBytes;
using imaging::testing::TBytes;
using imaging::testing::TFilterOption;
using imaging::TImageArrayOwner;
using imaging::testing::TOwnedImage;

namespace {

/// A source image and the rectangle taken from it, a target image and the rectangle drawn.
struct TResampleCase {
  int32_t SourceWidth, SourceHeight, Sx, Sy, Sw, Sh;
  int32_t TargetWidth, TargetHeight, Dx, Dy, Dw, Dh;
};

constexpr TResampleCase Cases[] = {
    {1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1},            // one pixel
    {1, 1, 0, 0, 1, 1, 9, 5, 0, 0, 9, 5},            // one pixel enlarged
    {64, 64, 0, 0, 64, 64, 32, 32, 0, 0, 32, 32},    // exact halving
    {67, 45, 0, 0, 67, 45, 33, 22, 0, 0, 33, 22},    // odd halving, as a mip level
    {5, 3, 0, 0, 5, 3, 2, 1, 0, 0, 2, 1},            // 5 x 3 -> 2 x 1
    {2, 2, 0, 0, 2, 2, 1, 1, 0, 0, 1, 1},            // the last level of a chain
    {13, 7, 0, 0, 13, 7, 41, 23, 0, 0, 41, 23},      // enlarging
    {100, 3, 0, 0, 100, 3, 37, 1, 0, 0, 37, 1},      // reducing to a single row
    {3, 100, 0, 0, 3, 100, 1, 37, 0, 0, 1, 37},      // reducing to a single column
    {1, 29, 0, 0, 1, 29, 17, 8, 0, 0, 17, 8},        // a 1-pixel-wide source
    {31, 1, 0, 0, 31, 1, 9, 6, 0, 0, 9, 6},          // a 1-pixel-high source
    {37, 9, 0, 0, 37, 9, 71, 4, 0, 0, 71, 4},        // up on one axis, down on the other
    {40, 30, 5, 3, 1, 20, 20, 20, 2, 2, 13, 9},      // one source column, placed in a larger target
    {40, 30, 7, 4, 23, 19, 50, 40, 11, 3, 29, 31},   // sub-rectangles on both sides
    {48, 48, 9, 9, 35, 35, 48, 48, 3, 3, 17, 17},    // square sub-rectangles (one table for both axes)
    {301, 5, 0, 0, 301, 5, 150, 2, 0, 0, 150, 2},    // rows longer than any vector run, odd length
};

constexpr TImageFormatId ByteFormats[] = {Gray8, A8Gray8, R8G8B8, A8R8G8B8, X8R8G8B8};

/// Source contents: seeded noise, and a tie-heavy pattern of 0, 255, 127 and 128 (means of
/// 0 and 255 land on halves, and overshooting filters go past both ends).
enum class TContent { Noise, Ties };

void Fill(TImageData& image, TContent content, uint32_t seed) {
  auto* bytes = static_cast<uint8_t*>(image.Pixels);
  uint32_t state = seed;
  constexpr uint8_t TieValues[] = {0, 255, 255, 0, 127, 128, 0, 0, 255};
  for (int32_t i = 0; i < image.Size; ++i)
    bytes[i] = content == TContent::Noise ? uint8_t(NextNoise(state)) : TieValues[NextNoise(state) % 9];
}

std::string Describe(const TResampleCase& c, TImageFormatId format, int32_t filter) {
  return PixelFormatName(format) + " " + std::to_string(c.Sw) + "x" + std::to_string(c.Sh) + " at " +
         std::to_string(c.Sx) + "," + std::to_string(c.Sy) + " -> " + std::to_string(c.Dw) + "x" +
         std::to_string(c.Dh) + " at " + std::to_string(c.Dx) + "," + std::to_string(c.Dy) + ", filter " +
         std::to_string(filter);
}

/// The target's bytes after drawing; the target starts as a pattern, so that pixels outside
/// the rectangle are compared too.
template <class Draw>
TBytes Drawn(const TResampleCase& c, TImageFormatId format, Draw&& draw) {
  TOwnedImage target(format, c.TargetWidth, c.TargetHeight);
  Fill(target.Image, TContent::Noise, 99);
  draw(target.Image);
  return target.Bytes();
}

/// Runs draw at every level and holds each result against the scalar one.
template <class Draw>
void ExpectScalarBytesAtEveryLevel(const std::string& what, Draw&& draw) {
  TBytes scalar;
  test::ForEachSimdLevel([&](TSimdLevel level) {
    TBytes bytes = draw();
    if (level == TSimdLevel::Scalar)
      scalar = std::move(bytes);
    else
      EXPECT_TRUE(bytes == scalar) << what;
  });
}

TEST(ResamplerSimd, EveryLevelWritesTheScalarBytesForEveryFilter) {
  for (const TImageFormatId format : ByteFormats)
    for (const TContent content : {TContent::Noise, TContent::Ties})
      for (const TResampleCase& c : Cases) {
        TOwnedImage source(format, c.SourceWidth, c.SourceHeight);
        Fill(source.Image, content, uint32_t(c.Sw * 131 + c.Dh));
        for (int32_t filter = 0; filter < FilterCount; ++filter)
          ExpectScalarBytesAtEveryLevel(Describe(c, format, filter), [&] {
            return Drawn(c, format, [&](TImageData& target) {
              StretchFiltered(source.Image, c.Sx, c.Sy, c.Sw, c.Sh, target, c.Dx, c.Dy, c.Dw, c.Dh,
                              static_cast<TResampleFilter>(filter));
            });
          });
      }
}

// Kernels whose weights go negative and far beyond one: sums below zero (negative zero
// among them) and above 255, which every form must clamp alike.
float OddKernel(float x) { return x; }
float SteepKernel(float x) { return x > 0.0f ? 40.0f * x : -3.0f; }

TEST(ResamplerSimd, EveryLevelClampsOvershootLikeTheScalarLevel) {
  for (const TImageFormatId format : ByteFormats)
    for (const TResampleCase& c : Cases) {
      TOwnedImage source(format, c.SourceWidth, c.SourceHeight);
      Fill(source.Image, TContent::Ties, uint32_t(c.Sh * 17 + c.Dw));
      for (const TFilterFunction kernel : {OddKernel, SteepKernel})
        ExpectScalarBytesAtEveryLevel(Describe(c, format, -1), [&] {
          return Drawn(c, format, [&](TImageData& target) {
            ResampleRect(source.Image, c.Sx, c.Sy, c.Sw, c.Sh, target, c.Dx, c.Dy, c.Dw, c.Dh, kernel, 2.0f);
          });
        });
    }
}

/// All levels of a chain, one after another.
TBytes ChainBytes(const TImageData& image) {
  TImageArrayOwner chain;
  EXPECT_TRUE(BuildMipChain(image, 0, chain.Images));
  TBytes all;
  for (const TImageData& level : chain.Images) {
    const TBytes bytes = PixelBytes(level);
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all;
}

TEST(ResamplerSimd, WholeMipChainsMatchTheScalarLevel) {
  struct TSize {
    int32_t Width, Height;
  };
  constexpr TSize Sizes[] = {{128, 128}, {75, 41}, {1, 37}, {40, 1}, {5, 3}, {257, 6}};
  for (const TImageFormatId format : ByteFormats)
    for (const TSize size : Sizes) {
      TOwnedImage image(format, size.Width, size.Height);
      Fill(image.Image, TContent::Noise, uint32_t(size.Width + size.Height));
      for (const int32_t filter : {int32_t(FilterTriangle), int32_t(FilterLanczos3), int32_t(FilterCatmullRom)}) {
        const TFilterOption option(filter);
        ExpectScalarBytesAtEveryLevel(PixelFormatName(format) + " chain of " + std::to_string(size.Width) + "x" +
                                          std::to_string(size.Height) + ", filter " + std::to_string(filter),
                                      [&] { return ChainBytes(image.Image); });
      }
    }
}

}  // namespace
