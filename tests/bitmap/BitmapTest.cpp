// Tests of the Windows Bitmap format: files written by other programs against their
// decodings, small files holding one fault each, the writer's headers and bytes, the
// run-length codecs, and a sweep of cut and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingIO.h>
#include "TestFiles.h"
#include "TestImages.h"
#include "BitmapRle.h"
#include "ImagingBitmap.h"

namespace imaging::testing {
namespace {

using Bytes = std::vector<uint8_t>;

TBitmapFileFormat& Bitmap() { return RegisteredFormat<TBitmapFileFormat>(); }

std::string FixturePath(std::string_view name) { return TestDataPath("bitmap", name); }

Bytes Fixture(std::string_view name) { return TestDataBytes("bitmap", name); }

// The reference decoding of a fixture: RGBA bytes, rows top to bottom.
Bytes Reference(std::string_view bmpName) { return RgbaReference("bitmap", bmpName); }

// A file held in memory, starting at offset at, loaded as the core does.
bool LoadBytes(Bytes bytes, TImageArrayOwner& loaded, int32_t at = 0) {
  return LoadThroughSlots(Bitmap(), std::move(bytes), loaded.Images, at);
}

// Saves one image into memory after lead bytes of something else; the bytes written.
Bytes SaveBytes(const TImageData& image, int32_t lead = 0) {
  const TRoutinesInForce streams(StreamBackend);
  TMemoryStream stream;
  const Bytes junk(static_cast<size_t>(lead), 0xEE);
  stream.Write(junk.data(), lead);
  const TDynImageDataArray images{image};
  int32_t index = 0;
  TBitmapFileFormat& format = Bitmap();
  EXPECT_TRUE(format.BeginSave(&stream, images, index) && format.WriteImages(&stream, images, index));
  EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << "the writer must end at the end of its data";
  return Bytes(stream.Data() + lead, stream.Data() + stream.GetSize());
}

uint32_t LongAt(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}
// Every pixel, read as 8-bit channels, against RGBA reference bytes.
void ExpectPixelsMatch(const TImageData& image, const Bytes& rgba, bool compareAlpha) {
  ASSERT_EQ(rgba.size(), static_cast<size_t>(image.Width) * image.Height * 4);
  int failures = 0;
  for (int32_t y = 0; y < image.Height; ++y) {
    for (int32_t x = 0; x < image.Width; ++x) {
      const TPixel32 p = ReadPixel32(image, x, y);
      const uint8_t* ref = rgba.data() + (static_cast<size_t>(y) * image.Width + x) * 4;
      if (p.R == ref[0] && p.G == ref[1] && p.B == ref[2] && (!compareAlpha || p.A == ref[3])) continue;
      ADD_FAILURE() << "pixel (" << x << ", " << y << "): RGBA " << int(p.R) << " " << int(p.G) << " " << int(p.B)
                    << " " << int(p.A) << ", reference " << int(ref[0]) << " " << int(ref[1]) << " "
                    << int(ref[2]) << " " << int(ref[3]);
      if (++failures == 5) return;
    }
  }
}

// ---- Files written by other programs ------------------------------------------------------------

struct TProgramFixture {
  const char* Name;
  int32_t Width;
  int32_t Height;
  TImageFormatId Format;
};

void PrintTo(const TProgramFixture& fixture, std::ostream* out) { *out << fixture.Name; }

class BitmapProgramFixtures : public ::testing::TestWithParam<TProgramFixture> {};

TEST_P(BitmapProgramFixtures, LoadAsTheirMakersDecodeThem) {
  const TProgramFixture& fixture = GetParam();
  TImageArrayOwner loaded;
  ASSERT_TRUE(Bitmap().LoadFileImages(FixturePath(fixture.Name), loaded.Images, false));
  ASSERT_EQ(loaded.Images.size(), 1u);
  const TImageData& image = loaded.Images[0];
  EXPECT_EQ(image.Width, fixture.Width);
  EXPECT_EQ(image.Height, fixture.Height);
  EXPECT_EQ(PixelFormatName(image.Format), PixelFormatName(fixture.Format));
  ExpectPixelsMatch(image, Reference(fixture.Name), true);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BitmapProgramFixtures,
    ::testing::Values(TProgramFixture{"pal1-width9.bmp", 9, 7, Index8}, TProgramFixture{"pal4.bmp", 13, 7, Index8},
                      TProgramFixture{"pal8.bmp", 13, 7, Index8},
                      TProgramFixture{"pal8-colors-used.bmp", 13, 7, Index8},
                      TProgramFixture{"pal8-top-down.bmp", 13, 7, Index8},
                      TProgramFixture{"rgb24.bmp", 13, 7, R8G8B8},
                      TProgramFixture{"rgb24-top-down.bmp", 13, 7, R8G8B8},
                      TProgramFixture{"rgb565-v5.bmp", 13, 7, R5G6B5},
                      TProgramFixture{"rgb555-v5.bmp", 13, 7, X1R5G5B5},
                      TProgramFixture{"argb1555-v5.bmp", 13, 7, A1R5G5B5},
                      TProgramFixture{"argb4444-v5.bmp", 13, 7, A4R4G4B4},
                      TProgramFixture{"xrgb4444-masks.bmp", 2, 1, X4R4G4B4},
                      TProgramFixture{"argb32.bmp", 13, 7, A8R8G8B8},
                      TProgramFixture{"argb32-v5.bmp", 13, 7, A8R8G8B8},
                      TProgramFixture{"xrgb32.bmp", 13, 7, X8R8G8B8},
                      TProgramFixture{"os2-pal4.bmp", 13, 7, Index8},
                      TProgramFixture{"os2-pal8.bmp", 13, 7, Index8},
                      TProgramFixture{"os2-rgb24.bmp", 13, 7, R8G8B8},
                      TProgramFixture{"rle8.bmp", 23, 9, Index8},
                      TProgramFixture{"rle8-escapes.bmp", 8, 5, Index8},
                      TProgramFixture{"rle4-escapes.bmp", 8, 6, Index8}),
    [](const ::testing::TestParamInfo<TProgramFixture>& info) {
      std::string name = info.param.Name;
      name.resize(name.size() - 4);
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

TEST(BitmapReader, TopDownAndBottomUpFilesLoadIdentically) {
  for (const char* pair : {"rgb24", "pal8"}) {
    TImageArrayOwner bottomUp, topDown;
    ASSERT_TRUE(LoadBytes(Fixture(std::string(pair) + ".bmp"), bottomUp));
    ASSERT_TRUE(LoadBytes(Fixture(std::string(pair) + "-top-down.bmp"), topDown));
    EXPECT_EQ(PixelBytes(bottomUp.Images[0]), PixelBytes(topDown.Images[0])) << pair;
  }
}

TEST(BitmapReader, ReadsOnlyThePaletteEntriesStoredAndMakesThemOpaque) {
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(Fixture("pal8-colors-used.bmp"), loaded));
  const TPalette32* palette = loaded.Images[0].Palette;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(palette[i].A, 255) << i;
  for (int i = 40; i < 256; ++i) EXPECT_EQ(palette[i].Color(), 0u) << i;

  // An OS/2 file of 8 bits stores all 256 entries, three bytes each.
  TImageArrayOwner os2;
  ASSERT_TRUE(LoadBytes(Fixture("os2-pal8.bmp"), os2));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(os2.Images[0].Palette[i].A, 255) << i;
}

TEST(BitmapReader, TakesThePixelsAtTheirOffsetFromTheFilesStart) {
  Bytes bytes(5, 0x42);
  const Bytes file = Fixture("rgb24.bmp");
  bytes.insert(bytes.end(), file.begin(), file.end());
  TImageArrayOwner embedded, alone;
  ASSERT_TRUE(LoadBytes(bytes, embedded, 5));
  ASSERT_TRUE(LoadBytes(file, alone));
  EXPECT_EQ(PixelBytes(embedded.Images[0]), PixelBytes(alone.Images[0]));
}

// ---- Files holding one fault each ------------------------------------------------------------------

struct TFaultFixture {
  const char* Name;
  TImageFormatId Format;
  int32_t Width;
  int32_t Height;
  Bytes Pixels;  ///< rows top to bottom
};

void PrintTo(const TFaultFixture& fixture, std::ostream* out) { *out << fixture.Name; }

class BitmapFaults : public ::testing::TestWithParam<TFaultFixture> {};

TEST_P(BitmapFaults, LoadWithoutTouchingAnythingOutsideTheImage) {
  const TFaultFixture& fixture = GetParam();
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(Fixture(fixture.Name), loaded));
  const TImageData& image = loaded.Images[0];
  EXPECT_EQ(PixelFormatName(image.Format), PixelFormatName(fixture.Format));
  EXPECT_EQ(image.Width, fixture.Width);
  EXPECT_EQ(image.Height, fixture.Height);
  EXPECT_EQ(PixelBytes(image), fixture.Pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BitmapFaults,
    ::testing::Values(
        // Codes beyond the row's end are cut there and do not run on into the next row.
        TFaultFixture{"rle8-run-past-row-end.bmp", Index8, 4, 3, {0, 0, 0, 0, 7, 7, 0, 0, 9, 9, 9, 9}},
        TFaultFixture{"rle8-delta-past-row-end.bmp", Index8, 4, 3, {0, 0, 0, 0, 7, 7, 7, 7, 5, 0, 0, 0}},
        TFaultFixture{"rle8-delta-below-last-row.bmp", Index8, 4, 3, {0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 0, 0}},
        // A cut literal still skips its bytes and its pad byte: the next code is read right.
        TFaultFixture{"rle8-literal-past-row-end.bmp", Index8, 4, 3, {0, 0, 0, 0, 8, 8, 8, 8, 1, 2, 3, 4}},
        TFaultFixture{"rle4-literal-past-row-end.bmp", Index8, 4, 3, {0, 0, 0, 0, 7, 7, 7, 7, 1, 2, 3, 4}},
        // Data that ends early leaves the rest zero.
        TFaultFixture{"rle8-literal-cut-by-file-end.bmp", Index8, 4, 3, {0, 0, 0, 0, 2, 3, 0, 0, 1, 1, 1, 1}},
        TFaultFixture{"rle8-without-end-codes.bmp", Index8, 4, 3, {0, 0, 0, 0, 2, 2, 0, 0, 1, 1, 1, 1}},
        TFaultFixture{"rle8-image-size-beyond-file.bmp", Index8, 4, 3, {0, 0, 0, 0, 4, 4, 4, 4, 3, 3, 3, 3}},
        // An image size of 0 stands for the file size less the pixel offset.
        TFaultFixture{"rle8-image-size-zero.bmp", Index8, 4, 3, {0, 0, 0, 0, 4, 4, 4, 4, 3, 3, 3, 3}},
        // Run-length data in a 24-bit file: one byte per pixel in rows of width bytes.
        TFaultFixture{"rle8-in-24-bit-file.bmp", R8G8B8, 4, 3,
                      Concat({{7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9}, Bytes(24, 0)})},
        // A raw file cut in its second row: the bottom row whole, five bytes of the next.
        TFaultFixture{"raw-cut-in-pixels.bmp", R8G8B8, 3, 3,
                      Concat({Bytes(9, 0), {1, 41, 81, 121, 161, 0, 0, 0, 0},
                              {0, 40, 80, 120, 160, 200, 240, 24, 64}})},
        TFaultFixture{"pixel-offset-past-end.bmp", Index8, 4, 1, {0, 0, 0, 0}},
        TFaultFixture{"header-size-huge.bmp", Index8, 4, 1, {1, 2, 3, 4}},
        TFaultFixture{"colors-used-300.bmp", Index8, 4, 1, {0, 255, 1, 254}},
        // 16 bits without masks: one pixel with bit 15 set keeps the format's alpha bit.
        TFaultFixture{"rgb16-top-bit-set.bmp", A1R5G5B5, 2, 1, {0xFF, 0x7F, 0x00, 0x80}}),
    [](const ::testing::TestParamInfo<TFaultFixture>& info) {
      std::string name = info.param.Name;
      name.resize(name.size() - 4);
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

TEST(BitmapReader, KeepsThePaletteWithinItsEntries) {
  // 300 entries stored: the first 256 are read and the pixels are found after all 300.
  TImageArrayOwner wide;
  ASSERT_TRUE(LoadBytes(Fixture("colors-used-300.bmp"), wide));
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(wide.Images[0].Palette[i], (TPixel32{uint8_t(i), uint8_t(255 - i), 7, 255})) << i;

  // A file cut inside its palette: whole entries read are opaque, the rest stays zero.
  TImageArrayOwner cut;
  ASSERT_TRUE(LoadBytes(Fixture("palette-cut.bmp"), cut));
  const TPalette32* palette = cut.Images[0].Palette;
  EXPECT_EQ(palette[0], (TPixel32{0, 0, 0, 255}));
  EXPECT_EQ(palette[1], (TPixel32{1, 1, 1, 255}));
  EXPECT_EQ(palette[2], (TPixel32{2, 2, 0, 0}));
  EXPECT_EQ(palette[3].Color(), 0u);
  EXPECT_EQ(PixelBytes(cut.Images[0]), Bytes(4, 0));

  // A header size that points past the file: no palette.
  TImageArrayOwner huge;
  ASSERT_TRUE(LoadBytes(Fixture("header-size-huge.bmp"), huge));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(huge.Images[0].Palette[i].Color(), 0u) << i;
}

TEST(BitmapReader, HeadersThatDescribeNoImageFailTheLoad) {
  for (const char* name : {"bit-count-2.bmp", "width-negative.bmp"}) {
    TImageArrayOwner loaded;
    EXPECT_FALSE(Bitmap().LoadFileImages(FixturePath(name), loaded.Images, false)) << name;
    EXPECT_TRUE(loaded.Images.empty()) << name;
  }
}

TEST(BitmapDetect, AcceptsFourteenBytesStartingWithBMAndLeavesThePosition) {
  EXPECT_FALSE(Bitmap().DetectFormat(nullptr));
  const TRoutinesInForce memory(MemoryBackend);
  struct TCase {
    Bytes Data;
    bool Expected;
  };
  Bytes header = {'B', 'M'};
  header.resize(14, 0);
  Bytes shortHeader = header;
  shortHeader.resize(13);
  Bytes other = header;
  other[1] = 'A';
  for (const TCase& c : {TCase{header, true}, TCase{shortHeader, false}, TCase{other, false}}) {
    Bytes data = c.Data;
    TMemoryIOBlock block{data.data(), 0, static_cast<int32_t>(data.size())};
    EXPECT_EQ(Bitmap().DetectFormat(&block), c.Expected) << data.size();
    EXPECT_EQ(block.Position, 0);
  }
}

// Every cut of every fixture and damage to every header byte: nothing outside a buffer is
// touched (the sanitizer build checks), and whatever loads is a valid image.
TEST(BitmapReader, SurvivesCutAndDamagedFiles) {
  // Headers claiming more pixels than this are skipped: the reader would only allocate them.
  constexpr int64_t MaxClaimedPixels = int64_t(1) << 20;
  const auto claimedPixels = [](const Bytes& bytes) -> int64_t {
    if (LongAt(bytes, 14) == BitmapCoreHeaderSize) return int64_t(WordAt(bytes, 18)) * WordAt(bytes, 20);
    const auto width = static_cast<int32_t>(LongAt(bytes, 18));
    const auto height = static_cast<int32_t>(LongAt(bytes, 22));
    return std::abs(int64_t(width)) * std::abs(int64_t(height));
  };
  const auto tryLoad = [](const Bytes& bytes) {
    TImageArrayOwner loaded;
    if (LoadBytes(bytes, loaded)) {
      EXPECT_TRUE(AreImagesValid(loaded.Images));
    }
  };
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FixturePath(""))) {
    if (entry.path().extension() != ".bmp") continue;
    ++files;
    const Bytes file = ReadWholeFile(entry.path().string());
    for (size_t length = 0; length < file.size(); ++length) tryLoad(Bytes(file.begin(), file.begin() + length));
    for (size_t offset = 0; offset < std::min<size_t>(file.size(), 70); ++offset) {
      for (const uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        Bytes damaged = file;
        damaged[offset] = value;
        if (claimedPixels(damaged) <= MaxClaimedPixels) tryLoad(damaged);
      }
    }
  }
  EXPECT_GT(files, 30);
}

// ---- The writer ---------------------------------------------------------------------------------------

// An image of every savable format with pixels that differ from each other; unused bits
// are clear so that the file reads back as the same format.
TImageData WriterPattern(TImageFormatId format, int32_t width = 7, int32_t height = 5) {
  TImageData image;
  EXPECT_TRUE(CreateImage(width, height, format, image));
  auto* bytes = static_cast<uint8_t*>(image.Pixels);
  for (int32_t i = 0; i < image.Size; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 3) * 11 + 5);
  if (format == Index8) {
    // Runs, pairs and single pixels, so the encoder uses each of its codes.
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        bytes[y * width + x] = static_cast<uint8_t>(y % 2 == 0 ? x / 3 + y : x * 13 + y);
    for (int i = 0; i < 256; ++i) image.Palette[i] = TPixel32{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7), 255};
  }
  for (int32_t i = 0; i < width * height; ++i) {
    if (format == X1R5G5B5) bytes[i * 2 + 1] &= 0x7F;
    if (format == X4R4G4B4) bytes[i * 2 + 1] &= 0x0F;
    if (format == X8R8G8B8) bytes[i * 4 + 3] = 0;
  }
  return image;
}

struct THeaderCase {
  TImageFormatId Format;
  bool UseRLE;
  uint32_t HeaderSize;
  uint32_t Compression;
  uint16_t BitCount;
  uint32_t Masks[4];     ///< red, green, blue, alpha; zero without masks
  bool MasksAfterHeader; ///< the three masks follow a 40-byte header
};

TEST(BitmapWriter, ChoosesHeaderCompressionAndMasksByFormat) {
  const THeaderCase cases[] = {
      {Index8, true, 40, 1, 8, {}, false},
      {Index8, false, 40, 0, 8, {}, false},
      {R5G6B5, true, 40, 3, 16, {0xF800, 0x07E0, 0x001F, 0}, true},
      {A1R5G5B5, true, 108, 3, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, false},
      {A4R4G4B4, true, 108, 3, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, false},
      {X1R5G5B5, true, 40, 0, 16, {}, false},
      {X4R4G4B4, true, 40, 3, 16, {0x0F00, 0x00F0, 0x000F, 0}, true},
      {R8G8B8, true, 40, 0, 24, {}, false},
      {A8R8G8B8, true, 40, 0, 32, {}, false},
      {X8R8G8B8, true, 40, 0, 32, {}, false},
  };
  TBitmapFileFormat& format = Bitmap();
  const int32_t savedRLE = format.UseRLE;
  for (const THeaderCase& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.Format) + (c.UseRLE ? " RLE" : ""));
    format.UseRLE = c.UseRLE ? -1 : 0;
    TImageData image = WriterPattern(c.Format, 3, 2);
    const Bytes file = SaveBytes(image, 3);
    format.UseRLE = savedRLE;

    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(LongAt(file, 2), file.size());
    EXPECT_EQ(LongAt(file, 14), c.HeaderSize);
    EXPECT_EQ(LongAt(file, 18), 3u);
    EXPECT_EQ(LongAt(file, 22), 2u);
    EXPECT_EQ(WordAt(file, 26), 1);
    EXPECT_EQ(WordAt(file, 28), c.BitCount);
    EXPECT_EQ(LongAt(file, 30), c.Compression);
    EXPECT_EQ(LongAt(file, 38), 2835u);
    EXPECT_EQ(LongAt(file, 42), 2835u);
    EXPECT_EQ(LongAt(file, 46), 0u);
    const size_t masks = c.MasksAfterHeader ? 12 : 0;
    const size_t palette = c.Format == Index8 ? 1024 : 0;
    const uint32_t pixelOffset = 14 + c.HeaderSize + masks + palette;
    EXPECT_EQ(LongAt(file, 10), pixelOffset);
    EXPECT_EQ(LongAt(file, 34), file.size() - pixelOffset);
    if (c.Compression == 0) {
      // Rows padded to whole 32-bit words: 3 pixels of 24 bits take 9 bytes and 3 of padding.
      const uint32_t padded = (3 * c.BitCount + 31) / 32 * 4;
      EXPECT_EQ(file.size() - pixelOffset, 2 * padded);
    }
    if (c.Masks[0] != 0) {
      const size_t at = 54;  // right after a 40-byte header, or inside the 108-byte one
      EXPECT_EQ(LongAt(file, at), c.Masks[0]);
      EXPECT_EQ(LongAt(file, at + 4), c.Masks[1]);
      EXPECT_EQ(LongAt(file, at + 8), c.Masks[2]);
      if (!c.MasksAfterHeader) {
        EXPECT_EQ(LongAt(file, at + 12), c.Masks[3]);
      }
    }
    if (c.HeaderSize == 108) {
      for (size_t i = 70; i < 122; ++i) EXPECT_EQ(file[i], 0) << i;
    }

    TImageArrayOwner loaded;
    ASSERT_TRUE(LoadBytes(file, loaded));
    EXPECT_EQ(PixelFormatName(loaded.Images[0].Format), PixelFormatName(c.Format));
    EXPECT_EQ(PixelBytes(loaded.Images[0]), PixelBytes(image));
    ReleaseImage(image);
  }
}

TEST(BitmapWriter, StoresARowOf300EqualIndicesAsRunsOf255And45) {
  TImageData image;
  ASSERT_TRUE(CreateImage(300, 1, Index8, image));
  std::memset(image.Pixels, 9, 300);
  const Bytes file = SaveBytes(image);
  ReleaseImage(image);
  ASSERT_EQ(LongAt(file, 30), 1u);
  const Bytes pixels(file.begin() + LongAt(file, 10), file.end());
  EXPECT_EQ(pixels, (Bytes{255, 9, 45, 9, 0, 0, 0, 1}));
}

TEST(BitmapWriter, OptionTwelveSwitchesRunLengthCodingOff) {
  TBitmapFileFormat& format = Bitmap();
  EXPECT_EQ(GetImagingOption(OptionBitmapUseRLE), -1);
  ASSERT_TRUE(SetImagingOption(OptionBitmapUseRLE, 0));
  EXPECT_EQ(format.UseRLE, 0);
  TImageData image = WriterPattern(Index8);
  const Bytes raw = SaveBytes(image);
  ASSERT_TRUE(SetImagingOption(OptionBitmapUseRLE, 5));  // any non-zero value is true
  const Bytes coded = SaveBytes(image);
  SetImagingOption(OptionBitmapUseRLE, -1);
  ReleaseImage(image);
  EXPECT_EQ(LongAt(raw, 30), 0u);
  EXPECT_EQ(LongAt(coded, 30), 1u);
}

TEST(BitmapWriter, ConvertsWhatItCannotStore) {
  struct TCase {
    TImageFormatId Source;
    TImageFormatId Stored;
  };
  const TCase cases[] = {
      {Gray8, Index8},        {Gray16, Index8},       {A8Gray8, A8R8G8B8},      {R3G3B2, X1R5G5B5},
      {X5R1G1B1, X1R5G5B5},   {R16G16B16, R8G8B8},    {A16R16G16B16, A8R8G8B8}, {B16G16R16, R8G8B8},
      {R32F, R8G8B8},         {A32R32G32B32F, A8R8G8B8}, {A16B16G16R16F, A8R8G8B8}, {DXT1, A8R8G8B8},
      {DXT5, A8R8G8B8},       {BTC, R8G8B8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.Source));
    TImageData image;
    ASSERT_TRUE(CreateImage(8, 4, c.Source, image));
    EXPECT_FALSE(Bitmap().CanSaveImage(image));
    Bitmap().ConvertForSaving(image, *FindFormatInfo(c.Source));
    EXPECT_EQ(PixelFormatName(image.Format), PixelFormatName(c.Stored));
    // The file holds the converted copy; the caller's image stays as it was.
    TImageData original;
    ASSERT_TRUE(CreateImage(8, 4, c.Source, original));
    const Bytes file = SaveBytes(original);
    EXPECT_EQ(original.Format, c.Source);
    EXPECT_EQ(WordAt(file, 28), FindFormatInfo(c.Stored)->BytesPerPixel * 8);
    ReleaseImage(original);
    ReleaseImage(image);
  }
}

TEST(BitmapWriter, WritesAtTheHandlesPositionAndRoundTripsThroughFiles) {
  TImageData image = WriterPattern(R8G8B8, 3, 4);
  const Bytes alone = SaveBytes(image);
  EXPECT_EQ(SaveBytes(image, 7), alone);  // offsets and sizes count from the file's start

  const TScratchDirectory scratch;
  const std::string name = scratch.File("picture.bmp");
  ASSERT_TRUE(Bitmap().SaveFileImages(name, TDynImageDataArray{image}, false));
  EXPECT_EQ(ReadWholeFile(name), alone);
  TImageArrayOwner loaded;
  ASSERT_TRUE(Bitmap().LoadFileImages(name, loaded.Images, false));
  EXPECT_EQ(PixelBytes(loaded.Images[0]), PixelBytes(image));
  ReleaseImage(image);
}

// ---- Files of the writer checked by other programs -------------------------------------------------------
// written-*.bmp hold what the writer stores for each savable format; other programs decoded
// them into written-*.rgba. With VELORN_BITMAP_EXPORT_DIR set the files are written there
// instead (make-fixtures.py does so to regenerate them).

struct TWrittenCase {
  const char* Name;
  TImageFormatId Format;
  bool UseRLE;
};

void PrintTo(const TWrittenCase& c, std::ostream* out) { *out << c.Name; }

class BitmapWrittenFiles : public ::testing::TestWithParam<TWrittenCase> {};

TEST_P(BitmapWrittenFiles, MatchTheCopiesOtherProgramsRead) {
  const TWrittenCase& c = GetParam();
  TBitmapFileFormat& format = Bitmap();
  const int32_t savedRLE = format.UseRLE;
  format.UseRLE = c.UseRLE ? -1 : 0;
  TImageData image = WriterPattern(c.Format);
  const Bytes file = SaveBytes(image);
  format.UseRLE = savedRLE;

  if (const char* exportDir = std::getenv("VELORN_BITMAP_EXPORT_DIR")) {
    WriteWholeFile(std::string(exportDir) + "/" + c.Name, file);
    ReleaseImage(image);
    GTEST_SKIP() << "exported " << c.Name;
  }
  EXPECT_EQ(file, Fixture(c.Name));
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  EXPECT_EQ(PixelFormatName(loaded.Images[0].Format), PixelFormatName(c.Format));
  EXPECT_EQ(PixelBytes(loaded.Images[0]), PixelBytes(image));
  // Neither program takes alpha from 32-bit pixels without an alpha mask.
  ExpectPixelsMatch(image, Reference(c.Name), c.Format != A8R8G8B8);
  ReleaseImage(image);
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapWrittenFiles,
                         ::testing::Values(TWrittenCase{"written-Index8-rle.bmp", Index8, true},
                                           TWrittenCase{"written-Index8.bmp", Index8, false},
                                           TWrittenCase{"written-R5G6B5.bmp", R5G6B5, true},
                                           TWrittenCase{"written-A1R5G5B5.bmp", A1R5G5B5, true},
                                           TWrittenCase{"written-A4R4G4B4.bmp", A4R4G4B4, true},
                                           TWrittenCase{"written-X1R5G5B5.bmp", X1R5G5B5, true},
                                           TWrittenCase{"written-X4R4G4B4.bmp", X4R4G4B4, true},
                                           TWrittenCase{"written-R8G8B8.bmp", R8G8B8, true},
                                           TWrittenCase{"written-A8R8G8B8.bmp", A8R8G8B8, true},
                                           TWrittenCase{"written-X8R8G8B8.bmp", X8R8G8B8, true}),
                         [](const ::testing::TestParamInfo<TWrittenCase>& info) {
                           std::string name = info.param.Name + 8;
                           name.resize(name.size() - 4);
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// ---- The run-length codecs ----------------------------------------------------------------------------

class TCollectingSink final : public bitmap::TRleSink {
 public:
  void Write(const uint8_t* bytes, int32_t count) override {
    Blocks.push_back(count);
    All.insert(All.end(), bytes, bytes + count);
  }
  std::vector<int32_t> Blocks;
  Bytes All;
};

Bytes Encode(const Bytes& pixels, int32_t width, int32_t height) {
  TCollectingSink sink;
  bitmap::EncodeRle8(pixels.data(), width, height, sink);
  return sink.All;
}

TEST(BitmapRle, EncoderEmitsRunsLiteralsAndEndCodes) {
  struct TCase {
    const char* What;
    Bytes Row;
    Bytes Expected;  ///< without the final end-of-line and end-of-bitmap
  };
  Bytes distinct(300);
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<uint8_t>(i * 7);
  Bytes longLiteral = {0, 255};
  longLiteral.insert(longLiteral.end(), distinct.begin(), distinct.begin() + 255);
  longLiteral.push_back(0);  // odd length: padded
  longLiteral.insert(longLiteral.end(), {0, 45});
  longLiteral.insert(longLiteral.end(), distinct.begin() + 255, distinct.end());
  longLiteral.push_back(0);
  const TCase cases[] = {
      {"300 equal", Bytes(300, 4), {255, 4, 45, 4}},
      {"short stretches stay runs of one", {5, 5, 5, 7, 8, 9, 9}, {3, 5, 1, 7, 1, 8, 2, 9}},
      {"odd literal gets a pad byte", {1, 2, 3, 4, 4}, {0, 3, 1, 2, 3, 0, 2, 4}},
      {"the last pixel ends a literal", {1, 2, 3, 4}, {0, 4, 1, 2, 3, 4}},
      {"two distinct pixels", {1, 2}, {1, 1, 1, 2}},
      {"literals of at most 255", distinct, longLiteral},
  };
  for (const TCase& c : cases) {
    Bytes expected = c.Expected;
    expected.insert(expected.end(), {0, 0, 0, 1});
    EXPECT_EQ(Encode(c.Row, static_cast<int32_t>(c.Row.size()), 1), expected) << c.What;
  }
  // Rows go bottom first, each ended by end-of-line.
  EXPECT_EQ(Encode({1, 1, 2, 2}, 2, 2), (Bytes{2, 2, 0, 0, 2, 1, 0, 0, 0, 1}));
}

TEST(BitmapRle, EncoderHandsOverFullBlocks) {
  // Alternating pixels: every row is one literal stretch, 2 + 255 + 1 bytes a row.
  Bytes pixels(255 * 100);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i & 1);
  TCollectingSink sink;
  bitmap::EncodeRle8(pixels.data(), 255, 100, sink);
  ASSERT_GT(sink.Blocks.size(), 2u);
  for (size_t i = 0; i + 1 < sink.Blocks.size(); ++i) EXPECT_EQ(sink.Blocks[i], bitmap::Rle8BlockSize);
  EXPECT_EQ(sink.All.size(), 100u * (2 + 255 + 1 + 2) + 2);
}

TEST(BitmapRle, DecodingWhatWasEncodedGivesThePixelsBack) {
  std::mt19937 random(6);
  for (int round = 0; round < 50; ++round) {
    const auto width = static_cast<int32_t>(1 + random() % 600);
    const auto height = static_cast<int32_t>(1 + random() % 4);
    Bytes pixels(static_cast<size_t>(width) * height);
    // Few values and sticky repeats give runs, pairs and literals of every length.
    uint8_t value = 0;
    for (uint8_t& p : pixels) {
      if (random() % 3 != 0) value = static_cast<uint8_t>(random() % 4);
      p = value;
    }
    const Bytes coded = Encode(pixels, width, height);
    Bytes decoded(pixels.size(), 0xAA);
    bitmap::DecodeRle8(coded.data(), coded.size(), {decoded.data(), width, height, false});
    ASSERT_EQ(decoded, pixels) << "round " << round;
  }
}

TEST(BitmapRle, DecodersFollowTheLineOrder) {
  const Bytes codes = {2, 1, 0, 0, 2, 2, 0, 1};
  Bytes bottomUp(4), topDown(4);
  bitmap::DecodeRle8(codes.data(), codes.size(), {bottomUp.data(), 2, 2, false});
  bitmap::DecodeRle8(codes.data(), codes.size(), {topDown.data(), 2, 2, true});
  EXPECT_EQ(bottomUp, (Bytes{2, 2, 1, 1}));
  EXPECT_EQ(topDown, (Bytes{1, 1, 2, 2}));

  // 4 bits: a run of 3 alternates the nibbles high, low, high.
  const Bytes nibbles = {3, 0x4C, 0, 1};
  Bytes row(4, 0xAA);
  bitmap::DecodeRle4(nibbles.data(), nibbles.size(), {row.data(), 4, 1, false});
  EXPECT_EQ(row, (Bytes{4, 12, 4, 0xAA}));
}

}  // namespace
}  // namespace imaging::testing
