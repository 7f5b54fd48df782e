// The files an entry names, through the built tool, one by one and with -j 2, each run in
// a folder of its own made afresh: sources, masks and targets whose extension is in
// another case, base names that hide a NUL byte, and later entries that read what an
// earlier entry writes under another spelling of the same file. Both runs must give the
// report and the files of the table, and the same bytes as each other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using imaging::TImageData;

enum : uint8_t { KindPNG = 1, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

std::string FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

/// An A8R8G8B8 image of the size; every fixture of a case has a size of its own, so the
/// size of a target tells which file was read. No alpha byte is 0x40.
void WriteImage(const fs::path& path, int32_t width, int32_t height) {
  TImageData image;
  ASSERT_TRUE(imaging::CreateImage(width, height, imaging::A8R8G8B8, image));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      imaging::WritePixel32(image, x, y,
                            {static_cast<uint8_t>(x * 13), static_cast<uint8_t>(y * 29),
                             static_cast<uint8_t>(x + y), static_cast<uint8_t>(100 + x * 3 + y)});
  // Saved under a name the library knows, whatever the fixture's own name is.
  const fs::path staging = path.parent_path() / "staging.PNG";
  ASSERT_TRUE(imaging::SaveImageFile(staging.string(), image));
  imaging::ReleaseImage(image);
  fs::rename(staging, path);
}

constexpr char MaskByte = '\x40';

/// What a file holds after the run.
struct TExpected {
  enum TKind { Unchanged, Image, Folder, Link, AsSerial } Kind = Unchanged;
  int32_t Width = 0;
  int32_t Height = 0;
  /// The alpha of every pixel, or -1 when not checked.
  int Alpha = -1;
};

TExpected Same() { return {}; }
TExpected Img(int32_t width, int32_t height, int alpha = -1) { return {TExpected::Image, width, height, alpha}; }
TExpected Folder() { return {TExpected::Folder}; }
TExpected Link() { return {TExpected::Link}; }
/// Whatever the one-by-one run leaves; the -j run must leave the same.
TExpected AsSerial() { return {TExpected::AsSerial}; }

TListEntry Entry(std::string base, uint8_t source, uint8_t target, uint8_t alpha = 0) {
  TListEntry entry = EntryNamed(std::move(base));
  entry.SourceKind = source;
  entry.TargetKind = target;
  entry.ApplyAlpha = alpha;
  return entry;
}

struct TFileCase {
  const char* Name;
  void (*Setup)(const fs::path& dir);
  /// Base names relative to the run's folder.
  std::vector<TListEntry> Entries;
  bool DeleteSources;
  /// The entries' lines, names relative to the run's folder behind "<dir>/".
  std::vector<std::string> Lines;
  /// Every file and folder of the run's folder afterwards, by relative name.
  std::map<std::string, TExpected> Files;
};

const std::string MaskLoaded = "AlphaMask has been successfully loaded!";
const std::string MaskApplied = "Applying alpha mask data...";

// ---- The fixtures of the cases ----------------------------------------------------------

void ExactName(const fs::path& dir) { WriteImage(dir / "wall.PNG", 5, 3); }
void OneVariant(const fs::path& dir) { WriteImage(dir / "wall.png", 5, 3); }
void TwoVariants(const fs::path& dir) {
  WriteImage(dir / "wall.png", 5, 3);
  WriteImage(dir / "wall.Png", 6, 2);
}
void ExactBesideVariant(const fs::path& dir) {
  WriteImage(dir / "wall.PNG", 5, 3);
  WriteImage(dir / "wall.png", 6, 2);
}
void ExactNameIsAFolder(const fs::path& dir) {
  fs::create_directory(dir / "wall.PNG");
  WriteImage(dir / "wall.png", 5, 3);
}
void MaskVariant(const fs::path& dir) {
  WriteImage(dir / "wall.PNG", 4, 4);
  WriteBytes(dir / "wall.tga.alpha", std::string(16, MaskByte));
}
void MaskSuffixInCapitals(const fs::path& dir) {
  WriteImage(dir / "wall.PNG", 4, 4);
  WriteBytes(dir / "wall.TGA.ALPHA", std::string(16, MaskByte));
}
void TwoMaskVariants(const fs::path& dir) {
  WriteImage(dir / "wall.PNG", 4, 4);
  WriteBytes(dir / "wall.tga.alpha", std::string(16, MaskByte));
  WriteBytes(dir / "wall.Tga.alpha", std::string(16, MaskByte));
}
void TargetVariant(const fs::path& dir) {
  WriteImage(dir / "wall.TGA", 5, 3);
  WriteImage(dir / "wall.png", 6, 2);
}
void TwoTargetVariants(const fs::path& dir) {
  WriteImage(dir / "wall.TGA", 5, 3);
  WriteImage(dir / "wall.png", 6, 2);
  WriteImage(dir / "wall.Png", 7, 2);
}
void ChainThroughVariant(const fs::path& dir) {
  WriteImage(dir / "wall.TGA", 5, 3);
  WriteImage(dir / "wall.png", 6, 2);
}
/// The files a name cut at its NUL byte would reach: "photo" for the source, target and
/// mask, ".photo" for a temporary name built from it.
void HiddenName(const fs::path& dir) {
  WriteImage(dir / "photo", 5, 3);
  WriteBytes(dir / ".photo", "decoy");
  WriteImage(dir / "photo.PNG", 6, 2);
}
/// A source that takes a while to convert. Entries are taken over in list order, so an
/// entry behind it that writes a file stays unfinished all that time, and an entry that
/// reads the file and runs without waiting for the writer reads the stale file.
void SlowSource(const fs::path& dir) { WriteImage(dir / "big.PNG", 1024, 1024); }
constexpr int32_t SlowSize = 1024;

TListEntry SlowEntry() {
  TListEntry entry = Entry("big", KindPNG, KindDDS);
  entry.TargetFormat = imaging::DXT5;
  return entry;
}

/// real/t.TGA is stale until the first entry writes it; link is real under another name.
void SymlinkedFolder(const fs::path& dir) {
  SlowSource(dir);
  fs::create_directory(dir / "real");
  WriteImage(dir / "real" / "t.PNG", 5, 3);
  WriteImage(dir / "real" / "t.TGA", 6, 2);
  fs::create_directory_symlink("real", dir / "link");
}
/// b/u.TGA is a second name of a/t.TGA.
void HardLink(const fs::path& dir) {
  SlowSource(dir);
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  WriteImage(dir / "a" / "t.PNG", 5, 3);
  WriteImage(dir / "a" / "t.TGA", 6, 2);
  fs::create_hard_link(dir / "a" / "t.TGA", dir / "b" / "u.TGA");
}
/// link/.. is sub to the system (link names sub/inner), and the folder itself when read
/// as text; t.TGA in the folder itself is what the text would name.
void LinkDotDot(const fs::path& dir) {
  SlowSource(dir);
  fs::create_directories(dir / "sub" / "inner");
  WriteImage(dir / "sub" / "t.PNG", 5, 3);
  WriteImage(dir / "sub" / "t.TGA", 6, 2);
  WriteImage(dir / "t.TGA", 7, 2);
  fs::create_directory_symlink("sub/inner", dir / "link");
}

std::vector<TFileCase> Cases() {
  const std::string hidden("photo\0.v2", 9);
  return {
      {"exact name", ExactName, {Entry("wall", KindPNG, KindTGA)}, false,
       {"Converted: <dir>/wall.PNG"}, {{"wall.PNG", Same()}, {"wall.TGA", Img(5, 3)}}},
      {"exact name -d", ExactName, {Entry("wall", KindPNG, KindTGA)}, true,
       {"Converted: <dir>/wall.PNG"}, {{"wall.TGA", Img(5, 3)}}},
      {"one variant", OneVariant, {Entry("wall", KindPNG, KindTGA)}, false,
       {"Converted: <dir>/wall.png"}, {{"wall.png", Same()}, {"wall.TGA", Img(5, 3)}}},
      {"one variant -d", OneVariant, {Entry("wall", KindPNG, KindTGA)}, true,
       {"Converted: <dir>/wall.png"}, {{"wall.TGA", Img(5, 3)}}},
      {"two variants", TwoVariants, {Entry("wall", KindPNG, KindTGA)}, false,
       {}, {{"wall.png", Same()}, {"wall.Png", Same()}}},
      {"two variants -d", TwoVariants, {Entry("wall", KindPNG, KindTGA)}, true,
       {}, {{"wall.png", Same()}, {"wall.Png", Same()}}},
      {"exact name beside a variant -d", ExactBesideVariant, {Entry("wall", KindPNG, KindTGA)}, true,
       {"Converted: <dir>/wall.PNG"}, {{"wall.png", Same()}, {"wall.TGA", Img(5, 3)}}},
      {"exact name is a folder", ExactNameIsAFolder, {Entry("wall", KindPNG, KindTGA)}, true,
       {}, {{"wall.PNG", Folder()}, {"wall.png", Same()}}},
      {"mask in another case", MaskVariant, {Entry("wall", KindPNG, KindTGA, 1)}, false,
       {MaskLoaded, MaskApplied, "Converted: <dir>/wall.PNG"},
       {{"wall.PNG", Same()}, {"wall.tga.alpha", Same()}, {"wall.TGA", Img(4, 4, MaskByte)}}},
      {"mask in another case -d", MaskVariant, {Entry("wall", KindPNG, KindTGA, 1)}, true,
       {MaskLoaded, MaskApplied, "Converted: <dir>/wall.PNG"}, {{"wall.TGA", Img(4, 4, MaskByte)}}},
      {"mask suffix in capitals -d", MaskSuffixInCapitals, {Entry("wall", KindPNG, KindTGA, 1)}, true,
       {"Converted: <dir>/wall.PNG"}, {{"wall.TGA.ALPHA", Same()}, {"wall.TGA", Img(4, 4)}}},
      {"two mask variants -d", TwoMaskVariants, {Entry("wall", KindPNG, KindTGA, 1)}, true,
       {"Converted: <dir>/wall.PNG"},
       {{"wall.tga.alpha", Same()}, {"wall.Tga.alpha", Same()}, {"wall.TGA", Img(4, 4)}}},
      {"target variant replaced", TargetVariant, {Entry("wall", KindTGA, KindPNG)}, false,
       {"Converted: <dir>/wall.TGA"}, {{"wall.TGA", Same()}, {"wall.png", Img(5, 3)}}},
      {"target variant replaced -d", TargetVariant, {Entry("wall", KindTGA, KindPNG)}, true,
       {"Converted: <dir>/wall.TGA"}, {{"wall.png", Img(5, 3)}}},
      {"two target variants", TwoTargetVariants, {Entry("wall", KindTGA, KindPNG)}, false,
       {"Converted: <dir>/wall.TGA"},
       {{"wall.TGA", Same()}, {"wall.png", Same()}, {"wall.Png", Same()}, {"wall.PNG", Img(5, 3)}}},
      {"same-kind target in another case", OneVariant, {Entry("wall", KindPNG, KindPNG)}, false,
       {"Converted: <dir>/wall.png"}, {{"wall.png", Img(5, 3)}}},
      {"same-kind target in another case -d", OneVariant, {Entry("wall", KindPNG, KindPNG)}, true,
       {"Converted: <dir>/wall.png"}, {{"wall.png", Img(5, 3)}}},
      {"same-kind target, exact name -d", ExactName, {Entry("wall", KindPNG, KindPNG)}, true,
       {"Converted: <dir>/wall.PNG"}, {{"wall.PNG", Img(5, 3)}}},
      // The first entry's target replaces wall.png, which the second entry then reads.
      {"chain through a variant", ChainThroughVariant,
       {Entry("wall", KindTGA, KindPNG), Entry("wall", KindPNG, KindBMP)}, false,
       {"Converted: <dir>/wall.TGA", "Converted: <dir>/wall.png"},
       {{"wall.TGA", Same()}, {"wall.png", Img(5, 3)}, {"wall.BMP", Img(5, 3)}}},
      {"chain through a variant -d", ChainThroughVariant,
       {Entry("wall", KindTGA, KindPNG), Entry("wall", KindPNG, KindBMP)}, true,
       {"Converted: <dir>/wall.TGA", "Converted: <dir>/wall.png"}, {{"wall.BMP", Img(5, 3)}}},
      {"hidden name", HiddenName,
       {Entry(hidden, KindPNG, KindTGA, 1), Entry(hidden, KindPNG, KindPNG), Entry("photo", KindPNG, KindBMP)}, false,
       {"ERROR(100): <dir>/photo\\0.v2.PNG", "ERROR(100): <dir>/photo\\0.v2.PNG", "Converted: <dir>/photo.PNG"},
       {{"photo", Same()}, {".photo", Same()}, {"photo.PNG", Same()}, {"photo.BMP", Img(6, 2)}}},
      {"hidden name -d", HiddenName,
       {Entry(hidden, KindPNG, KindTGA, 1), Entry(hidden, KindPNG, KindPNG), Entry("photo", KindPNG, KindBMP)}, true,
       {"ERROR(100): <dir>/photo\\0.v2.PNG", "ERROR(100): <dir>/photo\\0.v2.PNG", "Converted: <dir>/photo.PNG"},
       {{"photo", Same()}, {".photo", Same()}, {"photo.BMP", Img(6, 2)}}},
      {"symlinked folder", SymlinkedFolder,
       {SlowEntry(), Entry("real/t", KindPNG, KindTGA), Entry("link/t", KindTGA, KindBMP)}, false,
       {"Converted: <dir>/big.PNG", "Converted: <dir>/real/t.PNG", "Converted: <dir>/link/t.TGA"},
       {{"big.PNG", Same()},
        {"big.DDS", Img(SlowSize, SlowSize)},
        {"real", Folder()},
        {"link", Link()},
        {"real/t.PNG", Same()},
        {"real/t.TGA", Img(5, 3)},
        {"real/t.BMP", Img(5, 3)}}},
      {"symlinked folder -d", SymlinkedFolder,
       {SlowEntry(), Entry("real/t", KindPNG, KindTGA), Entry("link/t", KindTGA, KindBMP)}, true,
       {"Converted: <dir>/big.PNG", "Converted: <dir>/real/t.PNG", "Converted: <dir>/link/t.TGA"},
       {{"big.DDS", Img(SlowSize, SlowSize)}, {"real", Folder()}, {"link", Link()}, {"real/t.BMP", Img(5, 3)}}},
      // Whether the second name sees the first entry's target depends on whether the save
      // writes the file in place (it does now) or puts a new file in its place; -j does
      // what the one-by-one run does.
      {"hard link", HardLink, {SlowEntry(), Entry("a/t", KindPNG, KindTGA), Entry("b/u", KindTGA, KindBMP)},
       false,
       {"Converted: <dir>/big.PNG", "Converted: <dir>/a/t.PNG", "Converted: <dir>/b/u.TGA"},
       {{"big.PNG", Same()},
        {"big.DDS", Img(SlowSize, SlowSize)},
        {"a", Folder()},
        {"b", Folder()},
        {"a/t.PNG", Same()},
        {"a/t.TGA", Img(5, 3)},
        {"b/u.TGA", AsSerial()},
        {"b/u.BMP", AsSerial()}}},
      {"link/..", LinkDotDot,
       {SlowEntry(), Entry("sub/t", KindPNG, KindTGA), Entry("link/../t", KindTGA, KindBMP)}, false,
       {"Converted: <dir>/big.PNG", "Converted: <dir>/sub/t.PNG", "Converted: <dir>/link/../t.TGA"},
       {{"big.PNG", Same()},
        {"big.DDS", Img(SlowSize, SlowSize)},
        {"sub", Folder()},
        {"sub/inner", Folder()},
        {"link", Link()},
        {"t.TGA", Same()},
        {"sub/t.PNG", Same()},
        {"sub/t.TGA", Img(5, 3)},
        {"sub/t.BMP", Img(5, 3)}}},
  };
}

// ---- Running a case ---------------------------------------------------------------------

struct TRun {
  std::vector<std::string> Lines;
  std::string Totals;
  /// Every file by relative name: its bytes, or "<folder>" or "<link>".
  std::map<std::string, std::string> Files;
};

std::map<std::string, std::string> FilesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(dir)) {
    const std::string name = item.path().lexically_relative(dir).string();
    if (item.is_symlink()) {
      files[name] = "<link>";
    } else if (item.is_directory()) {
      files[name] = "<folder>";
    } else {
      files[name] = FileBytes(item.path());
    }
  }
  return files;
}

TRun RunCase(const TFileCase& c, const fs::path& dir, const std::vector<std::string>& options,
             std::map<std::string, std::string>& before) {
  fs::create_directory(dir);
  c.Setup(dir);
  before = FilesIn(dir);
  std::vector<TListEntry> entries = c.Entries;
  for (TListEntry& entry : entries) entry.BaseName = dir.string() + "/" + entry.BaseName;
  TRecoveryList list;
  list.Entries = std::move(entries);
  const fs::path listPath = dir.string() + ".vln";
  WriteRecoveryList(listPath, list);

  std::vector<std::string> args{"-vln", listPath.string()};
  if (c.DeleteSources) args.push_back("-d");
  args.insert(args.end(), options.begin(), options.end());
  const TProcessResult result = RunProcess(VELORN_TOOL_PATH, args);
  EXPECT_EQ(result.ExitCode, 0);

  TRun run;
  const std::vector<std::string> lines = SplitLines(result.Output);
  // The entries' lines stand between the list's success line and the closing three.
  size_t first = 0;
  while (first < lines.size() && lines[first] != "Velorn data has been successfully loaded!") ++first;
  EXPECT_GE(lines.size(), first + 4) << result.Output;
  if (lines.size() < first + 4) return run;
  const std::string prefix = dir.string() + "/";
  for (size_t i = first + 1; i + 3 < lines.size(); ++i) {
    std::string line = lines[i];
    for (size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix))
      line.replace(at, prefix.size(), "<dir>/");
    run.Lines.push_back(line);
  }
  run.Totals = lines.back();
  run.Files = FilesIn(dir);
  return run;
}

void CheckFile(const fs::path& path, const TExpected& expected, const std::string& bytes,
               const std::map<std::string, std::string>& before, const std::string& name) {
  switch (expected.Kind) {
    case TExpected::Unchanged: {
      const auto was = before.find(name);
      ASSERT_NE(was, before.end()) << name << " was not there before";
      EXPECT_TRUE(bytes == was->second) << name << " changed";
      break;
    }
    case TExpected::Folder: EXPECT_EQ(bytes, "<folder>") << name; break;
    case TExpected::Link: EXPECT_EQ(bytes, "<link>") << name; break;
    case TExpected::AsSerial: break;
    case TExpected::Image: {
      TImageData image;
      ASSERT_TRUE(imaging::LoadImageFile(path.string(), image)) << name;
      EXPECT_EQ(image.Width, expected.Width) << name;
      EXPECT_EQ(image.Height, expected.Height) << name;
      if (expected.Alpha >= 0) {
        imaging::ConvertImageFormat(image, imaging::A8R8G8B8);
        for (int32_t y = 0; y < image.Height; ++y)
          for (int32_t x = 0; x < image.Width; ++x)
            EXPECT_EQ(imaging::ReadPixel32(image, x, y).A, expected.Alpha) << name << " at " << x << "," << y;
      }
      imaging::ReleaseImage(image);
      break;
    }
  }
}

TEST(EntryFilesRunTest, SerialAndParallelRunsFindTheFilesOfTheTable) {
  TScratchDirectory scratch;
  int runs = 0;
  for (const TFileCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    size_t converted = 0;
    for (const std::string& line : c.Lines) converted += line.rfind("Converted: ", 0) == 0 ? 1 : 0;
    const std::string totals =
        "Files converted: " + std::to_string(converted) + "/" + std::to_string(c.Entries.size());

    std::map<std::string, std::string> before;
    const fs::path serialDir = scratch.Path() / ("run" + std::to_string(runs++));
    const TRun serial = RunCase(c, serialDir, {}, before);
    std::map<std::string, std::string> parallelBefore;
    const fs::path parallelDir = scratch.Path() / ("run" + std::to_string(runs++));
    const TRun parallel = RunCase(c, parallelDir, {"-j", "2"}, parallelBefore);

    for (const auto* run : {&serial, &parallel}) {
      SCOPED_TRACE(run == &serial ? "one by one" : "-j 2");
      const fs::path& dir = run == &serial ? serialDir : parallelDir;
      EXPECT_EQ(run->Lines, c.Lines);
      EXPECT_EQ(run->Totals, totals);
      std::vector<std::string> names;
      for (const auto& [name, bytes] : run->Files) names.push_back(name);
      std::vector<std::string> expectedNames;
      for (const auto& [name, expected] : c.Files) expectedNames.push_back(name);
      EXPECT_EQ(names, expectedNames);
      for (const auto& [name, expected] : c.Files) {
        const auto found = run->Files.find(name);
        if (found != run->Files.end())
          CheckFile(dir / name, expected, found->second, run == &serial ? before : parallelBefore, name);
      }
    }
    EXPECT_TRUE(parallel.Files == serial.Files) << "the -j run left other bytes than the one-by-one run";
  }
}

}  // namespace
}  // namespace velorn::test
