// ConvertImageFormat: refusals and no-ops, the in-place red-blue exchange of twins, the
// conversions that replace an image's buffers, round trips through A32R32G32B32F, and the
// error of a conversion that fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TestImages.h"
#include "TestNames.h"
#include "ChannelArithmetic.h"

using namespace imaging;
using imaging::testing::TBytes;
using imaging::testing::TOwnedImage;
using imaging::testing::Words;

namespace {

// Takes bit patterns rather than float values, so no float arithmetic or conversion can alter a
// NaN or a signed zero on the way into the buffer. The patterns are copied in the machine's own
// byte order: eight of them give 32 bytes, two pixels of a four-channel float format.
TBytes FloatBits(std::initializer_list<uint32_t> bits) {
  TBytes bytes(bits.size() * 4);
  std::memcpy(bytes.data(), bits.begin(), bytes.size());
  return bytes;
}

// A refusal returns false and leaves the record alone, unlike a conversion that starts and cannot
// finish, which raises EImagingError. Both kinds of refusal are tried: an all-zero record with a
// known target, and a valid record with targets the library does not accept.
TEST(ConvertImageFormat, RefusesInvalidImagesAndUnknownTargets) {
  TImageData empty{};
  EXPECT_FALSE(ConvertImageFormat(empty, A8R8G8B8));
  EXPECT_EQ(empty.Format, FormatNone);
  EXPECT_EQ(empty.Pixels, nullptr);

  TOwnedImage image(A8R8G8B8, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  // The address is kept because equal bytes alone would not show that the buffer stayed in place:
  // a reallocated copy would pass that check too.
  const void* pixels = image.Image.Pixels;
  for (int32_t target : {0, 230, 2, 11, 224, -1}) {
    EXPECT_FALSE(ConvertImageFormat(image.Image, target)) << target;
    EXPECT_EQ(image.Image.Format, A8R8G8B8);
    EXPECT_EQ(image.Image.Pixels, pixels);
    EXPECT_EQ(image.Image.Size, 8);
    EXPECT_EQ(image.Bytes(), (TBytes{1, 2, 3, 4, 5, 6, 7, 8}));
  }

  // A record whose size disagrees with its format is not valid.
  image.Image.Size = 9;
  EXPECT_FALSE(ConvertImageFormat(image.Image, Gray8));
  EXPECT_EQ(image.Image.Format, A8R8G8B8);
  EXPECT_EQ(image.Image.Pixels, pixels);
  // Restores the size that agrees with 2 x 1 pixels of four bytes, so the record is consistent
  // again before its owner goes out of scope.
  image.Image.Size = 8;
}

TEST(ConvertImageFormat, SameFormatLeavesTheBuffersUntouched) {
  TOwnedImage image(A8R8G8B8, 1, 1, {1, 2, 3, 4});
  const void* pixels = image.Image.Pixels;
  // FormatDefault belongs here because it stands for A8R8G8B8, which the image already has; for an
  // image of another format it is a real conversion.
  for (int32_t target : {int32_t(A8R8G8B8), int32_t(FormatDefault)}) {
    EXPECT_TRUE(ConvertImageFormat(image.Image, target)) << target;
    EXPECT_EQ(image.Image.Format, A8R8G8B8);
    EXPECT_EQ(image.Image.Pixels, pixels);
    EXPECT_EQ(image.Bytes(), (TBytes{1, 2, 3, 4}));
  }

  // An indexed image has a second buffer, so its palette address must survive as well.
  TOwnedImage indexed(Index8, 1, 1, {7});
  const TPalette32* palette = indexed.Image.Palette;
  EXPECT_TRUE(ConvertImageFormat(indexed.Image, Index8));
  EXPECT_EQ(indexed.Image.Palette, palette);
}

TEST(ConvertImageFormat, FormatDefaultStandsForA8R8G8B8) {
  TOwnedImage image(Gray8, 1, 1, {9});
  EXPECT_TRUE(ConvertImageFormat(image.Image, FormatDefault));
  EXPECT_EQ(image.Image.Format, A8R8G8B8);
  EXPECT_EQ(image.Bytes(), (TBytes{9, 9, 9, 255}));
}

// Both byte lists must hold exactly two pixels of their format, since the test builds a 2 x 1
// image. The second pixel shows whether the exchange advances by the right pixel size.
struct TTwinCase {
  const char* what;
  TImageFormatId from;
  TBytes source;  // two pixels
  TImageFormatId to;
  TBytes expected;
};

// Elements 0 and 2 of each pixel change places and the others stay: words 1, 2, 3, 4 become 3, 2,
// 1, 4. Without alpha the pixel is three words long, so 10, 20, 30 becomes 30, 20, 10. The pairs
// are listed in both directions.
const TTwinCase TwinCases[] = {
    {"16-bit words", A16R16G16B16, Words({1, 2, 3, 4, 0xFFFF, 0, 0x8000, 7}), A16B16G16R16,
     Words({3, 2, 1, 4, 0x8000, 0, 0xFFFF, 7})},
    {"16-bit words, back", A16B16G16R16, Words({3, 2, 1, 4, 5, 6, 7, 8}), A16R16G16B16,
     Words({1, 2, 3, 4, 7, 6, 5, 8})},
    {"16-bit words without alpha", R16G16B16, Words({1, 2, 3, 10, 20, 30}), B16G16R16, Words({3, 2, 1, 30, 20, 10})},
    {"16-bit words without alpha, back", B16G16R16, Words({1, 2, 3, 10, 20, 30}), R16G16B16,
     Words({3, 2, 1, 30, 20, 10})},
    // Elements move bit for bit: a signalling NaN and a negative zero keep their bits.
    {"float elements", A32R32G32B32F,
     FloatBits({0x3E800000, 0x3F000000, 0x7F800001, 0xC0000000, 0x80000000, 1, 2, 3}), A32B32G32R32F,
     FloatBits({0x7F800001, 0x3F000000, 0x3E800000, 0xC0000000, 2, 1, 0x80000000, 3})},
    {"float elements, back", A32B32G32R32F, FloatBits({1, 2, 3, 4, 5, 6, 7, 8}), A32R32G32B32F,
     FloatBits({3, 2, 1, 4, 7, 6, 5, 8})},
    // Half floats go through float values and back, so a negative zero becomes +0.
    {"half floats", A16R16G16B16F, Words({0x3C00, 0x3800, 0x3400, 0xBC00, 0x7BFF, 0x0001, 0x8000, 0x7C00}),
     A16B16G16R16F, Words({0x3400, 0x3800, 0x3C00, 0xBC00, 0x0000, 0x0001, 0x7BFF, 0x7C00})},
    {"half floats, back", A16B16G16R16F, Words({0x3400, 0x3800, 0x3C00, 0xBC00, 1, 2, 3, 4}), A16R16G16B16F,
     Words({0x3C00, 0x3800, 0x3400, 0xBC00, 3, 2, 1, 4})},
};

class TwinExchange : public ::testing::TestWithParam<TTwinCase> {};

TEST_P(TwinExchange, SwapsRedAndBlueInPlace) {
  const TTwinCase& c = GetParam();
  TOwnedImage image(c.from, 2, 1, c.source);
  const void* pixels = image.Image.Pixels;
  // Twins have the same pixel size, so neither the byte count nor the buffer address may change.
  const int32_t size = image.Image.Size;
  ASSERT_TRUE(ConvertImageFormat(image.Image, c.to)) << c.what;
  EXPECT_EQ(image.Image.Format, c.to) << c.what;
  EXPECT_EQ(image.Image.Pixels, pixels) << c.what;
  EXPECT_EQ(image.Image.Size, size) << c.what;
  EXPECT_EQ(image.Bytes(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(ConvertImageFormat, TwinExchange, ::testing::ValuesIn(TwinCases),
                         [](const ::testing::TestParamInfo<TTwinCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them to be unique, so the descriptions must still
                           // differ once they are turned into names.
                           return imaging::testing::TestNameOf(info.param.what);
                         });

// Runs one image through two conversions, so the second starts from the record the first one left.
// Gray8 to Index8 keeps the bytes as indices and adds a gray ramp as palette; the next step must
// look the colours up and then drop that palette.
TEST(ConvertImageFormat, ReplacesFormatSizePixelsAndPalette) {
  TOwnedImage image(Gray8, 2, 2, {0, 1, 128, 255});
  ASSERT_TRUE(ConvertImageFormat(image.Image, Index8));
  EXPECT_EQ(image.Image.Format, Index8);
  EXPECT_EQ(image.Image.Size, 4);
  EXPECT_EQ(image.Bytes(), (TBytes{0, 1, 128, 255}));
  ASSERT_NE(image.Image.Palette, nullptr);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(image.Image.Palette[i], (TPixel32{uint8_t(i), uint8_t(i), uint8_t(i), 255})) << i;
  EXPECT_TRUE(IsImageValid(image.Image));

  ASSERT_TRUE(ConvertImageFormat(image.Image, A16R16G16B16));
  EXPECT_EQ(image.Image.Format, A16R16G16B16);
  EXPECT_EQ(image.Image.Size, 32);
  EXPECT_EQ(image.Image.Palette, nullptr);
  // Eight bits widen to sixteen by a factor of 257: 1 gives 257, 128 gives 0x8080 and 255 gives
  // 65535. Four pixels of four words make the 32 bytes.
  EXPECT_EQ(image.Bytes(),
            Words({0, 0, 0, 65535, 257, 257, 257, 65535, 0x8080, 0x8080, 0x8080, 65535, 65535, 65535, 65535, 65535}));
  EXPECT_TRUE(IsImageValid(image.Image));
}

// Each step converts the result of the step before it, not the source, so losses add up along the
// chain.
struct TChainCase {
  const char* what;
  TImageFormatId from;
  TBytes source;
  std::vector<std::pair<TImageFormatId, TBytes>> steps;  // each target and the bytes it gives
};

// Packing to R5G6B5 drops low bits: 200, 100, 50 become 25, 25, 6, the word 0xCB26. Expanding
// truncates too: 25 * 255 / 31 gives 205, 25 * 255 / 63 gives 101 and 6 * 255 / 31 gives 49.
// Gray16 256 shows two different rules: into Gray8 it is shifted, 256 >> 8 = 1, while into R8G8B8
// it is scaled, and 256 * 255 / 65535 falls just below 1 and truncates to 0.
const TChainCase ChainCases[] = {
    {"(200, 100, 50) through R5G6B5", A8R8G8B8, {50, 100, 200, 255},
     {{R5G6B5, {0x26, 0xCB}}, {A8R8G8B8, {49, 101, 205, 255}}}},
    {"white through R5G6B5", A8R8G8B8, {255, 255, 255, 255},
     {{R5G6B5, {0xFF, 0xFF}}, {A8R8G8B8, {255, 255, 255, 255}}}},
    {"alpha lost in R8G8B8", A8R8G8B8, {10, 20, 30, 40}, {{R8G8B8, {10, 20, 30}}, {A8R8G8B8, {10, 20, 30, 255}}}},
    {"alpha kept in X8R8G8B8's fourth byte, then ignored", A8R8G8B8, {10, 20, 30, 40},
     {{X8R8G8B8, {10, 20, 30, 40}}, {A8R8G8B8, {10, 20, 30, 255}}}},
    {"pure red to gray and 16-bit", A8R8G8B8, {0, 0, 255, 255},
     {{A16R16G16B16, Words({0, 0, 65535, 65535})}, {Gray8, {76}}}},
    {"gray widening and the Gray16 shift", Gray8, {255}, {{Gray16, {0xFF, 0xFF}}, {Gray32, {0, 0, 0xFF, 0xFF}}}},
    {"Gray16 256 shifts to 1 into Gray8", Gray16, Words({256}), {{Gray8, {1}}}},
    {"Gray16 256 narrows to 0 into R8G8B8", Gray16, Words({256}), {{R8G8B8, {0, 0, 0}}}},
    {"A1R5G5B5 alpha threshold", A8R8G8B8, {0, 0, 0, 127, 0, 0, 0, 128},
     {{A1R5G5B5, {0x00, 0x00, 0x00, 0x80}}, {A8R8G8B8, {0, 0, 0, 0, 0, 0, 0, 255}}}},
    {"A8Gray8 to Index8 drops alpha", A8Gray8, {5, 9, 250, 0},
     {{Index8, {5, 250}}, {A8R8G8B8, {5, 5, 5, 255, 250, 250, 250, 255}}}},
};

class ConversionChain : public ::testing::TestWithParam<TChainCase> {};

TEST_P(ConversionChain, GivesTheseBytes) {
  const TChainCase& c = GetParam();
  // The width follows from the source length: eight bytes of A8R8G8B8 are two pixels. The division
  // truncates, so a source must hold whole pixels.
  const int32_t width = int32_t(c.source.size()) / FindFormatInfo(c.from)->BytesPerPixel;
  TOwnedImage image(c.from, width, 1, c.source);
  for (const auto& [format, expected] : c.steps) {
    // Stops at the first failed step, because later steps would start from the wrong image.
    ASSERT_TRUE(ConvertImageFormat(image.Image, format)) << c.what;
    EXPECT_EQ(image.Image.Format, format) << c.what;
    EXPECT_EQ(image.Bytes(), expected) << c.what << " -> " << PixelFormatName(format);
  }
}

INSTANTIATE_TEST_SUITE_P(ConvertImageFormat, ConversionChain, ::testing::ValuesIn(ChainCases),
                         [](const ::testing::TestParamInfo<TChainCase>& info) {
                           return imaging::testing::TestNameOf(info.param.what);
                         });

// Sample pixels a format can hold exactly: bits no channel covers are 0 (1 in X8R8G8B8's
// fourth byte, which reads back from opaque alpha), and no half float is a negative zero,
// which the float-to-half rule turns into +0.
TBytes StorablePixels(const TImageFormatInfo& info, int32_t count) {
  TBytes bytes(size_t(count) * size_t(info.BytesPerPixel));
  // Seeding with the format id gives each format its own sequence, the same on every run.
  uint32_t state = 31u + uint32_t(info.Id);
  for (uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    b = uint8_t(state >> 24);
  }
  for (size_t at = 0; at < bytes.size(); at += size_t(info.BytesPerPixel)) {
    uint8_t* p = &bytes[at];
    if (info.IsPacked) {
      const TPackedPixelLayout& l = *info.PackedLayout;
      // Bits outside all four masks are lost in a conversion, so they are cleared beforehand. If
      // only the top bit of a 16-bit pixel were unused, the mask would be 0x7FFF and p[1] would be
      // cut to its low seven bits.
      const uint32_t used = l.AMask | l.RMask | l.GMask | l.BMask;
      p[0] &= uint8_t(used);
      if (info.BytesPerPixel == 2) p[1] &= uint8_t(used >> 8);
    }
    if (info.Id == X8R8G8B8) p[3] = 255;
    // Checks one 16-bit word at a time. Negative zero, 0x8000, lies in memory as 00 80, so
    // clearing the second byte makes it +0.
    if (info.IsFloat && (info.BytesPerPixel == 2 || info.BytesPerPixel == 8))
      for (int32_t w = 0; w < info.BytesPerPixel; w += 2)
        if (p[w] == 0x00 && p[w + 1] == 0x80) p[w + 1] = 0;
  }
  return bytes;
}

// The formats come from the library's own table, so a new one is tested without a change here, and
// has to join the skipped ones if it cannot come back exactly.
TEST(ConvertImageFormat, RoundTripsThroughFloatAreLossless) {
  int32_t count = 0;
  const TImageFormatInfo* const* infos = AllFormatInfos(count);
  for (int32_t i = 0; i < count; ++i) {
    const TImageFormatInfo& info = *infos[i];
    // Block formats have no pixels of their own; Index8 comes back through the quantizer;
    // Gray32 and Gray64 keep only their top 16 bits.
    if (info.IsBlockCompressed || info.IsIndexed || info.Id == Gray32 || info.Id == Gray64) continue;
    const TBytes source = StorablePixels(info, 64 * 64);
    TOwnedImage image(info.Id, 64, 64, source);
    ASSERT_TRUE(ConvertImageFormat(image.Image, A32R32G32B32F)) << info.Name;
    ASSERT_TRUE(ConvertImageFormat(image.Image, info.Id)) << info.Name;
    EXPECT_EQ(image.Bytes(), source) << info.Name;
  }
}

TEST(ConvertImageFormat, FailureRaisesAndKeepsTheImage) {
  // 16 bytes per pixel for 2^27 + 2^14 pixels exceed the signed 32-bit byte size of an image.
  TOwnedImage image(Gray8, 16384, 8193);
  // Copies the record, not the pixels: its pointer is kept only to compare addresses afterwards.
  const TImageData before = image.Image;
  // Taken before the call, since the message must describe the image as it was on entry.
  const std::string description = DescribeImage(image.Image);
  try {
    // The result is ignored because this failure arrives as an exception; reaching the next line
    // means that none was raised.
    ConvertImageFormat(image.Image, A32R32G32B32F);
    ADD_FAILURE() << "no error raised";
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(), "Error while converting image to format \"A32R32G32B32F\". " + description +
                               " Exception Message: The image would exceed 2 GiB: 16384 x 8193 pixels of A32R32G32B32F"
                               " take 2,147,745,792 bytes, the most one image holds is 2,147,483,647.");
  }
  // The oversized target must leave no trace: format, buffer address and size are the old ones,
  // and the record still passes validation.
  EXPECT_EQ(image.Image.Format, Gray8);
  EXPECT_EQ(image.Image.Pixels, before.Pixels);
  EXPECT_EQ(image.Image.Size, before.Size);
  EXPECT_TRUE(IsImageValid(image.Image));
}

}  // namespace
