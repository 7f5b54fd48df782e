// Conversions from and to the block formats through ConvertImageFormat: every format to and
// from each block format, the stretch to whole blocks, chains between block formats, and a
// failure that leaves the image as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TestImages.h"

using namespace imaging;
using imaging::testing::TBytes;
using imaging::testing::TOwnedImage;

namespace {

constexpr TImageFormatId BlockFormats[] = {DXT1, DXT3, DXT5, BTC};

/// Fills the pixels (and palette) with smooth ramps and a little noise.
void FillPhotoLike(TOwnedImage& image) {
  uint32_t noise = 77;
  for (int32_t i = 0; i < image.Image.Size; ++i) {
    noise = noise * 1664525u + 1013904223u;
    image.Pixels()[i] = uint8_t(i * 5 + (noise >> 29));
  }
  if (image.Image.Palette != nullptr)
    for (int32_t i = 0; i < 256; ++i) image.Image.Palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 255};
}

/// The bytes a block format encodes from a decoded-format buffer of width x height.
TBytes Encode(TImageFormatId format, const uint8_t* decoded, int32_t width, int32_t height) {
  TOwnedImage blocks(format, width, height);
  CompressBlocks(blocks.Image, decoded, *FindFormatInfo(format));
  return blocks.Bytes();
}

/// A copy of an image converted to another format.
void ConvertedCopy(const TImageData& source, int32_t format, TOwnedImage& copy) {
  ASSERT_TRUE(DuplicateImage(source, copy.Image));
  ASSERT_TRUE(ConvertImageFormat(copy.Image, format));
}

TEST(ConvertBlockImage, EveryFormatToAndFromEveryBlockFormat) {
  int32_t count = 0;
  const TImageFormatInfo* const* infos = AllFormatInfos(count);
  for (const TImageFormatId blockFormat : BlockFormats) {
    const TImageFormatInfo& blockInfo = *FindFormatInfo(blockFormat);
    for (int32_t i = 0; i < count; ++i) {
      const TImageFormatInfo& info = *infos[i];
      if (info.Id == blockFormat) continue;
      SCOPED_TRACE(std::string(info.Name) + " <-> " + blockInfo.Name);
      TOwnedImage image(info.Id, 8, 4);
      FillPhotoLike(image);

      // Expected blocks: the source in the decoded format (decoded first when it is a
      // block image itself), then encoded.
      TOwnedImage decoded;
      if (info.IsBlockCompressed) {
        ASSERT_TRUE(CreateImage(8, 4, info.DecodedFormat, decoded.Image));
        DecompressBlocks(image.Image, decoded.Pixels(), info);
        ASSERT_TRUE(ConvertImageFormat(decoded.Image, blockInfo.DecodedFormat));
      } else {
        ConvertedCopy(image.Image, blockInfo.DecodedFormat, decoded);
      }
      const TBytes blocks = Encode(blockFormat, decoded.Pixels(), 8, 4);

      ASSERT_TRUE(ConvertImageFormat(image.Image, blockFormat));
      EXPECT_EQ(image.Image.Format, blockFormat);
      EXPECT_EQ(image.Image.Width, 8);
      EXPECT_EQ(image.Image.Height, 4);
      EXPECT_TRUE(IsImageValid(image.Image));
      EXPECT_EQ(image.Image.Palette, nullptr);
      EXPECT_EQ(image.Bytes(), blocks);

      // Back: the blocks decoded, then converted by the ordinary routing.
      TOwnedImage back;
      ASSERT_TRUE(CreateImage(8, 4, blockInfo.DecodedFormat, back.Image));
      DecompressBlocks(image.Image, back.Pixels(), blockInfo);
      ASSERT_TRUE(ConvertImageFormat(back.Image, info.Id));
      ASSERT_TRUE(ConvertImageFormat(image.Image, info.Id));
      EXPECT_EQ(image.Image.Format, info.Id);
      EXPECT_TRUE(IsImageValid(image.Image));
      EXPECT_EQ(image.Bytes(), back.Bytes());
      EXPECT_EQ(image.PaletteBytes(), back.PaletteBytes());
    }
  }
}

TEST(ConvertBlockImage, BlockTargetsStretchToWholeBlocks) {
  // 5 x 3 to 8 x 4 by nearest neighbour: columns 0, 0, 1, 1, 2, 3, 3, 4 and rows 0, 0, 1, 2.
  TOwnedImage image(A8R8G8B8, 5, 3);
  FillPhotoLike(image);
  constexpr int32_t Columns[8] = {0, 0, 1, 1, 2, 3, 3, 4};
  constexpr int32_t Rows[4] = {0, 0, 1, 2};
  TBytes stretched(8 * 4 * 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x)
      std::memcpy(&stretched[size_t(y * 8 + x) * 4], image.Pixels() + (Rows[y] * 5 + Columns[x]) * 4, 4);

  ASSERT_TRUE(ConvertImageFormat(image.Image, DXT1));
  EXPECT_EQ(image.Image.Width, 8);
  EXPECT_EQ(image.Image.Height, 4);
  EXPECT_EQ(image.Image.Size, 16);
  EXPECT_EQ(image.Bytes(), Encode(DXT1, stretched.data(), 8, 4));
  ASSERT_TRUE(ConvertImageFormat(image.Image, A8R8G8B8));
  EXPECT_EQ(image.Image.Width, 8);
  EXPECT_EQ(image.Image.Height, 4);
  EXPECT_TRUE(IsImageValid(image.Image));

  // A uniform 13 x 7 image stays uniform: stretched, not padded with empty texels.
  TOwnedImage odd(Gray8, 13, 7);
  std::memset(odd.Pixels(), 99, size_t(odd.Image.Size));
  ASSERT_TRUE(ConvertImageFormat(odd.Image, BTC));
  EXPECT_EQ(odd.Image.Width, 16);
  EXPECT_EQ(odd.Image.Height, 8);
  EXPECT_EQ(odd.Image.Size, 32);
  for (size_t i = 0; i < 32; i += 4) EXPECT_EQ(odd.Bytes()[i], 99) << i;
}

TEST(ConvertBlockImage, WideImagesStretchWithoutOverflow) {
  // A source wider than 32767 pixels: the 16.16 step of the stretch needs more than 32 bits.
  constexpr int32_t Width = 32770;
  TOwnedImage image(A8R8G8B8, Width, 1);
  const TPixel32 red{0, 0, 255, 255}, blue{255, 0, 0, 255};
  for (int32_t x = 0; x < Width; ++x) WritePixel32(image.Image, x, 0, x < Width / 2 ? red : blue);
  ASSERT_TRUE(ConvertImageFormat(image.Image, DXT1));
  EXPECT_EQ(image.Image.Width, 32772);
  EXPECT_EQ(image.Image.Height, 4);
  ASSERT_TRUE(ConvertImageFormat(image.Image, A8R8G8B8));
  // Red on the left half and blue on the right survive the stretch and the coding.
  EXPECT_EQ(ReadPixel32(image.Image, 0, 3), red);
  EXPECT_EQ(ReadPixel32(image.Image, 32771, 3), blue);
}

TEST(ConvertBlockImage, ChainsBetweenBlockFormatsGoThroughTheDecodedFormats) {
  struct TCase {
    TImageFormatId From, To;
  };
  for (const TCase c : {TCase{DXT5, DXT1}, TCase{DXT1, BTC}, TCase{BTC, DXT5}}) {
    SCOPED_TRACE(PixelFormatName(c.From) + " -> " + PixelFormatName(c.To));
    TOwnedImage image(A8R8G8B8, 12, 8);
    FillPhotoLike(image);
    ASSERT_TRUE(ConvertImageFormat(image.Image, c.From));

    TOwnedImage expected(FindFormatInfo(c.From)->DecodedFormat, 12, 8);
    DecompressBlocks(image.Image, expected.Pixels(), *FindFormatInfo(c.From));
    ASSERT_TRUE(ConvertImageFormat(expected.Image, FindFormatInfo(c.To)->DecodedFormat));

    ASSERT_TRUE(ConvertImageFormat(image.Image, c.To));
    EXPECT_EQ(image.Image.Format, c.To);
    EXPECT_EQ(image.Bytes(), Encode(c.To, expected.Pixels(), 12, 8));
  }
}

TEST(ConvertBlockImage, FailureRaisesAndKeepsTheImage) {
  // The decoded A8R8G8B8 image would need 2^31 bytes, beyond an image's 32-bit size.
  TOwnedImage image(DXT1, 32768, 16384);
  const TImageData before = image.Image;
  const std::string description = DescribeImage(image.Image);
  try {
    ConvertImageFormat(image.Image, R8G8B8);
    ADD_FAILURE() << "no error raised";
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(), "Error while converting image to format \"R8G8B8\". " + description +
                               " Exception Message: The image would exceed 2 GiB: 32768 x 16384 pixels of A8R8G8B8"
                               " take 2,147,483,648 bytes, the most one image holds is 2,147,483,647.");
  }
  EXPECT_EQ(image.Image.Format, DXT1);
  EXPECT_EQ(image.Image.Pixels, before.Pixels);
  EXPECT_EQ(image.Image.Size, before.Size);
  EXPECT_TRUE(IsImageValid(image.Image));
}

}  // namespace
