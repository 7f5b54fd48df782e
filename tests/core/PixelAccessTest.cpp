// Reading and writing single pixels of images: addressing, indexed images picking the
// nearest palette entry, the generic store's alpha in X8R8G8B8, and block formats.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Imaging.h"

using namespace imaging;

namespace {

// An image released at the end of the test.
struct TestImage {
  TImageData data;
  TestImage(int32_t width, int32_t height, TImageFormatId format) {
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(CreateImage(width, height, format, data));
  }
  ~TestImage() { ReleaseImage(data); }
  uint8_t* Bytes() const { return static_cast<uint8_t*>(data.Pixels); }
};

TEST(PixelAccess, AddressesRowsOfWidthPixels) {
  TestImage image(5, 3, A8R8G8B8);
  const TPixel32 color{10, 20, 30, 40};
  WritePixel32(image.data, 3, 2, color);
  // Rows follow each other without padding, so pixel (3, 2) has index 3 + 2 * 5 = 13 and starts at
  // byte 52.
  const size_t offset = (3 + 2 * 5) * 4;
  EXPECT_EQ(std::vector<uint8_t>(image.Bytes() + offset, image.Bytes() + offset + 4),
            (std::vector<uint8_t>{10, 20, 30, 40}));
  EXPECT_EQ(ReadPixel32(image.data, 3, 2), color);
  // Relies on a new image being zero-filled; a stray write to a neighbouring pixel then shows up
  // as a nonzero byte.
  for (size_t i = 0; i < size_t(image.data.Size); ++i) {
    if (i >= offset && i < offset + 4) continue;
    ASSERT_EQ(image.Bytes()[i], 0) << i;
  }
}

TEST(PixelAccess, GoesThroughTheGenericRoutines) {
  // The generic store writes the colour's alpha into the fourth byte of X8R8G8B8.
  TestImage rgbx(2, 2, X8R8G8B8);
  WritePixel32(rgbx.data, 1, 1, {1, 2, 3, 99});
  // Pixel (1, 1) has index 3, so its fourth byte is 3 * 4 + 3 = 15.
  EXPECT_EQ(rgbx.Bytes()[15], 99);
  EXPECT_EQ(ReadPixel32(rgbx.data, 1, 1), (TPixel32{1, 2, 3, 255}));

  TestImage gray(3, 2, Gray16);
  WritePixel32(gray.data, 2, 1, {0, 0, 255, 7});
  uint16_t word;
  std::memcpy(&word, gray.Bytes() + (2 + 3) * 2, 2);
  // Red is the third initializer: 0.299 * 255 is cut to 76, then widened to 16 bits as 76 * 257 =
  // 19532.
  EXPECT_EQ(word, 19532);
  EXPECT_EQ(ReadPixel32(gray.data, 2, 1), (TPixel32{76, 76, 76, 255}));
}

TEST(PixelAccess, IndexedImagesStoreTheNearestEntry) {
  TestImage image(4, 4, Index8);
  ASSERT_NE(image.data.Palette, nullptr);
  FillGrayPalette(image.data.Palette, 256);
  WritePixel32(image.data, 1, 2, {101, 100, 99, 255});
  // Entry 100 has squared distance 1 + 0 + 1 = 2, while 99 and 101 each give 5.
  EXPECT_EQ(image.Bytes()[1 + 2 * 4], 100);
  EXPECT_EQ(ReadPixel32(image.data, 1, 2), (TPixel32{100, 100, 100, 255}));
}

TEST(PixelAccess, BlockFormatsAreNotReachable) {
  struct Case {
    TImageFormatId format;
    TPixel32 read;
  };
  for (const Case& c : {Case{DXT1, {0, 0, 0, 0}}, Case{DXT5, {0, 0, 0, 0}}, Case{BTC, {0, 0, 0, 255}}}) {
    TestImage image(8, 8, c.format);
    // A nonzero pattern makes both an accidental write and a read of real block data
    // distinguishable from the expected results.
    std::memset(image.Bytes(), 0x5A, size_t(image.data.Size));
    const std::vector<uint8_t> before(image.Bytes(), image.Bytes() + image.data.Size);
    WritePixel32(image.data, 0, 0, {1, 2, 3, 4});
    WritePixel32(image.data, 5, 6, {1, 2, 3, 4});
    EXPECT_EQ(std::vector<uint8_t>(image.Bytes(), image.Bytes() + image.data.Size), before) << c.format;
    EXPECT_EQ(ReadPixel32(image.data, 5, 6), c.read) << c.format;
  }
}

}  // namespace
