// VelornList through the built program: descriptions written to lists byte for byte,
// lists printed back and re-read to the same bytes, and bad input refused line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "RecoveryListWriter.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using imaging::testing::ReadFileText;
using imaging::testing::WriteFileText;

/// Runs VelornList with its standard error joined to the captured output.
TProcessResult RunListMaker(const std::vector<std::string>& args) {
  // With sh -c, the first argument after the script becomes $0, here the program, and the others
  // become "$@". The quotes keep blanks and empty arguments whole, and exec makes the program's
  // exit code the one returned.
  std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" 2>&1", VELORN_LIST_PATH};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return RunProcess("/bin/sh", shellArgs);
}

// The order of directory_iterator is unspecified, so the names are sorted before they are compared
// with a fixed list.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture for every test, so each one starts with its own scratch
// directory and may reuse names such as list.vln.
class VelornListTest : public ::testing::Test {
 protected:
  /// Writes the list from text and returns its bytes; fails the test when it cannot.
  std::string MakeList(const std::string& text, const std::string& name = "list.vln") {
    // Each call overwrites the same list.txt; only the list's name varies, which lets a test keep
    // two lists side by side.
    WriteFileText(scratch_.Path() / "list.txt", text);
    const TProcessResult result = RunListMaker({(scratch_.Path() / "list.txt").string(), Path(name)});
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    // Success is silent. As standard error is joined in, a mere warning fails here too.
    EXPECT_EQ(result.Output, "");
    return ReadFileText(scratch_.Path() / name);
  }

  /// The --dump text of a list file.
  std::string Dump(const std::string& name) {
    const TProcessResult result = RunListMaker({"--dump", Path(name)});
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    return result.Output;
  }

  std::string Path(const std::string& name) const { return (scratch_.Path() / name).string(); }

  TScratchDirectory scratch_;
};

// Takes the target kind before the source kind: Entry(4, 1, "textures/wall") is a PNG source
// written as DDS. The remaining fields stay as EntryNamed sets them.
TListEntry Entry(uint8_t target, uint8_t source, const std::string& base) {
  TListEntry entry = EntryNamed(base);
  entry.TargetKind = target;
  entry.SourceKind = source;
  return entry;
}

TEST_F(VelornListTest, WritesEveryFieldAtItsOffset) {
  // Beyond the values, the text varies its form: indented lines, fields in reverse order, a CRLF
  // ending, and a last line without a line break. Kinds are given by extension, by name and by
  // number, in mixed case.
  const std::string text =
      "# comment line\n"
      "\n"
      "source=textures/wall.png target=dds format=DXT5 mips=3 alpha=1 setting=9 cube=1 faces=6 volume=1 slices=8\n"
      "   source=\"my dir/a.b.JPEG\" target=BMP format=r8g8b8 mips=0 alpha=0 setting=1 cube=0 faces=0 volume=0 "
      "slices=0 unused5=171 unused6=205   # trailing comment\r\n"
      "base=x sourcekind=200 target=0 format=250 mips=255 alpha=2 setting=100 cube=0 faces=0 volume=0 slices=0 "
      "padding=00ff01\n"
      "slices=0 volume=0 faces=0 cube=0 setting=0 alpha=0 mips=0 format=1 target=tga source=\"q\\\"\\\\\\x01.Tga\"";
  TListEntry wall = Entry(4, 1, "textures/wall");
  wall.TargetFormat = 222;
  wall.MipLevels = 3;
  wall.ApplyAlpha = 1;
  wall.FormatSetting = 9;
  wall.CubeMap = 1;
  wall.CubeFaces = 6;
  wall.Volume = 1;
  wall.VolumeSlices = 8;
  // Only the last extension is taken off: "my dir/a.b.JPEG" gives kind 2 and keeps the dot in "my
  // dir/a.b".
  TListEntry spaced = Entry(5, 2, "my dir/a.b");
  spaced.TargetFormat = 87;
  spaced.FormatSetting = 1;
  spaced.Unused5 = 171;
  spaced.Unused6 = 205;
  TListEntry odd = Entry(0, 200, "x");
  odd.TargetFormat = 250;
  odd.MipLevels = 255;
  odd.ApplyAlpha = 2;
  odd.FormatSetting = 100;
  TListEntry escaped = Entry(3, 3, std::string("q\"\\\x01", 4));
  escaped.TargetFormat = 1;

  std::string expected = EncodeRecoveryList(TRecoveryList().WithEntries({wall, spaced, odd, escaped}));
  // The padding of the third entry: the bytes behind its one-letter name.
  const size_t oddName = ListHeaderSize + 2 * ListEntrySize + 13;
  // Entries have a fixed size, so the third starts two entry sizes behind the header. The name "x"
  // sits at oddName itself, and padding=00ff01 fills the three bytes after it.
  expected[oddName + 1] = '\x00';
  expected[oddName + 2] = '\xff';
  expected[oddName + 3] = '\x01';
  EXPECT_EQ(MakeList(text), expected);
}

TEST_F(VelornListTest, DumpedTextReadsBackToTheSameBytes) {
  // Every byte of every entry set, kinds and formats outside the named ones, and a name
  // holding every byte value but 0 (blanks, quotes, '#', '=', control and 8-bit bytes).
  std::string allBytes;
  // Gives a name of 255 bytes, the longest that fits. The value 0 is left out because the text
  // form refuses it.
  for (int c = 1; c <= 255; ++c) allBytes.push_back(char(c));
  // Neighbouring fields hold different values, so swapping two of them on the way changes the
  // bytes. The name takes all its room, which leaves no padding to dump.
  TListEntry every{.TargetKind = 7, .SourceKind = 0, .ApplyAlpha = 3, .TargetFormat = 1, .FormatSetting = 4,
                   .Unused5 = 5, .Unused6 = 6, .MipLevels = 7, .CubeMap = 8, .CubeFaces = 9, .Volume = 10,
                   .VolumeSlices = 11, .BaseName = allBytes, .NameFill = 0};
  // Written bare, this name would start a comment, look like another field and break at the blank.
  // The 'f' bytes behind it survive only if the dump writes them as padding.
  TListEntry filled = Entry(2, 5, "#x=y z");
  filled.TargetFormat = 222;
  filled.NameFill = 'f';
  // An empty base name is still an entry and has to come back as one.
  TListEntry named = Entry(1, 4, "");
  named.TargetFormat = 240;
  // The dot belongs to a directory, so it must not be taken for the start of the extension when
  // the text is read back.
  TListEntry plain = Entry(4, 2, "textures/a.b/c");
  plain.NameFill = 0x80;
  const std::string original = EncodeRecoveryList(TRecoveryList().WithEntries({every, filled, named, plain}));
  WriteFileText(Path("original.vln"), original);

  const std::string text = Dump("original.vln");
  EXPECT_EQ(MakeList(text, "again.vln"), original);
  // And once more from the dumped text: text -> list -> text -> list.
  EXPECT_EQ(Dump("again.vln"), text);
}

TEST_F(VelornListTest, DumpsAReadableDescription) {
  TListEntry wall = Entry(4, 1, "textures/wall");
  wall.TargetFormat = 222;
  wall.ApplyAlpha = 1;
  // Kind 9 has no extension to show, so that entry is dumped with base= and sourcekind= instead of
  // source=.
  WriteFileText(Path("list.vln"), EncodeRecoveryList(TRecoveryList().WithEntries({wall, Entry(9, 9, "odd")})));
  // The fields a description must have are printed even when 0, while unused5, unused6 and padding
  // are left out when they hold nothing. The count is a comment line, so the dump can be read back
  // as it stands.
  EXPECT_EQ(Dump("list.vln"),
            "# 2 entries\n"
            "source=textures/wall.PNG target=dds format=DXT5 mips=0 alpha=1 setting=0 cube=0 faces=0 volume=0 "
            "slices=0\n"
            "base=odd sourcekind=9 target=9 format=0 mips=0 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0\n");
}

TEST_F(VelornListTest, RefusesBadLinesNamingEachAndWritesNoList) {
  // Holds just the fields a line must have; unused5, unused6 and padding may be missing. Cases
  // append to it to spoil a line that is otherwise accepted.
  const std::string good =
      "source=a.png target=png format=0 mips=0 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0";
  const std::string rest = " format=0 mips=0 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0";
  struct {
    std::string Line;
    // Searched for as the start of the message, so some cases give only its first words. Numbers
    // in it follow from the line: a 254-byte name leaves 255 - 254 = 1 byte for padding, and byte
    // positions count from 1, so the NUL in "a\x00b" is byte 2.
    std::string Message;
  } const cases[] = {
      {"source=a.png target=png", "missing fields 'format', 'mips', 'alpha', 'setting', 'cube', 'faces', 'volume', "
                                  "'slices'"},
      {good + " mips=1", "field 'mips' is given twice"},
      {good + " mip=1", "unknown field 'mip'"},
      {good + " stray", "'stray' is not of the form NAME=VALUE"},
      {"source=a target=png" + rest, "source 'a' has no extension"},
      {"source=dir.d/a target=png" + rest, "source 'dir.d/a' has no extension"},
      {"source=a.gif target=png" + rest, "source 'a.gif' ends in '.gif', which names no kind of file"},
      {"source=a.png target=gif" + rest, "'target' must be png, jpg, jpeg, tga, dds, bmp or a number from 0 to 255, "
                                         "not 'gif'"},
      {"source=a.png target=256" + rest, "'target' must be png"},
      {"source=a.png target=png format=DXT9 mips=0 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0",
       "'format' must be a pixel format name such as DXT5 or A8R8G8B8, or an id from 0 to 255, not 'DXT9'"},
      {"source=a.png target=png format=0 mips=-1 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0",
       "'mips' must be a number from 0 to 255, not '-1'"},
      {"source=a.png target=png format=0 mips= alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0",
       "'mips' must be a number from 0 to 255, not ''"},
      {"base=a target=png" + rest, "missing field 'sourcekind', which base needs"},
      {good + " sourcekind=1", "'sourcekind' goes with base"},
      {good + " base=a sourcekind=1", "give either source or base"},
      {"target=png" + rest, "missing field 'source'"},
      {"source=\"a.png target=png" + rest, "the value of 'source' has no closing quote"},
      {"source=\"a\"x.png target=png" + rest, "the value of 'source' goes on after its closing quote"},
      {"source=\"a\\n.png\" target=png" + rest, "the value of 'source' holds an unknown escape"},
      {"source=" + std::string(256, 'n') + ".png target=png" + rest,
       "the base name is 256 bytes long; at most 255 fit"},
      {good + " padding=0", "'padding' must be pairs of hex digits, not '0'"},
      {good + " padding=zz", "'padding' must be pairs of hex digits"},
      {"source=" + std::string(254, 'n') + ".png target=png" + rest + " padding=0102",
       "'padding' holds 2 bytes, but only 1 fit behind the base name"},
      {"=1 " + good, "a value has no field name before its '='"},
      // The system would end the name at the NUL byte and act on another file.
      {"source=\"a\\x00b.png\" target=png" + rest,
       "the base name holds a NUL byte (\\x00 at byte 2); no file name can hold one"},
      {"base=\"ab\\x00\" sourcekind=png target=png" + rest, "the base name holds a NUL byte (\\x00 at byte 3)"},
  };
  const std::string oldList = EncodeRecoveryList(TRecoveryList().WithEntries({EntryNamed("old")}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    WriteFileText(Path("bad.txt"), "# first line\n" + good + "\n" + c.Line + "\n" + good + "\n");
    WriteFileText(Path("old.vln"), oldList);
    // Clears what an earlier case may have left, so that a list found afterwards comes from this
    // case.
    fs::remove(Path("new.vln"));

    // Once to a name that does not exist and once over an existing list, as a refusal must neither
    // create the one nor change the other.
    for (const char* target : {"new.vln", "old.vln"}) {
      const TProcessResult result = RunListMaker({Path("bad.txt"), Path(target)});
      EXPECT_EQ(result.ExitCode, 1);
      EXPECT_NE(result.Output.find(Path("bad.txt") + ":3: " + c.Message), std::string::npos) << result.Output;
      EXPECT_EQ(result.Output.find(":2:"), std::string::npos) << result.Output;
      EXPECT_EQ(result.Output.find(":4:"), std::string::npos) << result.Output;
    }
    // No list, no temporary file, and the old list untouched.
    EXPECT_EQ(FilesIn(scratch_.Path()), (std::vector<std::string>{"bad.txt", "old.vln"}));
    EXPECT_EQ(ReadFileText(Path("old.vln")), oldList);
  }
}

TEST_F(VelornListTest, DumpsANameHidingANulByteButDoesNotWriteItBack) {
  // A list from elsewhere may hold one; the dump shows it, the text refuses it.
  const TListEntry hidden = Entry(3, 1, std::string("a\0b", 3));
  WriteFileText(Path("nul.vln"), EncodeRecoveryList(TRecoveryList().WithEntries({Entry(3, 1, "ok"), hidden})));
  const std::string text = Dump("nul.vln");
  EXPECT_NE(text.find("source=\"a\\x00b.PNG\" target=tga "), std::string::npos) << text;
  WriteFileText(Path("nul.txt"), text);
  const TProcessResult result = RunListMaker({Path("nul.txt"), Path("again.vln")});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Output.find(Path("nul.txt") + ":3: the base name holds a NUL byte"), std::string::npos)
      << result.Output;
  // One refused line is enough to leave no list, although the line before it is good.
  EXPECT_FALSE(fs::exists(Path("again.vln")));
}

TEST_F(VelornListTest, ReportsEveryBadLine) {
  WriteFileText(Path("bad.txt"), "x\n\ny\n");
  const TProcessResult result = RunListMaker({Path("bad.txt"), Path("list.vln")});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Output.find(Path("bad.txt") + ":1: 'x' is not of the form NAME=VALUE"), std::string::npos);
  EXPECT_NE(result.Output.find(Path("bad.txt") + ":3: 'y' is not of the form NAME=VALUE"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("list.vln")));
}

TEST_F(VelornListTest, WritesAnEmptyListFromADescriptionWithoutEntries) {
  // Comments and blank lines alone are no error: the result is a list whose header counts 0
  // entries.
  EXPECT_EQ(MakeList("# nothing to convert\n\n"), EncodeRecoveryList(TRecoveryList()));
  EXPECT_EQ(Dump("list.vln"), "# 0 entries\n");
}

TEST_F(VelornListTest, RefusesToDumpWhatIsNoWholeList) {
  const TRecoveryList oneEntry = TRecoveryList().WithEntries({EntryNamed("a")});
  struct {
    const char* Name;
    // Empty when the case needs no file at all, as opposed to a file without bytes.
    std::optional<std::string> Bytes;
    std::string Message;
  } const cases[] = {
      {"missing file", std::nullopt, "no such file"},
      {"short header", "VELN", "too short for the 8-byte list header"},
      {"foreign signature", EncodeRecoveryList(oneEntry.WithSignature(0x4D4C4556u)),
       "not a recovery list: it does not start with \"VELN\""},
      {"entries cut short", EncodeRecoveryList(oneEntry.WithCount(2)),
       "the header counts 2 entries, but only 1 follow it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Needed for the case of the missing file, and keeps each case from reading the list of the
    // one before.
    fs::remove(Path("list.vln"));
    if (c.Bytes) WriteFileText(Path("list.vln"), *c.Bytes);
    const TProcessResult result = RunListMaker({"--dump", Path("list.vln")});
    EXPECT_EQ(result.ExitCode, 1);
    // Compares the whole output, so a partial dump ahead of the error fails as well.
    EXPECT_EQ(result.Output, "VelornList: " + Path("list.vln") + ": " + c.Message + "\n");
  }
}

TEST_F(VelornListTest, TheDemoDescriptionNamesItsSamplesAndEveryTargetKind) {
  const fs::path examples = VELORN_EXAMPLES_DIR;
  const TProcessResult made = RunListMaker({(examples / "demo.txt").string(), Path("demo.vln")});
  // Without the list, the dump and everything after it would only fail as a consequence, so the
  // test stops here.
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  // Checks the dump rather than demo.txt itself, because the dump has a fixed field order and
  // spelling, whichever way the description was written.
  const std::string text = Dump("demo.vln");
  for (const char* kind : {"png", "jpg", "tga", "dds", "bmp"})
    EXPECT_NE(text.find(std::string(" target=") + kind + " "), std::string::npos) << kind;
  EXPECT_NE(text.find(" target=dds format=DXT5 mips=0 alpha=1 "), std::string::npos) << text;

  // Every source is a sample, and every entry with alpha=1 has its mask beside it.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Skips the count line and any entry dumped with base=, which names no source file.
    if (line.rfind("source=", 0) != 0) continue;
    // 7 is the length of "source=", so "source=textures/wall.PNG target=dds" gives
    // "textures/wall.PNG". This relies on names that need no quotes or blanks. The dump writes the
    // extension in capitals, so where case matters the sample files must have it so.
    const std::string source = line.substr(7, line.find(' ') - 7);
    EXPECT_TRUE(fs::exists(examples / "samples" / source)) << source;
    if (line.find(" alpha=1 ") != std::string::npos) {
      // 8 is the length of " target=", so this is where the kind's name begins.
      const size_t targetAt = line.find(" target=") + 8;
      std::string extension = line.substr(targetAt, line.find(' ', targetAt) - targetAt);
      // toupper is undefined for negative values other than EOF, which a plain char can hold,
      // hence the cast.
      for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
      // The mask takes the source's base name but the target's extension: wall.PNG with target=dds
      // needs wall.DDS.alpha.
      const std::string mask = source.substr(0, source.rfind('.')) + "." + extension + ".alpha";
      EXPECT_TRUE(fs::exists(examples / "samples" / mask)) << mask;
    }
  }
}

TEST_F(VelornListTest, PrintsUsage) {
  const TProcessResult help = RunListMaker({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  // rfind with position 0 matches only at the very start, so nothing may be printed ahead of the
  // usage.
  EXPECT_EQ(help.Output.rfind("Usage:\n  VelornList TEXT LIST", 0), 0u) << help.Output;
  // Wrong counts of arguments, a --dump without its list, and an unknown option. "--bogus x" has
  // as many arguments as TEXT LIST, so it is refused for its dashes, not its count.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"only-one"}, {"--dump"}, {"--bogus", "x"}, {"a", "b", "c"}}) {
    const TProcessResult result = RunListMaker(args);
    EXPECT_EQ(result.ExitCode, 2);
    // Wrong arguments print the same text as --help; only the exit code, 2 instead of 0, tells
    // them apart.
    EXPECT_EQ(result.Output, help.Output);
  }
}

}  // namespace
}  // namespace velorn::test
