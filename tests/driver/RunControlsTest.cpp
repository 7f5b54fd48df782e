// The controls of a long batch through the built tool: exit codes with --exit-status, -k
// past damaged files (serially and with -j, the same report and files), each note on
// standard error once and none with -q, and the usage and version texts.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"
#include "ToolRun.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;

// Runs the built tool on small generated images and checks what a caller sees: exit code, report,
// standard error and the files left behind. Most tests describe entries in memory, let a setup
// function fill a fresh folder and hand both to RunToolIn; tests of the command line itself start
// the program directly. Where serial and worker runs are compared, each gets its own folder with
// the same contents, so any difference comes from the options. Entries are numbered from 1 in the
// expected messages, while the loops that build them count from 0.
enum : uint8_t { KindPNG = 1, KindJPG = 2, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

/// A PNG cut in the middle of its image data: its reader raises an error.
void WriteDamagedPng(const fs::path& path) {
  // A whole PNG is saved first and then cut, so the start of the file still identifies it as a PNG
  // and the failure comes while decoding, not while recognising the format.
  SaveNoise(path, 32, 32, 99);
  const std::string whole = FileBytes(path);
  WriteBytes(path, whole.substr(0, whole.size() / 2));
}

// The source is a TGA in every case; format 0 leaves the choice of the pixel format to the tool's
// default.
TListEntry Dds(const std::string& base, uint8_t mips, uint8_t format = 0) {
  TListEntry entry = KindEntry(base, KindTGA, KindDDS);
  entry.MipLevels = mips;
  entry.TargetFormat = format;
  return entry;
}

// Needed wherever a test reads Errors, which would otherwise go to the test's own standard error.
TProcessOptions CapturingErrors() {
  TProcessOptions options;
  options.CaptureErrors = true;
  return options;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". Tests compare with an exact number to catch a line that is missing as well as
// one printed twice.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// One run of the tool: Setup fills the folder, Entries become its list, and ExitCode is what the
// process must return with Options.
struct TExitCase {
  const char* Name;
  std::function<void(const fs::path&)> Setup;
  std::vector<TListEntry> Entries;
  std::vector<std::string> Options;
  int ExitCode;
};

TEST(RunControlsTest, ExitStatusTellsHowTheRunWent) {
  const auto good = [](const fs::path& dir) { SaveNoise(dir / "a.TGA", 4, 4, 1); };
  const auto damaged = [](const fs::path& dir) {
    SaveNoise(dir / "a.TGA", 4, 4, 1);
    WriteDamagedPng(dir / "d.PNG");
  };
  // With --exit-status, 0 means that nothing went wrong, 1 that the run reached its end with some
  // entry not converted, and 2 that an error stopped it. The same damaged pair therefore gives 2
  // alone and 1 with -k. The worker case also spells the options in capitals and in their long
  // form.
  const TExitCase cases[] = {
      {"every entry converted", good, {KindEntry("a", KindTGA, KindBMP)}, {"--exit-status"}, 0},
      {"a source missing", good, {KindEntry("a", KindTGA, KindBMP), KindEntry("m", KindTGA, KindBMP)},
       {"--exit-status"}, 1},
      {"a source refused", [](const fs::path& dir) { WriteBytes(dir / "x.PNG", std::string(64, 'x')); },
       {KindEntry("x", KindPNG, KindBMP)}, {"--exit-status"}, 1},
      {"an error ended the run", damaged, {KindEntry("d", KindPNG, KindBMP), KindEntry("a", KindTGA, KindBMP)},
       {"--exit-status"}, 2},
      {"-k went past the error", damaged, {KindEntry("d", KindPNG, KindBMP), KindEntry("a", KindTGA, KindBMP)},
       {"--exit-status", "-k"}, 1},
      {"-k with workers", damaged, {KindEntry("d", KindPNG, KindBMP), KindEntry("a", KindTGA, KindBMP)},
       {"--EXIT-STATUS", "--keep-going", "-j", "2"}, 1},
      {"without --exit-status", damaged, {KindEntry("d", KindPNG, KindBMP)}, {}, 0},
      {"--help wins over the list", good, {KindEntry("a", KindTGA, KindBMP)}, {"--exit-status", "-h"}, 0},
  };
  TScratchDirectory scratch;
  int runs = 0;
  for (const TExitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A folder for each case keeps targets of an earlier case from being found by a later one.
    const fs::path dir = scratch.Path() / std::to_string(runs++);
    fs::create_directory(dir);
    c.Setup(dir);
    const TToolOutcome outcome = RunToolIn(dir, c.Entries, c.Options, CapturingErrors());
    // Report and errors are printed on a mismatch, since the code alone does not tell which entry
    // went wrong.
    EXPECT_EQ(outcome.ExitCode, c.ExitCode) << outcome.Report << outcome.Errors;
  }

  // The list and the command line themselves.
  const std::string text = scratch.File("list.txt");
  // A text description where a binary list is expected: it exists and can be read, but does not
  // carry the signature.
  WriteBytes(text, "source=a.png target=dds format=0 mips=0 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0\n");
  const std::vector<std::pair<std::vector<std::string>, int>> commandLines = {
      {{"--exit-status", "-vln", text}, 2},
      {{"--exit-status", "-vln", scratch.File("none.vln")}, 2},
      {{"--exit-status"}, 2},
      {{"-vln", text}, 0},
      {{"--exit-status", "--version"}, 0},
  };
  for (const auto& [args, code] : commandLines) {
    SCOPED_TRACE(args.back());
    // The first and the fourth command line give the same bad list; only --exit-status turns the
    // result from 0 into 2.
    EXPECT_EQ(RunProcess(VELORN_TOOL_PATH, args, CapturingErrors()).ExitCode, code);
  }
}

TEST(RunControlsTest, ASignalGivesItsExitCodeWithExitStatus) {
  TScratchDirectory scratch;
  SaveNoise(scratch.Path() / "first.TGA", 4, 4, 1);
  SaveNoise(scratch.Path() / "large.TGA", 1024, 1024, 2);
  // The first entry is tiny so that its line appears quickly; base names are full paths because
  // the tool is started without a folder of its own.
  std::vector<TListEntry> entries{KindEntry((scratch.Path() / "first").string(), KindTGA, KindBMP)};
  // The same large source is compressed 200 times to keep the tool busy well after the first line,
  // so the signal arrives while work remains.
  for (int i = 0; i < 200; ++i) entries.push_back(Dds((scratch.Path() / "large").string(), 0, imaging::DXT5));
  const std::string list = scratch.File("list.vln");
  WriteRecoveryList(list, TRecoveryList{}.WithEntries(entries));
  TRunningProcess run(VELORN_TOOL_PATH, {"-vln", list, "--exit-status", "-q"});
  std::string line;
  // Waiting for the first converted entry makes sure that the run is under way before it is
  // signalled. The loop also ends when the output does, so a tool that fails early cannot hang the
  // test.
  while (run.ReadLine(line) && line.rfind("Converted: ", 0) != 0) {
  }
  run.Signal(SIGTERM);
  const TProcessResult result = run.Wait();
  // The tool must end through a normal exit, not be killed: Signal stays 0 and the code carries
  // the number instead, 128 + 15 = 143 for SIGTERM.
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 128 + SIGTERM);
}

// One damaged source among twelve: with -k the other eleven convert, in the same report
// and files serially and with workers, and the damaged entry's files stay under -d.
TEST(RunControlsTest, KeepGoingConvertsPastDamagedFiles) {
  std::vector<TListEntry> entries;
  for (int i = 0; i < 12; ++i) {
    std::string base = "s";
    base += std::to_string(i);
    // Targets alternate between BMP for even and PNG for odd numbers: s0 becomes s0.BMP and s1
    // becomes s1.PNG. Entry s5 turns this round, reading a PNG and writing a TGA, because its
    // source is the damaged one.
    entries.push_back(i == 5 ? KindEntry(base, KindPNG, KindTGA) : KindEntry(base, KindTGA, i % 2 ? KindPNG : KindBMP));
  }
  // The last entry's target cannot be written: an error while saving.
  entries.push_back(KindEntry("f", KindTGA, KindBMP));
  const auto setup = [](const fs::path& dir) {
    for (int i = 0; i < 12; ++i) {
      std::string base = "s";
      base += std::to_string(i);
      if (i == 5) {
        WriteDamagedPng(dir / (base + ".PNG"));
      } else {
        // The index is the noise seed, so the images differ and a mix-up between workers would
        // change the compared files.
        SaveNoise(dir / (base + ".TGA"), 8, 8, static_cast<uint32_t>(i));
      }
    }
    SaveNoise(dir / "f.TGA", 8, 8, 50);
    // A folder already holds the target's name, so the source loads well and only the save fails.
    // That separates ERROR(102) from the ERROR(100) of the damaged source.
    fs::create_directory(dir / "f.BMP");
  };
  TScratchDirectory scratch;
  int runs = 0;
  // Both variants run twice, serially and with workers: four runs in four folders.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-d"}}) {
    TToolOutcome outcomes[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
      const fs::path dir = scratch.Path() / std::to_string(runs++);
      fs::create_directory(dir);
      setup(dir);
      // -d counts right behind the list's name.
      std::vector<std::string> options = extra;
      options.push_back("-k");
      if (parallel != 0) options.insert(options.end(), {"-j", "2"});
      outcomes[parallel] = RunToolIn(dir, entries, options, CapturingErrors());
      EXPECT_FALSE(HasTemporaryFile(outcomes[parallel].Files));
    }
    const TToolOutcome& serial = outcomes[0];
    // Twelve s entries and f make 13; s5 and f fail, which leaves 11.
    EXPECT_EQ(Count(serial.Report, "Converted: "), 11u) << serial.Report;
    EXPECT_EQ(Count(serial.Report, "ERROR(100): s5.PNG\n"), 1u) << serial.Report;
    EXPECT_EQ(Count(serial.Report, "ERROR(102): f.TGA\n"), 1u) << serial.Report;
    EXPECT_NE(serial.Report.find("Files converted: 11/13"), std::string::npos);
    // s5 is the sixth entry and f the thirteenth, hence 6 and 13 in the messages.
    EXPECT_EQ(Count(serial.Errors, "VelornTool: entry 6: EImagingError: Error while loading images from file"), 1u)
        << serial.Errors;
    EXPECT_EQ(Count(serial.Errors, "VelornTool: entry 13: EImagingError: Error while saving images to file"), 1u)
        << serial.Errors;
    EXPECT_EQ(Count(serial.Errors, "VelornTool: 11 converted, 2 refused, 0 skipped, 0 not reached\n"), 1u);
    // -d removes a source only once its entry has converted: s0.TGA is gone, while the sources of
    // both failed entries remain.
    if (!extra.empty()) {
      EXPECT_EQ(serial.Files.count("s5.PNG"), 1u);
      EXPECT_EQ(serial.Files.count("f.TGA"), 1u);
      EXPECT_EQ(serial.Files.count("s0.TGA"), 0u);
    }
    // Workers may finish in another order, but the text must come out in list order, so whole
    // strings are compared.
    EXPECT_EQ(outcomes[1].Report, serial.Report);
    EXPECT_EQ(outcomes[1].Errors, serial.Errors);
    EXPECT_TRUE(outcomes[1].Files == serial.Files);
  }
}

TEST(RunControlsTest, EachNoteOnceOnStandardErrorAndNoneWithQuiet) {
  const auto setup = [](const fs::path& dir) {
    // The file is wall.PNG but the entry asks for Wall, which on a case-sensitive file system is
    // another name. This is the one skipped entry.
    SaveNoise(dir / "wall.PNG", 8, 8, 1);
    for (const char* name : {"a.TGA", "b.TGA", "c.TGA", "j.TGA", "p.TGA", "t.TGA", "u.TGA", "k.TGA"})
      SaveNoise(dir / name, 8, 8, 2);
    // 6 is not a multiple of 4, so a block format has to round each side up to 8.
    SaveNoise(dir / "s.TGA", 6, 6, 3);
    // An 8x8 image has 64 pixels and a mask holds one byte for each, so 10 bytes are too few and
    // the 100 of the next mask too many.
    WriteBytes(dir / "b.PNG.alpha", std::string(10, '\x10'));
    WriteBytes(dir / "c.PNG.alpha", std::string(100, '\x10'));
  };
  // The fourth argument is the format setting. 6 is a compression level that draws no note, so the
  // mask stays the only subject; 255 and 12 below are the values out of range.
  TListEntry noMask = KindEntry("a", KindTGA, KindPNG, 6);
  noMask.ApplyAlpha = 1;
  TListEntry shortMask = KindEntry("b", KindTGA, KindPNG, 6);
  shortMask.ApplyAlpha = 1;
  TListEntry longMask = KindEntry("c", KindTGA, KindPNG, 6);
  longMask.ApplyAlpha = 1;
  TListEntry cube = Dds("u", 1);
  cube.CubeMap = 1;
  cube.CubeFaces = 6;
  TListEntry blockOnPng = KindEntry("k", KindTGA, KindPNG, 6);
  blockOnPng.TargetFormat = imaging::DXT1;
  // The order matters, because the cube map setting of entry 8 stays in force. Entry 7 converts t
  // before it and gets no cube note, entry 9 converts t after it and does, and so does entry 11.
  // Entry 10 writes a PNG and is not affected.
  const std::vector<TListEntry> entries = {
      KindEntry("Wall", KindPNG, KindBMP),
      noMask,
      shortMask,
      longMask,
      KindEntry("j", KindTGA, KindJPG, 255),
      KindEntry("p", KindTGA, KindPNG, 12),
      Dds("t", 10),
      cube,
      Dds("t", 1),
      blockOnPng,
      Dds("s", 1, imaging::DXT5),
  };
  // Entry 7 shows how levels are counted: 8x8, 4x4, 2x2 and 1x1 make 4, fewer than the 10 asked
  // for. Entry 11 earns two notes. Ten conversions and one skip account for all eleven entries.
  const std::vector<std::string> notes = {
      "VelornTool: entry 1: source \"Wall.PNG\" does not exist; the entry is skipped (the folder holds \"wall.PNG\")\n",
      "VelornTool: entry 2: mask \"a.PNG.alpha\" does not exist; the image keeps its alpha\n",
      "VelornTool: entry 3: mask \"b.PNG.alpha\" holds 10 bytes for 64 pixels; the pixels past its end keep their "
      "alpha\n",
      "VelornTool: entry 4: mask \"c.PNG.alpha\" holds 100 bytes for 64 pixels; the bytes past the last pixel are "
      "not used\n",
      "VelornTool: entry 5: JPEG quality 255 is out of range; the file was written with 90\n",
      "VelornTool: entry 6: PNG compression level 12 is out of range; the file was written with 5\n",
      "VelornTool: entry 7: mips=10 asks for more levels than a 8x8 image has; the file holds 4\n",
      "VelornTool: entry 8: a cube map of 6 faces needs as many images and the entry gives one; the file holds a "
      "plain texture\n",
      "VelornTool: entry 9: the cube map setting of an earlier entry (6 faces) is still in force for this DDS target\n",
      "VelornTool: entry 10: format DXT1 applies to DDS targets only; the PNG file keeps the image's pixel format\n",
      "VelornTool: entry 11: a 6x6 image is stored in DXT5 as 8x8: block formats hold whole 4x4 blocks\n",
      "VelornTool: entry 11: the cube map setting of an earlier entry (6 faces) is still in force for this DDS "
      "target\n",
      "VelornTool: argument 'stray' is not an option of the tool and is ignored\n",
      "VelornTool: 10 converted, 0 refused, 1 skipped, 0 not reached\n",
  };
  TScratchDirectory scratch;
  TToolOutcome outcomes[3];
  const std::vector<std::string> options[3] = {{"stray"}, {"stray", "-j", "2"}, {"stray", "-q"}};
  for (int run = 0; run < 3; ++run) {
    const fs::path dir = scratch.Path() / std::to_string(run);
    fs::create_directory(dir);
    setup(dir);
    outcomes[run] = RunToolIn(dir, entries, options[run], CapturingErrors());
  }
  for (const std::string& note : notes) EXPECT_EQ(Count(outcomes[0].Errors, note), 1u) << note << outcomes[0].Errors;
  // Each note ends in a single line break, so an equal count proves that nothing beyond the
  // expected notes was printed.
  EXPECT_EQ(Count(outcomes[0].Errors, "\n"), notes.size()) << outcomes[0].Errors;
  // Workers leave the same notes in the same order; -q leaves none; the report is the same.
  EXPECT_EQ(outcomes[1].Errors, outcomes[0].Errors);
  EXPECT_EQ(outcomes[2].Errors, "");
  EXPECT_EQ(outcomes[1].Report, outcomes[0].Report);
  EXPECT_EQ(outcomes[2].Report, outcomes[0].Report);
}

TEST(RunControlsTest, NotesOnTheCommandLineAndTheList) {
  TScratchDirectory scratch;
  const std::string list = scratch.File("list.vln");
  // A list without entries is still valid, so the cases that use it get past loading and show only
  // the note about their arguments.
  WriteRecoveryList(list, TRecoveryList{});
  const std::string text = scratch.File("list.txt");
  WriteBytes(text, "source=a.png target=dds format=0 mips=0 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "VelornTool: no recovery list given: VelornTool -vln LIST converts the entries of LIST"},
      {{"-vln", scratch.File("none.vln")}, "the recovery list \"" + scratch.File("none.vln") + "\" does not exist"},
      {{"-vln", text}, "does not start with the signature VELN; nothing is converted; it looks like a text "
                       "description: make a list from it with VelornList TEXT LIST"},
      {{"-vln", list, "-j", "many"}, "VelornTool: 'many' after -j is not a number of workers"},
      {{"-vln", list, "-k", "-dvln"}, "VelornTool: -dvln is ignored: as the last argument it counts only directly "
                                      "after the list's file name"},
      {{"-vln", list, "--frobnicate"}, "VelornTool: argument '--frobnicate' is not an option of the tool"},
  };
  for (const auto& [args, note] : cases) {
    SCOPED_TRACE(note);
    const TProcessResult run = RunProcess(VELORN_TOOL_PATH, args, CapturingErrors());
    EXPECT_EQ(Count(run.Errors, note), 1u) << run.Errors;
    // Without --exit-status even a missing list or no list at all ends with 0; the note is then
    // the only sign of trouble.
    EXPECT_EQ(run.ExitCode, 0);
  }
}

TEST(RunControlsTest, HelpAndVersionPrintAndEnd) {
  const TProcessResult help = RunProcess(VELORN_TOOL_PATH, {"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  // rfind limited to position 0 tests for a prefix: the usage line has to come first.
  EXPECT_EQ(help.Output.rfind("Usage: VelornTool -vln LIST", 0), 0u) << help.Output;
  // Every pixel format of the table is listed with its id, and the exit codes are named.
  for (const char* line : {"\n  1    the default format, A8R8G8B8\n", "\n  10   Index8\n", "\n  88   A8R8G8B8\n",
                           "\n  223  BTC\n", "\n  4  DDS\n", "Exit codes with --exit-status:", "README"}) {
    EXPECT_NE(help.Output.find(line), std::string::npos) << line;
  }
  // The 31 formats of the table and the default.
  const size_t formats = help.Output.find("Pixel formats");
  // Only the text between the two headings is counted, as other sections have indented lines too.
  // A line break followed by two spaces starts one row, and 31 + 1 = 32.
  EXPECT_EQ(Count(help.Output.substr(formats, help.Output.find("Exit codes") - formats), "\n  "), 32u);
  // Asking for help must end the program before it starts on its settings.
  EXPECT_EQ(help.Output.find("Getting settings..."), std::string::npos);
  // The capital V is deliberate: long options are accepted in any case.
  const TProcessResult version = RunProcess(VELORN_TOOL_PATH, {"--Version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Output, "VelornTool " VELORN_TOOL_VERSION "\n");
}

}  // namespace
}  // namespace velorn::test
