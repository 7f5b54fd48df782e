// --view through the built tool on a DDS mip chain, a cube map and a GIF animation: every
// image the file holds appears on the sheet as a tile of its own colour; and the sizes and
// pixels of thumbnails.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ContactSheet.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"
#include "ToolRun.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using imaging::TImageData;

using imaging::OptionDDSSaveCubeMap;
using imaging::OptionDDSSaveMipMapCount;
using imaging::OptionDDSSaveDepth;

/// Images of one size each, one solid colour each, none of them grey: the sheet's
/// background, checkerboard and letters are grey.
struct TSolidImages {
  imaging::TDynImageDataArray Images;
  std::vector<uint32_t> Colors;
  ~TSolidImages() { imaging::ReleaseImageArray(Images); }
  void Add(int32_t width, int32_t height) {
    const auto n = static_cast<uint32_t>(Colors.size());
    const uint32_t color = 0xFF000000u | (40 + n * 9) << 16 | (200 - n * 7) << 8 | (n % 2 ? 30u : 230u);
    TImageData& image = Images.emplace_back();
    ASSERT_TRUE(imaging::CreateImage(width, height, imaging::A8R8G8B8, image));
    std::fill_n(static_cast<uint32_t*>(image.Pixels), size_t(width) * size_t(height), color);
    Colors.push_back(color);
  }
};

std::map<uint32_t, size_t> ColorCounts(const std::string& file) {
  TImageData sheet;
  EXPECT_TRUE(imaging::LoadImageFile(file, sheet)) << file;
  std::map<uint32_t, size_t> counts;
  if (sheet.Pixels == nullptr) return counts;
  imaging::ConvertImageFormat(sheet, imaging::A8R8G8B8);
  const auto* pixels = static_cast<const uint32_t*>(sheet.Pixels);
  for (size_t i = 0; i < size_t(sheet.Width) * size_t(sheet.Height); ++i) ++counts[pixels[i]];
  imaging::ReleaseImage(sheet);
  return counts;
}

struct TViewCase {
  const char* Name;
  const char* File;
  /// Sizes of the images, saved as one file.
  std::vector<std::pair<int32_t, int32_t>> Sizes;
  int32_t CubeFaces;
  int32_t Mips;
  const char* Description;
};

TEST(ContactSheetTest, ViewShowsEveryImageOfTheFile) {
  // Each tile is magnified by a whole factor to the sheet's smallest tile of 64 pixels.
  const TViewCase cases[] = {
      {"a mip chain", "chain.dds", {{64, 32}, {32, 16}, {16, 8}, {8, 4}}, 0, 4,
       "DirectDraw Surface, A8R8G8B8 64x32, 4 mip levels"},
      {"a cube map", "cube.dds", {{16, 16}, {8, 8}, {16, 16}, {8, 8}, {16, 16}, {8, 8},
                                  {16, 16}, {8, 8}, {16, 16}, {8, 8}, {16, 16}, {8, 8}}, 6, 2,
       "DirectDraw Surface, A8R8G8B8 16x16, cube map of 6 faces with 2 mip levels (12 images)"},
      {"a GIF animation", "frames.gif", {{8, 6}, {8, 6}, {8, 6}}, 0, 1,
       "Graphics Interchange Format, Index8 8x6, 3 frames"},
  };
  TScratchDirectory scratch;
  for (const TViewCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSolidImages solid;
    for (const auto& [width, height] : c.Sizes) solid.Add(width, height);
    imaging::SetImagingOption(OptionDDSSaveCubeMap, c.CubeFaces > 0 ? 1 : 0);
    imaging::SetImagingOption(OptionDDSSaveDepth, std::max(c.CubeFaces, 1));
    imaging::SetImagingOption(OptionDDSSaveMipMapCount, c.Mips);
    const std::string file = scratch.File(c.File);
    ASSERT_TRUE(imaging::SaveImageFileMulti(file, solid.Images));
    const std::string sheet = scratch.File(std::string(c.File) + ".sheet.png");
    const TProcessResult run = RunProcess(VELORN_TOOL_PATH, {"--view", file, sheet});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.Output, file + ": " + c.Description + "\nContact sheet: " + sheet + "\n");
    const std::map<uint32_t, size_t> counts = ColorCounts(sheet);
    for (size_t i = 0; i < solid.Colors.size(); ++i) {
      const auto found = counts.find(solid.Colors[i]);
      const int32_t longest = std::max(c.Sizes[i].first, c.Sizes[i].second);
      const size_t factor = size_t(64 / longest);
      EXPECT_EQ(found == counts.end() ? 0 : found->second, c.Sizes[i].first * c.Sizes[i].second * factor * factor)
          << "image " << i;
    }
  }
  imaging::SetImagingOption(OptionDDSSaveCubeMap, 0);
  imaging::SetImagingOption(OptionDDSSaveDepth, 1);
  imaging::SetImagingOption(OptionDDSSaveMipMapCount, 1);

  // Without OUT the sheet goes beside the file; what the library cannot read is refused.
  const TProcessResult beside = RunProcess(VELORN_TOOL_PATH, {"--view", scratch.File("frames.gif")});
  EXPECT_EQ(beside.ExitCode, 0);
  EXPECT_TRUE(fs::exists(scratch.File("frames.gif.png")));
  imaging::testing::WriteFileText(scratch.File("notes.txt"), "not an image");
  const TProcessResult refused = RunProcess(VELORN_TOOL_PATH, {"--view", scratch.File("notes.txt")});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Output, "EImagingError: File \"" + scratch.File("notes.txt") +
                                "\" is not an image file the library reads.\n");
  // The sheet never replaces the file it shows.
  const std::string before = FileBytes(scratch.File("frames.gif"));
  EXPECT_EQ(RunProcess(VELORN_TOOL_PATH, {"--view", scratch.File("frames.gif"), scratch.File("frames.gif")}).ExitCode, 1);
  EXPECT_EQ(FileBytes(scratch.File("frames.gif")), before);
}

TEST(ContactSheetTest, ThumbnailsFitTheirBoxAndAverageWhatTheyCover) {
  const struct {
    int32_t Width, Height, Box, ThumbWidth, ThumbHeight;
  } sizes[] = {
      {1024, 512, 128, 128, 64}, {3, 1000, 128, 1, 128}, {128, 128, 128, 128, 128},
      {100, 50, 128, 100, 50},   {4, 4, 128, 32, 32},    {1, 1, 128, 8, 8},
  };
  for (const auto& s : sizes) {
    int32_t width = 0, height = 0;
    ThumbnailSize(s.Width, s.Height, s.Box, width, height);
    EXPECT_EQ(width, s.ThumbWidth) << s.Width << "x" << s.Height;
    EXPECT_EQ(height, s.ThumbHeight) << s.Width << "x" << s.Height;
  }
  // Columns of 0 and 255 shrink to their mean; magnified pixels repeat.
  TImageData stripes = SolidImage(4, 2, {0, 0, 0, 255});
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 1; x < 4; x += 2) imaging::WritePixel32(stripes, x, y, {255, 255, 255, 255});
  TImageData small, large;
  ASSERT_TRUE(MakeThumbnail(stripes, 2, 1, small));
  EXPECT_EQ(imaging::ReadPixel32(small, 1, 0), (imaging::TPixel32{127, 127, 127, 255}));
  ASSERT_TRUE(MakeThumbnail(stripes, 8, 4, large));
  EXPECT_EQ(imaging::ReadPixel32(large, 3, 3), (imaging::TPixel32{255, 255, 255, 255}));
  EXPECT_EQ(imaging::ReadPixel32(large, 4, 0), (imaging::TPixel32{0, 0, 0, 255}));
  for (TImageData* image : {&stripes, &small, &large}) imaging::ReleaseImage(*image);
}

}  // namespace
}  // namespace velorn::test
