// The run-wide texture options through the tool: each mode writes another DDS file than the
// default run, the workers of -j write the serial run's files, and values the options do
// not take end the run with the values they take.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include "RecoveryListWriter.h"
#include "ScratchDirectory.h"
#include "ToolRun.h"

namespace fs = std::filesystem;
using namespace velorn::test;

namespace {

enum : uint8_t { KindPNG = 1, KindDDS = 4 };

TListEntry DxtEntry(const std::string& base, uint8_t format) {
  TListEntry entry = KindEntry(base, KindPNG, KindDDS);
  entry.TargetFormat = format;
  return entry;
}

TEST(TextureOptionsTest, EachOptionChangesTheFileAndWorkersWriteTheSerialRunsFiles) {
  TScratchDirectory scratch;
  const fs::path dir = scratch.Path() / "textures";
  fs::create_directory(dir);
  SaveNoise(dir / "a.PNG", 64, 32, 5);
  SaveNoise(dir / "b.PNG", 32, 32, 6);
  // Two entries, so that the runs with -j 2 have a file for each worker; one entry would leave
  // nothing to share out.
  const std::vector<TListEntry> entries{DxtEntry("a", imaging::DXT1), DxtEntry("b", imaging::DXT5)};
  const TToolOutcome plain = RunToolIn(dir, entries, {});
  // Each row below compares against this run, so the test stops here when there is no baseline.
  ASSERT_EQ(plain.ExitCode, 0);
  struct TRow {
    std::vector<std::string> Options;
    bool Changes;
  };
  // The second row spells both the option and its value in another case, so neither may depend on
  // case.
  const TRow rows[] = {
      {{"--dxt", "high"}, true},
      {{"--DXT", "Best"}, true},
      {{"--mip-filter", "lanczos3"}, true},
      {{"--srgb"}, true},
      // Opaque noise keeps its alpha, but the levels are made in floating point.
      {{"--alpha-coverage", "128"}, true},
      {{"--normal-map"}, true},
      {{"--dxt", "best", "--srgb", "--mip-filter", "catmullrom", "--alpha-coverage", "100"}, true},
  };
  for (const TRow& row : rows) {
    const std::vector<std::string>& options = row.Options;
    std::string name;
    for (const std::string& option : options) name += option + " ";
    SCOPED_TRACE(name);
    const TToolOutcome serial = RunToolIn(dir, entries, options);
    // The options change the pixels written, not what the tool says about the files.
    EXPECT_EQ(serial.Report, plain.Report);
    // Only a.DDS is held against the default run. A file missing from either run makes at() throw,
    // which fails the test too.
    EXPECT_EQ(serial.Files.at("a.DDS") != plain.Files.at("a.DDS"), row.Changes);
    std::vector<std::string> parallelOptions = options;
    parallelOptions.insert(parallelOptions.end(), {"-j", "2"});
    const TToolOutcome parallel = RunToolIn(dir, entries, parallelOptions);
    EXPECT_EQ(parallel.Report, serial.Report);
    // Compares all files of both runs, so b.DDS counts here as well, and a file that only one run
    // wrote shows up.
    EXPECT_EQ(parallel.Files, serial.Files);
  }
  // The default mode by name is the default run.
  EXPECT_EQ(RunToolIn(dir, entries, {"--dxt", "standard"}).Files, plain.Files);
}

TEST(TextureOptionsTest, RefusedValuesEndTheRunWithTheValuesTaken) {
  TScratchDirectory scratch;
  const fs::path dir = scratch.Path() / "textures";
  fs::create_directory(dir);
  SaveNoise(dir / "a.PNG", 8, 8, 1);
  struct TRow {
    std::vector<std::string> Options;
    std::string Line;
  };
  // The thresholds 0 and 256 lie just outside the accepted range from 1 to 255, one on each side.
  const TRow rows[] = {
      {{"--mip-filter", "sinc"},
       "--mip-filter does not take \"sinc\": one of box, triangle, cosine, hermite, quadratic, gaussian, bspline, "
       "lanczos3, mitchell, catmullrom"},
      {{"--mip-filter"},
       "--mip-filter needs a value: one of box, triangle, cosine, hermite, quadratic, gaussian, bspline, lanczos3, "
       "mitchell, catmullrom"},
      {{"--dxt", "fast"}, "--dxt does not take \"fast\": standard, high or best"},
      {{"--alpha-coverage", "0"}, "--alpha-coverage does not take \"0\": a threshold from 1 to 255"},
      {{"--alpha-coverage", "256"}, "--alpha-coverage does not take \"256\": a threshold from 1 to 255"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Line);
    std::vector<std::string> options = row.Options;
    // Follows the row's options, so the bare --mip-filter is directly followed by "--exit-status".
    // The expected "needs a value" holds only if the next option is not swallowed as the filter's
    // name.
    options.push_back("--exit-status");
    const TToolOutcome outcome = RunToolIn(dir, {DxtEntry("a", imaging::DXT1)}, options);
    // The leading ": " and the closing line break pin the message to the whole end of a report
    // line, so extra words after it fail.
    EXPECT_NE(outcome.Report.find(": " + row.Line + "\n"), std::string::npos) << outcome.Report;
    // The image itself is valid, so a missing conversion, exit code 2 and the absent DDS file all
    // come from the refused option.
    EXPECT_EQ(outcome.Report.find("Converted"), std::string::npos);
    EXPECT_EQ(outcome.ExitCode, 2);
    EXPECT_EQ(outcome.Files.count("a.DDS"), 0u);
  }
}

}  // namespace
