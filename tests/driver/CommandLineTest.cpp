// The command line and the run report: the argument scan in process, and whole runs of
// the built tool on lists written by the test, compared line by line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DriverState.h"
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Parentheses select the count-and-character constructor, so this is 41 dashes; braces would make
// a two-character string of the values 41 and '-'.
const std::string Dashes(41, '-');
// The two literals are joined at compile time, so VELORN_TOOL_VERSION has to expand to a string
// literal, not to a variable or a bare number.
const std::string Banner = "VelornTool " VELORN_TOOL_VERSION;
const std::string GettingSettings = "Getting settings...";
const std::string NeedsExistingFile = "-f argument needs existing file !";
const std::string ListLoaded = "Velorn data has been successfully loaded!";
const std::string ConvertingDone = "Converting done!";
const std::string ReadBeyondEnd = "EInOutError: Read beyond end of file";

/// The first three lines of every run, followed by the given ones.
Lines Report(const Lines& tail) {
  // Report({}) is therefore the expected output of a run that prints nothing after the settings
  // line, as with a wrong signature.
  Lines lines{Banner, Dashes, GettingSettings};
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

/// The lines of a run that read the list and reached the totals.
Lines FullReport(const std::string& totals, const Lines& before = {}) {
  // The lines in before land between the settings line and the loaded line. FullReport("0/0",
  // {NeedsExistingFile}) gives 3 + 1 + 4 = 8 lines.
  Lines tail = before;
  tail.insert(tail.end(), {ListLoaded, Dashes, ConvertingDone, "Files converted: " + totals});
  return Report(tail);
}

/// Replaces the names in braces by paths in the scratch directory.
std::vector<std::string> Expand(const std::vector<std::string>& args, const std::map<std::string, fs::path>& names) {
  std::vector<std::string> expanded;
  for (const std::string& arg : args) {
    // Only an argument that equals a key as a whole is replaced; "-d" or "x" passes through
    // unchanged.
    auto found = names.find(arg);
    expanded.push_back(found != names.end() ? found->second.string() : arg);
  }
  return expanded;
}

// ---- The argument scan -------------------------------------------------------------------

struct TParseCase {
  const char* Name;
  std::vector<std::string> Args;
  bool Accepted;
  std::string ListFile;  ///< "{a}", "{b}" or empty
  // Both delete flags are checked for rejected command lines too: "-d x" is refused for want of a
  // list, yet leaves DeleteSources set.
  bool DeleteSources;
  bool DeleteList;
  // Independent of Accepted: a later -vln with a missing file prints the line while the first list
  // stays in force.
  bool NeedsFileLine;
};

// ParseSettings writes its result into the global Driver, so the fixture resets that before and
// after each test and keeps the settings of one test out of the next.
class ParseSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Driver = TDriverState{};
    // Mixed case, so a scan that lower-cased file names would miss them.
    names_ = {{"{a}", scratch_.Path() / "First.VLN"},
              {"{b}", scratch_.Path() / "Second.Vln"},
              {"{dir}", scratch_.Path() / "Folder"},
              {"{missing}", scratch_.Path() / "missing.vln"}};
    WriteRecoveryList(names_["{a}"], {});
    WriteRecoveryList(names_["{b}"], {});
    // "{dir}" exists but is no regular file, and "{missing}" is never created; the scan has to
    // refuse both with the same line.
    fs::create_directory(names_["{dir}"]);
  }
  void TearDown() override { Driver = TDriverState{}; }

  /// Runs ParseSettings on the expanded arguments; returns its result and what it printed.
  std::pair<bool, std::string> Parse(const std::vector<std::string>& args) {
    std::vector<std::string> strings{"VelornTool"};
    for (const std::string& arg : Expand(args, names_)) strings.push_back(arg);
    std::vector<char*> argv;
    // Pointers are taken only after strings is complete: a later push_back could move the strings
    // and leave argv pointing at freed memory.
    for (std::string& s : strings) argv.push_back(s.data());
    // C programs get a null pointer behind the last argument; argc, taken from strings.size(),
    // does not count it.
    argv.push_back(nullptr);

    std::ostringstream printed;
    std::streambuf* saved = std::cout.rdbuf(printed.rdbuf());
    const bool accepted = ParseSettings(static_cast<int>(strings.size()), argv.data());
    // Restored before printed goes out of scope, as std::cout would otherwise keep a pointer to a
    // destroyed buffer.
    std::cout.rdbuf(saved);
    return {accepted, printed.str()};
  }

  TScratchDirectory scratch_;
  std::map<std::string, fs::path> names_;
};

TEST_F(ParseSettingsTest, FollowsTheScanBounds) {
  // The rows pin down how position matters. A -d or -dvln in last place counts only right behind
  // the name of an accepted list, so "-vln {a} -d" sets the flag and "-vln {a} x -d" does not. A
  // second -vln right behind the name is passed over, a later one replaces the list, and a missing
  // file with no list accepted before it ends the scan.
  const TParseCase cases[] = {
      {"no arguments", {}, false, "", false, false, false},
      {"-vln alone", {"-vln"}, false, "", false, false, false},
      {"-vln as the last argument", {"x", "-vln"}, false, "", false, false, false},
      {"missing list", {"-vln", "{missing}"}, false, "", false, false, true},
      {"directory is no list", {"-vln", "{dir}"}, false, "", false, false, true},
      {"option where the name should be", {"-vln", "-d"}, false, "", false, false, true},
      {"list alone", {"-vln", "{a}"}, true, "{a}", false, false, false},
      {"upper case, -d right behind the name", {"-VLN", "{a}", "-D"}, true, "{a}", true, false, false},
      {"mixed case -dvln right behind the name", {"-vln", "{a}", "-DvLn"}, true, "{a}", false, true, false},
      {"-dvln last but not behind the name", {"-vln", "{a}", "-d", "-dvln"}, true, "{a}", true, false, false},
      {"all three", {"-d", "-vln", "{a}", "-dvln"}, true, "{a}", true, true, false},
      {"-d last after another argument", {"-vln", "{a}", "x", "-d"}, true, "{a}", false, false, false},
      {"-d as the only argument", {"-d"}, false, "", false, false, false},
      {"-d before a last argument", {"-d", "x"}, false, "", true, false, false},
      {"second -vln right behind the name", {"-vln", "{a}", "-vln", "{b}"}, true, "{a}", false, false, false},
      {"second -vln later", {"-vln", "{a}", "x", "-vln", "{b}"}, true, "{b}", false, false, false},
      {"later -vln missing keeps the list", {"-vln", "{a}", "x", "-vln", "{missing}"}, true, "{a}", false, false,
       true},
      {"missing list ends the scan", {"-vln", "{missing}", "-vln", "{a}", "-d"}, false, "", false, false, true},
  };
  for (const TParseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows share one test, so a list or flag accepted by the row before would otherwise still
    // be set here.
    Driver = TDriverState{};
    const auto [accepted, printed] = Parse(c.Args);
    EXPECT_EQ(accepted, c.Accepted);
    // Comparing with the full path also shows that the name is stored with its letters' case
    // unchanged.
    EXPECT_EQ(Driver.ListFileName, c.ListFile.empty() ? std::string() : names_[c.ListFile].string());
    EXPECT_EQ(Driver.DeleteSources, c.DeleteSources);
    EXPECT_EQ(Driver.DeleteList, c.DeleteList);
    EXPECT_EQ(printed, c.NeedsFileLine ? NeedsExistingFile + "\n" : std::string());
  }
}

// ---- Whole runs of the tool --------------------------------------------------------------

TProcessResult RunTool(const std::vector<std::string>& args) { return RunProcess(VELORN_TOOL_PATH, args); }

// Exit code 0 is expected even of runs that end in an error line, so the printed lines alone tell
// the outcomes apart.
void ExpectReport(const TProcessResult& result, const Lines& expected) {
  EXPECT_EQ(SplitLines(result.Output), expected);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 0);
}

// An unset List means that no file is written at all, which differs from a default TRecoveryList,
// a valid list with no entries.
struct TRunCase {
  const char* Name;
  std::optional<TRecoveryList> List;  ///< written as "{list}"
  std::vector<std::string> Args;
  Lines Expected;
  // Has meaning only where List is set; without one the file must be absent whatever this says.
  bool ListKept;
};

TListEntry MissingSource(const fs::path& dir, const char* name) {
  TListEntry entry = EntryNamed((dir / name).string());
  // Kinds 3 and 1 are valid (Targa to PNG), so the absent source file is the only thing that keeps
  // the entry from converting.
  entry.SourceKind = 3;
  entry.TargetKind = 1;
  return entry;
}

TEST(ToolRunTest, ReportsEachCaseExactly) {
  TScratchDirectory scratch;
  const fs::path list = scratch.Path() / "recovery.vln";
  const std::map<std::string, fs::path> names{{"{list}", list}, {"{missing}", scratch.Path() / "missing.vln"}};
  const TListEntry missingA = MissingSource(scratch.Path(), "a");
  const TListEntry missingB = MissingSource(scratch.Path(), "b");
  const TRecoveryList empty;
  // The With... calls return changed lists and leave empty as it is, so all rows can build on it.
  // From the low byte up the value reads 56 45 4C 4D.
  const TRecoveryList wrongSignature = empty.WithSignature(0x4D4C4556u);  // "VELM"
  const TRecoveryList twoOfThree = empty.WithCount(3).WithEntries({missingA, missingB});

  // A list starts with 8 bytes, so a cut to 7 breaks the header, and a cut to 8 + 267 leaves one
  // entry a byte short of its 268. -dvln removes the list only in runs that reach the totals; the
  // rows that stop at the signature or at the end of the file keep it. In the totals the second
  // number counts the list's entries, missing sources included.
  const TRunCase cases[] = {
      {"no arguments", {}, {}, Report({}), true},
      {"-vln without a file", {}, {"-vln"}, Report({}), true},
      {"missing list", {}, {"-vln", "{missing}"}, Report({NeedsExistingFile}), true},
      {"wrong signature is not deleted", wrongSignature, {"-vln", "{list}", "-dvln"}, Report({}), true},
      {"empty file", empty.WithCutTo(0), {"-vln", "{list}", "-dvln"}, Report({ReadBeyondEnd}), true},
      {"header cut short", empty.WithCutTo(7), {"-vln", "{list}"}, Report({ReadBeyondEnd}), true},
      {"count 3, two entries", twoOfThree, {"-vln", "{list}", "-dvln"}, Report({ReadBeyondEnd}), true},
      {"entry one byte short", empty.WithEntries({missingA}).WithCutTo(8 + 267), {"-vln", "{list}"},
       Report({ReadBeyondEnd}), true},
      {"count near 2^32", empty.WithCount(0xFFFFFFFFu), {"-vln", "{list}", "-dvln"}, Report({ReadBeyondEnd}),
       true},
      {"count 0", empty, {"-vln", "{list}"}, FullReport("0/0"), true},
      {"entries with missing sources", empty.WithEntries({missingA, missingB}), {"-vln", "{list}"},
       FullReport("0/2"), true},
      {"bytes behind the last entry", empty.WithEntries({missingA}).WithTrailer("tail"), {"-vln", "{list}"},
       FullReport("0/1"), true},
      {"upper case with -D last", empty, {"-VLN", "{list}", "-D"}, FullReport("0/0"), true},
      {"upper case -DVLN deletes", empty, {"-VLN", "{list}", "-DVLN"}, FullReport("0/0"), false},
      {"-d then -dvln last", empty, {"-vln", "{list}", "-d", "-dvln"}, FullReport("0/0"), true},
      {"-d, list, -dvln", empty, {"-d", "-vln", "{list}", "-dvln"}, FullReport("0/0"), false},
      {"later missing list keeps the first", empty, {"-vln", "{list}", "x", "-vln", "{missing}"},
       FullReport("0/0", {NeedsExistingFile}), true},
  };
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears the list of the row before, so that a row without a list really runs without one.
    fs::remove(list);
    if (c.List) WriteRecoveryList(list, *c.List);
    ExpectReport(RunTool(Expand(c.Args, names)), c.Expected);
    EXPECT_EQ(fs::exists(list), c.List && c.ListKept);
  }
}

TEST(ToolRunTest, UsesALongListNameWhole) {
  TScratchDirectory scratch;
  // Nested directories take the path well past 255 characters; the cut would fall
  // inside the file name and name a decoy list beside the real one.
  fs::path dir = scratch.Path();
  // Each step adds a separator and 50 letters, 204 characters in all. With the file name's 124 and
  // its separator the path passes 255 for any scratch directory.
  for (char c : {'p', 'q', 'r', 's'}) dir /= std::string(50, c);
  fs::create_directories(dir);
  const std::string name = (dir / (std::string(120, 'n') + ".vln")).string();
  ASSERT_GT(name.size(), 255u);
  // The cut has to fall behind the last separator. With 205 characters added, this holds for a
  // scratch path of up to 49 characters.
  ASSERT_LT((dir.string() + "/").size(), 255u);
  const std::string decoy = name.substr(0, 255);
  WriteRecoveryList(name, {});
  // The decoy claims seven entries and holds none, so a run that opened it would end in a read
  // error and not in "0/0".
  WriteRecoveryList(decoy, TRecoveryList().WithCount(7));

  ExpectReport(RunTool({"-vln", name, "-dvln"}), FullReport("0/0"));
  EXPECT_FALSE(fs::exists(name));
  EXPECT_TRUE(fs::exists(decoy));
}

TEST(ToolRunTest, ReportsAListThatCannotBeOpened) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not stop root";
  TScratchDirectory scratch;
  const fs::path list = scratch.Path() / "locked.vln";
  WriteRecoveryList(list, {});
  // The file still exists, so the argument scan accepts it and the failure comes only when the
  // list is opened, after the settings line.
  fs::permissions(list, fs::perms::none);
  ExpectReport(RunTool({"-vln", list.string()}), Report({"EInOutError: Permission denied"}));
}

TEST(ToolRunTest, RunsTheExampleList) {
  // No -dvln here: the list belongs to the examples directory and must survive the run.
  ExpectReport(RunTool({"-vln", VELORN_EXAMPLES_DIR "/empty.vln"}), FullReport("0/0"));
}

}  // namespace
}  // namespace velorn::test
