// Whole runs of the tool on real image files: entries that convert between the file
// formats, checked by loading what the tool wrote.
#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DriverState.h"
#include "EntryConversion.h"
#include "StickySettings.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "TestNames.h"
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using imaging::TImageData;
using imaging::testing::ReadFileText;

enum : uint8_t { KindPNG = 1, KindJPG = 2, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

/// An A8R8G8B8 image with runs of equal pixels (so run-length coding has work) and
/// varying alpha.
TImageData PatternImage(int32_t width, int32_t height) {
  TImageData image;
  imaging::CreateImage(width, height, imaging::A8R8G8B8, image);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const auto run = static_cast<uint8_t>(x / 5);
      imaging::WritePixel32(image, x, y,
                            {static_cast<uint8_t>(run * 40), static_cast<uint8_t>(y * 9), static_cast<uint8_t>(255 - run),
                             static_cast<uint8_t>(128 + (x + y) % 100)});
    }
  return image;
}

TListEntry Entry(const fs::path& base, uint8_t source, uint8_t target, uint8_t setting) {
  TListEntry entry = EntryNamed(base.string());
  entry.SourceKind = source;
  entry.TargetKind = target;
  entry.FormatSetting = setting;
  return entry;
}

/// Writes the entries as a list into the scratch directory and runs the tool on it.
TProcessResult RunEntries(const TScratchDirectory& scratch, std::vector<TListEntry> entries) {
  const fs::path list = scratch.Path() / "list.vln";
  WriteRecoveryList(list, TRecoveryList().WithEntries(std::move(entries)));
  return RunProcess(VELORN_TOOL_PATH, {"-vln", list.string()});
}

void ExpectSamePixels(const TImageData& a, const TImageData& b) {
  ASSERT_EQ(a.Width, b.Width);
  ASSERT_EQ(a.Height, b.Height);
  for (int32_t y = 0; y < a.Height; ++y)
    for (int32_t x = 0; x < a.Width; ++x)
      ASSERT_EQ(imaging::ReadPixel32(a, x, y), imaging::ReadPixel32(b, x, y)) << "pixel " << x << ", " << y;
}

TEST(FormatEntries, TargaToBitmapToTargaWithRunLengthSettings) {
  TScratchDirectory scratch;
  const fs::path base = scratch.Path() / "texture";
  TImageData original = PatternImage(37, 19);
  ASSERT_TRUE(imaging::SaveImageFile(base.string() + ".TGA", original));

  // The Targa becomes a bitmap, which becomes a run-length coded Targa again.
  const TProcessResult run = RunEntries(scratch, {Entry(base, KindTGA, KindBMP, 1), Entry(base, KindBMP, KindTGA, 1)});
  const std::vector<std::string> lines = SplitLines(run.Output);
  ASSERT_GE(lines.size(), 6u) << run.Output;
  EXPECT_EQ(lines[4], "Converted: " + base.string() + ".TGA");
  EXPECT_EQ(lines[5], "Converted: " + base.string() + ".BMP");
  EXPECT_EQ(lines.back(), "Files converted: 2/2");

  EXPECT_EQ(ReadFileText(base.string() + ".TGA")[2], 10) << "run-length coded true-colour Targa";
  for (const char* extension : {".BMP", ".TGA"}) {
    SCOPED_TRACE(extension);
    TImageData loaded;
    ASSERT_TRUE(imaging::LoadImageFile(base.string() + extension, loaded));
    ExpectSamePixels(original, loaded);
    imaging::ReleaseImage(loaded);
  }
  imaging::ReleaseImage(original);
}

TEST(FormatEntries, PngToTargaToBitmapToPng) {
  TScratchDirectory scratch;
  const fs::path base = scratch.Path() / "texture";
  TImageData original = PatternImage(41, 23);
  ASSERT_TRUE(imaging::SaveImageFile(base.string() + ".PNG", original));

  // PNG to a run-length Targa, to a bitmap, and back to PNG at compression level 9.
  const TProcessResult run = RunEntries(
      scratch, {Entry(base, KindPNG, KindTGA, 1), Entry(base, KindTGA, KindBMP, 0), Entry(base, KindBMP, KindPNG, 9)});
  const std::vector<std::string> lines = SplitLines(run.Output);
  ASSERT_GE(lines.size(), 7u) << run.Output;
  EXPECT_EQ(lines[4], "Converted: " + base.string() + ".PNG");
  EXPECT_EQ(lines[5], "Converted: " + base.string() + ".TGA");
  EXPECT_EQ(lines[6], "Converted: " + base.string() + ".BMP");
  EXPECT_EQ(lines.back(), "Files converted: 3/3");
  for (const char* extension : {".TGA", ".BMP", ".PNG"}) {
    SCOPED_TRACE(extension);
    TImageData loaded;
    ASSERT_TRUE(imaging::LoadImageFile(base.string() + extension, loaded));
    ExpectSamePixels(original, loaded);
    imaging::ReleaseImage(loaded);
  }
  imaging::ReleaseImage(original);
}

// Files load by their contents, also under a name of another kind, and the target holds
// their first image: other formats behind a misleading name, and DDS sources of the newer
// kinds (the DX10 header, BC4, BC5, BC7).
struct TMisnamedCase {
  const char* Fixture;
  uint8_t SourceKind;
  const char* SourceExtension;
  uint8_t TargetKind;
  const char* TargetExtension;
};

class MisnamedSource : public ::testing::TestWithParam<TMisnamedCase> {};

TEST_P(MisnamedSource, ConvertsByItsContents) {
  const TMisnamedCase& c = GetParam();
  TScratchDirectory scratch;
  const fs::path base = scratch.Path() / "image";
  const std::string source = base.string() + c.SourceExtension;
  fs::copy_file(fs::path(VELORN_TEST_DATA_DIR) / c.Fixture, source);
  const TProcessResult run = RunEntries(scratch, {Entry(base, c.SourceKind, c.TargetKind, 0)});
  const std::vector<std::string> lines = SplitLines(run.Output);
  ASSERT_GE(lines.size(), 5u) << run.Output;
  EXPECT_EQ(lines[4], "Converted: " + source);

  TImageData first, written;
  ASSERT_TRUE(imaging::LoadImageFile(source, first));
  ASSERT_TRUE(imaging::LoadImageFile(base.string() + c.TargetExtension, written));
  ExpectSamePixels(first, written);
  imaging::ReleaseImage(first);
  imaging::ReleaseImage(written);
}

INSTANTIATE_TEST_SUITE_P(FormatEntries, MisnamedSource,
                         ::testing::Values(TMisnamedCase{"gif/gb-disposal.gif", KindPNG, ".PNG", KindTGA, ".TGA"},
                                           TMisnamedCase{"mngjng/im-three.mng", KindPNG, ".PNG", KindTGA, ".TGA"},
                                           TMisnamedCase{"mngjng/im-alpha.jng", KindPNG, ".PNG", KindTGA, ".TGA"},
                                           TMisnamedCase{"jpeg/baseline.jpg", KindTGA, ".TGA", KindBMP, ".BMP"},
                                           TMisnamedCase{"dds/bc7-modes.dds", KindDDS, ".dds", KindPNG, ".PNG"},
                                           TMisnamedCase{"dds/dx10-bc5-mips.dds", KindDDS, ".dds", KindTGA, ".TGA"},
                                           TMisnamedCase{"dds/dx10-bc4-mips.dds", KindDDS, ".dds", KindBMP, ".BMP"}),
                         [](const ::testing::TestParamInfo<TMisnamedCase>& info) {
                           const std::string fixture = info.param.Fixture;
                           return imaging::testing::TestNameOf(fixture.substr(fixture.find('/') + 1) + " as " +
                                                               info.param.SourceExtension);
                         });

/// Every image of a multi-image file, as the format reads it.
imaging::TDynImageDataArray LoadAll(const std::string& name) {
  imaging::TDynImageDataArray images;
  imaging::TImageFileFormat* format = imaging::FindFormatByFileName(name);
  EXPECT_NE(format, nullptr);
  if (format != nullptr) {
    EXPECT_TRUE(format->LoadFileImages(name, images, false));
  }
  return images;
}

TVelornEntry DdsEntry(const fs::path& base, uint8_t mipLevels, uint8_t targetFormat) {
  TVelornEntry entry{};
  entry.SourceKind = KindTGA;
  entry.TargetKind = KindDDS;
  entry.TargetFormat = targetFormat;
  entry.MipLevels = mipLevels;
  const std::string name = base.string();
  entry.NameLength = static_cast<uint8_t>(name.size());
  name.copy(entry.BaseName, name.size());
  return entry;
}

// DDS entries run in process, so the options they leave behind can be read back.
TEST(FormatEntries, DdsTargetsGetTheirMipChainsAndKeepTheCubeMapSetting) {
  TScratchDirectory scratch;
  ASSERT_LT(scratch.Path().string().size(), 200u);
  const fs::path wide = scratch.Path() / "w";
  const fs::path small = scratch.Path() / "s";
  TImageData image = PatternImage(64, 32);
  ASSERT_TRUE(imaging::SaveImageFile(wide.string() + ".TGA", image));
  imaging::ReleaseImage(image);
  image = PatternImage(4, 4);
  ASSERT_TRUE(imaging::SaveImageFile(small.string() + ".TGA", image));
  imaging::ReleaseImage(image);

  struct Case {
    TVelornEntry Entry;
    std::vector<std::pair<int, int>> Levels;
    imaging::TImageFormatId Format;
  };
  TVelornEntry cube = DdsEntry(wide, 1, 0);
  cube.CubeMap = 1;
  cube.CubeFaces = 6;
  const Case cases[] = {
      {DdsEntry(wide, 3, imaging::DXT5), {{64, 32}, {32, 16}, {16, 8}}, imaging::DXT5},
      {DdsEntry(wide, 0, imaging::DXT1), {{64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 4}, {4, 4}, {4, 4}}, imaging::DXT1},
      {DdsEntry(small, 10, 0), {{4, 4}, {2, 2}, {1, 1}}, imaging::A8R8G8B8},
      // A cube map asked for with a single image falls back to a plain texture.
      {cube, {{64, 32}}, imaging::A8R8G8B8},
      // The cube map setting stays for the entries after it; again one image only.
      {DdsEntry(wide, 1, 0), {{64, 32}}, imaging::A8R8G8B8},
  };
  Driver = TDriverState{};
  for (const Case& c : cases) Driver.Entries.push_back(c.Entry);
  std::ostringstream printed;
  // Put back on every path: a failed assertion leaves the test early.
  struct TRestoredOutput {
    std::streambuf* Saved;
    ~TRestoredOutput() { std::cout.rdbuf(Saved); }
  } restored{std::cout.rdbuf(printed.rdbuf())};
  // The run starts from the library's defaults whatever earlier tests left, and each entry
  // sees the settings the one before it left.
  TConversionOptions options;
  options.Settings = TStickySettings{};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    options.Index = i;
    const TEntryOutcome outcome = ConvertEntry(Driver.Entries[i], options);
    FinishEntry(outcome, false, Driver.Totals);
    options.Settings = outcome.SettingsLeft;
    ASSERT_EQ(outcome.Status, TEntryStatus::Converted);
    const std::string target = std::string(cases[i].Entry.BaseName, cases[i].Entry.NameLength) + ".DDS";
    imaging::TDynImageDataArray levels = LoadAll(target);
    ASSERT_EQ(levels.size(), cases[i].Levels.size());
    for (size_t k = 0; k < levels.size(); ++k) {
      EXPECT_EQ(levels[k].Width, cases[i].Levels[k].first) << "level " << k;
      EXPECT_EQ(levels[k].Height, cases[i].Levels[k].second) << "level " << k;
      EXPECT_EQ(levels[k].Format, cases[i].Format) << "level " << k;
    }
    imaging::ReleaseImageArray(levels);
    if (i >= 3) {
      EXPECT_EQ(imaging::GetImagingOption(imaging::OptionDDSSaveCubeMap), 1);
      EXPECT_EQ(imaging::GetImagingOption(imaging::OptionDDSSaveDepth), 6);
    }
  }
  imaging::SetImagingOption(imaging::OptionDDSSaveCubeMap, 0);
  imaging::SetImagingOption(imaging::OptionDDSSaveDepth, 0);
  Driver = TDriverState{};
}

}  // namespace
}  // namespace velorn::test
