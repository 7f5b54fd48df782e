// The numbered option table, the checks of the global options and their defaults.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include <imaging/Imaging.h>
#include <imaging/ImagingOptions.h>

using namespace imaging;

namespace {

// Puts the global options back to their defaults after each test.
class Options : public ::testing::Test {
 protected:
  void TearDown() override {
    SetImagingOption(OptionQuantizerMask, 255);
    SetImagingOption(OptionLoadFormat, 0);
    SetImagingOption(OptionSaveFormat, 0);
    SetImagingOption(OptionResampleFilter, 1);
  }
};

TEST_F(Options, GlobalDefaults) {
  EXPECT_EQ(GetImagingOption(OptionQuantizerMask), 255);
  EXPECT_EQ(GetImagingOption(OptionLoadFormat), 0);
  EXPECT_EQ(GetImagingOption(OptionSaveFormat), 0);
  EXPECT_EQ(GetImagingOption(OptionResampleFilter), 1);
  ASSERT_NE(OptionStackInstance(), nullptr);
  EXPECT_EQ(OptionStackInstance()->Position, -1);
}

TEST_F(Options, StoredValuesAreChecked) {
  struct Case {
    int id, value, stored;
  };
  const Case cases[] = {
      {128, 300, 255}, {128, -5, 0}, {128, 17, 17}, {131, 12, 9}, {131, -1, 0}, {131, 4, 4},
      {129, 88, 88},   {129, 5, 0},  {129, 1, 1},   {130, 1, 1},  {130, 224, 0}, {130, 223, 223},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " <- " << c.value);
    EXPECT_TRUE(SetImagingOption(c.id, c.value));
    EXPECT_EQ(GetImagingOption(c.id), c.stored);
  }
}

TEST_F(Options, UnboundIds) {
  for (int id : {500, -1, 0, 127, 137, 100000}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(SetImagingOption(id, 1));
    EXPECT_EQ(GetImagingOption(id), -2147483647);
  }
}

TEST_F(Options, RegistrationGrowsAndKeepsTheFirstBinding) {
  static int32_t first = 7;
  static int32_t second = 9;
  const int32_t before = OptionTableLength();
  ASSERT_GE(before, 256);
  const int32_t id = before + 44;  // past the end: the table grows to id + 256 slots
  EXPECT_TRUE(RegisterOptionSlot(id, &first));
  EXPECT_EQ(OptionTableLength(), id + 256);
  EXPECT_EQ(GetImagingOption(id), 7);  // registering keeps the cell's value
  EXPECT_FALSE(RegisterOptionSlot(id, &second));
  EXPECT_TRUE(SetImagingOption(id, 500));  // format options are stored unchecked
  EXPECT_EQ(first, 500);
  EXPECT_EQ(second, 9);
  EXPECT_FALSE(RegisterOptionSlot(-3, &second));
}

// The table against the library as it starts: every id the formats and the core bind has
// exactly one row, and each cell starts at the row's default.
TEST(OptionTable, MatchesTheBoundCellsAfterStartUp) {
  FreeImaging();
  InitImaging();
  std::set<int32_t> ids;
  std::set<std::string_view> names;
  for (const TOptionRow& row : OptionRows) {
    SCOPED_TRACE(row.Name);
    EXPECT_TRUE(ids.insert(row.Id).second) << "id listed twice";
    EXPECT_TRUE(names.insert(row.Name).second) << "name listed twice";
    EXPECT_FALSE(row.Owner.empty());
    EXPECT_EQ(FindOptionRow(row.Id), &row);
    EXPECT_EQ(GetImagingOption(row.Id), row.Default);
  }
  for (int32_t id = 0; id < OptionTableLength(); ++id) {
    SCOPED_TRACE(id);
    const bool bound = SetImagingOption(id, GetImagingOption(id));
    EXPECT_EQ(bound, ids.count(id) == 1);
  }
  EXPECT_EQ(FindOptionRow(27), nullptr);
}

// The corrections a DDS save makes to its options, also on the tool's side.
TEST(OptionTable, CorrectsDDSSaveOptions) {
  struct Case {
    int32_t CubeMap, Volume, Mips, Depth;
    int32_t WantCubeMap, WantVolume, WantMips, WantDepth;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 0, 0, 1, 1},     // the defaults stay
      {1, 1, 4, 6, 1, 0, 4, 6},     // a cube map wins over a volume
      {0, 7, 3, 8, 0, 7, 3, 8},     // a volume alone, any non-zero flag
      {-1, 1, 2, 2, -1, 0, 2, 2},   // flags are tested for non-zero, not stored as 1
      {0, 0, 0, 0, 0, 0, 1, 1},     // no levels and no depth become one
      {0, 0, -5, -9, 0, 0, 1, 1},
      {1, 0, 1000, 300, 1, 0, 1000, 300},  // no upper bounds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.CubeMap << " " << c.Volume << " " << c.Mips << " " << c.Depth);
    int32_t cube = c.CubeMap, volume = c.Volume, mips = c.Mips, depth = c.Depth;
    CorrectDDSSaveOptions(cube, volume, mips, depth);
    EXPECT_EQ(cube, c.WantCubeMap);
    EXPECT_EQ(volume, c.WantVolume);
    EXPECT_EQ(mips, c.WantMips);
    EXPECT_EQ(depth, c.WantDepth);
  }
}

}  // namespace
