// The Targa format: detection, every image type and pixel size against the decodings of
// other programs, colour maps, orientation, trailing structures, damaged files, the
// writer's headers and conversions, the run-length encoder's exact bytes, and round trips
// of every savable format through files that Pillow and ImageMagick have checked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingIO.h>
#include "TestFiles.h"
#include "TestImages.h"
#include "ImagingTarga.h"
#include "TargaRle.h"

namespace imaging {
namespace {

using testing::Concat;
using testing::PixelBytes;
using testing::ReadWholeFile;
using testing::TBytes;
using testing::TOwnedImage;
using testing::WriteWholeFile;

const std::string DataDir = std::string(VELORN_TEST_DATA_DIR) + "/targa/";

// The registered instance, so that option 13 reaches it.
TTargaFileFormat& Targa() { return testing::RegisteredFormat<TTargaFileFormat>(); }

TBytes Header(uint8_t type, uint16_t width, uint16_t height, uint8_t pixelSize, uint8_t descriptor = 0x20,
              uint8_t mapType = 0, uint16_t mapLength = 0, uint8_t mapEntrySize = 0) {
  TTargaHeader header{};
  header.ColorMapType = mapType;
  header.ImageType = type;
  header.ColorMapLength = mapLength;
  header.ColorMapEntrySize = mapEntrySize;
  header.Width = width;
  header.Height = height;
  header.PixelSize = pixelSize;
  header.Descriptor = descriptor;
  TBytes bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

TBytes Footer() {
  TBytes footer(8, 0);
  const std::string signature = "TRUEVISION-XFILE.";
  footer.insert(footer.end(), signature.begin(), signature.end());
  footer.push_back(0);
  return footer;
}

TBytes ExtensionArea() {
  TBytes area(TargaExtensionAreaSize, 0);
  area[0] = TargaExtensionAreaSize & 0xFF;
  area[1] = TargaExtensionAreaSize >> 8;
  return area;
}

TBytes PaletteBytes(const TImageData& image, int32_t count) {
  const auto* palette = reinterpret_cast<const uint8_t*>(image.Palette);
  return {palette, palette + size_t(count) * sizeof(TPalette32)};
}

// Loads and saves through the format's slots as the core's pipelines call them, on bytes
// in memory, so that the handle's final position can be checked.
class TargaTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseImageArray(images_);
    CurrentIORoutines = savedRoutines_;
    Targa().UseRLE = 0;
  }

  // Detection, then the reader; false when either refuses or the image is not valid.
  bool Load(const TBytes& bytes) {
    ReleaseImageArray(images_);
    loaded_ = bytes;
    block_ = {loaded_.data(), 0, static_cast<int32_t>(loaded_.size())};
    CurrentIORoutines = MemoryBackend;
    if (!Targa().DetectFormat(&block_)) return false;
    const bool ok = Targa().BeginLoad(&block_, images_) && Targa().ReadImages(&block_, images_, true);
    return Targa().FinishLoad(images_, ok);
  }
  bool LoadFixture(const std::string& name) { return Load(ReadWholeFile(DataDir + name)); }

  // The bytes the writer stores for an image; saved_ tells whether it accepted it.
  TBytes Save(const TImageData& image, bool rle) {
    TMemoryStream stream;
    CurrentIORoutines = StreamBackend;
    Targa().UseRLE = rle ? 1 : 0;
    const TDynImageDataArray array = {image};
    int32_t index = 0;
    TIOHandle handle = static_cast<TSeekableStream*>(&stream);
    saved_ = Targa().BeginSave(handle, array, index) && Targa().WriteImages(handle, array, index);
    return {stream.Data(), stream.Data() + stream.GetSize()};
  }

  [[nodiscard]] const TImageData& Image() const { return images_.at(0); }
  [[nodiscard]] int32_t EndPosition() const { return block_.Position; }

  TDynImageDataArray images_;
  bool saved_ = false;

 private:
  TIORoutines savedRoutines_ = CurrentIORoutines;
  TBytes loaded_;
  TMemoryIOBlock block_;
};

// ---- The format object ----------------------------------------------------------------------

TEST_F(TargaTest, DescribesItselfAndBindsOption13) {
  TTargaFileFormat& targa = Targa();
  EXPECT_EQ(targa.DisplayName, "Truevision Targa Image");
  EXPECT_EQ(targa.MaskList, std::vector<std::string>{"*.tga"});
  EXPECT_EQ(targa.ExtensionList, std::vector<std::string>{"tga"});
  EXPECT_TRUE(targa.LoadEnabled);
  EXPECT_TRUE(targa.SaveEnabled);
  EXPECT_FALSE(targa.MultiImage);
  TImageFormatSet savable;
  savable.set(Index8).set(Gray8).set(A1R5G5B5).set(R8G8B8).set(A8R8G8B8);
  EXPECT_EQ(targa.SupportedPixelFormats(), savable);

  EXPECT_EQ(GetImagingOption(OptionTargaUseRLE), 0);
  ASSERT_TRUE(SetImagingOption(OptionTargaUseRLE, 7));
  EXPECT_EQ(targa.UseRLE, 7);
  // Any non-zero value selects run-length encoding.
  TOwnedImage image(Gray8, 1, 1);
  CurrentIORoutines = StreamBackend;
  TMemoryStream stream;
  const TDynImageDataArray array = {image.Image};
  ASSERT_TRUE(targa.WriteImages(static_cast<TSeekableStream*>(&stream), array, 0));
  EXPECT_EQ(stream.Data()[2], TargaRleGray);
}

// ---- Detection --------------------------------------------------------------------------------

struct TDetectCase {
  uint8_t Type, PixelSize, MapEntrySize;
  bool Detected;
};

TEST_F(TargaTest, DetectionAcceptsOnlyKnownTypesPixelSizesAndMapEntrySizes) {
  const TDetectCase cases[] = {
      {0, 8, 0, true},   {1, 8, 24, true},   {2, 24, 0, true},  {3, 8, 0, true},    {9, 8, 16, true},
      {10, 32, 32, true}, {11, 8, 0, true},  {2, 1, 0, true},   {2, 15, 0, true},   {2, 16, 0, true},
      {4, 8, 0, false},  {8, 8, 0, false},   {12, 8, 0, false}, {32, 24, 0, false}, {2, 0, 0, false},
      {2, 4, 0, false},  {2, 48, 0, false},  {1, 8, 15, false}, {1, 8, 8, false},   {1, 8, 48, false},
  };
  CurrentIORoutines = MemoryBackend;
  for (const TDetectCase& c : cases) {
    // Detection starts where the handle stands and leaves it there.
    TBytes bytes =
        Concat({TBytes(5, 0xEE), Header(c.Type, 1, 1, c.PixelSize, 0x20, 1, 1, c.MapEntrySize), TBytes(8, 0)});
    TMemoryIOBlock block{bytes.data(), 5, static_cast<int32_t>(bytes.size())};
    EXPECT_EQ(Targa().DetectFormat(&block), c.Detected)
        << "type " << int(c.Type) << ", pixel size " << int(c.PixelSize) << ", map entries " << int(c.MapEntrySize);
    EXPECT_EQ(block.Position, 5);
  }
}

TEST_F(TargaTest, DetectionRefusesNullHandlesAndShortHeaders) {
  EXPECT_FALSE(Targa().DetectFormat(nullptr));
  TBytes cut = ReadWholeFile(DataDir + "header-cut.tga");
  ASSERT_EQ(cut.size(), 17u);
  CurrentIORoutines = MemoryBackend;
  TMemoryIOBlock block{cut.data(), 0, 17};
  EXPECT_FALSE(Targa().DetectFormat(&block));
  EXPECT_EQ(block.Position, 0);
}

// ---- Files written by other programs -------------------------------------------------------

struct TProgramFixture {
  const char* Name;
  TImageFormatId Format;
};

// Each file against Pillow's decoding, which ImageMagick's matched when they were made.
TEST_F(TargaTest, LoadsFilesOfOtherProgramsAsTheyDecodeThem) {
  const TProgramFixture fixtures[] = {
      {"pil-rgb24-topleft", R8G8B8},      {"pil-rgb24-rle", R8G8B8},         {"pil-rgba32", A8R8G8B8},
      {"pil-rgba32-rle-topleft", A8R8G8B8}, {"pil-gray8-rle", Gray8},        {"pil-index8", Index8},
      {"pil-index8-rle-topleft", Index8},  {"im-rgb24", R8G8B8},             {"im-rgb24-rle-topleft", R8G8B8},
      {"im-rgba32-topleft", A8R8G8B8},     {"im-rgba32-rle", A8R8G8B8},      {"im-gray8", Gray8},
      {"im-gray8-rle-topleft", Gray8},     {"im-index8-topleft", Index8},    {"im-index8-rle", Index8},
  };
  for (const TProgramFixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.Name);
    // The whole load pipeline on the file, detection included.
    ASSERT_TRUE(Targa().LoadFileImages(DataDir + fixture.Name + ".tga", images_, true));
    ASSERT_EQ(images_.size(), 1u);
    EXPECT_EQ(Image().Format, fixture.Format);
    ASSERT_EQ(Image().Width, 23);
    ASSERT_EQ(Image().Height, 17);
    ASSERT_TRUE(ConvertImageFormat(images_[0], A8R8G8B8));
    const TBytes reference = ReadWholeFile(DataDir + fixture.Name + ".rgba");
    ASSERT_EQ(reference.size(), size_t(23 * 17 * 4));
    const auto* pixels = static_cast<const TPixel32*>(Image().Pixels);
    int mismatches = 0;
    for (size_t i = 0; i < 23 * 17; ++i) {
      const TPixel32 want{reference[i * 4 + 2], reference[i * 4 + 1], reference[i * 4], reference[i * 4 + 3]};
      if (pixels[i] != want && ++mismatches <= 3)
        ADD_FAILURE() << "pixel " << i % 23 << ", " << i / 23 << " is " << std::hex << pixels[i].Color()
                      << ", the reference " << want.Color();
    }
    ReleaseImageArray(images_);
  }
}

// ---- Colour maps --------------------------------------------------------------------------------

TEST_F(TargaTest, ColorMapEntriesOfEverySizeFillThePaletteFromIndexZero) {
  // 16-bit entries: 5-bit fields widened by three places; a set bit 15 is full alpha.
  ASSERT_TRUE(LoadFixture("colormap16-alpha-bit.tga"));
  EXPECT_EQ(Image().Palette[0], (TPixel32{0, 0, 248, 0}));
  EXPECT_EQ(Image().Palette[1], (TPixel32{0, 248, 0, 255}));
  EXPECT_EQ(Image().Palette[2], (TPixel32{24, 16, 8, 255}));
  EXPECT_EQ(Image().Palette[3], (TPixel32{248, 248, 248, 0}));
  EXPECT_EQ(PaletteBytes(Image(), 256), Concat({PaletteBytes(Image(), 4), TBytes(252 * 4, 0)}));
  EXPECT_EQ(PixelBytes(Image()), (TBytes{0, 1, 2, 3}));

  // 32-bit entries keep their own alpha.
  ASSERT_TRUE(LoadFixture("colormap32.tga"));
  EXPECT_EQ(Image().Palette[0], (TPixel32{10, 20, 30, 40}));
  EXPECT_EQ(Image().Palette[1], (TPixel32{50, 60, 70, 0}));
  EXPECT_EQ(Image().Palette[2], (TPixel32{1, 2, 3, 255}));
  EXPECT_EQ(PixelBytes(Image()), (TBytes{2, 1, 0}));

  // 24-bit entries are opaque; a map longer than the palette gives its first 256 entries
  // and the pixels after the whole map still load.
  ASSERT_TRUE(LoadFixture("colormap-300-entries.tga"));
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(Image().Palette[i], (TPixel32{uint8_t(i), uint8_t(i * 7), uint8_t(i * 3), 255})) << i;
  EXPECT_EQ(PixelBytes(Image()), (TBytes{0, 100, 255, 7}));
}

TEST_F(TargaTest, AShortColorMapLeavesTheRestOfThePaletteZero) {
  // ImageMagick stores only the 53 colours the image uses.
  ASSERT_TRUE(Targa().LoadFileImages(DataDir + "im-index8-topleft.tga", images_, true));
  for (int i = 0; i < 53; ++i) EXPECT_EQ(Image().Palette[i].A, 255) << i;
  EXPECT_EQ(PaletteBytes(Image(), 256), Concat({PaletteBytes(Image(), 53), TBytes(203 * 4, 0)}));
  ReleaseImageArray(images_);

  // A map cut off by the end of the file gives the entries it holds whole.
  ASSERT_TRUE(LoadFixture("colormap-cut.tga"));
  EXPECT_EQ(Image().Palette[0], (TPixel32{1, 2, 3, 255}));
  EXPECT_EQ(Image().Palette[1], (TPixel32{4, 5, 6, 255}));
  EXPECT_EQ(PaletteBytes(Image(), 256), Concat({PaletteBytes(Image(), 2), TBytes(254 * 4, 0)}));
  EXPECT_EQ(PixelBytes(Image()), (TBytes{0, 0}));
}

// ---- Pixel formats, orientation and odd files ----------------------------------------------

struct TByteFixture {
  const char* Name;
  TImageFormatId Format;
  int32_t Width, Height;
  TBytes Pixels;
  bool EndsAtFileEnd;
};

TEST_F(TargaTest, OddAndDamagedFilesLoadWhatTheyHold) {
  const TByteFixture fixtures[] = {
      {"truecolor-8bit.tga", Gray8, 3, 1, {0, 128, 255}, true},
      {"truecolor-with-colormap.tga", R8G8B8, 2, 1, {1, 2, 3, 4, 5, 6}, true},
      {"x1r5g5b5-after-id-field.tga", X1R5G5B5, 2, 1, {0x43, 0x04, 0x1F, 0x7C}, true},
      {"a1r5g5b5-one-alpha-bit.tga", A1R5G5B5, 2, 1, {0x43, 0x04, 0x1F, 0xFC}, true},
      {"rle-then-extension-and-footer.tga", Gray8, 3, 1, {77, 77, 77}, true},
      {"rle-packets-cross-rows.tga", Gray8, 3, 2, {6, 6, 6, 6, 6, 8}, true},
      // Packets reaching past the image are cut there; the stream's bytes are still
      // consumed, so the footer after them is found.
      {"rle-run-past-image.tga", Gray8, 2, 2, {9, 9, 9, 9}, true},
      {"rle-raw-past-image.tga", Gray8, 3, 1, {1, 2, 3}, true},
      // Streams and files that end early leave the rest zero.
      {"rle-cut-in-raw-packet.tga", Gray8, 4, 1, {1, 2, 0, 0}, true},
      {"rle-cut-in-run-pixel.tga", R8G8B8, 2, 2, {1, 2, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0}, true},
      {"raw-cut.tga", R8G8B8, 4, 2, Concat({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, TBytes(14, 0)}), true},
      {"id-field-past-end.tga", Gray8, 2, 2, {0, 0, 0, 0}, false},
      // One-pixel packets take twice the raw size; all of them are read.
      {"rle-one-pixel-packets.tga", Gray8, 1, 5, {10, 20, 30, 40, 50}, true},
  };
  for (const TByteFixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.Name);
    const TBytes file = ReadWholeFile(DataDir + fixture.Name);
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(Image().Format, fixture.Format);
    EXPECT_EQ(Image().Width, fixture.Width);
    EXPECT_EQ(Image().Height, fixture.Height);
    EXPECT_EQ(PixelBytes(Image()), fixture.Pixels);
    if (fixture.EndsAtFileEnd) {
      EXPECT_EQ(EndPosition(), static_cast<int32_t>(file.size()));
    }
  }
}

TEST_F(TargaTest, FilesWithoutAPixelFormatOrASizeFailToLoad) {
  // Both pass detection; the core then refuses the empty image.
  for (const char* name : {"no-pixel-format.tga", "dimensions-too-large.tga"}) {
    EXPECT_FALSE(LoadFixture(name)) << name;
    EXPECT_TRUE(images_.empty()) << name;
    EXPECT_FALSE(Targa().LoadFileImages(DataDir + name, images_, true)) << name;
  }
  // A zero width passes detection and gives no image.
  EXPECT_FALSE(Load(Concat({Header(TargaGray, 0, 4, 8), TBytes(4, 1)})));
}

struct TPixelFormatCase {
  uint8_t Type, PixelSize;
  TBytes Pixel;
  TImageFormatId Format;
};

TEST_F(TargaTest, PixelFormatFollowsImageTypeThenPixelSize) {
  const TPixelFormatCase cases[] = {
      {TargaTrueColor, 15, {0x43, 0x84}, X1R5G5B5},
      {TargaTrueColor, 16, {0x43, 0x04}, X1R5G5B5},
      {TargaTrueColor, 16, {0x43, 0x84}, A1R5G5B5},
      {TargaTrueColor, 24, {1, 2, 3}, R8G8B8},
      // The fourth byte is alpha whatever the descriptor's alpha bit count says.
      {TargaTrueColor, 32, {1, 2, 3, 4}, A8R8G8B8},
      {TargaTrueColor, 8, {9}, Gray8},
      {TargaNoImageData, 8, {9}, Gray8},
      {TargaNoImageData, 24, {1, 2, 3}, R8G8B8},
      {TargaGray, 8, {9}, Gray8},
      {TargaGray, 16, {9, 200}, A8Gray8},
      {TargaRleGray, 16, {0x00, 9, 200}, A8Gray8},
      {TargaColorMapped, 8, {9}, Index8},
      {TargaRleTrueColor, 32, {0x80, 1, 2, 3, 4}, A8R8G8B8},
      {TargaRleGray, 8, {0x00, 9}, Gray8},
      {TargaRleColorMapped, 8, {0x80, 9}, Index8},
  };
  for (const TPixelFormatCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.Type) << ", pixel size " << int(c.PixelSize));
    ASSERT_TRUE(Load(Concat({Header(c.Type, 1, 1, c.PixelSize, 0x20), c.Pixel})));
    EXPECT_EQ(Image().Format, c.Format);
    const bool rle = c.Type >= TargaRleColorMapped;
    const TBytes expected(c.Pixel.begin() + (rle ? 1 : 0), c.Pixel.begin() + (rle ? 1 : 0) + Image().Size);
    EXPECT_EQ(PixelBytes(Image()), expected);
  }
  // True-colour with a pixel size no format has, and nothing to fall back on.
  EXPECT_FALSE(Load(Concat({Header(TargaTrueColor, 1, 1, 1), TBytes{1}})));
}

TEST_F(TargaTest, DescriptorsBelow31AreStoredBottomUp) {
  const TBytes rows = {1, 2, 3};  // a 1 x 3 grey image, first stored row first
  for (const uint8_t descriptor : {0x00, 0x08, 0x10, 0x18, 0x1E}) {
    ASSERT_TRUE(Load(Concat({Header(TargaGray, 1, 3, 8, descriptor), rows})));
    EXPECT_EQ(PixelBytes(Image()), (TBytes{3, 2, 1})) << int(descriptor);
  }
  for (const uint8_t descriptor : {0x1F, 0x20, 0x28, 0x30}) {
    ASSERT_TRUE(Load(Concat({Header(TargaGray, 1, 3, 8, descriptor), rows})));
    EXPECT_EQ(PixelBytes(Image()), rows) << int(descriptor);
  }
  // Run-length-encoded images are flipped the same way.
  ASSERT_TRUE(Load(Concat({Header(TargaRleGray, 2, 2, 8, 0x00), {0x81, 1, 0x01, 2, 3}})));
  EXPECT_EQ(PixelBytes(Image()), (TBytes{2, 3, 1, 1}));
}

struct TTrailingCase {
  const char* Name;
  TBytes Trailer;
  int32_t ConsumedTrailer;  ///< bytes of the trailer the reader steps over
};

TEST_F(TargaTest, ExtensionAreasAndFootersDirectlyAfterThePixelsAreSkipped) {
  const TBytes garbage(30, 0x11);
  const TTrailingCase cases[] = {
      {"nothing", {}, 0},
      {"other bytes", garbage, 0},
      {"a footer", Footer(), 26},
      {"an extension area", ExtensionArea(), 495},
      {"an extension area and a footer", Concat({ExtensionArea(), Footer()}), 521},
      {"a footer and an extension area", Concat({Footer(), ExtensionArea()}), 521},
      {"a footer, then other bytes", Concat({Footer(), garbage}), 26},
  };
  for (const bool rle : {false, true}) {
    const TBytes pixels = rle ? TBytes{0x81, 5, 0x00, 6} : TBytes{5, 5, 6};
    for (const TTrailingCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.Name << (rle ? ", RLE" : ""));
      const TBytes start = Concat({Header(rle ? TargaRleGray : TargaGray, 3, 1, 8), pixels});
      ASSERT_TRUE(Load(Concat({start, c.Trailer})));
      EXPECT_EQ(PixelBytes(Image()), (TBytes{5, 5, 6}));
      EXPECT_EQ(EndPosition(), static_cast<int32_t>(start.size()) + c.ConsumedTrailer);
    }
  }
}

// ---- The run-length codec -------------------------------------------------------------------

TEST(TargaRle, DecodingNeverWritesPastTheImageNorReadsPastTheSource) {
  for (int32_t bpp = 1; bpp <= 4; ++bpp) {
    SCOPED_TRACE(::testing::Message() << bpp << " bytes per pixel");
    constexpr size_t Pixels = 3;
    constexpr uint8_t Guard = 0xA5;
    // A run of 128 and a raw packet of 128 pixels into an image of three.
    TBytes run = {0xFF};
    run.insert(run.end(), size_t(bpp), 7);
    TBytes raw = {0x7F};
    for (size_t i = 0; i < 128 * size_t(bpp); ++i) raw.push_back(uint8_t(i + 1));
    for (const TBytes& stream : {run, raw}) {
      TBytes target(Pixels * size_t(bpp) + 16, Guard);
      // The source buffer holds exactly the stream, so a read past it shows under ASan.
      const std::unique_ptr<uint8_t[]> source(new uint8_t[stream.size()]);
      std::memcpy(source.get(), stream.data(), stream.size());
      EXPECT_EQ(DecodeTargaRle(source.get(), stream.size(), target.data(), Pixels, bpp), stream.size());
      const bool isRaw = stream[0] < 0x80;
      for (size_t i = 0; i < Pixels * size_t(bpp); ++i)
        EXPECT_EQ(target[i], stream[1 + (isRaw ? i : i % size_t(bpp))]) << i;
      for (size_t i = Pixels * size_t(bpp); i < target.size(); ++i) ASSERT_EQ(target[i], Guard) << i;
    }
    // A run cut off before the end of its pixel fills nothing and consumes what there is.
    TBytes target(Pixels * size_t(bpp), 0);
    const TBytes cutRun = {0x82, 7};
    EXPECT_EQ(DecodeTargaRle(cutRun.data(), bpp == 1 ? 1 : cutRun.size(), target.data(), Pixels, bpp),
              bpp == 1 ? 1u : cutRun.size());
    EXPECT_EQ(target, TBytes(Pixels * size_t(bpp), 0));
  }
}

struct TEncoderCase {
  const char* Name;
  TBytes Row;
  TBytes Packets;
};

TBytes Repeated(size_t count, uint8_t value) { return TBytes(count, value); }
TBytes Counting(size_t count) {
  TBytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i);
  return bytes;
}

TEST_F(TargaTest, EncoderWritesTheseExactPackets) {
  const TEncoderCase cases[] = {
      {"5 5 5 7 8 9 9", {5, 5, 5, 7, 8, 9, 9}, {0x82, 5, 0x01, 7, 8, 0x81, 9}},
      {"1 2 3", {1, 2, 3}, {0x02, 1, 2, 3}},
      {"one pixel", {6}, {0x00, 6}},
      {"a single then a pair", {1, 2, 2}, {0x00, 1, 0x81, 2}},
      {"128 equal", Repeated(128, 4), {0xFF, 4}},
      {"129 equal", Repeated(129, 4), {0xFF, 4, 0x00, 4}},
      {"130 equal", Repeated(130, 4), {0xFF, 4, 0x81, 4}},
      {"129 different", Counting(129), Concat({{0x7F}, Counting(128), {0x00, 128}})},
      {"130 different", Counting(130), Concat({{0x7F}, Counting(128), {0x01, 128, 129}})},
  };
  for (const TEncoderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwnedImage image(Gray8, static_cast<int32_t>(c.Row.size()), 1);
    std::memcpy(image.Image.Pixels, c.Row.data(), c.Row.size());
    const TBytes file = Save(image.Image, true);
    ASSERT_TRUE(saved_);
    EXPECT_EQ(TBytes(file.begin() + 18, file.end()), c.Packets);
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(PixelBytes(Image()), c.Row);
  }
}

TEST_F(TargaTest, LargeImagesGetThePacketsOfTheirRowsOneAfterAnother) {
  // Noise and runs over 700 x 300 pixels: the packets leave the writer in several pieces,
  // and the file holds exactly the rows' packets in order.
  TOwnedImage image(A8R8G8B8, 700, 300);
  auto* pixels = static_cast<uint8_t*>(image.Image.Pixels);
  uint32_t noise = 99;
  for (int32_t i = 0; i < image.Image.Size; ++i) {
    noise = noise * 1664525u + 1013904223u;
    pixels[i] = (i / 4) % 9 < 4 ? uint8_t(noise >> 24) : uint8_t(i / 4000);
  }
  TBytes expected;
  std::vector<uint8_t> row(size_t(700) * TargaRleBytesPerPixelBound(4));
  for (int32_t y = 0; y < 300; ++y) {
    const size_t length = EncodeTargaRleRow(pixels + size_t(y) * 700 * 4, 700, 4, row.data());
    expected.insert(expected.end(), row.begin(), row.begin() + std::ptrdiff_t(length));
  }
  const TBytes file = Save(image.Image, true);
  ASSERT_TRUE(saved_);
  EXPECT_EQ(TBytes(file.begin() + 18, file.end()), expected);
  ASSERT_TRUE(Load(file));
  EXPECT_EQ(PixelBytes(Image()), TBytes(pixels, pixels + image.Image.Size));
}

TEST_F(TargaTest, EncoderPacketsEndWithTheRowAndComparePixelsOnAllBytes) {
  TOwnedImage gray(Gray8, 2, 2);
  std::memset(gray.Image.Pixels, 3, 4);
  TBytes file = Save(gray.Image, true);
  EXPECT_EQ(TBytes(file.begin() + 18, file.end()), (TBytes{0x81, 3, 0x81, 3}));

  // Two pixels that differ only in alpha, then two equal ones.
  TOwnedImage argb(A8R8G8B8, 4, 1);
  const uint32_t pixels[] = {0x11223344, 0x10223344, 0x55667788, 0x55667788};
  std::memcpy(argb.Image.Pixels, pixels, sizeof pixels);
  file = Save(argb.Image, true);
  EXPECT_EQ(TBytes(file.begin() + 18, file.end()),
            (TBytes{0x01, 0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x10, 0x81, 0x88, 0x77, 0x66, 0x55}));
}

// ---- The writer -----------------------------------------------------------------------------

struct TWriterCase {
  TImageFormatId Source;
  uint8_t Type, PixelSize, Descriptor;
  TImageFormatId LoadedAs;
};

TEST_F(TargaTest, WriterStoresTopLeftFilesInTheirSavableFormat) {
  const TWriterCase cases[] = {
      {Index8, TargaColorMapped, 8, 0x20, Index8},
      {Gray8, TargaGray, 8, 0x20, Gray8},
      {A1R5G5B5, TargaTrueColor, 16, 0x21, A1R5G5B5},
      {R8G8B8, TargaTrueColor, 24, 0x20, R8G8B8},
      {A8R8G8B8, TargaTrueColor, 32, 0x28, A8R8G8B8},
      // Converted first: grey stays grey unless it has alpha, packed formats become
      // A1R5G5B5, other formats with alpha A8R8G8B8, the rest R8G8B8.
      {Gray16, TargaGray, 8, 0x20, Gray8},
      {A8Gray8, TargaTrueColor, 32, 0x28, A8R8G8B8},
      {R5G6B5, TargaTrueColor, 16, 0x21, A1R5G5B5},
      {X1R5G5B5, TargaTrueColor, 16, 0x21, A1R5G5B5},
      {A4R4G4B4, TargaTrueColor, 32, 0x28, A8R8G8B8},
      {X8R8G8B8, TargaTrueColor, 24, 0x20, R8G8B8},
      {A16B16G16R16, TargaTrueColor, 32, 0x28, A8R8G8B8},
      {R32F, TargaTrueColor, 24, 0x20, R8G8B8},
      {DXT1, TargaTrueColor, 32, 0x28, A8R8G8B8},
  };
  for (const bool rle : {false, true}) {
    for (const TWriterCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << PixelFormatName(c.Source) << (rle ? ", RLE" : ""));
      TOwnedImage image(c.Source, 8, 4);
      auto* bytes = static_cast<uint8_t*>(image.Image.Pixels);
      for (int32_t i = 0; i < image.Image.Size; ++i) bytes[i] = uint8_t(i * 37 + i / 5);
      if (c.Source == R32F)
        for (int32_t i = 0; i < 32; ++i) static_cast<float*>(image.Image.Pixels)[i] = float(i) / 31.0f;
      const TBytes file = Save(image.Image, rle);
      ASSERT_TRUE(saved_);
      ASSERT_GE(file.size(), 18u);
      TTargaHeader header;
      std::memcpy(&header, file.data(), sizeof header);
      EXPECT_EQ(header.IDLength, 0);
      EXPECT_EQ(header.ImageType, c.Type + (rle ? TargaRleTypeOffset : 0));
      EXPECT_EQ(header.ColorMapType, c.Type == TargaColorMapped ? 1 : 0);
      EXPECT_EQ(int(header.ColorMapStart), 0);
      EXPECT_EQ(int(header.ColorMapLength), c.Type == TargaColorMapped ? 256 : 0);
      EXPECT_EQ(header.ColorMapEntrySize, c.Type == TargaColorMapped ? 24 : 0);
      EXPECT_EQ(int(header.XOrigin), 0);
      EXPECT_EQ(int(header.YOrigin), 0);
      EXPECT_EQ(int(header.Width), 8);
      EXPECT_EQ(int(header.Height), 4);
      EXPECT_EQ(header.PixelSize, c.PixelSize);
      EXPECT_EQ(header.Descriptor, c.Descriptor);
      // The caller's image is left as it was.
      EXPECT_EQ(image.Image.Format, c.Source);

      ASSERT_TRUE(Load(file));
      EXPECT_EQ(Image().Format, c.LoadedAs);
      if (c.Source == c.LoadedAs) {
        EXPECT_EQ(PixelBytes(Image()), PixelBytes(image.Image));
      }
    }
  }
}

TEST_F(TargaTest, WriterStoresThePaletteWithoutAlpha) {
  TOwnedImage image(Index8, 2, 1);
  for (int i = 0; i < 256; ++i) image.Image.Palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), uint8_t(i)};
  static_cast<uint8_t*>(image.Image.Pixels)[1] = 200;
  const TBytes file = Save(image.Image, false);
  ASSERT_EQ(file.size(), 18u + 768u + 2u);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(TBytes(file.begin() + 18 + i * 3, file.begin() + 21 + i * 3),
              (TBytes{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)}))
        << i;
  ASSERT_TRUE(Load(file));
  EXPECT_EQ(Image().Palette[200], (TPixel32{200, 55, uint8_t(600), 255}));
}

TEST_F(TargaTest, ImagesWiderOrTallerThan65535AreRefused) {
  for (const auto& [width, height, accepted] : {std::tuple{65535, 1, true}, std::tuple{65536, 1, false},
                                                 std::tuple{1, 65535, true}, std::tuple{1, 65536, false}}) {
    SCOPED_TRACE(::testing::Message() << width << " x " << height);
    TOwnedImage image(Gray8, width, height);
    const TBytes file = Save(image.Image, false);
    EXPECT_EQ(saved_, accepted);
    if (accepted) {
      TTargaHeader header;
      std::memcpy(&header, file.data(), sizeof header);
      EXPECT_EQ(int(header.Width), width);
      EXPECT_EQ(int(header.Height), height);
    } else {
      EXPECT_TRUE(file.empty());
    }
  }
}

// ---- Round trips of every savable format ------------------------------------------------------

constexpr int32_t PatternWidth = 150;
constexpr int32_t PatternHeight = 6;

// The value behind each pixel: a row of one run longer than a packet, one of distinct
// values, short runs, noise, pairs, and runs of ten between distinct values. The fixture
// script computes the same values to check the written files.
uint8_t PatternCode(int32_t x, int32_t y) {
  switch (y) {
    case 0: return 7;
    case 1: return uint8_t(x);
    case 2: return uint8_t(x / 3 * 5);
    case 3: return uint8_t(x * x * 7 + 3);
    case 4: return uint8_t((x + 1) / 2 * 37);
    default: return (x / 10) % 2 ? 200 : uint8_t(x);
  }
}

void FillPattern(TImageData& image) {
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  for (int32_t y = 0; y < PatternHeight; ++y) {
    for (int32_t x = 0; x < PatternWidth; ++x) {
      const uint8_t c = PatternCode(x, y);
      const size_t i = size_t(y) * PatternWidth + size_t(x);
      switch (image.Format) {
        case Gray8:
        case Index8: pixels[i] = c; break;
        case R8G8B8:
          pixels[i * 3] = c;
          pixels[i * 3 + 1] = c ^ 0x5A;
          pixels[i * 3 + 2] = uint8_t(c * 3);
          break;
        case A8R8G8B8:
          static_cast<TPixel32*>(image.Pixels)[i] = {c, uint8_t(c ^ 0x5A), uint8_t(c * 3), uint8_t(255 - c)};
          break;
        default: {
          const auto word = static_cast<uint16_t>(((c << 7 | c >> 1) & 0x7FFF) | (c & 1) << 15);
          std::memcpy(pixels + i * 2, &word, 2);
          break;
        }
      }
    }
  }
  if (image.Palette != nullptr)
    for (int i = 0; i < 256; ++i) image.Palette[i] = {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i), 255};
}

struct TWrittenFile {
  const char* Kind;
  TImageFormatId Format;
};

// The writer's bytes must stay those of the files in written/, which Pillow and ImageMagick
// decode to the pattern (the fixture script checks them); read back, they give the image.
TEST_F(TargaTest, WrittenFilesOfEverySavableFormatMatchTheCheckedOnes) {
  const TWrittenFile files[] = {
      {"index8", Index8}, {"gray8", Gray8}, {"a1r5g5b5", A1R5G5B5}, {"r8g8b8", R8G8B8}, {"a8r8g8b8", A8R8G8B8}};
  for (const TWrittenFile& written : files) {
    for (const bool rle : {false, true}) {
      const std::string name = std::string(written.Kind) + (rle ? "-rle" : "") + ".tga";
      SCOPED_TRACE(name);
      TOwnedImage image(written.Format, PatternWidth, PatternHeight);
      FillPattern(image.Image);
      const TBytes file = Save(image.Image, rle);
      ASSERT_TRUE(saved_);
      const TBytes checked = ReadWholeFile(DataDir + "written/" + name);
      if (file != checked) {
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "targa-written";
        std::filesystem::create_directories(folder);
        WriteWholeFile((folder / name).string(), file);
        ADD_FAILURE() << "the writer's bytes differ from written/" << name << "; they are in " << folder;
      }
      if (!Load(checked)) {
        ADD_FAILURE() << "written/" << name << " does not load";
        continue;
      }
      EXPECT_EQ(Image().Format, written.Format);
      EXPECT_EQ(PixelBytes(Image()), PixelBytes(image.Image));
      if (written.Format == Index8) {
        EXPECT_EQ(PaletteBytes(Image(), 256), PaletteBytes(image.Image, 256));
      }
      EXPECT_EQ(EndPosition(), static_cast<int32_t>(checked.size()));
    }
  }
}

TEST_F(TargaTest, SavesAndLoadsThroughFiles) {
  const testing::TScratchDirectory scratch;
  TOwnedImage image(A8R8G8B8, PatternWidth, PatternHeight);
  FillPattern(image.Image);
  for (const bool rle : {false, true}) {
    Targa().UseRLE = rle;
    const std::string path = scratch.File(rle ? "rle.tga" : "raw.tga");
    ASSERT_TRUE(Targa().SaveFileImages(path, {image.Image}, true));
    ASSERT_TRUE(Targa().LoadFileImages(path, images_, true));
    EXPECT_EQ(PixelBytes(Image()), PixelBytes(image.Image));
    ReleaseImageArray(images_);
  }
}

}  // namespace
}  // namespace imaging
