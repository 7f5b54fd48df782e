// VelornList --split-check through the built program: the files that cross a cut, read
// or written on either side of it under any spelling, one line for each entry that
// touches one, and the parts that may run side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "RecoveryListWriter.h"
#include "ToolRun.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;

// Runs the list program with --split-check and compares its whole output, exit code and effect on
// the folder with a table of small lists. Each list is cut into consecutive parts, and an entry is
// reported when it reads or writes a file that an entry of another part writes. Base names are
// placed under a scratch folder before the list is written, and that folder is turned back into a
// fixed mark in the output, so expected texts do not depend on where the test runs.
enum : uint8_t { KindPNG = 1, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

// Takes the entry by value, so it can wrap an entry built in place inside the table.
TListEntry Masked(TListEntry entry) {
  entry.ApplyAlpha = 1;
  return entry;
}

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again: "a" to "aa" turns "aba" into "aabaa" and stops. from must not be empty, since an empty
// string is found at every position.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(SplitCheckTest, NamesEveryEntryThatTouchesAFileAnotherPartWrites) {
  TScratchDirectory scratch;
  const fs::path dir = scratch.Path();
  fs::create_directory(dir / "real");
  // The link's target is relative and resolves from the folder that holds the link, so link/t.DDS
  // and real/t.DDS are one file.
  fs::create_directory_symlink("real", dir / "link");
  // A mask file that is another entry's target through a hard link.
  WriteBytes(dir / "y.BMP", "mask");
  // Both names belong to one file and neither is a link to the other, so resolving paths cannot
  // show that they match; the file's identity has to be compared.
  fs::create_hard_link(dir / "y.BMP", dir / "m.DDS.alpha");

  const std::string independent = "2 parts of 4 entries: no part reads or writes a file that another part writes\n";
  // Earlier parts take the extra entries: 4 entries in 3 parts give 2, 1 and 1. With 5 parts for 2
  // entries the first two hold one each and the rest are empty, yet the summary still says 5.
  // Lines count touches but the summary counts entries, so an entry with two lines counts once, as
  // entry 4 does in the case of the nearest writer.
  const struct {
    const char* Name;
    std::vector<TListEntry> Entries;
    uint32_t Parts;
    std::string Output;
  } cases[] = {
      {"a part reads its own targets",
       {KindEntry("a", KindTGA, KindPNG), KindEntry("a", KindPNG, KindDDS), KindEntry("b", KindPNG, KindDDS),
        KindEntry("b", KindPNG, KindBMP)},
       2,
       independent},
      {"a source an earlier part writes",
       {KindEntry("a", KindTGA, KindPNG), KindEntry("a", KindPNG, KindDDS)},
       2,
       "entry 2 (part 2) reads \"<dir>/a.PNG\", which entry 1 (part 1) writes\n"
       "2 parts of 2 entries: 1 entry reads or writes a file that another part writes; run the parts one after "
       "the other, in list order\n"},
      {"a source a later part writes",
       {KindEntry("a", KindPNG, KindBMP), KindEntry("a", KindTGA, KindPNG)},
       2,
       "entry 1 (part 1) reads \"<dir>/a.PNG\", which entry 2 (part 2) writes\n"
       "2 parts of 2 entries: 1 entry reads or writes a file that another part writes; run the parts one after "
       "the other, in list order\n"},
      {"one target through a linked folder and through ..",
       {KindEntry("real/t", KindPNG, KindDDS), KindEntry("link/t", KindBMP, KindDDS),
        KindEntry("real/../real/t", KindTGA, KindDDS)},
       3,
       "entry 2 (part 2) writes \"<dir>/link/t.DDS\", which entry 1 (part 1) writes too\n"
       "entry 3 (part 3) writes \"<dir>/real/../real/t.DDS\", which entry 2 (part 2) writes too\n"
       "3 parts of 3 entries: 2 entries read or write a file that another part writes; run the parts one after "
       "the other, in list order\n"},
      {"a mask that is another part's target",
       {Masked(KindEntry("m", KindPNG, KindDDS)), KindEntry("y", KindPNG, KindBMP)},
       2,
       "entry 1 (part 1) reads the mask \"<dir>/m.DDS.alpha\", which entry 2 (part 2) writes\n"
       "2 parts of 2 entries: 1 entry reads or writes a file that another part writes; run the parts one after "
       "the other, in list order\n"},
      {"an entry that applies no mask reads none",
       {KindEntry("m", KindPNG, KindDDS), KindEntry("y", KindPNG, KindBMP)},
       2,
       "2 parts of 2 entries: no part reads or writes a file that another part writes\n"},
      // Parts of 2, 1 and 1 entries: the nearest writer outside the part is named.
      {"the writer nearest before the part",
       {KindEntry("w", KindTGA, KindPNG), KindEntry("w", KindTGA, KindPNG), KindEntry("w", KindPNG, KindBMP),
        KindEntry("w", KindBMP, KindPNG)},
       3,
       "entry 3 (part 2) reads \"<dir>/w.PNG\", which entry 2 (part 1) writes\n"
       "entry 4 (part 3) reads \"<dir>/w.BMP\", which entry 3 (part 2) writes\n"
       "entry 4 (part 3) writes \"<dir>/w.PNG\", which entry 2 (part 1) writes too\n"
       "3 parts of 4 entries: 2 entries read or write a file that another part writes; run the parts one after "
       "the other, in list order\n"},
      {"more parts than entries",
       {KindEntry("a", KindTGA, KindPNG), KindEntry("a", KindPNG, KindDDS)},
       5,
       "entry 2 (part 2) reads \"<dir>/a.PNG\", which entry 1 (part 1) writes\n"
       "5 parts of 2 entries: 1 entry reads or writes a file that another part writes; run the parts one after "
       "the other, in list order\n"},
      {"one part", {KindEntry("a", KindTGA, KindPNG), KindEntry("a", KindPNG, KindDDS)}, 1,
       "1 part of 2 entries: no part reads or writes a file that another part writes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TListEntry> placed;
    // Copied on purpose: the table is const and keeps its short names.
    for (TListEntry entry : c.Entries) {
      entry.BaseName = (dir / entry.BaseName).string();
      placed.push_back(entry);
    }
    const std::string list = scratch.File("set.vln");
    WriteRecoveryList(list, TRecoveryList{}.WithEntries(placed));
    // Taken once the list is written, so that the list itself does not show up as a change.
    const auto before = Snapshot(dir);
    const TProcessResult run = RunProcess(VELORN_LIST_PATH, {"--split-check", std::to_string(c.Parts), list});
    EXPECT_EQ(Replaced(run.Output, dir.string(), "<dir>"), c.Output);
    // The words "no part" occur only in the summary of independent parts, so the expected text
    // also decides the code: 0 when parts may run side by side, 1 when they must not.
    EXPECT_EQ(run.ExitCode, c.Output.find("no part") != std::string::npos ? 0 : 1);
    EXPECT_TRUE(Snapshot(dir) == before) << "the check writes nothing";
  }
}

TEST(SplitCheckTest, RefusesBadArguments) {
  TScratchDirectory scratch;
  const std::string list = scratch.File("set.vln");
  // A valid list, so the cases that name it can fail only on their arguments.
  WriteRecoveryList(list, TRecoveryList{}.WithEntries({KindEntry("a", KindTGA, KindPNG)}));
  // 2 stands for a command line that cannot be used: a count missing, zero or not a number, or an
  // argument too many. A well-formed command whose list does not exist gives 1.
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
  } cases[] = {
      {{"--split-check"}, 2},
      {{"--split-check", list}, 2},
      {{"--split-check", "0", list}, 2},
      {{"--split-check", "x", list}, 2},
      {{"--split-check", "2", list, "extra"}, 2},
      {{"--split-check", "2", scratch.File("missing.vln")}, 1},
  };
  for (const auto& c : cases) {
    // The first case has no second argument to show, so it needs a label of its own.
    SCOPED_TRACE(c.Args.size() > 1 ? c.Args[1] : "no arguments");
    const TProcessResult run = RunProcess(VELORN_LIST_PATH, c.Args, {.CaptureErrors = true});
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    // Standard output stays empty on a refusal, so a script that reads it cannot take an error for
    // a result.
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Errors.rfind("VelornList: ", 0), 0u) << run.Errors;
  }
}

}  // namespace
}  // namespace velorn::test
