// Whole-image geometry: the vertical flip, the resize and its filters, the channel exchange
// by format family and the requests it refuses, and errors nested from the block coder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TestImages.h"

using namespace imaging;
using imaging::testing::DecodedPixels;
using imaging::testing::Floats;
using imaging::testing::MakeBlockImage;
using imaging::testing::TBytes;
using imaging::testing::TOwnedImage;
using imaging::testing::UniformBlocks;
using imaging::testing::Words;

namespace {

// ---- FlipImageVertical --------------------------------------------------------------------

TEST(FlipImageVertical, ExchangesRowsAroundTheMiddle) {
  // An image one pixel wide, so each row is three bytes. The heights cover a single row, an odd
  // count whose middle row stays in place, and an even count.
  struct TCase {
    int32_t Height;
    TBytes Rows;  // one R8G8B8 pixel per row
    TBytes Flipped;
  };
  const TCase cases[] = {
      {1, {1, 2, 3}, {1, 2, 3}},
      {3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
      {4, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1}},
  };
  for (const TCase& c : cases) {
    TOwnedImage image(R8G8B8, 1, c.Height, c.Rows);
    const void* pixels = image.Image.Pixels;
    EXPECT_TRUE(FlipImageVertical(image.Image)) << c.Height;
    EXPECT_EQ(image.Bytes(), c.Flipped) << c.Height;
    // The flip works in place: the pixel buffer must be the same one as before, so pointers into
    // it remain valid.
    EXPECT_EQ(image.Image.Pixels, pixels);
  }

  // With three pixels to a row this shows that rows move whole and are not mirrored from left to
  // right.
  TOwnedImage wide(Gray8, 3, 2, {1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(FlipImageVertical(wide.Image));
  EXPECT_EQ(wide.Bytes(), (TBytes{4, 5, 6, 1, 2, 3}));

  // A zeroed image is refused by the return value, without an exception.
  TImageData invalid{};
  EXPECT_FALSE(FlipImageVertical(invalid));
}

TEST(FlipImageVertical, BlockImagesAreFlippedDecodedAndCompressedBack) {
  constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, White = 0xFFFFFFFFu, Black = 0xFF000000u;
  TOwnedImage image(A8R8G8B8, 8, 8);
  // Four blocks of one colour each, two across: red and blue above, white and black below. Single
  // colours with channels of only 0 or 255 survive DXT1 exactly, so the result can be compared
  // without a tolerance.
  MakeBlockImage(image, DXT1, UniformBlocks(2, {Red, Blue, White, Black}));
  EXPECT_TRUE(FlipImageVertical(image.Image));
  EXPECT_EQ(image.Image.Format, DXT1);
  EXPECT_EQ(DecodedPixels(image.Image), UniformBlocks(2, {White, Black, Red, Blue}));
}

TEST(FlipImageVertical, ConversionErrorNestsUnderTheFlipMessage) {
  // Decoded to A8R8G8B8 these 2^29 pixels would take 2^31 bytes, one more than an image
  // can hold, so the decompression fails; the 256 MiB of blocks are never touched.
  TOwnedImage image(DXT1, 8192, 65536);
  const TImageData before = image.Image;
  // Taken before the call, because the expected message has to describe the image as it was when
  // the flip began.
  const std::string description = DescribeImage(image.Image);
  try {
    FlipImageVertical(image.Image);
    ADD_FAILURE() << "no error raised";
  } catch (const EImagingError& e) {
    const std::string flipping = "Error while flipping image. " + description;
    const std::string nested = " Exception Message: Error while converting image to format \"A8R8G8B8\". ";
    // Only the beginnings are compared, first the flip's own text and then the conversion's. What
    // follows the nested sentence is left open.
    EXPECT_EQ(e.Message().substr(0, flipping.size()), flipping);
    EXPECT_EQ(e.Message().substr(flipping.size(), nested.size()), nested);
  }
  // The failure comes before anything is replaced, so format and pixel buffer must be the original
  // ones.
  EXPECT_EQ(image.Image.Format, DXT1);
  EXPECT_EQ(image.Image.Pixels, before.Pixels);
}

// ---- ScaleImage -------------------------------------------------------------------------

TEST(ScaleImage, RefusesUnchangedEmptyAndOversizedSizes) {
  TOwnedImage image(A8R8G8B8, 4, 3, TBytes(48, 7));
  const TImageData before = image.Image;
  struct TSize {
    int32_t Width, Height;
  };
  // In turn: the present size, a zero width, a zero height, a negative width, and 2^32 pixels, a
  // count that would wrap to 0 in 32 bits.
  for (TSize size : {TSize{4, 3}, TSize{0, 3}, TSize{4, 0}, TSize{-1, 5}, TSize{65536, 65536}}) {
    // A refusal must leave the image as it was, so size, buffer address and contents are checked
    // after each attempt.
    EXPECT_FALSE(ScaleImage(image.Image, size.Width, size.Height, 1)) << size.Width << "x" << size.Height;
    EXPECT_EQ(image.Image.Width, 4);
    EXPECT_EQ(image.Image.Height, 3);
    EXPECT_EQ(image.Image.Pixels, before.Pixels);
    EXPECT_EQ(image.Bytes(), TBytes(48, 7));
  }
  TImageData invalid{};
  EXPECT_FALSE(ScaleImage(invalid, 2, 2, 1));
}

TEST(ScaleImage, FilterArgumentChoosesTheSampling) {
  struct TCase {
    // A plain integer, so that values outside the known choices can be passed. For those the call
    // still succeeds and the image gets its new size, but the pixels stay 0.
    int32_t Filter;
    TBytes Enlarged;
  };
  // 0 and 255 enlarged to four pixels. Triangle: 0.75/0.25 blends (63.75 -> 64).
  // Catmull-Rom: 255 x (0.2265625 - 0.0234375) = 51.8 -> 52. Another value draws nothing.
  const TCase cases[] = {
      {0, {0, 0, 255, 255}}, {1, {0, 64, 191, 255}}, {2, {0, 52, 203, 255}}, {9, {0, 0, 0, 0}}, {-1, {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    TOwnedImage image(Gray8, 2, 1, {0, 255});
    EXPECT_TRUE(ScaleImage(image.Image, 4, 1, c.Filter)) << c.Filter;
    EXPECT_EQ(image.Image.Width, 4);
    EXPECT_EQ(image.Image.Size, 4);
    EXPECT_TRUE(IsImageValid(image.Image));
    EXPECT_EQ(image.Bytes(), c.Enlarged) << c.Filter;
  }
}

TEST(ScaleImage, IndexedImagesAreSampledNearestAndKeepTheirPalette) {
  TBytes indices(16);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 3);
  TOwnedImage image(Index8, 4, 4, indices);
  for (int32_t i = 0; i < 256; ++i) image.Image.Palette[i] = TPixel32{uint8_t(i), uint8_t(255 - i), 9, 200};
  // Kept to show that the resize replaces the pixels but leaves the palette where it is.
  const TPalette32* palette = image.Image.Palette;

  // Filter 2 is asked for but nearest sampling is expected: blending indices 3 and 9 would give 6,
  // an entry unrelated to either colour.
  EXPECT_TRUE(ScaleImage(image.Image, 8, 8, 2));
  EXPECT_EQ(image.Image.Width, 8);
  EXPECT_EQ(image.Image.Height, 8);
  EXPECT_TRUE(IsImageValid(image.Image));
  EXPECT_EQ(image.Image.Palette, palette);
  EXPECT_EQ(image.Image.Palette[40], (TPixel32{40, 215, 9, 200}));
  TBytes expected(64);
  // Each index covers a 2 by 2 square. Target pixel (5, 2) reads source column 2 of row 1, which
  // is element 6 with the value 18.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) expected[size_t(y * 8 + x)] = indices[size_t(y / 2 * 4 + x / 2)];
  EXPECT_EQ(image.Bytes(), expected);
}

TEST(ScaleImage, BlockImagesRoundTheNewSizeUpToWholeBlocks) {
  constexpr uint32_t Red = 0xFFFF0000u;
  TOwnedImage image(A8R8G8B8, 4, 4);
  MakeBlockImage(image, DXT1, UniformBlocks(1, {Red}));
  // Blocks are 4 by 4 pixels, so 6 becomes 8 and 9 becomes 12. The result is 2 by 3 blocks, hence
  // six reds below.
  EXPECT_TRUE(ScaleImage(image.Image, 6, 9, 1));
  EXPECT_EQ(image.Image.Format, DXT1);
  EXPECT_EQ(image.Image.Width, 8);
  EXPECT_EQ(image.Image.Height, 12);
  EXPECT_TRUE(IsImageValid(image.Image));
  EXPECT_EQ(DecodedPixels(image.Image), UniformBlocks(2, {Red, Red, Red, Red, Red, Red}));
}

// ---- SwapImageChannels ------------------------------------------------------------------

TEST(SwapImageChannels, ExchangesChannelsOfEveryPixelByFormat) {
  // Channels are numbered 0 blue, 1 green, 2 red and 3 alpha. For 0xABCD in A4R4G4B4 exchanging 2
  // and 0 swaps the nibbles B and D and gives 0xADCB. In gray formats with alpha a colour number
  // stands for the gray, so 1 and 3 exchange gray and alpha.
  struct TCase {
    TImageFormatId Format;
    int32_t A, B;
    TBytes Before, After;  // two pixels
  };
  const TCase cases[] = {
      {R8G8B8, 2, 0, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {A8R8G8B8, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 3, 2, 4, 5, 7, 6, 8}},
      {A8R8G8B8, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 2, 3, 1, 8, 6, 7, 5}},
      {A16R16G16B16, 0, 3, Words({1, 2, 3, 4, 5, 6, 7, 8}), Words({4, 2, 3, 1, 8, 6, 7, 5})},
      {A4R4G4B4, 2, 0, Words({0xABCD, 0x1234}), Words({0xADCB, 0x1432})},
      {A8Gray8, 3, 0, {10, 200, 0, 255}, {200, 10, 255, 0}},
      {A16Gray16, 1, 3, Words({0x1234, 0xABCD, 1, 2}), Words({0xABCD, 0x1234, 2, 1})},
      {A32R32G32B32F, 2, 1, Floats({0.1f, 0.2f, 0.3f, 0.4f, 1, 2, 3, 4}), Floats({0.1f, 0.3f, 0.2f, 0.4f, 1, 3, 2, 4})},
      // Channels are blue .. alpha whatever the order in memory: blue is the third float here.
      {A32B32G32R32F, 3, 0, Floats({0.1f, 0.2f, 0.3f, 0.4f, 1, 2, 3, 4}), Floats({0.1f, 0.2f, 0.4f, 0.3f, 1, 2, 4, 3})},
  };
  for (const TCase& c : cases) {
    TOwnedImage image(c.Format, 2, 1, c.Before);
    EXPECT_TRUE(SwapImageChannels(image.Image, c.A, c.B)) << PixelFormatName(c.Format);
    EXPECT_EQ(image.Bytes(), c.After) << PixelFormatName(c.Format) << " " << c.A << "," << c.B;
  }
}

// For an indexed image the colours live in the palette, so the exchange is made there and the
// indices stay as they are.
TEST(SwapImageChannels, IndexedImagesExchangeThePaletteChannels) {
  TOwnedImage image(Index8, 2, 1, {5, 6});
  for (int32_t i = 0; i < 256; ++i) image.Image.Palette[i] = TPixel32{uint8_t(i), 1, uint8_t(255 - i), 2};
  EXPECT_TRUE(SwapImageChannels(image.Image, 2, 0));
  for (int32_t i = 0; i < 256; ++i)
    ASSERT_EQ(image.Image.Palette[i], (TPixel32{uint8_t(255 - i), 1, uint8_t(i), 2})) << i;
  EXPECT_EQ(image.Bytes(), (TBytes{5, 6}));
}

TEST(SwapImageChannels, BlockImagesExchangeDecodedChannels) {
  constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, Green = 0xFF00FF00u;
  TOwnedImage image(A8R8G8B8, 8, 4);
  MakeBlockImage(image, DXT5, UniformBlocks(2, {Red, Green}));
  // The channels are given as 0, 2 here and as 2, 0 elsewhere; the order does not matter. Red
  // turns into blue, while green has neither channel and must come back unchanged.
  EXPECT_TRUE(SwapImageChannels(image.Image, 0, 2));
  EXPECT_EQ(image.Image.Format, DXT5);
  EXPECT_EQ(DecodedPixels(image.Image), UniformBlocks(2, {Blue, Green}));
}

TEST(SwapImageChannels, RefusesMeaninglessRequestsAndLeavesTheImage) {
  struct TCase {
    TImageFormatId Format;
    int32_t A, B;
  };
  // The requests name the same channel twice, a number outside 0 to 3, an alpha the format lacks,
  // or two colour channels of a gray. X8R8G8B8 is refused for alpha although it has a fourth byte,
  // because that byte is not a channel.
  const TCase cases[] = {
      {A8R8G8B8, 1, 1},    {A8R8G8B8, -1, 0}, {A8R8G8B8, 0, 4}, {R8G8B8, 3, 0}, {X8R8G8B8, 2, 3},
      {R5G6B5, 3, 1},      {Gray8, 0, 2},     {Gray8, 3, 0},    {Gray16, 3, 0}, {A8Gray8, 0, 1},
      {A16Gray16, 2, 1},   {R32F, 3, 2},      {BTC, 2, 0},      {BTC, 3, 0},
  };
  for (const TCase& c : cases) {
    TOwnedImage image(c.Format, 4, 4);
    // A known filler makes any write visible. The length comes from Size, since a block format
    // such as BTC does not store its pixels one by one.
    std::memset(image.Image.Pixels, 0x5A, size_t(image.Image.Size));
    EXPECT_FALSE(SwapImageChannels(image.Image, c.A, c.B)) << PixelFormatName(c.Format) << " " << c.A << "," << c.B;
    EXPECT_EQ(image.Image.Format, c.Format);
    EXPECT_EQ(image.Bytes(), TBytes(size_t(image.Image.Size), 0x5A));
  }
  TImageData invalid{};
  EXPECT_FALSE(SwapImageChannels(invalid, 2, 0));
}

}  // namespace
