// Palette operations: nearest-colour search with its ties and limit, the gray and channel
// fills, copying entries and exchanging channels.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <imaging/Imaging.h>

using namespace imaging;

namespace {

// Each channel grows by its own step and alpha falls from 255, so an entry or channel that ends up
// in the wrong place is noticed. The initialiser order is blue, green, red, alpha.
std::vector<TPalette32> Ramp(int count) {
  std::vector<TPalette32> palette(count);
  for (int i = 0; i < count; ++i)
    palette[i] = {uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 7), uint8_t(255 - i)};
  return palette;
}

TEST(FindPaletteColor, ExactMatchTakesTheLowestIndex) {
  std::vector<TPalette32> palette = Ramp(10);
  // The ramp's alphas here run from 246 to 255, so only the two entries planted below can match
  // exactly.
  const TPixel32 wanted{1, 2, 3, 4};
  palette[3] = wanted;
  palette[7] = wanted;
  EXPECT_EQ(FindPaletteColor(palette.data(), 10, wanted), 3);
}

TEST(FindPaletteColor, NearestEntryByChannelDistance) {
  // The distance is the sum of the absolute differences of all four channels, alpha included.
  const std::vector<TPalette32> palette = {
      {0, 0, 0, 255}, {100, 100, 100, 255}, {110, 100, 100, 250}, {90, 100, 100, 255}, {200, 0, 0, 0}};
  // Distance 5 to entries 1 and 3 (a tie, the lower wins) and 20 to entry 2.
  EXPECT_EQ(FindPaletteColor(palette.data(), 5, {95, 100, 100, 255}), 1);
  // Entry 1 is at 12, a later entry 2 at 3 replaces it.
  EXPECT_EQ(FindPaletteColor(palette.data(), 5, {108, 100, 100, 251}), 2);
  // Entry 4 is at 10 + 10 + 0 + 10 = 30; the next best, entry 0, is at 445.
  EXPECT_EQ(FindPaletteColor(palette.data(), 5, {190, 10, 0, 10}), 4);
  // The count bounds the search, not the vector: with no entries to look at the result is -1.
  EXPECT_EQ(FindPaletteColor(palette.data(), 0, {0, 0, 0, 255}), -1);

  // A tie decided only by the last channel.
  const std::vector<TPalette32> alphas = {{0, 0, 0, 0}, {5, 5, 5, 250}, {5, 5, 5, 254}};
  // Entries 1 and 2 are both 2 away from alpha 252, so the lower index is kept.
  EXPECT_EQ(FindPaletteColor(alphas.data(), 3, {5, 5, 5, 252}), 1);
}

TEST(FindPaletteColor, GreatestDistanceIsNeverChosen) {
  const TPalette32 white{255, 255, 255, 255};
  // All four channels differ by 255, in sum 1020. That distance is not accepted even from the only
  // entry; one step less is.
  EXPECT_EQ(FindPaletteColor(&white, 1, {0, 0, 0, 0}), -1);
  EXPECT_EQ(FindPaletteColor(&white, 1, {0, 0, 0, 1}), 0);  // 1019
}

TEST(FillGrayPalette, RampOfOpaqueGrays) {
  std::vector<TPalette32> palette(256);
  FillGrayPalette(palette.data(), 256);
  EXPECT_EQ(palette[128], (TPalette32{128, 128, 128, 255}));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[i], (TPalette32{uint8_t(i), uint8_t(i), uint8_t(i), 255}));
}

TEST(FillChannelPalette, ThreeThreeTwoCoversTheColourCube) {
  // Filled with nines first, so that an entry the call leaves out is caught by the checks below.
  std::vector<TPalette32> palette(256, TPalette32{9, 9, 9, 9});
  // A code is scaled to 0..255 and rounded down: red 5 of 7 gives 5 * 255 / 7 = 182, green 2 of 7
  // gives 72, blue 1 of 3 gives 85. The last argument is the alpha of the entries.
  FillChannelPalette(palette.data(), 256, 3, 3, 2, 255);
  EXPECT_EQ(palette[0], (TPalette32{0, 0, 0, 255}));
  EXPECT_EQ(palette[255], (TPalette32{255, 255, 255, 255}));
  // Red in bits 5-7, green in bits 2-4, blue in bits 0-1: 101 010 01.
  EXPECT_EQ(palette[0b10101001], (TPalette32{85, 72, 182, 255}));
  std::set<uint32_t> distinct;
  for (const TPalette32& e : palette) {
    EXPECT_EQ(e.A, 255);
    distinct.insert(e.Color());
  }
  EXPECT_EQ(distinct.size(), 256u);
}

TEST(FillChannelPalette, EntriesBeyondTheCodesAreZero) {
  std::vector<TPalette32> palette(6, TPalette32{9, 9, 9, 9});
  // Blue takes bit 0 and red bit 1, so code 1 is pure blue and code 2 pure red. Entries 4 and 5
  // are cleared whole, alpha too.
  FillChannelPalette(palette.data(), 6, 1, 0, 1, 128);  // four codes, no green
  const std::vector<TPalette32> expected = {
      {0, 0, 0, 128}, {255, 0, 0, 128}, {0, 0, 255, 128}, {255, 0, 255, 128}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  EXPECT_EQ(palette, expected);

  // Fewer entries than codes: only the entries asked for are written.
  std::vector<TPalette32> small(3, TPalette32{9, 9, 9, 9});
  FillChannelPalette(small.data(), 2, 3, 3, 2, 255);
  // Index 1 has only the blue code set, 1 of 3, hence 85.
  EXPECT_EQ(small[1], (TPalette32{85, 0, 0, 255}));
  EXPECT_EQ(small[2], (TPalette32{9, 9, 9, 9}));
}

TEST(CopyPaletteEntries, CopiesTheRangeAtTheIndices) {
  const std::vector<TPalette32> source = Ramp(8);
  std::vector<TPalette32> target(8, TPalette32{1, 1, 1, 1});
  // Reads from index 2 and writes from index 5, three entries: source 2..4 land in target 5..7,
  // and the ones elsewhere must survive.
  CopyPaletteEntries(source.data(), target.data(), 2, 5, 3);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(target[i], i >= 5 ? source[i - 3] : (TPalette32{1, 1, 1, 1})) << i;
}

TEST(SwapPaletteChannels, ExchangesTwoChannelsOfEveryEntry) {
  std::vector<TPalette32> palette = Ramp(5);
  const std::vector<TPalette32> original = palette;
  SwapPaletteChannels(palette.data(), 5, ChannelRed, ChannelBlue);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(palette[i], (TPalette32{original[i].R, original[i].G, original[i].B, original[i].A}));
  // A count of 4 leaves out the last entry: entry 3 has gone through both exchanges, entry 4 only
  // through the first.
  SwapPaletteChannels(palette.data(), 4, ChannelAlpha, ChannelGreen);
  EXPECT_EQ(palette[3], (TPalette32{original[3].R, original[3].A, original[3].B, original[3].G}));
  EXPECT_EQ(palette[4], (TPalette32{original[4].R, original[4].G, original[4].B, original[4].A}));
}

}  // namespace
