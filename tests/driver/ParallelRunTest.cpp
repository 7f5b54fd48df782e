// Runs with -j: the same lists converted one by one and by 1, 2 and 4 workers give the
// same report and leave the same files, byte for byte, with no temporary file behind.
// The lists hold failing entries, sticky DDS settings an unloadable source proves wrong,
// shared and chained file names, masks, -d and an error that ends the run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DriverState.h"
#include "EntryConversion.h"
#include <imaging/Imaging.h>
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"
#include "StickySettings.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using imaging::TImageData;

enum : uint8_t { KindPNG = 1, KindJPG = 2, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

/// An image whose pixels all differ; seed makes images of the same size differ too.
TImageData PatternImage(int32_t width, int32_t height, uint8_t seed) {
  TImageData image;
  imaging::CreateImage(width, height, imaging::A8R8G8B8, image);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      imaging::WritePixel32(image, x, y,
                            {static_cast<uint8_t>(x * 13 + seed), static_cast<uint8_t>(y * 29),
                             static_cast<uint8_t>(x + y + seed), static_cast<uint8_t>(100 + x * 3 + y)});
  return image;
}

void SaveFixture(const fs::path& path, int32_t width, int32_t height, uint8_t seed) {
  TImageData image = PatternImage(width, height, seed);
  ASSERT_TRUE(imaging::SaveImageFile(path.string(), image));
  imaging::ReleaseImage(image);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// The sources every run starts from.
void WriteFixtures(const fs::path& dir) {
  SaveFixture(dir / "a.PNG", 8, 6, 1);
  SaveFixture(dir / "a.TGA", 5, 7, 2);
  SaveFixture(dir / "b.TGA", 8, 8, 3);
  SaveFixture(dir / "c.BMP", 16, 8, 4);
  SaveFixture(dir / "e.PNG", 4, 4, 5);
  SaveFixture(dir / "f.PNG", 4, 2, 6);
  SaveFixture(dir / "g.PNG", 4, 4, 7);
  SaveFixture(dir / "h.PNG", 6, 3, 8);
  SaveFixture(dir / "h.TGA", 3, 6, 9);
  SaveFixture(dir / "i.PNG", 5, 5, 10);
  WriteBytes(dir / "e.TGA.alpha", std::string(16, '\x40') + "tail");
  WriteBytes(dir / "g.BMP.alpha", std::string(16, '\x7f'));
  // Contents no format recognises.
  WriteBytes(dir / "bad.PNG", std::string(64, 'x'));
}

TListEntry Entry(std::string base, uint8_t source, uint8_t target) {
  TListEntry entry = EntryNamed(std::move(base));
  entry.SourceKind = source;
  entry.TargetKind = target;
  return entry;
}

TListEntry Dds(std::string base, uint8_t source, uint8_t mips, uint8_t cube, uint8_t faces, uint8_t volume,
               uint8_t slices, uint8_t format = 0) {
  TListEntry entry = Entry(std::move(base), source, KindDDS);
  entry.MipLevels = mips;
  entry.CubeMap = cube;
  entry.CubeFaces = faces;
  entry.Volume = volume;
  entry.VolumeSlices = slices;
  entry.TargetFormat = format;
  return entry;
}

TListEntry WithSetting(TListEntry entry, uint8_t setting, uint8_t format = 0, uint8_t alpha = 0) {
  entry.FormatSetting = setting;
  entry.TargetFormat = format;
  entry.ApplyAlpha = alpha;
  return entry;
}

/// Entries that convert, fail in each way, share and chain file names.
std::vector<TListEntry> MixedEntries() {
  return {
      // The second reads the h.TGA the first writes, not the one there before.
      WithSetting(Entry("h", KindPNG, KindTGA), 1),
      WithSetting(Entry("h", KindTGA, KindBMP), 0),
      // Under -d the first deletes the source of the second.
      WithSetting(Entry("i", KindPNG, KindBMP), 0),
      WithSetting(Entry("i", KindPNG, KindTGA), 0),
      WithSetting(Entry("a", KindPNG, KindTGA), 1),
      Entry("missing", KindPNG, KindPNG),
      // Unloadable: the volume settings it would have written never reach the next entry.
      Dds("bad", KindPNG, 2, 0, 0, 1, 2),
      Dds("c", KindBMP, 2, 0, 0, 0, 0),
      Dds("b", KindTGA, 1, 1, 1, 0, 0),
      // Same target as the entry before the last, with the cube flag still set.
      Dds("c", KindBMP, 0, 0, 0, 0, 0, 222),
      Dds("missing", KindPNG, 1, 0, 0, 1, 3),
      Dds("a", KindPNG, 3, 0, 0, 0, 0, 220),
      Entry("a", KindPNG, 9),
      WithSetting(Entry("a", KindPNG, KindBMP), 0, 87),
      // The same target once more, from another source.
      WithSetting(Entry("a", KindTGA, KindBMP), 1),
      // The first writes c.PNG, which the second reads.
      WithSetting(Entry("c", KindBMP, KindPNG), 6),
      WithSetting(Entry("c", KindPNG, KindJPG), 80),
      WithSetting(Entry("e", KindPNG, KindTGA), 0, 0, 1),
      WithSetting(Entry("g", KindPNG, KindBMP), 0, 88, 1),
      // Reads b.TGA again, which -d deleted when the cube entry took it.
      WithSetting(Entry("b", KindTGA, KindPNG), 9),
      // Its target replaces the source of the entry after it.
      WithSetting(Entry("f", KindPNG, KindBMP), 0),
      WithSetting(Entry("f", KindBMP, KindPNG), 3),
  };
}

/// A list that ends with an error: f.TGA is a folder, so f's target cannot be created.
std::vector<TListEntry> EndingEntries() {
  return {
      WithSetting(Entry("a", KindPNG, KindTGA), 1),
      Entry("missing", KindPNG, KindPNG),
      Dds("bad", KindPNG, 0, 1, 6, 0, 0),
      Dds("b", KindTGA, 0, 1, 1, 0, 0),
      WithSetting(Entry("f", KindPNG, KindTGA), 0),
      WithSetting(Entry("g", KindPNG, KindBMP), 0, 0, 1),
      Dds("c", KindBMP, 0, 0, 0, 0, 0),
      WithSetting(Entry("e", KindPNG, KindJPG), 70),
  };
}

struct TRunOutcome {
  std::string Report;
  /// What the tool wrote to standard error (only for runs through a shell).
  std::string Errors;
  /// Every file of the run's folder by its relative name, with its bytes; folders with an
  /// empty name marker.
  std::map<std::string, std::string> Files;
};

/// Runs the tool on entries in a fresh copy of the fixtures; the names in the report are
/// made relative to the copy so that runs in different folders compare.
/// With a shell prefix (such as "ulimit -n 16;") the tool runs through /bin/sh behind it, and
/// its standard error is kept.
TRunOutcome RunInCopy(const fs::path& fixtures, const fs::path& dir, std::vector<TListEntry> entries,
                      const std::vector<std::string>& options, const std::string& shellPrefix = "") {
  fs::copy(fixtures, dir, fs::copy_options::recursive);
  for (TListEntry& entry : entries) entry.BaseName = (dir / entry.BaseName).string();
  TRecoveryList list;
  list.Entries = std::move(entries);
  const fs::path listPath = dir.parent_path() / (dir.filename().string() + ".vln");
  WriteRecoveryList(listPath, list);

  std::vector<std::string> args{"-vln", listPath.string()};
  args.insert(args.end(), options.begin(), options.end());
  TRunOutcome outcome;
  TProcessResult run;
  if (shellPrefix.empty()) {
    run = RunProcess(VELORN_TOOL_PATH, args);
  } else {
    const fs::path errors = dir.parent_path() / (dir.filename().string() + ".err");
    // Standard error goes first: a shell cannot redirect it once the prefix lowered a limit.
    std::string command = "exec 2>'";
    command += errors.string();
    command += "'; ";
    command += shellPrefix;
    command += " exec '";
    command += VELORN_TOOL_PATH;
    command += "'";
    for (const std::string& arg : args) {
      command += " '";
      command += arg;
      command += "'";
    }
    run = RunProcess("/bin/sh", {"-c", command});
    outcome.Errors = FileBytes(errors);
  }
  EXPECT_EQ(run.ExitCode, 0);

  const std::string prefix = dir.string() + "/";
  for (const std::string& line : SplitLines(run.Output)) {
    std::string text = line;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix))
      text.replace(at, prefix.size(), "<dir>/");
    outcome.Report += text + "\n";
  }
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(item.path(), dir).string();
    outcome.Files[name] = item.is_directory() ? std::string("<folder>") : FileBytes(item.path());
  }
  return outcome;
}

struct TListCase {
  const char* Name;
  std::vector<TListEntry> (*Entries)();
  bool DeleteSources;
};

TEST(ParallelRunTest, WorkersGiveTheReportAndFilesOfTheSerialRun) {
  TScratchDirectory scratch;
  const fs::path fixtures = scratch.Path() / "fixtures";
  fs::create_directory(fixtures);
  WriteFixtures(fixtures);
  fs::create_directory(fixtures / "f.TGA");

  const TListCase cases[] = {
      {"mixed", MixedEntries, false},
      {"mixed -d", MixedEntries, true},
      {"ending", EndingEntries, false},
      {"ending -d", EndingEntries, true},
  };
  int runs = 0;
  for (const TListCase& listCase : cases) {
    SCOPED_TRACE(listCase.Name);
    const std::vector<std::string> deleteOption =
        listCase.DeleteSources ? std::vector<std::string>{"-d"} : std::vector<std::string>{};
    const fs::path serialDir = scratch.Path() / ("run" + std::to_string(runs++));
    const TRunOutcome serial = RunInCopy(fixtures, serialDir, listCase.Entries(), deleteOption);
    // The lists make both kinds of line, so the comparisons below compare something.
    EXPECT_NE(serial.Report.find("Converted: "), std::string::npos);
    EXPECT_NE(serial.Report.find("ERROR(100): "), std::string::npos) << serial.Report;
    if (listCase.Entries == EndingEntries) {
      EXPECT_NE(serial.Report.find("EImagingError: "), std::string::npos) << serial.Report;
      EXPECT_EQ(serial.Files.count("e.JPG"), 0u);
      EXPECT_EQ(serial.Files.count("e.PNG"), 1u);
    }
    for (const char* jobs : {"1", "2", "4"}) {
      SCOPED_TRACE(std::string("-j ") + jobs);
      std::vector<std::string> options = deleteOption;
      options.insert(options.end(), {"-j", jobs});
      const TRunOutcome parallel =
          RunInCopy(fixtures, scratch.Path() / ("run" + std::to_string(runs++)), listCase.Entries(), options);
      EXPECT_EQ(parallel.Report, serial.Report);
      EXPECT_EQ(parallel.Files.size(), serial.Files.size());
      for (const auto& [name, bytes] : serial.Files) {
        const auto found = parallel.Files.find(name);
        ASSERT_NE(found, parallel.Files.end()) << name;
        EXPECT_TRUE(found->second == bytes) << name << " differs";
      }
      for (const auto& [name, bytes] : parallel.Files)
        EXPECT_EQ(name.find(".velorn-"), std::string::npos) << "left behind: " << name;
    }
  }
}

TEST(ParallelRunTest, ManyEntriesKeepTheirOrder) {
  TScratchDirectory scratch;
  const fs::path fixtures = scratch.Path() / "fixtures";
  fs::create_directory(fixtures);
  std::vector<TListEntry> entries;
  for (int i = 0; i < 40; ++i) {
    // Appended rather than concatenated: GCC 12 warns falsely about the operator+ form.
    std::string base = "t";
    base += std::to_string(i);
    SaveFixture(fixtures / (base + ".PNG"), 4 + i % 5, 3 + i % 4, static_cast<uint8_t>(i));
    entries.push_back(i % 3 == 0 ? Dds(base, KindPNG, 0, i % 6 == 0, 1, 0, 0)
                                 : WithSetting(Entry(base, KindPNG, KindTGA), static_cast<uint8_t>(i % 2)));
  }
  const TRunOutcome serial = RunInCopy(fixtures, scratch.Path() / "serial", entries, {});
  const TRunOutcome parallel = RunInCopy(fixtures, scratch.Path() / "parallel", entries, {"-j", "3"});
  EXPECT_EQ(parallel.Report, serial.Report);
  EXPECT_TRUE(parallel.Files == serial.Files);
}

/// A long list whose sources are mostly missing (in a folder that exists and in one that does
/// not), with a few that load spread through it, and one source that is missing when the run
/// starts but written by an earlier entry: the parent takes the missing ones itself, the
/// workers convert the rest, and the report and files are the serial run's.
std::vector<TListEntry> SparseEntries(const fs::path& fixtures) {
  std::vector<TListEntry> entries;
  for (int i = 0; i < 400; ++i) {
    std::string base = "s";
    base += std::to_string(i);
    if (i % 37 == 5) {
      SaveFixture(fixtures / (base + ".PNG"), 3 + i % 4, 2 + i % 3, static_cast<uint8_t>(i));
      entries.push_back(i % 2 == 0 ? Dds(base, KindPNG, 0, i % 4 == 0, 1, 0, 0)
                                   : WithSetting(Entry(base, KindPNG, KindTGA), 1));
    } else {
      entries.push_back(Entry(i % 3 == 0 ? "nowhere/" + base : base, KindPNG, i % 5 == 0 ? KindDDS : KindTGA));
    }
    if (i == 200) {
      // n.TGA is not there at the start; the first entry writes it, the second reads it.
      SaveFixture(fixtures / "n.PNG", 5, 5, 77);
      entries.push_back(WithSetting(Entry("n", KindPNG, KindTGA), 0));
      entries.push_back(WithSetting(Entry("n", KindTGA, KindBMP), 0));
    }
  }
  return entries;
}

TEST(ParallelRunTest, LongListsOfMissingSourcesGiveTheSerialReport) {
  TScratchDirectory scratch;
  const fs::path fixtures = scratch.Path() / "fixtures";
  fs::create_directory(fixtures);
  const std::vector<TListEntry> entries = SparseEntries(fixtures);
  const TRunOutcome serial = RunInCopy(fixtures, scratch.Path() / "serial", entries, {});
  EXPECT_NE(serial.Report.find("Converted: <dir>/n.TGA"), std::string::npos) << serial.Report;
  EXPECT_NE(serial.Report.find("Files converted: 13/402"), std::string::npos) << serial.Report;
  for (const char* jobs : {"1", "4"}) {
    std::string folder = "j";
    folder += jobs;
    const TRunOutcome parallel = RunInCopy(fixtures, scratch.Path() / folder, entries, {"-j", jobs});
    EXPECT_EQ(parallel.Report, serial.Report) << "-j " << jobs;
    EXPECT_TRUE(parallel.Files == serial.Files) << "-j " << jobs;
  }
}

// ---- The number of workers ---------------------------------------------------------------

TEST(ParallelRunTest, WorkersAboveTheProcessorCountAreStatedOnStandardError) {
  TScratchDirectory scratch;
  const fs::path fixtures = scratch.Path() / "fixtures";
  fs::create_directory(fixtures);
  const uint32_t processors = ProcessorCount();
  std::vector<TListEntry> entries;
  const uint32_t loadable = processors + 2;
  for (uint32_t i = 0; i < loadable; ++i) {
    std::string base = "w";
    base += std::to_string(i);
    SaveFixture(fixtures / (base + ".PNG"), 2, 2, static_cast<uint8_t>(i));
    entries.push_back(Entry(base, KindPNG, KindTGA));
    entries.push_back(Entry("gone" + std::to_string(i), KindPNG, KindTGA));
  }
  // Standard error holds the notes on the missing sources too; the workers' line is looked for.
  const std::string started = " worker processes started on ";
  const TRunOutcome serial = RunInCopy(fixtures, scratch.Path() / "serial", entries, {}, ":;");
  EXPECT_EQ(serial.Errors.find(started), std::string::npos) << serial.Errors;
  // More workers asked for than there are entries to convert: one per entry whose source
  // is there, and that is above the processor count, so standard error says how many.
  const TRunOutcome many = RunInCopy(fixtures, scratch.Path() / "many", entries, {"-j", "1024"}, ":;");
  EXPECT_EQ(many.Report, serial.Report);
  EXPECT_TRUE(many.Files == serial.Files);
  EXPECT_NE(many.Errors.find("VelornTool: -j 1024: " + std::to_string(loadable) + " worker processes started on " +
                             std::to_string(processors) + " processors\n"),
            std::string::npos)
      << many.Errors;
  // At or below the processor count nothing is said.
  const TRunOutcome few =
      RunInCopy(fixtures, scratch.Path() / "few", entries, {"-j", std::to_string(processors)}, ":;");
  EXPECT_EQ(few.Report, serial.Report);
  EXPECT_EQ(few.Errors.find(started), std::string::npos) << few.Errors;
  // -q silences the line with the other notes.
  const TRunOutcome quiet = RunInCopy(fixtures, scratch.Path() / "quiet", entries, {"-j", "1024", "-q"}, ":;");
  EXPECT_EQ(quiet.Report, serial.Report);
  EXPECT_EQ(quiet.Errors, "");
}

TEST(ParallelRunTest, WorkersThatCannotStartUnderAFileLimitAreNotFatal) {
  TScratchDirectory scratch;
  const fs::path fixtures = scratch.Path() / "fixtures";
  fs::create_directory(fixtures);
  WriteFixtures(fixtures);
  fs::create_directory(fixtures / "f.TGA");
  const TRunOutcome serial = RunInCopy(fixtures, scratch.Path() / "serial", MixedEntries(), {});
  // Each worker holds two pipe ends in the parent, and 16 descriptors stay free for the
  // run's own files: 32 open files leave room for a few of the eight asked for, 12 for
  // none (and still for the files of the run itself, and a sanitizer's).
  for (const char* limit : {"32", "12"}) {
    std::string folder = "limit";
    folder += limit;
    std::string prefix = "ulimit -n ";
    prefix += limit;
    prefix += ";";
    const TRunOutcome limited = RunInCopy(fixtures, scratch.Path() / folder, MixedEntries(), {"-j", "8"}, prefix);
    EXPECT_EQ(limited.Report, serial.Report) << "ulimit -n " << limit;
    EXPECT_TRUE(limited.Files == serial.Files) << "ulimit -n " << limit;
  }
}

// ---- The settings worked out in advance -----------------------------------------------

/// The record the tool reads for a test entry.
TVelornEntry Record(const TListEntry& entry) {
  const std::string bytes = EncodeRecoveryList(TRecoveryList{}.WithEntries({entry}));
  TVelornEntry record{};
  std::memcpy(&record, bytes.data() + ListHeaderSize, sizeof record);
  return record;
}

// The settings predicted for the next entry are those the library holds after a DDS entry
// that loaded its source, so a list whose sources all load is never converted twice.
TEST(ParallelRunTest, PredictedSettingsAreThoseTheLibraryLeaves) {
  TScratchDirectory scratch;
  SaveFixture(scratch.Path() / "s.PNG", 8, 8, 1);
  const std::string base = (scratch.Path() / "s").string();
  const std::vector<TListEntry> entries = {
      Dds(base, KindPNG, 0, 1, 0, 0, 0), Dds(base, KindPNG, 2, 0, 0, 1, 3),
      Dds(base, KindPNG, 1, 1, 6, 1, 2), Dds(base, KindPNG, 3, 0, 0, 0, 0),
      Dds(base, KindPNG, 0, 0, 0, 1, 0), WithSetting(Entry(base, KindPNG, KindTGA), 1),
  };
  Driver = TDriverState{};
  TStickySettings{}.Apply();
  for (const TListEntry& entry : entries) {
    const TStickySettings before = TStickySettings::Read();
    const TVelornEntry record = Record(entry);
    const TStickySettings after = ConvertEntry(record, TConversionOptions{}).SettingsLeft;
    EXPECT_TRUE(after == TStickySettings::Read());
    const TStickySettings predicted = before.After(record);
    EXPECT_TRUE(after == predicted) << "cube " << after.SaveCubeMap << "/" << predicted.SaveCubeMap
                                    << ", volume " << after.SaveVolume << "/" << predicted.SaveVolume
                                    << ", mips " << after.SaveMipMapCount << "/" << predicted.SaveMipMapCount
                                    << ", depth " << after.SaveDepth << "/" << predicted.SaveDepth;
  }
  TStickySettings{}.Apply();
  Driver = TDriverState{};
}

// ---- The -j option ---------------------------------------------------------------------

struct TJobsCase {
  std::vector<std::string> Args;
  /// The workers asked for; -1 for one per processor.
  int Jobs;
  bool DeleteSources;
};

TEST(ParallelRunTest, JobsOptionStandsAnywhereAndLeavesTheOtherOptionsAlone) {
  TScratchDirectory scratch;
  const std::string list = scratch.File("list.vln");
  WriteBytes(list, "VELN");
  const TJobsCase cases[] = {
      {{"-vln", list}, 0, false},
      {{"-vln", list, "-j", "3"}, 3, false},
      {{"-J", "2", "-vln", list}, 2, false},
      {{"-vln", list, "-j"}, -1, false},
      {{"-vln", list, "-j", "0"}, -1, false},
      {{"-vln", list, "-j", "-d"}, -1, false},
      {{"-vln", list, "-d", "-j", "5"}, 5, true},
      {{"-vln", list, "-j", "99999"}, 1024, false},
  };
  for (const TJobsCase& c : cases) {
    std::vector<std::string> args{"VelornTool"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    Driver = TDriverState{};
    EXPECT_TRUE(ParseSettings(static_cast<int>(args.size()), argv.data()));
    if (c.Jobs < 0) {
      EXPECT_GE(Driver.Jobs, 1u) << args.back();
      EXPECT_LE(Driver.Jobs, 1024u) << args.back();
    } else {
      EXPECT_EQ(static_cast<int>(Driver.Jobs), c.Jobs) << args.back();
    }
    EXPECT_EQ(Driver.DeleteSources, c.DeleteSources) << args.back();
  }
  Driver = TDriverState{};
}

}  // namespace
}  // namespace velorn::test
