// Cutting a recovery list into parts, or taking its entries from one on: the sticky DDS
// settings model, the lists VelornList writes, and runs of them that convert exactly as
// one run of the whole list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include "ListFile.h"
#include "ListSplit.h"
#include "SettingsCarry.h"
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"

namespace velorn {

// googletest finds PrintTo through the namespace of the printed type, so it stands outside the
// test namespace. A failed comparison then shows the four settings by name.
void PrintTo(const TStickySettings& s, std::ostream* out) {
  *out << "{cube " << s.SaveCubeMap << ", volume " << s.SaveVolume << ", mips " << s.SaveMipMapCount << ", depth "
       << s.SaveDepth << "}";
}

}  // namespace velorn

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using imaging::testing::ReadFileText;
using listmaker::TDDSSaveSettings;

enum : uint8_t { KindPNG = 1, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

// Fields not set here are zero. The base must fit both BaseName and the one-byte NameLength; copy
// adds no terminator, so the length alone tells where the name ends.
TVelornEntry Plain(uint8_t target, const std::string& base = "x") {
  TVelornEntry entry{};
  entry.TargetKind = target;
  entry.SourceKind = KindPNG;
  entry.MipLevels = 1;
  entry.NameLength = static_cast<uint8_t>(base.size());
  base.copy(entry.BaseName, base.size());
  return entry;
}

// Starts from a DDS target, but tests may overwrite TargetKind afterwards to get an entry of
// another kind with these four fields filled in.
TVelornEntry Dds(uint8_t cube, uint8_t faces, uint8_t volume, uint8_t slices, const std::string& base = "x") {
  TVelornEntry entry = Plain(KindDDS, base);
  entry.CubeMap = cube;
  entry.CubeFaces = faces;
  entry.Volume = volume;
  entry.VolumeSlices = slices;
  return entry;
}

// The depth comes before the mip count in the parameters but after it in the struct, so that most
// cases can leave the mip count at 1.
TDDSSaveSettings Settings(int32_t cube, int32_t volume, int32_t depth, int32_t mips = 1) {
  return {cube, volume, mips, depth};
}

/// A name followed by a number and a suffix.
std::string Numbered(std::string name, size_t number, const char* suffix = "") {
  // The name is a copy, so it can be extended in place: ("set.", 2, ".vln") gives set.2.vln.
  name += std::to_string(number);
  name += suffix;
  return name;
}

/// The bytes of an entry with the four fields a carry may change cleared.
std::string WithoutCarriedFields(TVelornEntry entry) {
  // The entry is passed by value, so the caller's one keeps its fields. What remains in the bytes
  // must be the same before and after a split.
  entry.CubeMap = entry.CubeFaces = entry.Volume = entry.VolumeSlices = 0;
  return std::string(reinterpret_cast<const char*>(&entry), sizeof(entry));
}

// Runs the model over a whole list and looks at the state after its last entry. A DDS entry
// changes cube, volume or depth only through a flag that is set, while its mip count is taken each
// time.
TEST(StickySettings, FollowTheEntriesAsTheToolWritesAndTheSaveCorrectsThem) {
  TVelornEntry mipsZero = Dds(0, 0, 0, 0);
  mipsZero.MipLevels = 0;
  TVelornEntry mipsFive = Dds(0, 0, 0, 0);
  mipsFive.MipLevels = 5;
  // In "volume after cube", the second entry sets the volume flag and depth 4 while the cube flag
  // is still 1. The cube wins and clears the volume, but the depth of 4 stays, giving cube 1,
  // volume 0, depth 4. In "neither flag", the 9 faces and 9 slices have no effect because both
  // flags are 0.
  const struct {
    const char* Name;
    TVelornDataArr Entries;
    TDDSSaveSettings After;
  } cases[] = {
      {"no entry", {}, Settings(0, 0, 1)},
      {"neither flag", {Dds(0, 9, 0, 9), Plain(KindTGA)}, Settings(0, 0, 1)},
      {"cube stays for later entries", {Dds(1, 6, 0, 0), Dds(0, 0, 0, 0), Plain(KindPNG)}, Settings(1, 0, 6)},
      {"volume stays", {Dds(0, 0, 1, 4), Plain(KindBMP), Dds(0, 3, 0, 0)}, Settings(0, 1, 4)},
      {"volume after cube: cube wins, slices stay", {Dds(1, 6, 0, 0), Dds(0, 0, 1, 4)}, Settings(1, 0, 4)},
      {"cube after volume replaces it", {Dds(0, 0, 1, 4), Dds(1, 6, 0, 0)}, Settings(1, 0, 6)},
      {"both flags: cube with the slice count", {Dds(1, 6, 1, 3)}, Settings(1, 0, 3)},
      {"a depth of 0 becomes 1", {Dds(1, 0, 0, 0)}, Settings(1, 0, 1)},
      {"mip count 0 becomes 1", {mipsFive, mipsZero}, Settings(0, 0, 1, 1)},
      {"mip count of the last DDS entry", {mipsFive, Plain(KindTGA)}, Settings(0, 0, 1, 5)},
      {"flags on non-DDS entries are not read", {Plain(KindTGA), Plain(KindPNG)}, Settings(0, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVelornDataArr entries = c.Entries;
    // Puts odd values into the cube fields of the non-DDS entries. If the model read them, the
    // expected states would no longer match.
    for (TVelornEntry& entry : entries)
      if (!listmaker::IsDDSEntry(entry)) entry.CubeMap = entry.CubeFaces = 7;
    // One state comes back for each entry, so an empty list gives none; the default settings then
    // stand in for the last state and must equal cube 0, volume 0, mips 1, depth 1.
    const std::vector<TDDSSaveSettings> states = listmaker::SettingsAfterEachEntry(entries);
    ASSERT_EQ(states.size(), entries.size());
    EXPECT_EQ(states.empty() ? TDDSSaveSettings() : states.back(), c.After);
  }
}

// CarrySettings rewrites an entry so that a run starting with it ends up with the settings it
// would have had behind the earlier entries. Before holds what those entries left, and Carried is
// the exact entry expected.
TEST(StickySettings, CarriedFieldsLeaveTheEntryWithItsSettingsOfTheWholeRun) {
  const struct {
    const char* Name;
    TDDSSaveSettings Before;
    TVelornEntry Entry;
    TVelornEntry Carried;
  } cases[] = {
      {"nothing carried", Settings(0, 0, 1), Dds(0, 5, 0, 5), Dds(0, 5, 0, 5)},
      {"cube onto a plain entry", Settings(1, 0, 6), Dds(0, 2, 0, 2), Dds(1, 6, 0, 2)},
      {"volume onto a plain entry", Settings(0, 1, 8), Dds(0, 2, 0, 2), Dds(0, 2, 1, 8)},
      // The carried cube wins over the volume asked for, and takes the slice count as depth.
      {"cube onto a volume entry", Settings(1, 0, 6), Dds(0, 2, 1, 4), Dds(1, 4, 0, 4)},
      // An entry asking for a cube replaces a carried volume on its own.
      {"volume onto a cube entry", Settings(0, 1, 8), Dds(1, 3, 0, 0), Dds(1, 3, 0, 0)},
      {"cube onto an entry asking for both", Settings(1, 0, 6), Dds(1, 3, 1, 5), Dds(1, 3, 1, 5)},
      {"volume onto an entry asking for both", Settings(0, 1, 8), Dds(1, 3, 1, 5), Dds(1, 3, 1, 5)},
      {"cube onto a cube entry", Settings(1, 0, 6), Dds(1, 2, 0, 0), Dds(1, 2, 0, 0)},
      {"volume onto a volume entry", Settings(0, 1, 8), Dds(0, 0, 1, 3), Dds(0, 0, 1, 3)},
      {"non-DDS entry", Settings(1, 0, 6), Plain(KindTGA), Plain(KindTGA)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVelornEntry entry = c.Entry;
    listmaker::CarrySettings(c.Before, entry);
    // Compares the whole entry, so a change to the name, the kinds or the mip count would fail as
    // well as a wrong flag.
    EXPECT_EQ(std::memcmp(&entry, &c.Carried, sizeof(entry)), 0)
        << "cube " << int(entry.CubeMap) << " faces " << int(entry.CubeFaces) << " volume " << int(entry.Volume)
        << " slices " << int(entry.VolumeSlices);
    // The property behind the table: the carried entry applied to default settings gives the same
    // state as the original entry applied to Before. For the cube onto a volume entry, both ways
    // give cube 1, volume 0, depth 4. Entries of other kinds leave the settings alone, so there is
    // nothing to compare.
    if (listmaker::IsDDSEntry(entry)) {
      EXPECT_EQ(listmaker::SettingsAfterEntry(TDDSSaveSettings(), entry),
                listmaker::SettingsAfterEntry(c.Before, c.Entry));
    }
  }
}

// Six entries in three parts make pairs. The carry goes to the first DDS entry of a part, which
// need not be its first entry: in part 3 the PNG entry comes first and must stay as it was.
TEST(StickySettings, PartsCarryOnTheirFirstDdsEntryWhatTheWholePrefixLeaves) {
  // Part 2 has no DDS entry and carries nothing; part 3 gets the cube of part 1.
  const TVelornDataArr entries = {Dds(1, 6, 0, 0), Dds(0, 0, 0, 0), Plain(KindTGA), Plain(KindBMP),
                                  Plain(KindPNG),  Dds(0, 0, 1, 2)};
  std::vector<TVelornDataArr> parts;
  // The callback receives the parts in order, numbered from 1, so k is one more than the number
  // collected so far.
  listmaker::SplitEntries(entries, 3, [&](uint32_t k, const TVelornDataArr& part) {
    EXPECT_EQ(k, parts.size() + 1);
    parts.push_back(part);
  });
  // Stops the test here on a wrong count, because the lines below index the parts.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(std::memcmp(parts[0].data(), entries.data(), 2 * sizeof(TVelornEntry)), 0);
  EXPECT_EQ(std::memcmp(parts[1].data(), entries.data() + 2, 2 * sizeof(TVelornEntry)), 0);
  // The entry asked for a volume of 2 slices, but the 6-face cube of the first entry is still in
  // force and wins. It becomes a cube whose face count is the 2 slices, with the slice field
  // unchanged.
  const TVelornEntry carried = Dds(1, 2, 0, 2);
  EXPECT_EQ(std::memcmp(&parts[2][0], &entries[4], sizeof(TVelornEntry)), 0);
  EXPECT_EQ(std::memcmp(&parts[2][1], &carried, sizeof(TVelornEntry)), 0);
}

// The number goes in front of the last extension only, so a.b.vln becomes a.b.2.vln; a name
// without an extension gets it at the end. The folder is kept.
TEST(ListSplit, PartFilesAreNamedAfterTheListBesideIt) {
  EXPECT_EQ(listmaker::PartFileName("set.vln", 1), "set.1.vln");
  EXPECT_EQ(listmaker::PartFileName("dir/set.vln", 12), "dir/set.12.vln");
  EXPECT_EQ(listmaker::PartFileName("dir/set", 3), "dir/set.3");
  EXPECT_EQ(listmaker::PartFileName("a.b.vln", 2), "a.b.2.vln");
}

/// Runs VelornList with its standard error joined to the captured output.
TProcessResult RunListMaker(const std::vector<std::string>& args) {
  // After -c and the script, the shell takes the next argument as $0, here the program, and the
  // rest as $@. The quotes pass each argument on unchanged, including the empty one a test below
  // uses.
  std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" 2>&1", VELORN_LIST_PATH};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return RunProcess("/bin/sh", shellArgs);
}

// A directory iterator has no defined order, so the names are sorted before they are compared.
// Subfolders are listed by name but not entered.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The remainder of the division goes to the first parts, one entry each: 10 entries in 4 parts
// give 2 each with 2 left over, so 3, 3, 2, 2. With more parts than entries the last ones are
// empty, yet their files are still written.
TEST(ListSplit, WritesPartsOfConsecutiveEntriesAsEqualAsPossible) {
  const struct {
    size_t Count;
    uint32_t Parts;
    std::vector<size_t> Sizes;
  } cases[] = {
      {10, 1, {10}}, {10, 3, {4, 3, 3}}, {10, 4, {3, 3, 2, 2}}, {9, 3, {3, 3, 3}},
      {2, 4, {1, 1, 0, 0}}, {0, 2, {0, 0}}, {7, 7, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Count << " entries in " << c.Parts << " parts");
    TScratchDirectory scratch;
    TVelornDataArr entries;
    // Entries 1, 4 and 7 are DDS and alternate between cube and volume, so that some cuts make a
    // carry necessary. With 10 entries in 3 parts, part 2 starts at entry 4, a volume of 5 slices
    // behind entry 1's cube, and is written as a cube of 5 faces.
    for (size_t i = 0; i < c.Count; ++i)
      entries.push_back(i % 3 == 1 ? Dds(i % 2, uint8_t(i), 1 - i % 2, uint8_t(i + 1), Numbered("e", i))
                                   : Plain(KindTGA, Numbered("e", i)));
    const std::string list = scratch.File("set.vln");
    listmaker::WriteListFile(list, entries);
    const TProcessResult result = RunListMaker({"--split", std::to_string(c.Parts), list});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    // Standard error is joined in, so an empty output means that a successful split prints neither
    // messages nor warnings.
    EXPECT_EQ(result.Output, "");

    std::vector<std::string> expectedFiles{"set.vln"};
    TVelornDataArr joined;
    for (uint32_t k = 1; k <= c.Parts; ++k) {
      expectedFiles.push_back(Numbered("set.", k, ".vln"));
      const TVelornDataArr part = listmaker::ReadListFile(scratch.File(expectedFiles.back()));
      EXPECT_EQ(part.size(), c.Sizes[k - 1]) << "part " << k;
      joined.insert(joined.end(), part.begin(), part.end());
    }
    // Sorted to match FilesIn. This has to wait until after the loop, which reads each part
    // through the name added last.
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(FilesIn(scratch.Path()), expectedFiles);
    // Joined in order, the parts must give back the whole list. The four fields a carry may change
    // are left out; the other fields must be equal.
    ASSERT_EQ(joined.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
      EXPECT_EQ(WithoutCarriedFields(joined[i]), WithoutCarriedFields(entries[i])) << "entry " << i;
  }
}

// Covers a missing count or list, counts that are not plain positive numbers, a list that does not
// exist and an argument too many. 4294967296 is one more than a 32-bit unsigned number can hold,
// so it must be refused and not wrap to 0.
TEST(ListSplit, RefusesBadArgumentsAndWritesNothing) {
  TScratchDirectory scratch;
  const std::string list = scratch.File("set");
  listmaker::WriteListFile(list, {Plain(KindTGA), Plain(KindBMP)});
  const std::vector<std::vector<std::string>> cases = {
      {"--split"},
      {"--split", list},
      {"--split", "0", list},
      {"--split", "two", list},
      {"--split", "-2", list},
      {"--split", "+2", list},
      {"--split", "2x", list},
      {"--split", "4294967296", list},
      {"--split", "", list},
      {"--split", "2", scratch.File("missing")},
      {"--split", "2", list, "extra"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::Message() << args.size() << " arguments, second '" << (args.size() > 1 ? args[1] : "") << "'");
    const TProcessResult result = RunListMaker(args);
    EXPECT_NE(result.ExitCode, 0);
    EXPECT_NE(result.Output.find("VelornList: "), std::string::npos) << result.Output;
    // The folder must hold the list and nothing else, so a part written before the refusal would
    // show here.
    EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{"set"});
  }
}

/// An A8R8G8B8 image whose pixels differ from one seed to the next.
void WriteSource(const std::string& name, uint8_t seed) {
  // The seed goes into blue and red, and the alpha varies from 100 to 109. Up to seed 8, the
  // highest used here, blue reaches at most 8 * 30 + 3 = 243 and does not wrap.
  imaging::TImageData image;
  imaging::CreateImage(4, 4, imaging::A8R8G8B8, image);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      imaging::WritePixel32(image, x, y,
                            {uint8_t(seed * 30 + x), uint8_t(y * 50), uint8_t(255 - seed), uint8_t(100 + x * y)});
  ASSERT_TRUE(imaging::SaveImageFile(name, image));
  imaging::ReleaseImage(image);
}

/// The lines the tool prints for its entries: those between the list's success line and
/// the closing dashes.
std::vector<std::string> EntryLines(const TProcessResult& run) {
  // Without the success line the expectation fails and the result is empty; without the closing
  // dashes the lines run to the end of the output. An empty list gives no lines but still has to
  // print the success line.
  const std::vector<std::string> lines = SplitLines(run.Output);
  auto first = std::find(lines.begin(), lines.end(), "Velorn data has been successfully loaded!");
  EXPECT_NE(first, lines.end()) << run.Output;
  if (first == lines.end()) return {};
  ++first;
  return {first, std::find(first, lines.end(), std::string(41, '-'))};
}

// The field lies 108 bytes into the DDS header, which follows the 4-byte magic, hence offset 112.
// Data too short to hold it gives 0, so a flag test on it simply fails.
uint32_t DdsCaps2(const std::string& bytes) {
  if (bytes.size() < 116) return 0;
  uint32_t caps = 0;
  std::memcpy(&caps, bytes.data() + 112, 4);
  return caps;
}

// Runs the whole list once and keeps its files and lines as the reference, then repeats the work
// through parts of several sizes. The parts must run in order, and the targets are removed between
// rounds.
TEST(ListSplit, PartsRunOneByOneWriteTheFilesOfOneRunOfTheWholeList) {
  TScratchDirectory scratch;
  // The full path of each file goes into an entry's base name, whose length is a single byte, so a
  // long scratch path would not fit.
  ASSERT_LT(scratch.Path().string().size(), 200u);
  // Single-image DDS targets: a cube map of one face and a volume of one slice can be
  // saved from them, so the sticky flags show in every file.
  const struct {
    uint8_t Target, Cube, Faces, Volume, Slices;
  } rows[] = {
      {KindTGA, 0, 0, 0, 0}, {KindDDS, 0, 0, 1, 1}, {KindDDS, 0, 0, 0, 0}, {KindBMP, 0, 0, 0, 0},
      {KindDDS, 1, 1, 0, 0}, {KindDDS, 0, 0, 0, 0}, {KindDDS, 0, 0, 1, 1}, {KindPNG, 0, 0, 0, 0},
      {KindDDS, 0, 0, 0, 0},
  };
  TVelornDataArr entries;
  std::vector<std::string> targets;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string base = scratch.File(Numbered("t", i));
    WriteSource(base + ".PNG", uint8_t(i));
    TVelornEntry entry = Dds(rows[i].Cube, rows[i].Faces, rows[i].Volume, rows[i].Slices, base);
    entry.TargetKind = rows[i].Target;
    // With a PNG source this entry would read the file it writes, and removing the targets before
    // each round would remove its source too.
    if (entry.TargetKind == KindPNG) entry.SourceKind = KindTGA;
    entries.push_back(entry);
    targets.push_back(base + "." + std::string(KindExtension(entry.TargetKind)));
  }
  // The PNG target reads the Targa of the first entry's base name under its own name.
  fs::copy_file(scratch.File("t0.PNG"), scratch.File("t7.TGA"));
  const std::string list = scratch.File("set.vln");
  listmaker::WriteListFile(list, entries);

  const TProcessResult serial = RunProcess(VELORN_TOOL_PATH, {"-vln", list});
  const std::vector<std::string> serialLines = EntryLines(serial);
  // Guards the comparison below: if the reference run had stopped early, parts that stop at the
  // same place would still agree with it.
  ASSERT_EQ(serialLines.size(), entries.size()) << serial.Output;
  std::vector<std::string> serialFiles;
  for (const std::string& target : targets) {
    serialFiles.push_back(ReadFileText(target));
    ASSERT_FALSE(serialFiles.back().empty()) << target;
  }
  // The entries that ask for nothing take the flags of the entries before them.
  EXPECT_EQ(DdsCaps2(serialFiles[2]) & 0x200000u, 0x200000u) << "volume kept";
  EXPECT_EQ(DdsCaps2(serialFiles[5]) & 0x200u, 0x200u) << "cube map kept";
  // Entry 6 asks for a volume, but the cube of entry 4 is still set and wins, so entry 8 inherits
  // a cube and no volume.
  EXPECT_EQ(DdsCaps2(serialFiles[8]) & 0x200u, 0x200u) << "cube map kept over a volume";

  // Two parts cut 5 and 4 entries, so the second starts with entry 5, which must carry the cube of
  // entry 4. Nine parts hold one entry each, and twelve leave three empty ones that must run as
  // well.
  for (const uint32_t parts : {2u, 3u, 5u, 9u, 12u}) {
    SCOPED_TRACE(testing::Message() << parts << " parts");
    // Without this, files from the round before would pass the comparison even if a part wrote
    // nothing.
    for (const std::string& target : targets) fs::remove(target);
    const TProcessResult split = RunListMaker({"--split", std::to_string(parts), list});
    ASSERT_EQ(split.ExitCode, 0) << split.Output;
    std::vector<std::string> lines;
    for (uint32_t k = 1; k <= parts; ++k) {
      const TProcessResult run = RunProcess(VELORN_TOOL_PATH, {"-vln", listmaker::PartFileName(list, k)});
      const std::vector<std::string> partLines = EntryLines(run);
      lines.insert(lines.end(), partLines.begin(), partLines.end());
      // Clears the part's file, so that a later round cannot run one that its own split did not
      // write.
      fs::remove(listmaker::PartFileName(list, k));
    }
    EXPECT_EQ(lines, serialLines);
    for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(ReadFileText(targets[i]), serialFiles[i]) << targets[i];
  }
}

/// Runs the tool on the list in the working directory dir.
TProcessResult RunToolIn(const fs::path& dir, const std::string& list) {
  // The folder becomes $0 and the command $@. The tool's path is looked up after the change of
  // folder, so it must be absolute, and a failed cd keeps the tool from running.
  return RunProcess("/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", dir.string(), VELORN_TOOL_PATH, "-vln", list});
}

/// Writes the sources of the entries into dir, the same bytes in every folder: PNG files,
/// under the name of the entry's source kind.
void WriteSourcesIn(const fs::path& dir, const TVelornDataArr& entries) {
  // The index serves as the seed, so an entry gets the same pixels in each folder and the results
  // can be compared byte by byte. The name is cut by NameLength, since BaseName need not end in a
  // NUL.
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string base = (dir / std::string(entries[i].BaseName, entries[i].NameLength)).string();
    WriteSource(base + ".PNG", uint8_t(i));
    if (entries[i].SourceKind != KindPNG)
      fs::rename(base + ".PNG", base + "." + std::string(KindExtension(entries[i].SourceKind)));
  }
}

// Simulates an interrupted run: the entries before the given one run from a list of their own,
// then the rest runs from the list --from writes. Together they must leave the same files and
// lines as one run in a separate folder.
TEST(ListFrom, ARunResumedFromAnEntryWritesTheFilesOfOneRunOfTheWholeList) {
  // Relative names, so that one list runs in several folders. Single-image DDS targets, so
  // that a cube map of one face and a volume of one slice can be saved and the sticky
  // flags show in every DDS file.
  const struct {
    uint8_t Target, Source, Cube, Faces, Volume, Slices;
  } rows[] = {
      {KindTGA, KindPNG, 0, 0, 0, 0}, {KindDDS, KindPNG, 0, 0, 1, 1}, {KindDDS, KindPNG, 0, 0, 0, 0},
      {KindBMP, KindPNG, 0, 0, 0, 0}, {KindDDS, KindPNG, 1, 1, 0, 0}, {KindDDS, KindPNG, 0, 0, 0, 0},
      {KindDDS, KindPNG, 0, 0, 1, 1}, {KindPNG, KindTGA, 0, 0, 0, 0}, {KindDDS, KindPNG, 0, 0, 0, 0},
  };
  TVelornDataArr entries;
  for (size_t i = 0; i < std::size(rows); ++i) {
    TVelornEntry entry = Dds(rows[i].Cube, rows[i].Faces, rows[i].Volume, rows[i].Slices, Numbered("t", i));
    entry.TargetKind = rows[i].Target;
    entry.SourceKind = rows[i].Source;
    entries.push_back(entry);
  }

  TScratchDirectory whole;
  WriteSourcesIn(whole.Path(), entries);
  listmaker::WriteListFile(whole.File("set.vln"), entries);
  const TProcessResult run = RunToolIn(whole.Path(), "set.vln");
  const std::vector<std::string> runLines = EntryLines(run);
  ASSERT_EQ(runLines.size(), entries.size()) << run.Output;
  // Lists the whole folder, so the sources and set.vln are part of the comparison along with the
  // targets.
  const std::vector<std::string> runFiles = FilesIn(whole.Path());
  // The DDS entries that ask for nothing take the flags of the entries before them.
  EXPECT_EQ(DdsCaps2(ReadFileText(whole.File("t2.DDS"))) & 0x200000u, 0x200000u) << "volume kept";
  EXPECT_EQ(DdsCaps2(ReadFileText(whole.File("t8.DDS"))) & 0x200u, 0x200u) << "cube map kept over a volume";

  // From 3 a plain DDS entry carries the volume, from 7 a volume entry the cube map, from
  // 4 and 8 a DDS entry behind others; past the last entry the rest is empty.
  for (const uint32_t from : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 12u}) {
    SCOPED_TRACE(testing::Message() << "from " << from);
    // A new folder for each starting point, so that no result of another one can stand in for a
    // file that was not written.
    TScratchDirectory resumed;
    WriteSourcesIn(resumed.Path(), entries);
    listmaker::WriteListFile(resumed.File("set.vln"), entries);
    // Entries count from 1, so starting from 3 leaves 2 done. The limit matters for 12, where 11
    // would reach past the 9 entries; the head is then the whole list and the rest is empty.
    const size_t done = std::min<size_t>(from - 1, entries.size());
    listmaker::WriteListFile(resumed.File("head.vln"), TVelornDataArr(entries.begin(), entries.begin() + done));
    const TProcessResult head = RunToolIn(resumed.Path(), "head.vln");
    // From 3, entry t2 is written with the volume of one slice that t1 set; from 7, the volume
    // entry t6 is written as a cube of one face, because t4's cube is still in force.
    const TProcessResult make =
        RunListMaker({"--from", std::to_string(from), resumed.File("set.vln"), resumed.File("rest.vln")});
    ASSERT_EQ(make.ExitCode, 0) << make.Output;
    EXPECT_EQ(make.Output, "");
    const TProcessResult rest = RunToolIn(resumed.Path(), "rest.vln");

    std::vector<std::string> lines = EntryLines(head);
    const std::vector<std::string> restLines = EntryLines(rest);
    lines.insert(lines.end(), restLines.begin(), restLines.end());
    EXPECT_EQ(lines, runLines);
    std::vector<std::string> files = FilesIn(resumed.Path());
    // These two lists exist only in the resumed folder, so they are taken out before the names are
    // compared.
    std::erase(files, "head.vln");
    std::erase(files, "rest.vln");
    EXPECT_EQ(files, runFiles);
    for (const std::string& name : runFiles)
      EXPECT_EQ(ReadFileText(resumed.File(name)), ReadFileText(whole.File(name))) << name;
    // Nothing is carried onto the whole list.
    if (from == 1) {
      // Nothing comes before the first entry, so the list must be written back byte for byte.
      EXPECT_EQ(ReadFileText(resumed.File("rest.vln")), ReadFileText(resumed.File("set.vln")));
    }
  }
}

// Wrong arguments end with status 2, trouble with a file with status 1. The numbers are checked at
// both ends: 0 is refused since entries count from 1, and 4294967296 is just past the limit named
// in the message.
TEST(ListFrom, RefusesBadArgumentsOnStandardErrorAndWritesNothing) {
  TScratchDirectory scratch;
  const std::string list = scratch.File("set.vln");
  const std::string out = scratch.File("out.vln");
  listmaker::WriteListFile(list, {Plain(KindTGA), Plain(KindBMP)});
  // Has the extension of a recovery list but holds text, so the refusal must come from its
  // content.
  imaging::testing::WriteFileText(scratch.Path() / "text.vln", "source=a.png target=dds\n");
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Message;
  } cases[] = {
      {{"--from"}, 2, "--from needs an entry number and two lists"},
      {{"--from", "2", list}, 2, "--from needs an entry number and two lists"},
      {{"--from", "2", list, out, "extra"}, 2, "--from needs an entry number and two lists"},
      {{"--from", "0", list, out}, 2, "whole number from 1 to 4294967295, not '0'"},
      {{"--from", "two", list, out}, 2, "not 'two'"},
      {{"--from", "-1", list, out}, 2, "not '-1'"},
      {{"--from", "", list, out}, 2, "not ''"},
      {{"--from", "4294967296", list, out}, 2, "not '4294967296'"},
      {{"--from", "2", scratch.File("missing.vln"), out}, 1, "missing.vln: no such file"},
      {{"--from", "2", scratch.File("text.vln"), out}, 1, "text.vln: not a recovery list"},
      {{"--from", "2", list, scratch.File("no/out.vln")}, 1, "out.vln: cannot create a file here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Args.size() << " arguments, expecting " << c.Message);
    // Standard error alone is captured.
    std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", VELORN_LIST_PATH};
    shellArgs.insert(shellArgs.end(), c.Args.begin(), c.Args.end());
    // The shell applies redirections from left to right: standard error first goes to the captured
    // output, then standard output is dropped. The other way round both would be dropped and the
    // message lost.
    const TProcessResult result = RunProcess("/bin/sh", shellArgs);
    EXPECT_EQ(result.ExitCode, c.ExitCode);
    EXPECT_TRUE(result.Output.starts_with("VelornList: ")) << result.Output;
    EXPECT_NE(result.Output.find(c.Message), std::string::npos) << result.Output;
    // Both input files must still be there and out.vln must not, even for the cases where the
    // arguments are valid and only a file is at fault.
    EXPECT_EQ(FilesIn(scratch.Path()), (std::vector<std::string>{"set.vln", "text.vln"}));
  }
}

}  // namespace
}  // namespace velorn::test
