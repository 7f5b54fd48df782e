// The PNG format class: its fields and savable formats, the signature test, the conversion
// of formats it cannot store, options 25 and 26 corrected at save, and loads and saves
// through the image core's entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestFileFormat.h"
#include "PngTestSupport.h"
#include "ScratchDirectory.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

TImageFormatSet SetOf(std::initializer_list<TImageFormatId> formats) {
  TImageFormatSet set;
  for (const TImageFormatId format : formats) set.set(static_cast<size_t>(format));
  return set;
}

TEST(PngFormat, FieldsAndPixelFormatSets) {
  TPNGFileFormat& format = PngFormat();
  EXPECT_EQ(format.DisplayName, "Portable Network Graphics");
  EXPECT_EQ(format.ExtensionList, std::vector<std::string>{"png"});
  EXPECT_TRUE(format.LoadEnabled && format.SaveEnabled);
  EXPECT_FALSE(format.MultiImage);
  EXPECT_EQ(std::memcmp(format.Signature, PNGSignature, 8), 0);
  EXPECT_EQ(format.LossyCompression, 0);
  EXPECT_EQ(format.LossyAlpha, 0);
  EXPECT_EQ(format.Quality, 90);
  EXPECT_EQ(format.Progressive, 0);
  EXPECT_EQ(format.SupportedPixelFormats(), SetOf({Index8, Gray8, A8Gray8, Gray16, A16Gray16, R8G8B8, A8R8G8B8,
                                                   R16G16B16, A16R16G16B16, B16G16R16, A16B16G16R16}));
  // A second instance cannot take the options from the registered one.
  TPNGFileFormat other;
  other.LossyCompression = 1;
  EXPECT_EQ(other.SupportedPixelFormats(), SetOf({Gray8, A8Gray8, R8G8B8, A8R8G8B8}));
  const int32_t saved = GetImagingOption(OptionPNGPreFilter);
  EXPECT_TRUE(SetImagingOption(OptionPNGPreFilter, 3));
  EXPECT_EQ(format.PreFilter, 3);
  EXPECT_EQ(other.PreFilter, 5);
  SetImagingOption(OptionPNGPreFilter, saved);
}

TEST(PngFormat, DetectsItsOwnSignatureOnlyAndKeepsThePosition) {
  TPNGFileFormat& format = PngFormat();
  EXPECT_FALSE(format.DetectFormat(nullptr));
  const TBytes png = ReadFixture("basn0g08.png");
  struct TCase {
    TBytes File;
    bool Expected;
  };
  const TCase cases[] = {{png, true},
                         {ReadFixture("intrapixel-rgb8.mng"), false},
                         {TChunkFile(JNGSignature).IEND().Bytes(), false},
                         {TBytes(png.begin(), png.begin() + 7), false}};
  for (const TCase& c : cases) {
    TStreamRoutines routines;
    TMemoryStream stream(c.File.data(), static_cast<int32_t>(c.File.size()));
    stream.SetPosition(0);
    EXPECT_EQ(format.DetectFormat(&stream), c.Expected);
    EXPECT_EQ(stream.GetPosition(), 0);
  }
}

TEST(PngFormat, ReadsTheFirstImageOfAnyNetworkGraphicsFile) {
  // An MNG gives its first embedded image; a JNG gives an empty image.
  TImageOwner mng;
  ASSERT_TRUE(ReadPng(ReadFixture("intrapixel-rgb8.mng"), mng.Image));
  EXPECT_EQ(mng.Image.Width, 4);
  EXPECT_EQ(mng.Image.Format, R8G8B8);
  TBytes jhdr(16, 0);
  jhdr[3] = 1;
  jhdr[7] = 1;
  TImageOwner jng;
  EXPECT_TRUE(ReadPng(TChunkFile(JNGSignature).Chunk("JHDR", jhdr).IEND().Bytes(), jng.Image));
  EXPECT_EQ(jng.Image.Format, FormatNone);
  // No frame, or not a network graphics file at all.
  TImageOwner none;
  EXPECT_FALSE(ReadPng(TChunkFile().IEND().Bytes(), none.Image));
  EXPECT_FALSE(ReadPng(TBytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, none.Image));
}

// The colour type and bit depth written for an image of a format the writer cannot store.
std::pair<int, int> SavedHeaderOf(TImageFormatId format) {
  TImageOwner image;
  EXPECT_TRUE(CreateImage(8, 4, format, image.Image));
  const std::vector<TParsedChunk> chunks = ParseChunks(WritePng(image.Image));
  return {chunks.at(0).Data.at(9), chunks.at(0).Data.at(8)};
}

TEST(PngFormat, ConvertsFormatsItCannotStore) {
  struct TCase {
    TImageFormatId Format;
    int ColorType, BitDepth;
  };
  const TCase cases[] = {
      {X8R8G8B8, 2, 8}, {R5G6B5, 2, 8}, {A1R5G5B5, 6, 8}, {A4R4G4B4, 6, 8},       {Gray32, 0, 16},
      {Gray64, 0, 16},  {R32F, 2, 16},  {R16F, 2, 16},    {A32R32G32B32F, 6, 16}, {A16B16G16R16F, 6, 16},
      {DXT1, 6, 8},     {DXT5, 6, 8},   {BTC, 6, 8},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SavedHeaderOf(c.Format), std::make_pair(c.ColorType, c.BitDepth)) << PixelFormatName(c.Format);
}

TEST(PngFormat, LossyConversionKeepsEightBitGrayOrColour) {
  PngFormat();
  TPNGFileFormat lossy;
  lossy.LossyCompression = 1;
  struct TCase {
    TImageFormatId From, To;
  };
  const TCase cases[] = {{Gray16, Gray8},      {A16Gray16, A8Gray8}, {Index8, R8G8B8}, {R16G16B16, R8G8B8},
                         {A1R5G5B5, A8R8G8B8}, {R32F, R8G8B8},       {DXT3, A8R8G8B8}};
  for (const TCase& c : cases) {
    TImageOwner image;
    ASSERT_TRUE(CreateImage(4, 4, c.From, image.Image));
    lossy.ConvertForSaving(image.Image, *FindFormatInfo(c.From));
    EXPECT_EQ(image.Image.Format, c.To) << PixelFormatName(c.From);
  }
}

TEST(PngFormat, DamagedFilesGiveAnImageARefusalOrAnErrorNeverMore) {
  // Deterministic damage to a few fixtures: flipped bytes (lengths and headers included)
  // and cuts. Run under the sanitizers this shows that nothing reads or writes out of
  // bounds whatever the file says. Loads are capped as small as a fuzzing run's, so that
  // damaged sizes do not make the test slow.
  const int64_t savedLimit = SetLoadMemoryLimit(int64_t(16) << 20);
  uint32_t state = 12345;
  const auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  for (const char* name : {"basi2c08.png", "basn3p02.png", "basi0g04.png", "basn6a16.png", "trns-rgb8-bkgd.png",
                           "intrapixel-rgb16.mng", "filters-p02-i.png"}) {
    const TBytes original = ReadFixture(name);
    for (int round = 0; round < 300; ++round) {
      TBytes file = original;
      if (round % 4 == 3) {
        file.resize(8 + next(static_cast<uint32_t>(file.size() - 8)));
      } else {
        for (uint32_t flips = 1 + next(4); flips > 0; --flips)
          file[8 + next(static_cast<uint32_t>(file.size() - 8))] ^= static_cast<uint8_t>(1 + next(255));
      }
      TImageOwner image;
      const TLoadMemoryScope scope;
      try {
        if (ReadPng(file, image.Image) && image.Image.Format != FormatNone) {
          ASSERT_TRUE(IsImageValid(image.Image)) << name << " round " << round;
        }
      } catch (const EError&) {
        // A damaged file may raise: a chunk error, a zlib error or the cap.
      }
    }
  }
  SetLoadMemoryLimit(savedLimit);
}

// ---- Through the image core -----------------------------------------------------------------

class PngFiles : public ::testing::Test {
 protected:
  void SetUp() override { PngFormat(); }

  // Saves with the core and gives the row filter types and the zlib header's level bits.
  void SaveAndInspect(const TImageData& image, std::vector<int>& filters, int& levelBits) {
    const std::string name = scratch_.File("image.png");
    ASSERT_TRUE(SaveImageFile(name, image));
    const TBytes file = ReadWholeFile(name);
    TBytes idat;
    for (const TParsedChunk& chunk : ParseChunks(file))
      if (chunk.Type == "IDAT") idat = chunk.Data;
    ASSERT_GE(idat.size(), 2u);
    levelBits = idat[1] >> 6;
    const size_t stride = size_t(image.Width) * 3 + 1;
    const TBytes rows = ZlibInflate(idat, stride * size_t(image.Height));
    filters.clear();
    for (int32_t y = 0; y < image.Height; ++y) filters.push_back(rows.at(size_t(y) * stride));
  }

  TScratchDirectory scratch_;
};

TEST_F(PngFiles, OptionsOutOfRangeAreCorrectedAtSave) {
  TImageOwner image;
  image.Image = PatternImage(6, 3, R8G8B8);
  // zlib's header gives the level in two bits: 0 for 0-1, 1 for 2-5, 2 for 6, 3 for 7-9.
  struct TCase {
    int32_t PreFilter, CompressLevel;
    int Filter, LevelBits, ValidPreFilter, ValidLevel;
  };
  const TCase cases[] = {{9, -1, 4, 1, 5, 5}, {-3, 10, 4, 1, 5, 5}, {2, 9, 2, 3, 2, 9},
                         {0, 0, 0, 0, 0, 0},  {6, 1, -1, 0, 6, 1},  {5, 6, 4, 2, 5, 6}};
  for (const TCase& c : cases) {
    const TOptionValue preFilter(OptionPNGPreFilter, c.PreFilter);
    const TOptionValue level(OptionPNGCompressLevel, c.CompressLevel);
    std::vector<int> filters;
    int levelBits = -1;
    SaveAndInspect(image.Image, filters, levelBits);
    if (c.Filter >= 0) {
      EXPECT_EQ(filters, std::vector<int>(3, c.Filter)) << c.PreFilter;
    }
    EXPECT_EQ(levelBits, c.LevelBits) << c.CompressLevel;
    EXPECT_EQ(GetImagingOption(OptionPNGPreFilter), c.ValidPreFilter);
    EXPECT_EQ(GetImagingOption(OptionPNGCompressLevel), c.ValidLevel);
  }
}

TEST_F(PngFiles, SavesAndLoadsThroughTheCore) {
  TImageOwner image;
  image.Image = PatternImage(21, 9, A8R8G8B8, 4);
  const std::string name = scratch_.File("saved.png");
  ASSERT_TRUE(SaveImageFile(name, image.Image));
  EXPECT_EQ(DetectFileFormat(name), "png");
  TImageOwner loaded;
  ASSERT_TRUE(LoadImageFile(name, loaded.Image));
  ASSERT_EQ(loaded.Image.Format, A8R8G8B8);
  EXPECT_EQ(std::memcmp(loaded.Image.Pixels, image.Image.Pixels, size_t(image.Image.Size)), 0);
  // Both shared handlers are empty after each operation.
  EXPECT_TRUE(NGFileLoader().Frames.empty());
  EXPECT_TRUE(NGFileSaver().Frames.empty());
}

TEST_F(PngFiles, LoadErrorsNameTheFileAndTheCause) {
  struct TCase {
    const char* Fixture;
    std::string Cause;
  };
  const TCase cases[] = {{"truncated-idat.png", "Error when reading IDAT chunk data. File may be corrupted."}};
  for (const TCase& c : cases) {
    const std::string name = FixturePath(c.Fixture);
    TImageOwner image;
    EXPECT_EQ(
        ImagingErrorOf([&] { LoadImageFile(name, image.Image); }),
        "Error while loading images from file \"" + name + "\" (file format: png). Exception Message: " + c.Cause);
    EXPECT_TRUE(NGFileLoader().Frames.empty());
  }
  // A header without an image is a refusal, not an error.
  const std::string unusable = scratch_.File("unusable.png");
  WriteWholeFile(unusable, TChunkFile().IHDR(4, 4, 3, 2).Chunk("IDAT", {}).IEND().Bytes());
  TImageOwner image;
  EXPECT_FALSE(LoadImageFile(unusable, image.Image));
}

}  // namespace
