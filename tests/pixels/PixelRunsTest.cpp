// The pixel-run helpers of the file readers: index unpacking, alpha-use tests and pitched
// row copies, including partial bytes and run lengths that are not multiples of a word.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <imaging/ImagingFormats.h>

using namespace imaging;

namespace {

constexpr uint8_t Untouched = 0xEE;

TEST(PixelRuns, UnpackIndices1TakesTheHighBitFirst) {
  const uint8_t packed[] = {0xA0};
  uint8_t target[4] = {Untouched, Untouched, Untouched, Untouched};
  UnpackIndices1(packed, target, 3, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(target, target + 4), (std::vector<uint8_t>{1, 0, 1, Untouched}));
}

TEST(PixelRuns, UnpackIndices1SkipsRowPadding) {
  // Two rows of 11 pixels in rows of 4 bytes; the padding bytes must not show up.
  const uint8_t packed[] = {0b10110010, 0b01100000, 0xFF, 0xFF, 0b01001101, 0b10011111, 0xFF, 0xFF};
  std::vector<uint8_t> target(23, Untouched);
  UnpackIndices1(packed, target.data(), 11, 2, 4);
  const std::vector<uint8_t> expected = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1,  //
                                         0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, Untouched};
  EXPECT_EQ(target, expected);
}

TEST(PixelRuns, UnpackIndices4TakesTheHighNibbleFirst) {
  const uint8_t single[] = {0x3C};
  uint8_t pair[2];
  UnpackIndices4(single, pair, 2, 1, 1);
  EXPECT_EQ(pair[0], 3);
  EXPECT_EQ(pair[1], 12);

  // Odd width: the last pixel of each row comes from a high nibble alone.
  const uint8_t packed[] = {0x12, 0x3F, 0xAA, 0x45, 0x6F, 0xAA};
  std::vector<uint8_t> target(7, Untouched);
  UnpackIndices4(packed, target.data(), 3, 2, 3);
  EXPECT_EQ(target, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, Untouched}));
}

TEST(PixelRuns, AnyTopBitSet16FindsBit15AnywhereInTheRun) {
  for (int32_t count = 1; count <= 11; ++count) {
    std::vector<uint16_t> words(count + 1, 0x7FFF);
    words[count] = 0x8000;  // beyond the run: ignored
    EXPECT_FALSE(AnyTopBitSet16(count, words.data())) << count;
    for (int32_t at = 0; at < count; ++at) {
      std::vector<uint16_t> marked = words;
      marked[at] = 0x8000;
      EXPECT_TRUE(AnyTopBitSet16(count, marked.data())) << count << " " << at;
    }
  }
  EXPECT_FALSE(AnyTopBitSet16(0, nullptr));
}

TEST(PixelRuns, AnyAlphaSet32LooksAtTheTopByteOnly) {
  for (int32_t count = 1; count <= 7; ++count) {
    std::vector<uint32_t> values(count + 1, 0x00FFFFFF);
    values[count] = 0xFF000000;  // beyond the run: ignored
    EXPECT_FALSE(AnyAlphaSet32(count, values.data())) << count;
    for (int32_t at = 0; at < count; ++at) {
      std::vector<uint32_t> marked = values;
      marked[at] = 0x01000000;
      EXPECT_TRUE(AnyAlphaSet32(count, marked.data())) << count << " " << at;
    }
  }
}

TEST(PixelRuns, RunsNeedNoAlignment) {
  // Readers hand over pixels straight from their file buffers.
  uint8_t bytes[13] = {};
  bytes[1 + 2 * 5 + 1] = 0x80;
  EXPECT_TRUE(AnyTopBitSet16(6, bytes + 1));
  EXPECT_FALSE(AnyTopBitSet16(5, bytes + 1));
  std::memset(bytes, 0, sizeof bytes);
  bytes[1 + 4 * 2 + 3] = 0x01;
  EXPECT_TRUE(AnyAlphaSet32(3, bytes + 1));
  EXPECT_FALSE(AnyAlphaSet32(2, bytes + 1));
}

TEST(PixelRuns, CopyPitchedRowsDropsThePitchPadding) {
  // Rows of 2 pixels * 3 bytes stored every 8 bytes.
  std::vector<uint8_t> source(24);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> target(19, Untouched);
  CopyPitchedRows(source.data(), target.data(), 2, 3, 3, 8);
  const std::vector<uint8_t> expected = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, Untouched};
  EXPECT_EQ(target, expected);

  // A pitch equal to the row length is one plain copy.
  std::vector<uint8_t> same(25, Untouched);
  CopyPitchedRows(source.data(), same.data(), 2, 4, 3, 6);
  EXPECT_TRUE(std::equal(source.begin(), source.end(), same.begin()));
  EXPECT_EQ(same[24], Untouched);
}

}  // namespace
