// Reading recovery lists: the record layout against lists written byte by byte, the
// refusals, the short-file errors and the deletion of the list once read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "DriverState.h"
#include "FileSystem.h"
#include <imaging/ImagingErrors.h>
#include "RecoveryList.h"
#include "RecoveryListWriter.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;

// Checks reading a recovery list from disk into the global Driver state, and the mapping from kind
// numbers to extension names. Each fixture test writes a list to a scratch folder, calls
// LoadRecoveryList, then looks at the entries in Driver, at the text sent to std::cout and at
// whether the list still exists. The fixture names the list in Driver before each test and
// redirects std::cout, so the writing must come before the load and the stream must be put back
// afterwards.
const std::string ListLoadedLine = "Velorn data has been successfully loaded!\n";

class RecoveryListTest : public ::testing::Test {
 protected:
  // LoadRecoveryList takes no arguments, so its input is set up in Driver. The reset comes first
  // because it would otherwise wipe the file name just set.
  void SetUp() override {
    Driver = TDriverState{};
    Driver.ListFileName = list_.string();
    saved_ = std::cout.rdbuf(printed_.rdbuf());
  }
  // std::cout must get its own buffer back before printed_ is destroyed, or later output would go
  // through a dangling pointer.
  void TearDown() override {
    std::cout.rdbuf(saved_);
    Driver = TDriverState{};
  }

  TScratchDirectory scratch_;
  // Initialised from scratch_, so it has to stay declared after it: members are built in
  // declaration order.
  fs::path list_ = scratch_.Path() / "recovery.vln";
  std::ostringstream printed_;
  std::streambuf* saved_ = nullptr;
};

TEST_F(RecoveryListTest, ReadsEveryFieldAtItsOffset) {
  // Nearly every field gets a value of its own, so a field read from a neighbour's offset shows up
  // as a wrong number.
  TListEntry first{.TargetKind = 4, .SourceKind = 1, .ApplyAlpha = 1, .TargetFormat = 222, .FormatSetting = 9,
                   .Unused5 = 0xAB, .Unused6 = 0xCD, .MipLevels = 3, .CubeMap = 1, .CubeFaces = 6, .Volume = 1,
                   .VolumeSlices = 8, .BaseName = "textures/wall", .NameFill = 'x'};
  // 255 is the largest length one byte can hold, so this name tests the upper end of the name
  // field.
  TListEntry second = EntryNamed(std::string(255, 'z'));
  second.TargetKind = 5;
  second.SourceKind = 3;
  WriteRecoveryList(list_, TRecoveryList().WithEntries({first, second}));

  ASSERT_TRUE(LoadRecoveryList());
  const TVelornHeader header = Driver.ListHeader;
  EXPECT_EQ(header.Signature, VelornSignature);
  EXPECT_EQ(header.Count, 2u);
  ASSERT_EQ(Driver.Entries.size(), 2u);
  const TVelornEntry& a = Driver.Entries[0];
  EXPECT_EQ(a.TargetKind, 4);
  EXPECT_EQ(a.SourceKind, 1);
  EXPECT_EQ(a.ApplyAlpha, 1);
  EXPECT_EQ(a.TargetFormat, 222);
  EXPECT_EQ(a.FormatSetting, 9);
  EXPECT_EQ(a.MipLevels, 3);
  EXPECT_EQ(a.CubeMap, 1);
  EXPECT_EQ(a.CubeFaces, 6);
  EXPECT_EQ(a.Volume, 1);
  EXPECT_EQ(a.VolumeSlices, 8);
  EXPECT_EQ(std::string(a.BaseName, a.NameLength), "textures/wall");
  // The byte right behind the 13 characters of the name must be the fill byte: the name is bounded
  // by its length, not by a terminating zero.
  EXPECT_EQ(a.BaseName[a.NameLength], 'x');
  const TVelornEntry& b = Driver.Entries[1];
  EXPECT_EQ(b.TargetKind, 5);
  EXPECT_EQ(b.SourceKind, 3);
  EXPECT_EQ(std::string(b.BaseName, b.NameLength), std::string(255, 'z'));

  EXPECT_EQ(printed_.str(), ListLoadedLine);
  // DeleteList was left at its default here, so loading must not remove the list.
  EXPECT_TRUE(fs::exists(list_));
}

TEST_F(RecoveryListTest, DeletesTheListAsSoonAsItIsRead) {
  WriteRecoveryList(list_, TRecoveryList().WithEntries({EntryNamed("a")}));
  Driver.DeleteList = true;
  ASSERT_TRUE(LoadRecoveryList());
  // Gone before the entry loop starts, with its entries in memory.
  EXPECT_FALSE(fs::exists(list_));
  EXPECT_EQ(Driver.Entries.size(), 1u);
  EXPECT_EQ(printed_.str(), ListLoadedLine);
}

TEST_F(RecoveryListTest, RefusesAMissingListOrAForeignSignatureSilently) {
  struct {
    const char* Name;
    bool Written;
    uint32_t Signature;
  } const cases[] = {
      {"missing file", false, ListSignature},
      {"one letter off", true, 0x4D4C4556u},   // "VELM"
      {"bytes reversed", true, 0x56454C4Eu},   // "NLEV"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Deletion is asked for on purpose: a list that is refused must survive even then.
    Driver.DeleteList = true;
    fs::remove(list_);
    // The record is complete, so the signature is the only reason left to refuse the list.
    if (c.Written) WriteRecoveryList(list_, TRecoveryList().WithSignature(c.Signature).WithEntries({TListEntry{}}));
    EXPECT_FALSE(LoadRecoveryList());
    EXPECT_TRUE(Driver.Entries.empty());
    EXPECT_EQ(fs::exists(list_), c.Written);
  }
  EXPECT_EQ(printed_.str(), "");
}

TEST_F(RecoveryListTest, RaisesReadBeyondEndOfFileForAShortList) {
  // A shared starting point: it is const, so each case below derives its own list from it and
  // leaves it unchanged.
  const TRecoveryList empty;
  struct {
    const char* Name;
    TRecoveryList List;
  } const cases[] = {
      {"empty file", empty.WithCutTo(0)},
      {"header one byte short", empty.WithCutTo(ListHeaderSize - 1)},
      {"count 3, two entries", empty.WithCount(3).WithEntries({TListEntry{}, TListEntry{}})},
      {"entry one byte short", empty.WithEntries({TListEntry{}}).WithCutTo(ListHeaderSize + ListEntrySize - 1)},
      // Must fail on the size check: taking memory for the records first would ask
      // for about a terabyte.
      {"count near 2^32", empty.WithCount(0xFFFFFFFFu)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Driver.DeleteList = true;
    WriteRecoveryList(list_, c.List);
    try {
      LoadRecoveryList();
      // Reached only if the load returns; a mere false would not do for a short list, it has to
      // throw.
      ADD_FAILURE() << "no error raised";
    } catch (const imaging::EInOutError& e) {
      EXPECT_EQ(e.Message(), "Read beyond end of file");
    }
    // A failed load must leave no partial result, even when two of three announced records could
    // be read.
    EXPECT_TRUE(Driver.Entries.empty());
    EXPECT_TRUE(fs::exists(list_));
  }
  EXPECT_EQ(printed_.str(), "");
}

TEST_F(RecoveryListTest, ReaderReportsWhyAFileCannotBeOpened) {
  try {
    TFileReader reader((scratch_.Path() / "missing.vln").string());
    ADD_FAILURE() << "no error raised";
  } catch (const imaging::EInOutError& e) {
    EXPECT_EQ(e.Message(), std::strerror(ENOENT));
  }
}

TEST(KindExtensionTest, NamesTheFiveKindsAndNothingElse) {
  const std::map<int, std::string> known{{1, "PNG"}, {2, "JPG"}, {3, "TGA"}, {4, "DDS"}, {5, "BMP"}};
  // Runs through every value a byte can hold. The counter is an int because a uint8_t would wrap
  // from 255 to 0 and the loop would not end.
  for (int kind = 0; kind <= 255; ++kind) {
    auto found = known.find(kind);
    EXPECT_EQ(KindExtension(static_cast<uint8_t>(kind)), found != known.end() ? found->second : "") << kind;
  }
}

}  // namespace
}  // namespace velorn::test
