// Reading and writing single pixels of images: addressing, indexed images picking the
// nearest palette entry, the generic store's alpha in X8R8G8B8, and block formats.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <imaging/Imaging.h>
#include "TestImages.h"

using namespace imaging;
using imaging::testing::TOwnedImage;

namespace {

// Writes single pixels through WritePixel32, then looks both at the raw bytes, to pin down the
// address and the stored form, and at what ReadPixel32 returns for the same position. The images
// are small enough for each byte offset to be worked out by hand as (x + y * width) * bytes per
// pixel.
TEST(PixelAccess, AddressesRowsOfWidthPixels) {
  TOwnedImage image(A8R8G8B8, 5, 3);
  const TPixel32 color{10, 20, 30, 40};
  WritePixel32(image.Image, 3, 2, color);
  const size_t offset = (3 + 2 * 5) * 4;
  EXPECT_EQ(std::vector<uint8_t>(image.Pixels() + offset, image.Pixels() + offset + 4),
            (std::vector<uint8_t>{10, 20, 30, 40}));
  EXPECT_EQ(ReadPixel32(image.Image, 3, 2), color);
  for (size_t i = 0; i < size_t(image.Image.Size); ++i) {
    if (i >= offset && i < offset + 4) continue;
    ASSERT_EQ(image.Pixels()[i], 0) << i;
  }
}

TEST(PixelAccess, GoesThroughTheGenericRoutines) {
  // The generic store writes the colour's alpha into the fourth byte of X8R8G8B8.
  TOwnedImage rgbx(X8R8G8B8, 2, 2);
  WritePixel32(rgbx.Image, 1, 1, {1, 2, 3, 99});
  EXPECT_EQ(rgbx.Pixels()[15], 99);
  EXPECT_EQ(ReadPixel32(rgbx.Image, 1, 1), (TPixel32{1, 2, 3, 255}));

  TOwnedImage gray(Gray16, 3, 2);
  WritePixel32(gray.Image, 2, 1, {0, 0, 255, 7});
  uint16_t word;
  std::memcpy(&word, gray.Pixels() + (2 + 3) * 2, 2);
  // Pure red has luminance 0.299 * 255 = 76.2, cut to 76 and widened as 76 * 257 = 19532. Reading
  // shrinks it back to 76 and, with no alpha stored, returns 255 for it.
  EXPECT_EQ(word, 19532);
  EXPECT_EQ(ReadPixel32(gray.Image, 2, 1), (TPixel32{76, 76, 76, 255}));
}

TEST(PixelAccess, IndexedImagesStoreTheNearestEntry) {
  TOwnedImage image(Index8, 4, 4);
  ASSERT_NE(image.Image.Palette, nullptr);
  FillGrayPalette(image.Image.Palette, 256);
  // Entry 100 is off by 1 in two channels; entries 99 and 101 are each off by 1 in one and by 2 in
  // another.
  WritePixel32(image.Image, 1, 2, {101, 100, 99, 255});
  EXPECT_EQ(image.Pixels()[1 + 2 * 4], 100);
  EXPECT_EQ(ReadPixel32(image.Image, 1, 2), (TPixel32{100, 100, 100, 255}));
}

TEST(PixelAccess, BlockFormatsAreNotReachable) {
  struct Case {
    TImageFormatId format;
    TPixel32 read;
  };
  for (const Case& c : {Case{DXT1, {0, 0, 0, 0}}, Case{DXT5, {0, 0, 0, 0}}, Case{BTC, {0, 0, 0, 255}}}) {
    TOwnedImage image(c.format, 8, 8);
    // A non-zero fill shows that the colours read below are fixed answers rather than block data,
    // and makes a stray write visible.
    std::memset(image.Pixels(), 0x5A, size_t(image.Image.Size));
    const std::vector<uint8_t> before(image.Pixels(), image.Pixels() + image.Image.Size);
    WritePixel32(image.Image, 0, 0, {1, 2, 3, 4});
    WritePixel32(image.Image, 5, 6, {1, 2, 3, 4});
    EXPECT_EQ(std::vector<uint8_t>(image.Pixels(), image.Pixels() + image.Image.Size), before) << c.format;
    EXPECT_EQ(ReadPixel32(image.Image, 5, 6), c.read) << c.format;
  }
}

}  // namespace
