// VelornList --check through the built program: each kind of finding once on a small list,
// nothing on a good one, the same lines with -j, the exit status, and no file written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"
#include "ToolRun.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;

// Values of an entry's source and target kind. KindEntry takes the source first, so ("a", KindTGA,
// KindBMP) reads a.TGA and writes a.BMP.
enum : uint8_t { KindPNG = 1, KindJPG = 2, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

// Resumes one character after each match, so overlapping occurrences count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Puts the scratch folder in front of the base name of a copy. The name stays a std::string of
// known length, so the NUL inside entry 12's name survives the join.
TListEntry At(const fs::path& dir, TListEntry entry) {
  entry.BaseName = (dir / entry.BaseName).string();
  return entry;
}

// The files on disk and the order of the entries work together: several findings arise only
// because an earlier entry writes a file or leaves a setting that a later one meets.
TEST(ListCheckTest, FindsEachProblemOnceAndNothingOnAGoodList) {
  TScratchDirectory scratch;
  const fs::path dir = scratch.Path();
  SaveNoise(dir / "a.TGA", 8, 8, 1);
  SaveNoise(dir / "b.png", 6, 6, 2);
  SaveNoise(dir / "d.PNG", 32, 32, 3);
  // Half a PNG still starts like a valid one, so entry 4 fails during loading, while the 64
  // letters in x.PNG are not taken for an image at all and entry 3 is merely refused.
  const std::string whole = FileBytes(dir / "d.PNG");
  WriteBytes(dir / "d.PNG", whole.substr(0, whole.size() / 2));
  WriteBytes(dir / "x.PNG", std::string(64, 'x'));
  WriteBytes(dir / "a.BMP.alpha", std::string(10, '\x20'));
  // A folder under the very name entry 11 would write; f.TGA exists, so only the target is at
  // fault.
  fs::create_directory(dir / "f.BMP");
  SaveNoise(dir / "f.TGA", 4, 4, 4);

  TListEntry masked = KindEntry("a", KindTGA, KindBMP);
  masked.ApplyAlpha = 1;
  // An 8x8 image has the levels 8, 4, 2 and 1, so 9 is more than the 4 possible, and a single
  // source image cannot fill six faces. This entry therefore yields two findings.
  TListEntry cube = KindEntry("a", KindTGA, KindDDS);
  cube.CubeMap = 1;
  cube.CubeFaces = 6;
  cube.MipLevels = 9;
  // Asks for no cube map itself, so it shows entry 6's setting persisting. DXT1 stores 4x4 blocks,
  // which rounds 6x6 up to 8x8.
  TListEntry blockDds = KindEntry("b", KindPNG, KindDDS);
  blockDds.TargetFormat = imaging::DXT1;
  TListEntry hidden = KindEntry("h", KindPNG, KindBMP);
  // The explicit length keeps the NUL and the x behind it; without it the string would end after
  // the h.
  hidden.BaseName = std::string("h\0x", 3);
  const std::vector<TListEntry> problems = {
      masked,                                // 1: short mask
      KindEntry("m", KindPNG, KindBMP),      // 2: missing source
      KindEntry("x", KindPNG, KindBMP),      // 3: not loaded
      KindEntry("d", KindPNG, KindBMP),      // 4: ends the run
      KindEntry("a", KindTGA, KindJPG, 0),   // 5: quality replaced
      cube,                                  // 6: mips, cube fallback
      blockDds,                              // 7: inherited cube, stretched blocks; b.png by its case variant
      KindEntry("a", KindTGA, KindPNG, 3),   // 8: writes a.PNG
      KindEntry("a", KindPNG, KindTGA),      // 9: reads entry 8's target
      KindEntry("a", KindTGA, KindBMP),      // 10: entry 9's target, and the same target as entry 1
      KindEntry("f", KindTGA, KindBMP),      // 11: target is a folder
      hidden,                                // 12: NUL in the name
  };
  // The texts for entries 2 and 4 have no closing newline because they match only the start of
  // their line. In the summary, entry 2 is skipped, 3 and 12 are refused, 4 and 11 end the run,
  // and the other seven are converted.
  const std::vector<std::string> findings = {
      "entry 1: mask \"<dir>/a.BMP.alpha\" holds 10 bytes for 64 pixels\n",
      "entry 2: source \"<dir>/m.PNG\" does not exist",
      "entry 3: the library does not load \"<dir>/x.PNG\"; the tool refuses the entry\n",
      "entry 4: loading \"<dir>/d.PNG\" ends the run: EImagingError: Error while loading images",
      "entry 5: JPEG quality 0 is out of range; the file would be written with 90\n",
      "entry 6: mips=9 asks for more levels than a 8x8 image has (4)\n",
      "entry 6: a cube map of 6 faces needs as many images; the file would hold a plain texture\n",
      "entry 7: the cube map setting of an earlier entry (6 faces) is still in force\n",
      "entry 7: a 6x6 image is stored in DXT1 as 8x8\n",
      "entry 9: reads \"<dir>/a.PNG\", which entry 8 writes; it is loaded only when the run gets there\n",
      "entry 10: reads \"<dir>/a.TGA\", which entry 9 writes; it is loaded only when the run gets there\n",
      "entry 10: writes \"<dir>/a.BMP\" as entry 1 does; this entry's file replaces that one\n",
      "entry 11: the target \"<dir>/f.BMP\" is a folder; saving it ends the run\n",
      "entry 12: the base name holds a NUL byte; the tool refuses the entry and touches no file\n",
      "12 entries: 7 would be converted, 1 skipped, 2 refused, 2 would end the run\n",
  };
  const std::string list = scratch.File("problems.vln");
  std::vector<TListEntry> placed;
  for (const TListEntry& entry : problems) placed.push_back(At(dir, entry));
  WriteRecoveryList(list, TRecoveryList{}.WithEntries(placed));

  // Taken after the list is written, so that any difference later can only come from the check.
  const auto before = Snapshot(dir);
  std::string outputs[2];
  for (int parallel = 0; parallel < 2; ++parallel) {
    const std::vector<std::string> args =
        parallel != 0 ? std::vector<std::string>{"--check", "-j", "3", list} : std::vector<std::string>{"--check", list};
    const TProcessResult run = RunProcess(VELORN_LIST_PATH, args);
    EXPECT_EQ(run.ExitCode, 1);
    outputs[parallel] = run.Output;
    // The scratch path differs between runs of the test, so it is replaced by a fixed mark. Each
    // pass removes one occurrence, which ends the loop.
    for (size_t at = outputs[parallel].find(dir.string()); at != std::string::npos;
         at = outputs[parallel].find(dir.string()))
      outputs[parallel].replace(at, dir.string().size(), "<dir>");
  }
  for (const std::string& finding : findings) EXPECT_EQ(Count(outputs[0], finding), 1u) << finding << outputs[0];
  // Each expected text was found once; as many line ends as texts means that no further line was
  // printed.
  EXPECT_EQ(Count(outputs[0], "\n"), findings.size()) << outputs[0];
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_TRUE(Snapshot(dir) == before);

  // A good list, given as text: nothing but the summary.
  const std::string text = scratch.File("good.txt");
  WriteBytes(text, "source=" + (dir / "a.tga").string() +
                       " target=png format=0 mips=0 alpha=0 setting=6 cube=0 faces=0 volume=0 slices=0\n"
                       "source=" + (dir / "b.png").string() +
                       " target=dds format=DXT5 mips=0 alpha=0 setting=0 cube=0 faces=0 volume=0 slices=0\n");
  const TProcessResult good = RunProcess(VELORN_LIST_PATH, {"--check", text});
  // The note on entry 2's size is printed without making the status 1, unlike the findings of the
  // first list.
  EXPECT_EQ(good.ExitCode, 0);
  EXPECT_EQ(good.Output, "entry 2: a 6x6 image is stored in DXT5 as 8x8\n2 entries: 2 would be converted, 0 skipped, "
                         "0 refused, 0 would end the run\n");
  // A missing argument gives status 2, a list that does not exist gives 1.
  EXPECT_EQ(RunProcess(VELORN_LIST_PATH, {"--check"}).ExitCode, 2);
  EXPECT_EQ(RunProcess(VELORN_LIST_PATH, {"--check", scratch.File("none.vln")}).ExitCode, 1);
}

}  // namespace
}  // namespace velorn::test
