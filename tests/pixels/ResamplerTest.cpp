// Resampling: the tap tables of the filtered resampler, filtered and nearest-neighbour
// stretching in byte and float mode, and whole-image resizing with the resample option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TestImages.h"

using namespace imaging;
using imaging::testing::TBytes;
using imaging::testing::TFilterOption;
using imaging::testing::TOwnedImage;

namespace {

// Supplies the Kernel and Radius arguments for the table tests whose expected weights are worked
// out by hand.
const TFilterEntry& Triangle = FilterTable[FilterTriangle];

// Compares tap by tap in order, so a pixel that appears twice must be listed twice and in the same
// place. The size assertion leaves this helper, not the calling test, and keeps cluster[i] from
// reading past the end.
void ExpectTaps(const TCluster& cluster, std::initializer_list<TSourceTap> expected) {
  ASSERT_EQ(cluster.size(), expected.size());
  size_t i = 0;
  for (const TSourceTap& tap : expected) {
    EXPECT_EQ(cluster[i].Index, tap.Index) << "tap " << i;
    EXPECT_NEAR(cluster[i].Weight, tap.Weight, 1e-6f) << "tap " << i;
    ++i;
  }
}

// ---- Tap tables ---------------------------------------------------------------------------

TEST(BuildMappingTable, TriangleFiveToTwoFoldsTheEdgeTapOntoTheEdgePixel) {
  // The ranges are half-open, target first and then source. With a scale of 2.5, target 0 is
  // centred at 0.5 * 2.5 - 0.5 = 0.75. Pixel 1 is 0.25 away, so it weighs (1 - 0.25 / 2.5) / 2.5 =
  // 0.36. The tap at -1 weighs (1 - 1.75 / 2.5) / 2.5 = 0.12 and is listed as a second tap on
  // pixel 0, not merged with the 0.28 already there.
  const TMappingTable table = BuildMappingTable(0, 2, 0, 5, Triangle.Kernel, Triangle.Radius);
  ASSERT_EQ(table.size(), 2u);
  ExpectTaps(table[0], {{0, 0.12f}, {0, 0.28f}, {1, 0.36f}, {2, 0.2f}, {3, 0.04f}});
  ExpectTaps(table[1], {{1, 0.04f}, {2, 0.2f}, {3, 0.36f}, {4, 0.28f}, {4, 0.12f}});
  int32_t lowest = 0, highest = 0;
  // Both bounds are inclusive: the five source pixels give 0 and 4, with the folded taps counted
  // at the pixels they were folded onto.
  MappingRange(table, lowest, highest);
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 4);
}

TEST(BuildMappingTable, TriangleHalvingTakesFourTapsWithEighths) {
  // The scale is 2 and the first centre lies at 0.5. Pixels 0 and 1 are 0.5 away and weigh (1 -
  // 0.25) / 2 = 0.375; pixel 2 and the folded tap at -1 are 1.5 away and weigh (1 - 0.75) / 2 =
  // 0.125.
  const TMappingTable table = BuildMappingTable(0, 2, 0, 4, Triangle.Kernel, Triangle.Radius);
  ASSERT_EQ(table.size(), 2u);
  ExpectTaps(table[0], {{0, 0.125f}, {0, 0.375f}, {1, 0.375f}, {2, 0.125f}});
  ExpectTaps(table[1], {{1, 0.125f}, {2, 0.375f}, {3, 0.375f}, {3, 0.125f}});
}

TEST(BuildMappingTable, RoundingErrorOfTheWeightsGoesOntoTheMiddleTap) {
  // Reducing 7 -> 3 the triangle's raw sums are about 0.98, 1.04 and 0.98; the earlier of
  // two middle taps, or the only one, takes the difference.
  const TMappingTable table = BuildMappingTable(0, 3, 0, 7, Triangle.Kernel, Triangle.Radius);
  ASSERT_EQ(table.size(), 3u);
  // The raw weights 0.1224, 0.3061, 0.3673 and 0.1837 add up to 0.9796. The missing 0.0204 goes to
  // the second of the four taps, which becomes 0.3265.
  ExpectTaps(table[0], {{0, 0.122448973f}, {0, 0.326530665f}, {1, 0.367346913f}, {2, 0.183673456f}});
  // Five taps have a single middle one. The raw sum is 1.0408, so the excess of 0.0408 is taken
  // off pixel 3: 0.4286 becomes 0.3878.
  ExpectTaps(table[1], {{1, 0.061224487f}, {2, 0.244897947f}, {3, 0.387755126f}, {4, 0.244897947f},
                        {5, 0.061224487f}});
  // Not the mirror image of the first cluster, although the raw weights are: the earlier middle
  // tap is now pixel 5, raised from 0.3673 to 0.3878, while pixel 6 keeps its 0.3061.
  ExpectTaps(table[2], {{4, 0.183673441f}, {5, 0.387755066f}, {6, 0.306122482f}, {6, 0.122448996f}});
}

TEST(BuildMappingTable, SingleSourceCoordinateAndEmptyRanges) {
  // With one source coordinate there is nothing to filter, so each of the five targets gets a
  // single full-weight tap on pixel 5. The target range starting at 3 affects only the number of
  // clusters.
  const TMappingTable single = BuildMappingTable(3, 8, 5, 6, Triangle.Kernel, Triangle.Radius);
  ASSERT_EQ(single.size(), 5u);
  for (const TCluster& cluster : single) ExpectTaps(cluster, {{5, 1.0f}});

  // In turn: no targets, no sources, and a target range that runs backwards. Each gives an empty
  // table, so a caller has no clusters to walk.
  EXPECT_TRUE(BuildMappingTable(0, 0, 0, 4, Triangle.Kernel, Triangle.Radius).empty());
  EXPECT_TRUE(BuildMappingTable(0, 4, 2, 2, Triangle.Kernel, Triangle.Radius).empty());
  EXPECT_TRUE(BuildMappingTable(4, 0, 0, 4, Triangle.Kernel, Triangle.Radius).empty());

  // Both start at 0, so the strict comparison below holds only if the call overwrites them even
  // for an empty table. The crossed bounds make a loop from lowest to highest run zero times.
  int32_t lowest = 0, highest = 0;
  MappingRange(TMappingTable{}, lowest, highest);
  EXPECT_GT(lowest, highest);
}

// A kernel that is zero everywhere leaves the reducing clusters to their fallback tap.
float ZeroKernel(float) { return 0.0f; }

TEST(BuildMappingTable, ReducingWithoutAnyTapFallsBackToTheCentrePixel) {
  // Nine sources for three targets make a scale of 3, so the first centre is 10 + 0.5 * 3 - 0.5 =
  // 11 and the next ones follow 3 apart. The fallback tap carries the full weight, which keeps the
  // sum at one.
  const TMappingTable table = BuildMappingTable(0, 3, 10, 19, ZeroKernel, 1.0f);
  ASSERT_EQ(table.size(), 3u);
  // Centres 11, 14 and 17.
  ExpectTaps(table[0], {{11, 1.0f}});
  ExpectTaps(table[1], {{14, 1.0f}});
  ExpectTaps(table[2], {{17, 1.0f}});
}

// These two properties are what the stretching relies on: weights that sum to one preserve a flat
// colour, and indices inside the range let the source be read without another bounds check by the
// reader of the table.
TEST(BuildMappingTable, WeightsSumToOneAndIndicesStayInTheSourceRange) {
  struct TRanges {
    int32_t Targets, SourceStart, Sources;
  };
  // The list mixes reductions, enlargements, equal sizes and single targets. Starts other than 0
  // matter as well: an index computed without the source offset would pass at 0 and fail at 7.
  constexpr TRanges Cases[] = {{1, 0, 7}, {2, 3, 5}, {3, 0, 4}, {4, 0, 4}, {5, 7, 3},
                               {7, 0, 2}, {16, 1, 5}, {3, 0, 17}, {13, 2, 9}, {1, 0, 2}};
  for (int32_t f = 0; f < FilterCount; ++f)
    for (const TRanges& c : Cases) {
      const TMappingTable table = BuildMappingTable(0, c.Targets, c.SourceStart, c.SourceStart + c.Sources,
                                                    FilterTable[f].Kernel, FilterTable[f].Radius);
      ASSERT_EQ(table.size(), size_t(c.Targets));
      for (const TCluster& cluster : table) {
        // An empty cluster would leave its target pixel without any source, so even the narrowest
        // kernel has to yield at least one tap.
        ASSERT_FALSE(cluster.empty());
        float sum = 0.0f;
        for (const TSourceTap& tap : cluster) {
          sum += tap.Weight;
          EXPECT_GE(tap.Index, c.SourceStart);
          EXPECT_LT(tap.Index, c.SourceStart + c.Sources);
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << "filter " << f << ", " << c.Sources << " -> " << c.Targets;
      }
    }
}

// ---- Filtered stretching ------------------------------------------------------------------

TEST(StretchFiltered, ConstantImageResamplesToItselfForEveryFilterAndFormat) {
  // Byte mode (the first five) and float mode through the descriptors.
  constexpr TImageFormatId Formats[] = {Gray8, A8Gray8, R8G8B8, A8R8G8B8, X8R8G8B8, A16R16G16B16, Gray16, R5G6B5};
  // A pixel takes as many leading bytes as its format needs, and the eight bytes are enough for
  // the widest format listed. They differ from each other, so swapped channels would show.
  constexpr uint8_t Pattern[] = {0x25, 0x8E, 0xC9, 0x63, 0x11, 0xF0, 0x3A, 0x00};
  struct TSizes {
    int32_t Sw, Sh, Dw, Dh;
  };
  // In order: halving, enlarging on both axes, reducing by a different ratio on each axis, and
  // keeping the size.
  constexpr TSizes Sizes[] = {{4, 4, 2, 2}, {5, 3, 9, 7}, {7, 7, 3, 5}, {3, 2, 3, 2}};
  for (TImageFormatId format : Formats) {
    const TImageFormatInfo& info = *FindFormatInfo(format);
    TBytes value(Pattern, Pattern + info.BytesPerPixel);
    if (format == X8R8G8B8) value[3] = 0;  // the unused byte is written as 0
    for (const TSizes& s : Sizes) {
      TBytes pixels;
      for (int32_t i = 0; i < s.Sw * s.Sh; ++i) pixels.insert(pixels.end(), value.begin(), value.end());
      TOwnedImage source(format, s.Sw, s.Sh, pixels);
      for (int32_t f = 0; f < FilterCount; ++f) {
        TOwnedImage target(format, s.Dw, s.Dh);
        StretchFiltered(source.Image, 0, 0, s.Sw, s.Sh, target.Image, 0, 0, s.Dw, s.Dh, TResampleFilter(f));
        // The index runs over the whole target as if it were one long row, which works because the
        // rows follow each other without padding.
        for (int32_t i = 0; i < s.Dw * s.Dh; ++i)
          ASSERT_EQ(TBytes(target.Pixel(i, 0), target.Pixel(i, 0) + info.BytesPerPixel), value)
              << info.Name << " filter " << f << " pixel " << i << " of " << s.Dw << "x" << s.Dh;
      }
    }
  }
}

TEST(StretchFiltered, TriangleHalvingOfFourByFour) {
  // Blue varies by row, green by column: the vertical and the horizontal pass each show.
  constexpr uint8_t Ramp[] = {0, 80, 160, 240};
  TBytes pixels;
  // The bytes go in memory order blue, green, red, alpha. Red and alpha are constant and must come
  // through unchanged.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) pixels.insert(pixels.end(), {Ramp[y], Ramp[x], 7, 255});
  TOwnedImage source(A8R8G8B8, 4, 4, pixels);
  TOwnedImage target(A8R8G8B8, 2, 2);
  StretchFiltered(source.Image, 0, 0, 4, 4, target.Image, 0, 0, 2, 2, FilterTriangle);
  // Row 0 = 0.5 row 0 + 0.375 row 1 + 0.125 row 2 = 50; row 1 = 0.125 row 1 + 0.375 row 2 + 0.5 row 3 = 190.
  EXPECT_EQ(target.Bytes(), (TBytes{50, 50, 7, 255, 50, 190, 7, 255, 190, 50, 7, 255, 190, 190, 7, 255}));
}

TEST(StretchFiltered, ByteModeMatchesAnIndependentSinglePrecisionModel) {
  // Expected bytes from a separate model of the resampler that rounds every step to
  // single precision: reducing across, enlarging down, 3 channels.
  constexpr int32_t Sw = 5, Sh = 4, Dw = 3, Dh = 7;
  TBytes pixels;
  // The remainder makes the values wrap and so adds hard steps: x = 4, y = 3, channel 2 gives 527
  // % 256 = 15. The same steps make the sharper kernel overshoot.
  for (int32_t y = 0; y < Sh; ++y)
    for (int32_t x = 0; x < Sw; ++x)
      for (int32_t ch = 0; ch < 3; ++ch) pixels.push_back(uint8_t((x * 37 + y * 91 + ch * 53) % 256));
  TOwnedImage source(R8G8B8, Sw, Sh, pixels);
  struct TCase {
    TResampleFilter Filter;
    TBytes Expected;
  };
  // Each target row is 3 pixels of 3 bytes, so a table holds 7 rows of 9 values and the line
  // breaks below do not follow the rows. The first triangle byte can be checked by hand: pixel 0
  // weighs 0.64 and pixel 1 weighs 0.36, and 0.64 * 0 + 0.36 * 37 = 13.32 gives 13.
  const TCase Cases[] = {
      {FilterTriangle, {13,  66,  119, 74,  127, 180, 133, 186, 239, 46,  99,  152, 106, 160, 143, 166,
                        164, 180, 98,  151, 204, 158, 212, 84,  218, 128, 86,  150, 157, 128, 113, 136,
                        91,  142, 118, 120, 184, 151, 52,  64,  60,  113, 66,  119, 161, 89,  109, 104,
                        80,  112, 165, 118, 171, 125, 30,  83,  136, 91,  144, 197, 150, 203, 103}},
      {FilterCatmullRom, {6,   59,  112, 68,  120, 187, 129, 193, 253, 38,  95,  157, 108, 168, 142, 172,
                          168, 182, 96,  153, 218, 165, 232, 71,  228, 128, 74,  169, 162, 131, 112, 136,
                          73,  140, 110, 112, 197, 145, 43,  51,  39,  112, 53,  118, 168, 89,  103, 99,
                          74,  103, 177, 114, 176, 128, 18,  78,  141, 94,  151, 216, 159, 212, 99}},
  };
  for (const TCase& c : Cases) {
    TOwnedImage target(R8G8B8, Dw, Dh);
    StretchFiltered(source.Image, 0, 0, Sw, Sh, target.Image, 0, 0, Dw, Dh, c.Filter);
    // The match is exact, with no tolerance, so a change in the order of the float operations or
    // in the rounding can fail here even when the picture looks the same.
    EXPECT_EQ(target.Bytes(), c.Expected) << "filter " << c.Filter;
  }
}

TEST(StretchFiltered, TriangleEnlargingAndAveraging) {
  TOwnedImage pair(Gray8, 2, 1, {0, 200});
  TOwnedImage wide(Gray8, 4, 1);
  // The target centres fall at source positions -0.25, 0.25, 0.75 and 1.25. The outer two lie
  // beyond the pixel centres, and their outside taps fold back onto the edge pixel, so the end
  // values are kept unblended.
  StretchFiltered(pair.Image, 0, 0, 2, 1, wide.Image, 0, 0, 4, 1, FilterTriangle);
  // p0, 0.75 p0 + 0.25 p1, 0.25 p0 + 0.75 p1, p1.
  EXPECT_EQ(wide.Bytes(), (TBytes{0, 50, 150, 200}));

  // 2 -> 1 is the plain average, rounded half to even.
  struct TAverage {
    uint8_t A, B, Expected;
  };
  // The exact averages are 127.5, 1.5, 2.5 and 9. Rounding halves upwards would turn 2.5 into 3,
  // so the third case is the one that tells the two rules apart.
  for (const TAverage& c : {TAverage{0, 255, 128}, TAverage{1, 2, 2}, TAverage{2, 3, 2}, TAverage{9, 9, 9}}) {
    TOwnedImage two(Gray8, 2, 1, {c.A, c.B});
    TOwnedImage one(Gray8, 1, 1);
    StretchFiltered(two.Image, 0, 0, 2, 1, one.Image, 0, 0, 1, 1, FilterTriangle);
    EXPECT_EQ(one.Bytes(), TBytes{c.Expected}) << int(c.A) << " " << int(c.B);
  }
}

TEST(StretchFiltered, OnePixelWideSourceRepeatsThatColumn) {
  TOwnedImage column(Gray8, 1, 2, {40, 90});
  TOwnedImage wide(Gray8, 5, 2);
  // Across, the single source column is repeated. Down, the size stays at 2, where the Lanczos
  // kernel is zero at whole-pixel distances, so the rows do not mix.
  StretchFiltered(column.Image, 0, 0, 1, 2, wide.Image, 0, 0, 5, 2, FilterLanczos3);
  EXPECT_EQ(wide.Bytes(), (TBytes{40, 40, 40, 40, 40, 90, 90, 90, 90, 90}));

  // A one-column rectangle at x = 5 of a wider image: only column 5 is read.
  TBytes pixels(16);
  // Column 5 of the first row holds 50, its neighbours hold 40 and 60, and the pixel below holds
  // 130. Reading outside the 1x1 rectangle would therefore change the result.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(10 * i);
  TOwnedImage source(Gray8, 8, 2, pixels);
  for (TResampleFilter filter : {FilterTriangle, FilterLanczos3}) {
    TOwnedImage target(Gray8, 6, 1);
    StretchFiltered(source.Image, 5, 0, 1, 1, target.Image, 0, 0, 6, 1, filter);
    EXPECT_EQ(target.Bytes(), TBytes(6, 50)) << "filter " << filter;
  }
}

TEST(StretchFiltered, OvershootIsClampedInByteModeAndKeptInFloatMode) {
  // A hard edge enlarged by the kernels with negative lobes rings on both sides.
  constexpr int32_t Sw = 8, Dw = 29;
  TBytes bytes, floats;
  for (int32_t x = 0; x < Sw; ++x) {
    const uint8_t v = x < Sw / 2 ? 0 : 255;
    bytes.insert(bytes.end(), {v, v, v, 255});
    // The same edge on a 0 to 1 scale. The three colour channels are equal, so comparing channel 0
    // of both targets does not depend on their channel order.
    const float f[4] = {v / 255.0f, v / 255.0f, v / 255.0f, 1.0f};
    floats.insert(floats.end(), reinterpret_cast<const uint8_t*>(f), reinterpret_cast<const uint8_t*>(f) + 16);
  }
  TOwnedImage byteSource(A8R8G8B8, Sw, 1, bytes);
  TOwnedImage floatSource(A32R32G32B32F, Sw, 1, floats);
  for (TResampleFilter filter : {FilterLanczos3, FilterCatmullRom}) {
    TOwnedImage byteTarget(A8R8G8B8, Dw, 1);
    TOwnedImage floatTarget(A32R32G32B32F, Dw, 1);
    StretchFiltered(byteSource.Image, 0, 0, Sw, 1, byteTarget.Image, 0, 0, Dw, 1, filter);
    StretchFiltered(floatSource.Image, 0, 0, Sw, 1, floatTarget.Image, 0, 0, Dw, 1, filter);
    // These record that the float result really leaves the 0 to 1 range on both sides. Without
    // them the clamped comparison could pass on data that never needed clamping.
    bool below = false, above = false;
    for (int32_t x = 0; x < Dw; ++x) {
      const float f = floatTarget.FloatAt(x, 0, 0);
      below |= f < 0.0f;
      above |= f > 1.0f;
      const float clamped = std::clamp(f, 0.0f, 1.0f) * 255.0f;
      // The clamped float result predicts the byte result. One level of difference is allowed
      // because the two modes round at different points.
      EXPECT_NEAR(byteTarget.Pixel(x, 0)[0], clamped, 1.0f) << "filter " << filter << " x " << x;
    }
    EXPECT_TRUE(below) << "filter " << filter;
    EXPECT_TRUE(above) << "filter " << filter;
  }
}

TEST(StretchFiltered, UnusedByteOfX8R8G8B8IsWrittenAsZero) {
  TOwnedImage source(X8R8G8B8, 2, 1, {10, 20, 30, 0xAB, 30, 40, 50, 0xCD});
  TOwnedImage target(X8R8G8B8, 1, 1);
  // The target byte starts as neither zero nor the average of the source's unused bytes, (171 +
  // 205) / 2 = 188, so leaving it alone and filtering it would both be noticed.
  std::memset(target.Image.Pixels, 0xEE, 4);
  StretchFiltered(source.Image, 0, 0, 2, 1, target.Image, 0, 0, 1, 1, FilterTriangle);
  EXPECT_EQ(target.Bytes(), (TBytes{20, 30, 40, 0}));
}

TEST(StretchFiltered, DrawsOnlyInsideTheTargetRectangle) {
  TOwnedImage source(Gray8, 2, 2, {100, 100, 100, 100});
  TOwnedImage target(Gray8, 4, 3);
  StretchFiltered(source.Image, 0, 0, 2, 2, target.Image, 1, 1, 2, 2, FilterCatmullRom);
  // The rows are 4 pixels wide: the first is untouched, and the other two have 100 in columns 1
  // and 2 between untouched zeros.
  EXPECT_EQ(target.Bytes(), (TBytes{0, 0, 0, 0, 0, 100, 100, 0, 0, 100, 100, 0}));
}

// ---- Nearest-neighbour stretching ----------------------------------------------------------

TEST(StretchNearest, SixteenSixteenStepsWithoutHalfPixelOffset) {
  struct TCase {
    int32_t Sw, Dw;
    std::vector<uint8_t> Picked;
  };
  // Each picked column is the whole part of i * Sw / Dw. For 5 -> 2 the step is 2.5, giving 0 and
  // 2; sampling at pixel centres would pick 1 and 3 instead.
  const TCase Cases[] = {{5, 2, {0, 2}},
                         {3, 5, {0, 0, 1, 1, 2}},
                         {6, 3, {0, 2, 4}},
                         {4, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
                         {7, 3, {0, 2, 4}}};
  for (const TCase& c : Cases) {
    // Source columns are numbered; the rectangle starts at column 1 and lands at column 2.
    TBytes pixels(size_t(c.Sw) + 1);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
    TOwnedImage source(Gray8, c.Sw + 1, 1, pixels);
    // Two spare columns on the left and one on the right must stay 0, which catches writes outside
    // the target rectangle.
    TOwnedImage target(Gray8, c.Dw + 3, 1);
    StretchNearest(source.Image, 1, 0, c.Sw, 1, target.Image, 2, 0, c.Dw, 1);
    TBytes expected(size_t(c.Dw) + 3, 0);
    // The shift by 2 is where the rectangle lands; the added 1 is the source column it starts at,
    // since every pixel holds its own column number.
    for (size_t i = 0; i < c.Picked.size(); ++i) expected[i + 2] = uint8_t(c.Picked[i] + 1);
    EXPECT_EQ(target.Bytes(), expected) << c.Sw << " -> " << c.Dw;
  }
}

TEST(StretchNearest, CopiesWholePixelsOfEverySize) {
  for (TImageFormatId format : {Gray8, A8Gray8, R8G8B8, A8R8G8B8, R16G16B16, A16R16G16B16, A32R32G32B32F}) {
    const int32_t bytes = FindFormatInfo(format)->BytesPerPixel;
    TBytes pixels(size_t(bytes) * 4);
    // The bytes run from 1 upwards without a repeat, at most to 64, so a byte that was skipped or
    // taken from another pixel cannot match. For the float format they are arbitrary bit patterns,
    // which have to be copied as bytes and not as numbers.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i + 1);
    TOwnedImage source(format, 2, 2, pixels);
    TOwnedImage target(format, 4, 4);
    StretchNearest(source.Image, 0, 0, 2, 2, target.Image, 0, 0, 4, 4);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x)
        ASSERT_EQ(std::memcmp(target.Pixel(x, y), source.Pixel(x / 2, y / 2), size_t(bytes)), 0)
            << FindFormatInfo(format)->Name << " " << x << "," << y;
  }
}

TEST(StretchNearest, WideSourcesStepWithoutOverflow) {
  // 40000 * 65536 does not fit in 32 bits; the step is 10000 whole pixels.
  constexpr int32_t Sw = 40000;
  TBytes pixels(size_t(Sw) * 4);
  // Every pixel stores its own column number in its four bytes, so the target pixels tell directly
  // which columns were read.
  for (int32_t x = 0; x < Sw; ++x) std::memcpy(&pixels[size_t(x) * 4], &x, 4);
  TOwnedImage source(A8R8G8B8, Sw, 1, pixels);
  TOwnedImage target(A8R8G8B8, 4, 1);
  StretchNearest(source.Image, 0, 0, Sw, 1, target.Image, 0, 0, 4, 1);
  for (int32_t c = 0; c < 4; ++c) {
    int32_t picked = -1;
    std::memcpy(&picked, target.Pixel(c, 0), 4);
    EXPECT_EQ(picked, c * 10000);
  }
}

// ---- Whole images -------------------------------------------------------------------------

TEST(ResampleImage, IndexedImagesKeepTheirPaletteAndAreSampledNearest) {
  TFilterOption triangle(FilterTriangle);
  // The triangle filter must not be applied to indices: it would blend 0, 1 and 2 into 0.625 and
  // store index 1, an unrelated colour. Nearest sampling with a step of 2 picks 0 and 2.
  TOwnedImage source(Index8, 4, 1, {0, 1, 2, 3});
  for (int32_t i = 0; i < 256; ++i) source.Image.Palette[i] = TPixel32{uint8_t(i), uint8_t(255 - i), 7, 255};
  TOwnedImage target;
  ResampleImage(source.Image, 2, 1, target.Image);
  ASSERT_TRUE(IsImageValid(target.Image));
  EXPECT_EQ(target.Image.Format, Index8);
  EXPECT_EQ(target.Bytes(), (TBytes{0, 2}));
  EXPECT_EQ(std::memcmp(target.Image.Palette, source.Image.Palette, 256 * sizeof(TPalette32)), 0);
}

TEST(ResampleImage, TargetMayBeTheSourceRecord) {
  TFilterOption triangle(FilterTriangle);
  TOwnedImage image(Gray8, 4, 1, {0, 80, 160, 240});
  // The source pixels have to be read to the end before the record is given its new size and
  // buffer. The result equals the halving above: 30 + 20 = 50 and 10 + 60 + 120 = 190.
  ResampleImage(image.Image, 2, 1, image.Image);
  ASSERT_TRUE(IsImageValid(image.Image));
  EXPECT_EQ(image.Bytes(), (TBytes{50, 190}));
}

TEST(ResampleImage, BlockImagesGoThroughA8R8G8B8AndAreCompressedAgain) {
  TFilterOption triangle(FilterTriangle);
  // A solid colour that 5:6:5 decodes back to itself, so compression keeps it.
  constexpr TPixel32 Colour{0x10, 0x85, 0xFF, 0xFF};
  TBytes pixels;
  for (int32_t i = 0; i < 64; ++i) pixels.insert(pixels.end(), {Colour.B, Colour.G, Colour.R, Colour.A});
  TOwnedImage source(A8R8G8B8, 8, 8, pixels);
  ASSERT_TRUE(ConvertImageFormat(source.Image, DXT1));

  TOwnedImage target;
  // Neither 6 nor 2 is a multiple of the 4-pixel block size, so the resized picture does not fill
  // its blocks.
  ResampleImage(source.Image, 6, 2, target.Image);
  ASSERT_TRUE(IsImageValid(target.Image));
  EXPECT_EQ(target.Image.Format, DXT1);
  // Rounded up to whole blocks when compressed again.
  EXPECT_EQ(target.Image.Width, 8);
  EXPECT_EQ(target.Image.Height, 4);
  ASSERT_TRUE(ConvertImageFormat(target.Image, A8R8G8B8));
  // The loop covers the full 8x4 area, including the pixels added by rounding up to blocks; those
  // must carry the colour too.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(ReadPixel32(target.Image, x, y), Colour) << x << "," << y;
}

}  // namespace
