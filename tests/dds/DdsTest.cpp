// The DDS format: detection, every row of the load table through byte-level files, files
// written by ImageMagick and nvcompress against Pillow's decodings, damaged and truncated
// files, the writer's headers for mip chains, cube maps and volumes, the matching of later
// images to the chain, and round trips of every pixel format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingIO.h>
#include "TestFiles.h"
#include "TestImages.h"
#include "ImagingDds.h"

namespace imaging {
namespace {

using testing::PixelBytes;
using testing::ReadWholeFile;
using testing::TBytes;
using imaging::TImageArrayOwner;

const std::string DataDir = std::string(VELORN_TEST_DATA_DIR) + "/dds/";

// The registered instance, so that the options reach it.
TDDSFileFormat& Dds() { return testing::RegisteredFormat<TDDSFileFormat>(); }

// Appends the images in array order, so a comparison also fails when faces, slices or levels are
// swapped.
TBytes AllPixelBytes(const TDynImageDataArray& images) {
  TBytes all;
  for (const TImageData& image : images) {
    const TBytes bytes = PixelBytes(image);
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all;
}

// A file shorter than a header, such as the empty result of a refused save, gives a header of
// zeros instead of a read past the end. A check that expects 0 passes on it, so it needs a check
// of a nonzero field or of the file size beside it.
TDDSFileHeader HeaderOf(const TBytes& file) {
  TDDSFileHeader header{};
  if (file.size() >= sizeof header) std::memcpy(&header, file.data(), sizeof header);
  return header;
}

/// A pattern image (testing::PatternImage) of any format: block formats are compressed
/// from an A8R8G8B8 one, and float formats hold finite values.
TImageData Pattern(int32_t width, int32_t height, TImageFormatId format, uint8_t seed = 0) {
  // The result is used without a null check, so the format has to be a known one.
  const TImageFormatInfo* info = FindFormatInfo(format);
  const TImageFormatId filled = info->IsBlockCompressed ? A8R8G8B8 : format;
  TImageData image = testing::PatternImage(width, height, filled, seed);
  EXPECT_TRUE(IsImageValid(image));
  auto* bytes = static_cast<uint8_t*>(image.Pixels);
  // The mask is put on every second byte, the high byte of a half. It clears the sign and the top
  // exponent bit, so the largest half left is 0x3BFF, just below 1. In a 32-bit float it clears
  // the top exponent bit too, which rules out infinities and NaNs there as well.
  if (info->IsFloat) {
    // Finite values, so that no conversion meets a NaN.
    for (int32_t i = 0; i + 1 < image.Size; i += 2) bytes[i + 1] &= 0x3B;
  }
  // Compression loses detail, but it happens before a test sees the image, so a later byte
  // comparison compares blocks with the same blocks.
  if (filled != format) {
    EXPECT_TRUE(ConvertImageFormat(image, format));
  }
  // The pixels belong to the caller, who releases the image or puts it into a TImageArrayOwner.
  return image;
}

class DdsTest : public ::testing::Test {
 protected:
  // The options are global and outlive a test. Resetting them before and after keeps a test from
  // depending on earlier ones and from affecting later ones.
  void SetUp() override { ResetOptions(); }
  void TearDown() override { ResetOptions(); }

  // With these values an array of images is saved as a plain texture: no cube map, no volume, and
  // a depth and mip count of 1.
  static void ResetOptions() {
    SetImagingOption(OptionDDSSaveCubeMap, 0);
    SetImagingOption(OptionDDSSaveVolume, 0);
    SetImagingOption(OptionDDSSaveMipMapCount, 1);
    SetImagingOption(OptionDDSSaveDepth, 1);
    SetImagingOption(OptionLoadFormat, 0);
    SetImagingOption(OptionSaveFormat, 0);
  }

  static bool Load(const std::string& path, TImageArrayOwner& images, bool onlyFirst = false) {
    return Dds().LoadFileImages(path, images.Images, onlyFirst);
  }
  /// Saves the images to a scratch file and gives the file's bytes (empty on refusal).
  TBytes Save(const TDynImageDataArray& images) {
    // RoundTrip loads from this same name, so the two have to be changed together.
    const std::string path = scratch_.File("saved.dds");
    if (!Dds().SaveFileImages(path, images, false)) return {};
    return ReadWholeFile(path);
  }
  /// Saves and loads back.
  TBytes RoundTrip(const TDynImageDataArray& images, TImageArrayOwner& loaded) {
    // Loading straight after the save means that the loaded options read by a test describe this
    // file. The bytes are returned so that the header can be checked as well.
    TBytes file = Save(images);
    EXPECT_TRUE(Load(scratch_.File("saved.dds"), loaded));
    return file;
  }

  testing::TScratchDirectory scratch_;
};

// ---- Layout of surfaces -----------------------------------------------------------------

TEST(DdsLayoutTest, VolumeSliceTotalAddsTheHalvedDepths) {
  struct Case {
    // The total sums the depth halved per level, rounded down but not below 1: depth 5 with 3
    // levels gives 5 + 2 + 1 = 8, and depth 8 with 5 levels gives 8 + 4 + 2 + 1 + 1 = 16.
    int64_t depth, mips, total;
  };
  const Case cases[] = {
      {4, 3, 7}, {4, 1, 4}, {1, 1, 1}, {8, 5, 16}, {1, 10, 10}, {5, 3, 8},
      // Header-sized counts: levels past the last halving hold one slice each.
      {1, 0xFFFFFFFF, 0xFFFFFFFF},
      {0xFFFFFFFF, 40, (int64_t(1) << 33) - 26},
      {0xFFFFFFFF, 0xFFFFFFFF, 3 * (int64_t(1) << 32) - 67},
  };
  // The last two totals do not fit in 32 bits. A depth of 0xFFFFFFFF takes 32 levels to reach 1,
  // which sum to 2^33 - 34; with 40 levels the other 8 add 1 each, giving 2^33 - 26.
  for (const Case& c : cases) EXPECT_EQ(VolumeSliceTotal(c.depth, c.mips), c.total) << c.depth << " " << c.mips;
}

// The index is turned into a level in three ways. A plain chain uses it directly: index 7 of 256 x
// 64 is 2 x 1, as 64 halved seven times stops at 1. A cube map uses the remainder by the mip
// count, and a volume counts off the slices of each level.
TEST(DdsLayoutTest, SubImageSizeFollowsLevelsFacesAndSlices) {
  struct Case {
    int64_t index;
    int32_t width, height;
    bool volume, cube;
    int64_t depth, mips;
    int32_t expectedWidth, expectedHeight;
  };
  const Case cases[] = {
      {5, 256, 64, false, false, 0, 0, 256, 64},   // no mip count: every image has the base size
      {5, 256, 64, true, false, 4, 1, 256, 64},
      {2, 256, 64, false, false, 0, 9, 64, 16},
      {8, 256, 64, false, false, 0, 9, 1, 1},
      {7, 256, 64, false, false, 0, 9, 2, 1},
      {40, 256, 64, false, false, 0, 9, 1, 1},     // past the chain: 1 x 1
      {10, 32, 32, false, true, 6, 3, 16, 16},     // face 3, level 1
      {9, 32, 32, false, true, 6, 3, 32, 32},
      {3, 16, 16, true, false, 4, 3, 16, 16},      // the 4-slice volume: 4 x 16, 2 x 8, 1 x 4
      {4, 16, 16, true, false, 4, 3, 8, 8},
      {5, 16, 16, true, false, 4, 3, 8, 8},
      {6, 16, 16, true, false, 4, 3, 4, 4},
      {6, 4, 4, true, false, 4, 3, 1, 1},          // the size reaches 1 x 1 and stays there
      {1000, 4, 4, true, false, 4, 3, 1, 1},
  };
  for (const Case& c : cases) {
    // Starting from 0 makes a call that leaves a size unset fail, as no expected size is 0.
    int32_t width = 0, height = 0;
    SubImageSize(c.index, c.width, c.height, c.volume, c.cube, c.depth, c.mips, width, height);
    EXPECT_EQ(width, c.expectedWidth) << "index " << c.index << " mips " << c.mips;
    EXPECT_EQ(height, c.expectedHeight) << "index " << c.index << " mips " << c.mips;
  }
}

// ---- Detection ----------------------------------------------------------------------------

TEST(DdsDetectTest, NeedsAWholeHeaderTheMagicAndTheTextureCap) {
  // Everything but the magic and the texture cap stays 0, the header size included, so the first
  // case shows that detection asks for nothing more of the header's contents.
  TDDSFileHeader valid{};
  valid.Magic = dds::Magic;
  valid.Caps1 = dds::Caps1Texture;
  struct Case {
    const char* what;
    TDDSFileHeader header;
    int32_t size;
    bool expected;
  };
  TDDSFileHeader noCap = valid, wrongMagic = valid;
  noCap.Caps1 = dds::Caps1Complex;
  wrongMagic.Magic = MakeFourCC('D', 'D', 'S', '!');
  const Case cases[] = {
      {"valid", valid, 128, true},
      {"no texture cap", noCap, 128, false},
      {"wrong magic", wrongMagic, 128, false},
      {"127 bytes", valid, 127, false},
  };
  // In force until the end of the test, so the handle given to DetectFormat is read as a memory
  // block and not as a file.
  const testing::TRoutinesInForce memory(MemoryBackend);
  for (const Case& c : cases) {
    TBytes bytes(200, 0);
    // The header starts at byte 10 and not at 0, so detection passes only if it reads from the
    // current position.
    std::memcpy(bytes.data() + 10, &c.header, sizeof c.header);
    // The block ends c.size bytes after the header's start. In the 127-byte case the last header
    // byte is in the buffer but outside the block, so it must not be counted.
    TMemoryIOBlock block{bytes.data(), 10, 10 + c.size};
    EXPECT_EQ(Dds().DetectFormat(&block), c.expected) << c.what;
    // Detection has to put the position back whatever its answer, or the next reader of the handle
    // would start in the wrong place.
    EXPECT_EQ(block.Position, 10) << c.what;
  }
  EXPECT_FALSE(Dds().DetectFormat(nullptr));
}

// ---- Byte-level files ---------------------------------------------------------------------

TEST_F(DdsTest, LoadsEveryRowOfTheLoadTable) {
  struct Case {
    const char* name;
    TImageFormatId format;
    int32_t width, height;
    // The number of images over all levels, faces and slices: volume-4x3 has 4 + 2 + 1 = 7.
    size_t count;
    // Expected values of the loaded options. The flags read -1 for true, and for a cube map the
    // depth is the number of faces present, 3 in cube-three-faces.
    int32_t cubeMap, volume, mips, depth;
  };
  const Case cases[] = {
      {"r3g3b2", R3G3B2, 4, 2, 1, 0, 0, 1, 1},
      {"r5g6b5", R5G6B5, 4, 2, 1, 0, 0, 1, 1},
      {"x1r5g5b5", X1R5G5B5, 4, 2, 1, 0, 0, 1, 1},
      {"x4r4g4b4", X4R4G4B4, 4, 2, 1, 0, 0, 1, 1},
      {"a1r5g5b5", A1R5G5B5, 4, 2, 1, 0, 0, 1, 1},
      {"a4r4g4b4", A4R4G4B4, 4, 2, 1, 0, 0, 1, 1},
      {"rgb32-bgr-masks", X8R8G8B8, 2, 2, 1, 0, 0, 1, 1},
      {"argb32-bgr-masks", A8R8G8B8, 2, 2, 1, 0, 0, 1, 1},
      {"l8", Gray8, 4, 2, 1, 0, 0, 1, 1},
      {"a8l8", A8Gray8, 4, 2, 1, 0, 0, 1, 1},
      {"l16", Gray16, 4, 2, 1, 0, 0, 1, 1},
      {"fourcc-36", A16B16G16R16, 2, 2, 1, 0, 0, 1, 1},
      {"fourcc-111", R16F, 2, 2, 1, 0, 0, 1, 1},
      {"fourcc-113", A16B16G16R16F, 2, 2, 1, 0, 0, 1, 1},
      {"fourcc-114", R32F, 2, 2, 1, 0, 0, 1, 1},
      {"fourcc-116", A32B32G32R32F, 2, 2, 1, 0, 0, 1, 1},
      {"bumpluminance-32", X8R8G8B8, 2, 2, 1, 0, 0, 1, 1},
      {"bumpdudv-16", A8Gray8, 4, 2, 1, 0, 0, 1, 1},
      {"bumpdudv-32", A8R8G8B8, 2, 2, 1, 0, 0, 1, 1},
      {"bumpdudv-64", A16B16G16R16, 2, 2, 1, 0, 0, 1, 1},
      {"rgb24-pitch12-w3", R8G8B8, 3, 2, 1, 0, 0, 1, 1},
      {"rgb24-pitch-truncated", R8G8B8, 3, 4, 1, 0, 0, 1, 1},
      {"rgb24-pitch-huge", R8G8B8, 3, 2, 1, 0, 0, 1, 1},
      {"pitch-below-row", R8G8B8, 4, 2, 1, 0, 0, 1, 1},
      {"linear-size-beyond", A8R8G8B8, 2, 2, 2, 0, 0, 2, 1},
      {"dxt1-pitch-flag", DXT1, 8, 8, 1, 0, 0, 1, 1},
      {"volume-4x3", A8R8G8B8, 4, 4, 7, 0, -1, 3, 4},
      {"cube-three-faces", A8R8G8B8, 2, 2, 3, -1, 0, 1, 3},
      {"truncated-mips", A8R8G8B8, 8, 8, 4, 0, 0, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageArrayOwner images;
    ASSERT_TRUE(Load(DataDir + c.name + ".dds", images));
    ASSERT_EQ(images.size(), c.count);
    for (const TImageData& image : images.Images) EXPECT_EQ(image.Format, c.format);
    EXPECT_EQ(images[0].Width, c.width);
    EXPECT_EQ(images[0].Height, c.height);
    // The .expected file holds the pixels of all the images one after another, without padding
    // between rows or images.
    EXPECT_EQ(AllPixelBytes(images.Images), ReadWholeFile(DataDir + c.name + ".expected"));
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedCubeMap), c.cubeMap);
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedVolume), c.volume);
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedMipMapCount), c.mips);
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedDepth), c.depth);
  }
}

TEST_F(DdsTest, VolumeSlicesKeepTheirLevelSizes) {
  TImageArrayOwner images;
  ASSERT_TRUE(Load(DataDir + "volume-4x3.dds", images));
  // One width per slice: four slices at level 0, two at level 1 and one at level 2. The slice
  // count and the side are halved together.
  const int32_t sides[] = {4, 4, 4, 4, 2, 2, 1};
  ASSERT_EQ(images.size(), std::size(sides));
  for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i].Width, sides[i]) << i;
}

TEST_F(DdsTest, RefusesUnknownPixelFormatsAndCountsTheFileCannotHold) {
  struct Case {
    const char* name;
    bool byPixelFormat;  // refused before the counts are read: the loaded options keep their reset values
  };
  const Case cases[] = {
      {"fourcc-dxt2", true},     {"fourcc-unknown-with-rgb", true}, {"rgb16-unknown-masks", true},
      {"bumpluminance-32-blue-low", true}, {"huge-mip-count", false}, {"huge-volume-depth", false},
      {"huge-size", false},      {"cube-without-faces", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageArrayOwner before;
    // This load sets the volume, mip count and depth options to -1, 3 and 4. The values checked
    // after the refusal can then come only from the refused load, not from a state left over from
    // before.
    ASSERT_TRUE(Load(DataDir + "volume-4x3.dds", before));
    TImageArrayOwner images;
    EXPECT_FALSE(Load(DataDir + c.name + ".dds", images));
    // A refused load must not leave images behind in the array.
    EXPECT_EQ(images.size(), 0u);
    // The other files are refused later, when their counts have been read, so the options are not
    // checked for them.
    if (c.byPixelFormat) {
      EXPECT_EQ(GetImagingOption(OptionDDSLoadedVolume), 0);
      EXPECT_EQ(GetImagingOption(OptionDDSLoadedMipMapCount), 1);
      EXPECT_EQ(GetImagingOption(OptionDDSLoadedDepth), 1);
    }
  }
}

TEST_F(DdsTest, AFileShorterThanItsHeaderIsNotADdsFile) {
  TImageData image;
  // The two ways in differ. LoadImageFile has to find the format first and gives false, as the
  // file is not recognised; calling the DDS format directly skips that step and raises an error.
  EXPECT_FALSE(LoadImageFile(DataDir + "truncated-header.dds", image));
  TImageArrayOwner images;
  EXPECT_THROW(Load(DataDir + "truncated-header.dds", images), EImagingError);
}

// ---- Files of other programs ----------------------------------------------------------------

struct TLevel {
  int32_t Width, Height;
};

// One pair of numbers per image. A file that cannot be opened gives no levels, and the comparison
// with the image count then fails.
std::vector<TLevel> ReadLevels(const std::string& path) {
  std::vector<TLevel> levels;
  std::ifstream file(path);
  TLevel level{};
  while (file >> level.Width >> level.Height) levels.push_back(level);
  return levels;
}

TEST_F(DdsTest, ReadsFilesOfOtherProgramsAsPillowDecodesThem) {
  struct Case {
    const char* name;
    TImageFormatId format;
    // For a cube map the depth is its face count: nv-cube-dxt1 has 6 faces of 4 levels, so its
    // .levels file must list 24 sizes.
    int32_t mips, cubeMap, depth;
    // The DXT decoders round the widened 5:6:5 colours and the interpolated entries their
    // own ways, one step apart at most; uncompressed surfaces match exactly.
    int tolerance;
  };
  const Case cases[] = {
      {"im-dxt1-mips", DXT1, 6, 0, 1, 1},      {"im-dxt5-mips", DXT5, 6, 0, 1, 1},
      {"im-argb-mips", A8R8G8B8, 6, 0, 1, 0},  {"nv-dxt3-mips", DXT3, 6, 0, 1, 1},
      {"nv-argb-pitch", A8R8G8B8, 6, 0, 1, 0}, {"nv-cube-dxt1", DXT1, 4, -1, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageArrayOwner images;
    ASSERT_TRUE(Load(DataDir + c.name + ".dds", images));
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedMipMapCount), c.mips);
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedCubeMap), c.cubeMap);
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedDepth), c.depth);
    const std::vector<TLevel> levels = ReadLevels(DataDir + c.name + ".levels");
    const TBytes reference = ReadWholeFile(DataDir + c.name + ".rgba");
    ASSERT_EQ(images.size(), levels.size());
    size_t offset = 0;
    int worst = 0;
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].Format, c.format);
      TImageData decoded;
      // The conversion replaces the pixels in place, so it is done on a copy and the loaded image
      // keeps its format.
      ASSERT_TRUE(DuplicateImage(images[i], decoded));
      ASSERT_TRUE(ConvertImageFormat(decoded, A8R8G8B8));
      // Block images cover whole blocks: the level is the top-left corner.
      ASSERT_GE(decoded.Width, levels[i].Width);
      ASSERT_GE(decoded.Height, levels[i].Height);
      ASSERT_LE(offset + size_t(levels[i].Width * levels[i].Height * 4), reference.size());
      const auto* ours = static_cast<const uint8_t*>(decoded.Pixels);
      for (int32_t y = 0; y < levels[i].Height; ++y)
        for (int32_t x = 0; x < levels[i].Width; ++x, offset += 4) {
          // The row length is that of the decoded image, not of the level. For a 2 x 2 level held
          // in a 4 x 4 block, pixel (1, 1) is at index 5 and not 3.
          const uint8_t* bgra = ours + (size_t(y) * decoded.Width + x) * 4;
          const uint8_t* rgba = reference.data() + offset;
          // Our pixels are stored blue first and the reference red first, so indices 0 and 2 are
          // crossed.
          const int differences[] = {bgra[2] - rgba[0], bgra[1] - rgba[1], bgra[0] - rgba[2], bgra[3] - rgba[3]};
          for (const int d : differences) worst = std::max(worst, std::abs(d));
        }
      ReleaseImage(decoded);
    }
    // Shows that the reference was used to its end, so no level is missing from the comparison.
    EXPECT_EQ(offset, reference.size());
    EXPECT_LE(worst, c.tolerance);
  }
}

// Covers both ways to get one image: the onlyFirst argument, and LoadImageFile, which takes a
// single image.
TEST_F(DdsTest, OnlyFirstStopsAfterTheFirstSurface) {
  TImageArrayOwner images;
  ASSERT_TRUE(Load(DataDir + "nv-cube-dxt1.dds", images, true));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].Width, 8);
  // The options describe the file and not what was loaded from it: it is still reported as a cube
  // map although one surface was read.
  EXPECT_EQ(GetImagingOption(OptionDDSLoadedCubeMap), -1);
  TImageData image;
  ASSERT_TRUE(LoadImageFile(DataDir + "im-dxt5-mips.dds", image));
  EXPECT_EQ(image.Width, 32);
  EXPECT_EQ(image.Format, DXT5);
  ReleaseImage(image);
}

// ---- Writing ------------------------------------------------------------------------------

TEST_F(DdsTest, SavesANineLevelChainWithItsMipCount) {
  TImageData base = Pattern(256, 256, A8R8G8B8);
  TImageArrayOwner chain;
  ASSERT_TRUE(BuildMipChain(base, 0, chain.Images));
  // The chain has images of its own, so the base can be released before the chain is saved.
  ReleaseImage(base);
  // A mip count of 0 asks for the full chain: 256 halved down to 1 gives 9 levels.
  ASSERT_EQ(chain.size(), 9u);
  TImageArrayOwner loaded;
  const TBytes file = RoundTrip(chain.Images, loaded);
  const TDDSFileHeader header = HeaderOf(file);
  EXPECT_EQ(header.Magic, dds::Magic);
  EXPECT_EQ(header.HeaderSize, 124u);
  // A single image gives 0x81007 in the next test; the 0x20000 added here marks the mip count as
  // present.
  EXPECT_EQ(header.Flags, 0xA1007u);
  EXPECT_EQ(header.Width, 256u);
  EXPECT_EQ(header.Height, 256u);
  // The size of the first level alone: 256 * 256 * 4 bytes.
  EXPECT_EQ(header.PitchOrLinearSize, 262144u);
  EXPECT_EQ(header.Depth, 0u);
  EXPECT_EQ(header.MipMapCount, 9u);
  EXPECT_EQ(header.PixelFormat.Size, 32u);
  EXPECT_EQ(header.PixelFormat.Flags, 0x41u);
  EXPECT_EQ(header.PixelFormat.RGBBitCount, 32u);
  EXPECT_EQ(header.PixelFormat.RedMask, 0xFF0000u);
  EXPECT_EQ(header.PixelFormat.GreenMask, 0xFF00u);
  EXPECT_EQ(header.PixelFormat.BlueMask, 0xFFu);
  EXPECT_EQ(header.PixelFormat.AlphaMask, 0xFF000000u);
  EXPECT_EQ(header.Caps1, 0x401008u);
  EXPECT_EQ(header.Caps2, 0u);
  // Surfaces of 262144, 65536, ..., 4 bytes.
  EXPECT_EQ(file.size(), 128u + 262144 + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4);
  EXPECT_EQ(GetImagingOption(OptionDDSLoadedMipMapCount), 9);
  // The pixels are saved in the format they already have, so they must come back byte for byte.
  EXPECT_EQ(AllPixelBytes(loaded.Images), AllPixelBytes(chain.Images));
}

TEST_F(DdsTest, APlainTextureTakesItsLevelsFromTheArray) {
  // A value that fits neither array below, so a writer that used the option for a plain texture
  // would be caught.
  SetImagingOption(OptionDDSSaveMipMapCount, 7);
  TImageArrayOwner three;
  // The sizes 256, 128 and 64 already form a chain, so no image has to be resized.
  for (uint8_t i = 0; i < 3; ++i) three.Images.push_back(Pattern(256 >> i, 256 >> i, A8R8G8B8, i));
  TDDSFileHeader header = HeaderOf(Save(three.Images));
  EXPECT_EQ(header.MipMapCount, 3u);
  EXPECT_EQ(header.Caps1, 0x401008u);

  TImageArrayOwner one;
  one.Images.push_back(Pattern(256, 256, A8R8G8B8));
  header = HeaderOf(Save(one.Images));
  // One image is written as having no mip count, not a count of 1, and the count's flag is left
  // out as well.
  EXPECT_EQ(header.MipMapCount, 0u);
  EXPECT_EQ(header.Flags, 0x81007u);
  EXPECT_EQ(header.Caps1, 0x1000u);
}

TEST_F(DdsTest, SavesACubeMapFaceAfterFace) {
  SetImagingOption(OptionDDSSaveCubeMap, 1);
  // For a cube map the depth option gives the number of faces.
  SetImagingOption(OptionDDSSaveDepth, 6);
  TImageArrayOwner faces;
  // A different seed per face makes the final comparison fail if faces are written or read in the
  // wrong order.
  for (uint8_t i = 0; i < 6; ++i) faces.Images.push_back(Pattern(16, 16, A8R8G8B8, i));
  TImageArrayOwner loaded;
  const TBytes file = RoundTrip(faces.Images, loaded);
  const TDDSFileHeader header = HeaderOf(file);
  EXPECT_EQ(header.Caps2, 0xFE00u);
  EXPECT_EQ(header.Caps1, 0x1008u);
  // The header's depth stays 0 for a cube map. The 6 that the loader reports below comes from the
  // faces.
  EXPECT_EQ(header.Depth, 0u);
  EXPECT_EQ(header.MipMapCount, 0u);
  EXPECT_EQ(file.size(), 128u + 6 * 1024);
  EXPECT_EQ(GetImagingOption(OptionDDSLoadedCubeMap), -1);
  EXPECT_EQ(GetImagingOption(OptionDDSLoadedDepth), 6);
  EXPECT_EQ(AllPixelBytes(loaded.Images), AllPixelBytes(faces.Images));

  // Five images are too few for six faces: a plain texture of five levels.
  ReleaseImage(faces.Images.back());
  // The image is released first, because once it is out of the array the owner can no longer
  // release it.
  faces.Images.pop_back();
  const TBytes plain = Save(faces.Images);
  EXPECT_EQ(HeaderOf(plain).Caps2, 0u);
  EXPECT_EQ(HeaderOf(plain).MipMapCount, 5u);
  // The five images were 16 x 16 each. As levels of a plain texture they are resized to 16, 8, 4,
  // 2 and 1, which gives these sizes at 4 bytes a pixel.
  EXPECT_EQ(plain.size(), 128u + 1024 + 256 + 64 + 16 + 4);
}

TEST_F(DdsTest, ACubeMapHasAtMostSixFaces) {
  SetImagingOption(OptionDDSSaveCubeMap, 1);
  SetImagingOption(OptionDDSSaveDepth, 8);
  TImageArrayOwner faces;
  for (uint8_t i = 0; i < 8; ++i) faces.Images.push_back(Pattern(8, 8, A8R8G8B8, i));
  TImageArrayOwner loaded;
  const TBytes file = RoundTrip(faces.Images, loaded);
  EXPECT_EQ(HeaderOf(file).Caps2, 0xFE00u);
  // The seventh and eighth images are left out: six faces of 8 * 8 * 4 bytes are written.
  EXPECT_EQ(file.size(), 128u + 6 * 256);
  EXPECT_EQ(loaded.size(), 6u);
}

TEST_F(DdsTest, SavesAVolumeLevelByLevel) {
  SetImagingOption(OptionDDSSaveVolume, 1);
  // An array of seven images does not show which are slices and which are levels, so both depth
  // and mip count have to be set for a volume.
  SetImagingOption(OptionDDSSaveDepth, 4);
  SetImagingOption(OptionDDSSaveMipMapCount, 3);
  TImageArrayOwner slices;
  for (uint8_t i = 0; i < 4; ++i) slices.Images.push_back(Pattern(16, 16, A8R8G8B8, i));
  // The slices of a level stand together, before those of the next level. The seeds differ so that
  // a change in this order is seen.
  for (uint8_t i = 0; i < 2; ++i) slices.Images.push_back(Pattern(8, 8, A8R8G8B8, uint8_t(10 + i)));
  slices.Images.push_back(Pattern(4, 4, A8R8G8B8, 20));
  TImageArrayOwner loaded;
  const TBytes file = RoundTrip(slices.Images, loaded);
  const TDDSFileHeader header = HeaderOf(file);
  // The flags of the nine-level chain plus 0x800000, which marks the depth as present.
  EXPECT_EQ(header.Flags, 0x8A1007u);
  EXPECT_EQ(header.Depth, 4u);
  EXPECT_EQ(header.MipMapCount, 3u);
  EXPECT_EQ(header.Caps1, 0x401008u);
  EXPECT_EQ(header.Caps2, 0x200000u);
  EXPECT_EQ(file.size(), 128u + 4 * 1024 + 2 * 256 + 64);
  EXPECT_EQ(GetImagingOption(OptionDDSLoadedVolume), -1);
  EXPECT_EQ(GetImagingOption(OptionDDSLoadedDepth), 4);
  EXPECT_EQ(AllPixelBytes(loaded.Images), AllPixelBytes(slices.Images));
}

TEST_F(DdsTest, CubeMapWinsWhenBothAreAskedFor) {
  SetImagingOption(OptionDDSSaveCubeMap, 1);
  SetImagingOption(OptionDDSSaveVolume, 1);
  SetImagingOption(OptionDDSSaveDepth, 6);
  TImageArrayOwner faces;
  for (uint8_t i = 0; i < 6; ++i) faces.Images.push_back(Pattern(4, 4, A8R8G8B8, i));
  const TDDSFileHeader header = HeaderOf(Save(faces.Images));
  EXPECT_EQ(header.Caps2, 0xFE00u);
  EXPECT_EQ(header.Flags & dds::HeaderDepth, 0u);
  // Saving also changes the option itself: a caller that set both finds the volume option switched
  // off afterwards.
  EXPECT_EQ(GetImagingOption(OptionDDSSaveVolume), 0);
  EXPECT_EQ(GetImagingOption(OptionDDSSaveCubeMap), 1);
}

TEST_F(DdsTest, ValidateOptionsKeepsDepthAndMipCountPositive) {
  SetImagingOption(OptionDDSSaveDepth, 0);
  SetImagingOption(OptionDDSSaveMipMapCount, -3);
  SetImagingOption(OptionDDSSaveVolume, 1);
  // Called directly, so the limits are tested without a save.
  Dds().ValidateOptions();
  EXPECT_EQ(GetImagingOption(OptionDDSSaveDepth), 1);
  EXPECT_EQ(GetImagingOption(OptionDDSSaveMipMapCount), 1);
  // The volume option is kept here because no cube map is asked for.
  EXPECT_EQ(GetImagingOption(OptionDDSSaveVolume), 1);
  EXPECT_EQ(GetImagingOption(OptionDDSSaveCubeMap), 0);
}

TEST_F(DdsTest, LaterImagesAreConvertedAndResizedToMatchTheChain) {
  TImageArrayOwner chain;
  // The first image sets the format and the base size. Level 1 must therefore be A8R8G8B8 at 32 x
  // 32 and level 2 at 16 x 16.
  chain.Images.push_back(Pattern(64, 64, A8R8G8B8));
  // Level 1 comes as a uniform 16 x 16 R8G8B8 image: it is widened and scaled to 32 x 32.
  TImageData wrong;
  ASSERT_TRUE(CreateImage(16, 16, R8G8B8, wrong));
  // Writes the same three bytes to each pixel, blue first. With a single colour the scaling filter
  // does not matter, so the test can expect exact values.
  for (int32_t i = 0; i < wrong.Size; i += 3) std::memcpy(static_cast<uint8_t*>(wrong.Pixels) + i, "\x1E\x14\x0A", 3);
  // From here the chain owns the pixels, so the local image is not released separately.
  chain.Images.push_back(wrong);
  chain.Images.push_back(Pattern(16, 16, A8R8G8B8, 2));
  TImageArrayOwner loaded;
  const TBytes file = RoundTrip(chain.Images, loaded);
  // The size proves the scaling: 32 * 32 * 4 = 4096 bytes for level 1, where the given image would
  // have had 768.
  EXPECT_EQ(file.size(), 128u + 16384 + 4096 + 1024);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[1].Format, A8R8G8B8);
  EXPECT_EQ(loaded[1].Width, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(ReadPixel32(loaded[1], x, y), (TPixel32{0x1E, 0x14, 0x0A, 255}));
  // Level 2 already has the right size and format, so its bytes must pass through unchanged.
  EXPECT_EQ(PixelBytes(loaded[2]), PixelBytes(chain[2]));
  // The caller's images are left as they were.
  EXPECT_EQ(chain[1].Width, 16);
  EXPECT_EQ(chain[1].Format, R8G8B8);
}

TEST_F(DdsTest, ABlockChainKeepsItsSmallLevelsAsWholeBlocks) {
  TImageData base = Pattern(16, 16, A8R8G8B8);
  TImageArrayOwner chain;
  ASSERT_TRUE(BuildMipChain(base, 0, chain.Images));
  ReleaseImage(base);
  // Each level is compressed before saving, so the writer gets images that are already DXT5 and
  // has nothing to convert.
  for (TImageData& level : chain.Images) ASSERT_TRUE(ConvertImageFormat(level, DXT5));
  TImageArrayOwner loaded;
  const TBytes file = RoundTrip(chain.Images, loaded);
  // 16, 8, 4, then the 2 x 2 and 1 x 1 levels as one block each.
  EXPECT_EQ(file.size(), 128u + 256 + 64 + 16 + 16 + 16);
  EXPECT_EQ(HeaderOf(file).PixelFormat.FourCC, MakeFourCC('D', 'X', 'T', '5'));
  EXPECT_EQ(HeaderOf(file).PixelFormat.Flags, dds::PixelFourCC);
  // Equal bytes also show that the two smallest levels were not resized or compressed again.
  EXPECT_EQ(AllPixelBytes(loaded.Images), AllPixelBytes(chain.Images));
}

TEST_F(DdsTest, EverySavableFormatRoundTrips) {
  const TImageFormatSet savable = Dds().SupportedPixelFormats();
  // Fixes the size of the set, so adding or dropping a savable format has to be noted here too.
  EXPECT_EQ(savable.count(), 20u);
  for (int32_t id = 0; id <= MaxFormatId; ++id) {
    if (!savable.test(size_t(id))) continue;
    const auto format = static_cast<TImageFormatId>(id);
    SCOPED_TRACE(PixelFormatName(format));
    TImageArrayOwner images;
    images.Images.push_back(Pattern(8, 4, format, 3));
    // Half the first image's size, so the second image fits level 1 as it is and is not scaled.
    images.Images.push_back(Pattern(4, 2, format, 4));
    TImageArrayOwner loaded;
    const TBytes file = RoundTrip(images.Images, loaded);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].Format, format);
    EXPECT_EQ(AllPixelBytes(loaded.Images), AllPixelBytes(images.Images));
    const TDDSPixelFormat& block = HeaderOf(file).PixelFormat;
    const TImageFormatInfo& info = *FindFormatInfo(format);
    // The bit count is used for integer formats of up to 4 bytes a pixel: R5G6B5 gives 16. For
    // wider and float formats, such as A16B16G16R16 at 8 bytes a pixel, it has to be 0.
    EXPECT_EQ(block.RGBBitCount, uint32_t(info.BytesPerPixel > 4 || info.IsFloat ? 0 : info.BytesPerPixel * 8));
    // The alpha flag goes with the bit count. A float or block format with alpha must not set it.
    EXPECT_EQ((block.Flags & dds::PixelAlphaPixels) != 0, info.HasAlpha && !info.IsFloat && !info.IsBlockCompressed &&
                                                              info.BytesPerPixel <= 4);
  }
}

TEST_F(DdsTest, OtherFormatsAreConvertedForSaving) {
  struct Case {
    // The second format is the one the file must come back in when the first cannot be stored.
    TImageFormatId source, saved;
  };
  const Case cases[] = {
      {Gray32, Gray16},         {Gray64, Gray16},         {A16Gray16, A8Gray8},
      {Index8, A8R8G8B8},       {BTC, A8R8G8B8},          {R16G16B16, A16B16G16R16},
      {A16R16G16B16, A16B16G16R16}, {A16R16G16B16F, A16B16G16R16F}, {A32R32G32B32F, A32B32G32R32F},
      {X5R1G1B1, X8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.source));
    TImageArrayOwner images;
    images.Images.push_back(Pattern(8, 8, c.source));
    TImageArrayOwner loaded;
    RoundTrip(images.Images, loaded);
    ASSERT_EQ(loaded.size(), 1u);
    // Just the format is checked, as the conversion may change the pixel bytes.
    EXPECT_EQ(loaded[0].Format, c.saved);
    // The conversion must work on a copy: the caller's image keeps its format.
    EXPECT_EQ(images[0].Format, c.source);
  }
}

TEST_F(DdsTest, TheEntryPointsFindTheFormatByName) {
  TImageArrayOwner chain;
  chain.Images.push_back(Pattern(8, 8, X8R8G8B8));
  chain.Images.push_back(Pattern(4, 4, X8R8G8B8, 1));
  // The extension is in capitals, so saving by name has to ignore case.
  const std::string path = scratch_.File("entry.DDS");
  ASSERT_TRUE(SaveImageFileMulti(path, chain.Images));
  EXPECT_EQ(DetectFileFormat(path), "dds");
  TImageData first;
  ASSERT_TRUE(LoadImageFile(path, first));
  // LoadImageFile gives the first image of the two, so it is compared with level 0.
  EXPECT_EQ(PixelBytes(first), PixelBytes(chain[0]));
  ReleaseImage(first);
}

}  // namespace
}  // namespace imaging
