// Mip chains: level counts, the sizes of the levels for several requests, each level made
// from the one before, the resample option, block formats and chains that hold the image.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TestImages.h"

using namespace imaging;
using imaging::testing::PixelBytes;
using imaging::testing::TBytes;
using imaging::testing::TFilterOption;
using imaging::TImageArrayOwner;
using imaging::testing::TOwnedImage;

namespace {

// Builds small images with known pixels, has BuildMipChain fill the array of a TImageArrayOwner,
// and compares the records with sizes and bytes worked out beforehand. Level 0 stands for the
// image itself and smaller levels follow it. The later tests start from an array that already
// holds images: success replaces them, failure leaves them alone, and the source may be a record
// of that same array.
TEST(MipLevelCount, CountsLevelsDownToOneByOne) {
  struct TCase {
    int32_t Width, Height, Levels;
  };
  // The longer side sets the count: 1 x 9 halves through 9, 4, 2, 1, which is 4 levels. A zero or
  // negative side gives 0, even beside a positive one.
  for (const TCase& c : {TCase{64, 32, 7}, TCase{256, 64, 9}, TCase{5, 3, 3}, TCase{1, 1, 1}, TCase{1, 9, 4},
                         TCase{1024, 1024, 11}, TCase{0, 4, 0}, TCase{4, -1, 0}})
    EXPECT_EQ(MipLevelCount(c.Width, c.Height), c.Levels) << c.Width << "x" << c.Height;
}

struct TSize {
  int32_t Width, Height;
  friend bool operator==(const TSize&, const TSize&) = default;
};

TEST(BuildMipChain, LevelSizesForEachRequest) {
  struct TCase {
    int32_t Width, Height, Count;
    std::vector<TSize> Sizes;
  };
  // A count that is zero, negative or larger than the full length gives the full chain. Sides
  // halve rounding down and stop at 1, so 5 x 3 becomes 2 x 1 and then 1 x 1.
  const TCase Cases[] = {
      {5, 3, 0, {{5, 3}, {2, 1}, {1, 1}}},
      {5, 3, 3, {{5, 3}, {2, 1}, {1, 1}}},
      {5, 3, 10, {{5, 3}, {2, 1}, {1, 1}}},
      {5, 3, 2, {{5, 3}, {2, 1}}},
      {64, 32, 3, {{64, 32}, {32, 16}, {16, 8}}},
      {64, 32, 0, {{64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}},
      {4, 4, 0, {{4, 4}, {2, 2}, {1, 1}}},
      {4, 4, 3, {{4, 4}, {2, 2}, {1, 1}}},
      {4, 4, 10, {{4, 4}, {2, 2}, {1, 1}}},
      {4, 4, -2, {{4, 4}, {2, 2}, {1, 1}}},
  };
  for (const TCase& c : Cases) {
    TOwnedImage image(R8G8B8, c.Width, c.Height);
    TImageArrayOwner chain;
    ASSERT_TRUE(BuildMipChain(image.Image, c.Count, chain.Images));
    std::vector<TSize> sizes;
    for (const TImageData& level : chain.Images) {
      EXPECT_TRUE(IsImageValid(level));
      EXPECT_EQ(level.Format, R8G8B8);
      sizes.push_back({level.Width, level.Height});
    }
    EXPECT_EQ(sizes, c.Sizes) << c.Width << "x" << c.Height << " count " << c.Count;
  }
}

TEST(BuildMipChain, EachLevelIsMadeFromTheLevelBefore) {
  TFilterOption triangle(FilterTriangle);
  // Rows 0, 0, 0, 255: level 1 has rows 0 and 128, whose average 64 is level 2; filtering
  // the image itself down to 1 x 1 would give 72.
  TBytes pixels(4 * 4 * 4, 0);
  // Row 3 starts at byte 3 * 16, a row being 4 pixels of 4 bytes. All four channels are set, so
  // alpha must come out like the colours.
  std::memset(&pixels[3 * 16], 255, 16);
  TOwnedImage image(A8R8G8B8, 4, 4, pixels);
  TImageArrayOwner chain;
  ASSERT_TRUE(BuildMipChain(image.Image, 0, chain.Images));
  ASSERT_EQ(chain.Images.size(), 3u);
  EXPECT_EQ(PixelBytes(chain.Images[0]), pixels);
  TBytes level1(2 * 2 * 4, 0);
  std::memset(&level1[8], 128, 8);
  EXPECT_EQ(PixelBytes(chain.Images[1]), level1);
  EXPECT_EQ(PixelBytes(chain.Images[2]), TBytes(4, 64));
}

TEST(BuildMipChain, FilterZeroPicksEverySecondPixel) {
  TFilterOption nearest(0);
  TOwnedImage image(Gray8, 6, 2, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
  TImageArrayOwner chain;
  ASSERT_TRUE(BuildMipChain(image.Image, 2, chain.Images));
  ASSERT_EQ(chain.Images.size(), 2u);
  // The 6 x 2 image becomes 3 x 1, taken from pixels 0, 2 and 4 of row 0; any averaging would mix
  // in neighbours or the second row.
  EXPECT_EQ(PixelBytes(chain.Images[1]), (TBytes{10, 30, 50}));
}

TEST(BuildMipChain, BlockLevelsKeepTheirFormatAtWholeBlocks) {
  TOwnedImage image(A8R8G8B8, 8, 8);
  ASSERT_TRUE(ConvertImageFormat(image.Image, DXT1));
  TImageArrayOwner chain;
  ASSERT_TRUE(BuildMipChain(image.Image, 0, chain.Images));
  // The count comes from halving the true size, 8, 4, 2, 1; the stored sides of the last three
  // levels are equal.
  ASSERT_EQ(chain.Images.size(), 4u);
  // 2 x 2 and 1 x 1 are rounded up to one block when compressed again.
  const int32_t sides[] = {8, 4, 4, 4};
  for (size_t i = 0; i < chain.Images.size(); ++i) {
    EXPECT_EQ(chain.Images[i].Format, DXT1);
    EXPECT_EQ(chain.Images[i].Width, sides[i]);
    EXPECT_EQ(chain.Images[i].Height, sides[i]);
  }
}

TEST(BuildMipChain, RefusesInvalidImagesLeavingTheChain) {
  TImageData invalid{};
  TOwnedImage kept(Gray8, 2, 2);
  TImageArrayOwner chain;
  chain.Images.push_back(kept.Image);
  kept.Image = TImageData{};  // the chain owns it now
  EXPECT_FALSE(BuildMipChain(invalid, 0, chain.Images));
  ASSERT_EQ(chain.Images.size(), 1u);
  EXPECT_TRUE(IsImageValid(chain.Images[0]));
}

TEST(BuildMipChain, ReplacesTheChainEvenWhenTheImageIsOneOfItsLevels) {
  TImageArrayOwner chain;
  for (int32_t side : {4, 3, 2}) {
    TImageData level{};
    ASSERT_TRUE(CreateImage(side, side, Gray8, level));
    // The old levels are filled with 40, 30 and 20. The array has three records before and after
    // the call, so it is the bytes that tell new levels from old ones.
    std::memset(level.Pixels, side * 10, size_t(level.Size));
    chain.Images.push_back(level);
  }
  ASSERT_TRUE(BuildMipChain(chain.Images[0], 0, chain.Images));
  ASSERT_EQ(chain.Images.size(), 3u);
  EXPECT_EQ(PixelBytes(chain.Images[0]), TBytes(16, 40));
  EXPECT_EQ(PixelBytes(chain.Images[1]), TBytes(4, 40));
  EXPECT_EQ(PixelBytes(chain.Images[2]), TBytes(1, 40));
}

TEST(BuildMipChain, GivenItsOwnRecordTheChainKeepsTheImageBuffersAsLevelZero) {
  // The chain's records are the chain's to give: level 0 takes the image's buffers instead of
  // a copy, and the levels are those a separate copy of the image gives.
  const TOwnedImage source(A8R8G8B8, 9, 5);
  for (int32_t i = 0; i < source.Image.Size; ++i) source.Pixels()[i] = uint8_t(i * 37 + 11);
  TImageArrayOwner expected;
  ASSERT_TRUE(BuildMipChain(source.Image, 0, expected.Images));

  for (const size_t position : {size_t(0), size_t(1)}) {
    SCOPED_TRACE(position);
    TImageArrayOwner chain;
    // A 9 x 5 image gives 4 levels, one more than these 3 records, so the array must grow while
    // the source is a reference to one of its elements.
    chain.Images.resize(3);
    for (TImageData& record : chain.Images) ASSERT_TRUE(CreateImage(2, 2, Gray8, record));
    ReleaseImage(chain.Images[position]);
    ASSERT_TRUE(DuplicateImage(source.Image, chain.Images[position]));
    // Taken before the call, which rewrites the record. With position 1 the buffer has to end up
    // in record 0, whose own filler image goes.
    const void* pixels = chain.Images[position].Pixels;

    ASSERT_TRUE(BuildMipChain(chain.Images[position], 0, chain.Images));
    ASSERT_EQ(chain.Images.size(), expected.Images.size());
    EXPECT_EQ(chain.Images[0].Pixels, pixels);
    for (size_t i = 0; i < chain.Images.size(); ++i) {
      EXPECT_EQ(chain.Images[i].Width, expected.Images[i].Width);
      EXPECT_EQ(chain.Images[i].Height, expected.Images[i].Height);
      EXPECT_EQ(PixelBytes(chain.Images[i]), PixelBytes(expected.Images[i])) << "level " << i;
    }
  }
}

}  // namespace
