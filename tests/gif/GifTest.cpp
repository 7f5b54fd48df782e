// Tests of the GIF format: files from ImageMagick and giflib against ImageMagick's
// composition of their frames, the block walker and the frame composition on small files
// built byte by byte, the LZW decoder's codes and faults, the encoder's codes, the writer's
// blocks, round trips read back by the library and by Pillow, and a sweep of cut and
// damaged files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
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
#include "TestFileFormat.h"
#include "GifLzw.h"
#include "ImagingGif.h"

namespace imaging::testing {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string LzwError = "Error when decoding GIF LZW data";

TGIFFileFormat& Gif() { return RegisteredFormat<TGIFFileFormat>(); }

std::string FixturePath(std::string_view name) { return TestDataPath("gif", name); }

Bytes Fixture(std::string_view name) { return TestDataBytes("gif", name); }

// ImageMagick's composition of a fixture's frames: RGBA bytes, rows top to bottom, frame
// after frame.
Bytes Reference(std::string_view gifName) { return RgbaReference("gif", gifName); }

// A file held in memory loaded as the core does.
bool LoadBytes(Bytes bytes, TImageArrayOwner& loaded, bool onlyFirst = false) {
  return LoadThroughSlots(Gif(), std::move(bytes), loaded.Images, 0, onlyFirst);
}

// Saves every image of the array as one file in memory; the bytes written.
Bytes SaveBytes(const TDynImageDataArray& images) {
  const TRoutinesInForce streams(StreamBackend);
  TMemoryStream stream;
  int32_t index = -1;
  TGIFFileFormat& format = Gif();
  EXPECT_TRUE(format.BeginSave(&stream, images, index) && format.WriteImages(&stream, images, index));
  return Bytes(stream.Data(), stream.Data() + stream.GetSize());
}

uint8_t IndexAt(const TImageData& image, int32_t x, int32_t y) {
  return static_cast<const uint8_t*>(image.Pixels)[size_t(y) * size_t(image.Width) + size_t(x)];
}

// An Index8 image with a palette of distinct opaque colours and pixels from a function.
template <typename TPixelFn>
TImageData IndexedImage(int32_t width, int32_t height, TPixelFn pixel) {
  TImageData image;
  EXPECT_TRUE(CreateImage(width, height, Index8, image));
  for (int32_t i = 0; i < 256; ++i)
    image.Palette[i] = TPalette32{uint8_t(i * 13 + 5), uint8_t(255 - i * 3), uint8_t(i * 7), 255};
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = pixel(x, y);
  return image;
}

// Pixels that repeat only now and then, from a fixed seed.
Bytes NoisePixels(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes pixels;
  while (pixels.size() < count) pixels.insert(pixels.end(), 1 + random() % 3, static_cast<uint8_t>(random()));
  pixels.resize(count);
  return pixels;
}

// ---- Code streams and files built byte by byte ------------------------------------------------

struct TCode {
  int32_t Value;
  int32_t Width;
};

Bytes PackCodes(const std::vector<TCode>& codes) {
  Bytes bytes;
  uint32_t bits = 0;
  int32_t count = 0;
  for (const TCode& code : codes) {
    bits |= uint32_t(code.Value) << count;
    count += code.Width;
    for (; count >= 8; count -= 8, bits >>= 8) bytes.push_back(static_cast<uint8_t>(bits));
  }
  if (count > 0) bytes.push_back(static_cast<uint8_t>(bits));
  return bytes;
}

// Data in sub-blocks of at most 255 bytes, ended by the zero-size sub-block.
Bytes SubBlocks(const Bytes& data, bool terminate = true) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(i), data.begin() + static_cast<ptrdiff_t>(i + n));
  }
  if (terminate) out.push_back(0);
  return out;
}

// The minimum code size byte and the codes in sub-blocks.
Bytes ImageData(int32_t minCodeSize, const std::vector<TCode>& codes, bool terminate = true) {
  Bytes data{static_cast<uint8_t>(minCodeSize)};
  const Bytes blocks = SubBlocks(PackCodes(codes), terminate);
  data.insert(data.end(), blocks.begin(), blocks.end());
  return data;
}

// What the encoder makes of the pixels: the minimum code size byte and the sub-blocks.
Bytes Encoded(const Bytes& pixels) {
  const TRoutinesInForce streams(StreamBackend);
  TMemoryStream stream;
  gif::EncodeGifLzw(StreamBackend, &stream, pixels.data(), pixels.size());
  return Bytes(stream.Data(), stream.Data() + stream.GetSize());
}

// A GIF file: a header with a global table of `colors` entries (a power of two; none for
// 0), then the blocks appended in order, then the trailer.
class TGifFile {
 public:
  TGifFile(int32_t width, int32_t height, int32_t colors = 8, uint8_t background = 0) {
    const std::string_view signature = "GIF89a";
    bytes_.assign(signature.begin(), signature.end());
    Word(width);
    Word(height);
    bytes_.push_back(static_cast<uint8_t>(colors > 0 ? GifColorTableFlag | 0x70 | TableSizeField(colors) : 0x70));
    bytes_.push_back(background);
    bytes_.push_back(0);
    Table(colors, 0);
  }

  TGifFile& ControlBlock(uint8_t packed, uint8_t transparentIndex = 0) {
    bytes_.insert(bytes_.end(),
                  {GifExtensionIntroducer, GifGraphicControlLabel, 4, packed, 10, 0, transparentIndex, 0});
    return *this;
  }
  TGifFile& Disposal(TDisposalMethod disposal) { return ControlBlock(static_cast<uint8_t>(disposal << 2)); }

  /// A frame; localColors > 0 adds a local table of that many entries (a power of two).
  TGifFile& Frame(int32_t left, int32_t top, int32_t width, int32_t height, const Bytes& imageData,
                  int32_t localColors = 0, bool interlaced = false) {
    bytes_.push_back(GifImageIntroducer);
    Word(left);
    Word(top);
    Word(width);
    Word(height);
    uint8_t packed = interlaced ? GifInterlacedFlag : 0;
    if (localColors > 0) packed |= GifColorTableFlag | TableSizeField(localColors);
    bytes_.push_back(packed);
    Table(localColors, 100);
    bytes_.insert(bytes_.end(), imageData.begin(), imageData.end());
    return *this;
  }
  /// A frame of pixels coded by the encoder.
  TGifFile& PixelFrame(int32_t left, int32_t top, int32_t width, int32_t height, const Bytes& pixels,
                       int32_t localColors = 0) {
    return Frame(left, top, width, height, Encoded(pixels), localColors);
  }
  TGifFile& Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  [[nodiscard]] Bytes Finish() const {
    Bytes bytes = bytes_;
    bytes.push_back(GifTrailer);
    return bytes;
  }

  /// Entry i of a table made with this seed.
  static TPalette32 Entry(int32_t i, int32_t seed) {
    return TPalette32{uint8_t(i * 3 + seed), uint8_t(i * 5 + seed), uint8_t(i * 11 + seed), 255};
  }

 private:
  static uint8_t TableSizeField(int32_t colors) {
    return static_cast<uint8_t>(std::countr_zero(static_cast<unsigned>(colors)) - 1);
  }
  void Word(int32_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
  }
  void Table(int32_t colors, int32_t seed) {
    for (int32_t i = 0; i < colors; ++i) {
      const TPalette32 entry = Entry(i, seed);
      bytes_.insert(bytes_.end(), {entry.R, entry.G, entry.B});
    }
  }

  Bytes bytes_;
};

// Records the rows the decoder delivers.
class TRecordingSink final : public gif::TGifRowSink {
 public:
  TRecordingSink(int32_t width, int32_t height) : Width(width), Pixels(size_t(width) * size_t(height), 0xEE) {}
  void StoreRow(int32_t y, const uint8_t* pixels) override {
    Rows.push_back(y);
    std::memcpy(Pixels.data() + size_t(y) * size_t(Width), pixels, size_t(Width));
  }
  int32_t Width;
  Bytes Pixels;
  std::vector<int32_t> Rows;
};

struct TDecoded {
  Bytes Pixels;
  std::vector<int32_t> Rows;
  int32_t Position = 0;  ///< where the decoder left the handle
};

TDecoded Decode(Bytes data, int32_t width, int32_t height, bool interlaced = false) {
  TMemoryIOBlock block{data.data(), 0, static_cast<int32_t>(data.size())};
  TRecordingSink sink(width, height);
  gif::DecodeGifLzw(MemoryBackend, &block, width, height, interlaced, sink);
  return {sink.Pixels, sink.Rows, block.Position};
}

// ---- Files written by ImageMagick and gifbuild ---------------------------------------------------

struct TProgramFixture {
  const char* Name;
  int32_t Width;
  int32_t Height;
  size_t Frames;
  /// The global table's background index where all frames use the global table, else -1.
  int32_t Background;
};

void PrintTo(const TProgramFixture& fixture, std::ostream* out) { *out << fixture.Name; }

// Every pixel of every frame against ImageMagick's composition. Where ImageMagick shows the
// canvas transparent, only the alpha must agree. ImageMagick draws the background entry of
// the global table opaque; the library makes that entry transparent.
void ExpectFramesMatch(const TDynImageDataArray& frames, const Bytes& rgba, int32_t background) {
  const TImageData& first = frames.front();
  const size_t frameBytes = size_t(first.Width) * size_t(first.Height) * 4;
  ASSERT_EQ(rgba.size(), frameBytes * frames.size());
  int failures = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    const TImageData& image = frames[f];
    for (int32_t y = 0; y < image.Height; ++y) {
      for (int32_t x = 0; x < image.Width; ++x) {
        const TPixel32 p = ReadPixel32(image, x, y);
        const uint8_t* ref = rgba.data() + f * frameBytes + (size_t(y) * size_t(image.Width) + size_t(x)) * 4;
        const uint8_t alpha = IndexAt(image, x, y) == background ? 0 : 255;
        if (ref[3] == 0 ? p.A == 0 : p.R == ref[0] && p.G == ref[1] && p.B == ref[2] && p.A == alpha) continue;
        ADD_FAILURE() << "frame " << f << " pixel (" << x << ", " << y << "): RGBA " << int(p.R) << " " << int(p.G)
                      << " " << int(p.B) << " " << int(p.A) << ", reference " << int(ref[0]) << " " << int(ref[1])
                      << " " << int(ref[2]) << " " << int(ref[3]);
        if (++failures == 5) return;
      }
    }
  }
}

class GifProgramFixtures : public ::testing::TestWithParam<TProgramFixture> {};

TEST_P(GifProgramFixtures, ComposeFramesAsImageMagickDoes) {
  const TProgramFixture& fixture = GetParam();
  TImageArrayOwner loaded;
  ASSERT_TRUE(Gif().LoadFileImages(FixturePath(fixture.Name), loaded.Images, false));
  ASSERT_EQ(loaded.Images.size(), fixture.Frames);
  for (const TImageData& image : loaded.Images) {
    EXPECT_EQ(image.Format, Index8);
    EXPECT_EQ(image.Width, fixture.Width);
    EXPECT_EQ(image.Height, fixture.Height);
    if (fixture.Background >= 0) {
      EXPECT_EQ(image.Palette[fixture.Background].A, 0);
    }
  }
  ExpectFramesMatch(loaded.Images, Reference(fixture.Name), fixture.Background);
}

INSTANTIATE_TEST_SUITE_P(Files, GifProgramFixtures,
                         ::testing::Values(TProgramFixture{"im-87a.gif", 13, 7, 1, 51},
                                           TProgramFixture{"im-noise.gif", 96, 64, 1, 0},
                                           TProgramFixture{"gb-interlaced.gif", 7, 19, 1, 7},
                                           TProgramFixture{"gb-local-tables.gif", 6, 5, 2, -1},
                                           TProgramFixture{"gb-transparency.gif", 6, 5, 2, 15},
                                           TProgramFixture{"gb-disposal.gif", 8, 6, 6, 15}),
                         [](const ::testing::TestParamInfo<TProgramFixture>& info) {
                           std::string name = info.param.Name;
                           name.resize(name.size() - 4);
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST(GifReader, FileWithoutTablesGetsTheGenerated332Palette) {
  // The same file as gb-interlaced.gif without its global table, and a size field of 7.
  TImageArrayOwner withTable, without;
  ASSERT_TRUE(LoadBytes(Fixture("gb-interlaced.gif"), withTable));
  ASSERT_TRUE(LoadBytes(Fixture("gb-no-table.gif"), without));
  ASSERT_EQ(without.Images.size(), 1u);
  EXPECT_EQ(PixelBytes(without.Images[0]), PixelBytes(withTable.Images[0]));

  const TPalette32* palette = without.Images[0].Palette;
  EXPECT_EQ(palette[0], (TPalette32{0, 0, 0, 255}));
  EXPECT_EQ(palette[255], (TPalette32{255, 255, 255, 255}));
  // Red in bits 5-7, green in bits 2-4, blue in bits 0-1; the background entry stays opaque.
  EXPECT_EQ(palette[0xE0], (TPalette32{0, 0, 255, 255}));
  EXPECT_EQ(palette[0x1C], (TPalette32{0, 255, 0, 255}));
  EXPECT_EQ(palette[0x03], (TPalette32{255, 0, 0, 255}));
  for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(palette[i].A, 255) << i;
}

TEST(GifReader, DamagedImageDataFailsWithTheDecodingError) {
  for (const char* name : {"min-code-size-1.gif", "min-code-size-10.gif", "cut-in-image-data.gif"}) {
    SCOPED_TRACE(name);
    TImageArrayOwner loaded;
    const std::string file = FixturePath(name);
    EXPECT_EQ(ImagingErrorOf([&] { Gif().LoadFileImages(file, loaded.Images, false); }),
              "Error while loading images from file \"" + file + "\" (file format: gif). Exception Message: " +
                  LzwError);
    EXPECT_TRUE(loaded.Images.empty());
  }
}

TEST(GifReader, LoadsByContentUnderAnotherNameAndKeepsTheFirstFrame) {
  TScratchDirectory scratch;
  const std::string file = scratch.File("animation.PNG");
  WriteWholeFile(file, Fixture("gb-disposal.gif"));
  TImageArrayOwner frames;
  ASSERT_TRUE(LoadBytes(Fixture("gb-disposal.gif"), frames));

  TImageData image;
  ASSERT_TRUE(LoadImageFile(file, image));
  EXPECT_EQ(image.Width, 8);
  EXPECT_EQ(image.Height, 6);
  EXPECT_EQ(PixelBytes(image), PixelBytes(frames.Images[0]));
  ReleaseImage(image);
}

// ---- Detection and the block walker ----------------------------------------------------------------

TEST(GifDetection, AcceptsCompleteHeadersOfBothVersions) {
  const Bytes file = TGifFile(2, 2).Finish();
  struct TCase {
    const char* Signature;
    size_t Length;
    bool Expected;
  };
  for (const TCase& c : {TCase{"GIF87a", 13, true}, TCase{"GIF89a", 13, true}, TCase{"GIF89a", 12, false},
                         TCase{"GIF88a", 13, false}, TCase{"GIF89b", 13, false}, TCase{"gif89a", 13, false}}) {
    SCOPED_TRACE(std::string(c.Signature) + " " + std::to_string(c.Length));
    Bytes bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(c.Length));
    std::memcpy(bytes.data(), c.Signature, 6);
    const TRoutinesInForce memory(MemoryBackend);
    TMemoryIOBlock block{bytes.data(), 0, static_cast<int32_t>(bytes.size())};
    EXPECT_EQ(Gif().DetectFormat(&block), c.Expected);
    EXPECT_EQ(block.Position, 0);
  }
  EXPECT_FALSE(Gif().DetectFormat(nullptr));
}

TEST(GifReader, GraphicControlBlockAppliesToTheNextFrameOnly) {
  const Bytes pixels{1, 2, 1, 2};
  const Bytes file = TGifFile(2, 2)
                         .ControlBlock(GifTransparencyFlag | dmLeave << 2, 1)
                         .PixelFrame(0, 0, 2, 2, pixels)
                         .PixelFrame(0, 0, 2, 2, Bytes{3, 3, 1, 3})
                         .Finish();
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  ASSERT_EQ(loaded.Images.size(), 2u);
  EXPECT_EQ(loaded.Images[0].Palette[1].A, 0);
  EXPECT_EQ(loaded.Images[1].Palette[1].A, 255);
  // Index 1 of the second frame is opaque: it is drawn.
  EXPECT_EQ((PixelBytes(loaded.Images[1])), (Bytes{3, 3, 1, 3}));
  // The first frame drew its index-1 pixels nowhere: they left the background index.
  EXPECT_EQ((PixelBytes(loaded.Images[0])), (Bytes{0, 2, 0, 2}));
}

TEST(GifReader, PaletteComesFromTheLocalTableOverTheGlobalOne) {
  const Bytes file = TGifFile(2, 1, 4, 3).PixelFrame(0, 0, 2, 1, {0, 1}, 2).PixelFrame(0, 0, 2, 1, {0, 1}).Finish();
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  ASSERT_EQ(loaded.Images.size(), 2u);
  // The local table: its entries, and zeros beyond them; no entry is made transparent.
  const TPalette32* local = loaded.Images[0].Palette;
  EXPECT_EQ(local[1], TGifFile::Entry(1, 100));
  EXPECT_EQ(local[2], (TPalette32{0, 0, 0, 0}));
  EXPECT_EQ(local[3].A, 0);
  // The global table, with its background entry 3 transparent.
  const TPalette32* global = loaded.Images[1].Palette;
  EXPECT_EQ(global[1], TGifFile::Entry(1, 0));
  EXPECT_EQ(global[3], (TPalette32{TGifFile::Entry(3, 0).B, TGifFile::Entry(3, 0).G, TGifFile::Entry(3, 0).R, 0}));
}

TEST(GifReader, PreviousFrameDisposalPreparesTheCanvas) {
  // A full first frame of index 3 with the given disposal, then a 1 x 1 frame of index 2;
  // background index 4.
  struct TCase {
    TDisposalMethod Disposal;
    uint8_t Expected;  ///< the second image outside the second frame
  };
  for (const TCase& c : {TCase{dmUndefined, 0}, TCase{dmLeave, 3}, TCase{dmRestoreBackground, 4},
                         TCase{dmRestorePrevious, 0}, TCase{dmReserved5, 0}}) {
    SCOPED_TRACE(int(c.Disposal));
    const Bytes file = TGifFile(2, 2, 8, 4)
                           .Disposal(c.Disposal)
                           .PixelFrame(0, 0, 2, 2, {3, 3, 3, 3})
                           .PixelFrame(0, 0, 1, 1, {2})
                           .Finish();
    TImageArrayOwner loaded;
    ASSERT_TRUE(LoadBytes(file, loaded));
    ASSERT_EQ(loaded.Images.size(), 2u);
    EXPECT_EQ(PixelBytes(loaded.Images[1]), (Bytes{2, c.Expected, c.Expected, c.Expected}));
  }
}

TEST(GifReader, RestorePreviousCopiesTheImageBeforeTheLast) {
  const Bytes file = TGifFile(3, 1)
                         .Disposal(dmLeave)
                         .PixelFrame(0, 0, 3, 1, {1, 1, 1})
                         .Disposal(dmRestorePrevious)
                         .PixelFrame(1, 0, 2, 1, {5, 5})
                         .PixelFrame(2, 0, 1, 1, {6})
                         .Finish();
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  ASSERT_EQ(loaded.Images.size(), 3u);
  EXPECT_EQ(PixelBytes(loaded.Images[1]), (Bytes{1, 5, 5}));
  EXPECT_EQ(PixelBytes(loaded.Images[2]), (Bytes{1, 1, 6}));
}

TEST(GifReader, FramesReachingBeyondTheCanvasAreCut) {
  // A 3 x 3 frame at (2, 1) on a 4 x 3 canvas, and frames that miss the canvas entirely.
  Bytes pixels(9);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(10 + i);
  const Bytes file = TGifFile(4, 3)
                         .Disposal(dmLeave)
                         .PixelFrame(2, 1, 3, 3, pixels)
                         .Disposal(dmLeave)
                         .PixelFrame(4, 0, 2, 2, {1, 1, 1, 1})
                         .Disposal(dmLeave)
                         .PixelFrame(65535, 65535, 1, 1, {1})
                         .Finish();
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  ASSERT_EQ(loaded.Images.size(), 3u);
  const Bytes expected{0, 0, 0, 0,  //
                       0, 0, 10, 11,  //
                       0, 0, 13, 14};
  for (const TImageData& image : loaded.Images) EXPECT_EQ(PixelBytes(image), expected);
}

TEST(GifReader, EarlyEndCodeLeavesIndexZeroInTheRestOfTheFrame) {
  // The frame decodes one pixel of index 2 and ends; the rest of it is index 0 over a
  // canvas of index 3.
  const Bytes data = ImageData(2, {{4, 3}, {2, 3}, {5, 3}});
  const Bytes file =
      TGifFile(3, 2).Disposal(dmLeave).PixelFrame(0, 0, 3, 2, Bytes(6, 3)).Frame(0, 0, 2, 2, data).Finish();
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  ASSERT_EQ(loaded.Images.size(), 2u);
  EXPECT_EQ(PixelBytes(loaded.Images[1]), (Bytes{2, 0, 3, 0, 0, 3}));
}

TEST(GifReader, SkipsKnownExtensionsAndStopsAtUnknownOnes) {
  const Bytes frame = Encoded({1, 2});
  const Bytes comment{GifExtensionIntroducer, GifCommentLabel, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
  const Bytes plainText{GifExtensionIntroducer, GifPlainTextLabel, 12, 0, 0, 0, 0, 2, 0, 1, 0, 8, 8, 1, 0,
                        2, 'h', 'i', 0};
  const Bytes application{GifExtensionIntroducer, GifApplicationLabel, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                          'E', '2', '.', '0', 3, 1, 0, 0, 0};
  const Bytes unknown{GifExtensionIntroducer, 0x99, 3, 'x', 'y', 'z', 0};

  TImageArrayOwner all;
  ASSERT_TRUE(LoadBytes(TGifFile(2, 1)
                            .Raw(application)
                            .Frame(0, 0, 2, 1, frame)
                            .Raw(comment)
                            .Raw(plainText)
                            .Frame(0, 0, 2, 1, frame)
                            .Finish(),
                        all));
  EXPECT_EQ(all.Images.size(), 2u);

  // The byte after an unknown label is taken as the next introducer: the walk ends there
  // and the frames before it remain.
  TImageArrayOwner cut;
  ASSERT_TRUE(LoadBytes(TGifFile(2, 1).Frame(0, 0, 2, 1, frame).Raw(unknown).Frame(0, 0, 2, 1, frame).Finish(), cut));
  EXPECT_EQ(cut.Images.size(), 1u);
}

TEST(GifReader, OnlyFirstStopsAfterTheFirstFrame) {
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(Fixture("gb-disposal.gif"), loaded, true));
  EXPECT_EQ(loaded.Images.size(), 1u);
}

TEST(GifReader, FilesWithoutAnyUsableFrameAreRefused) {
  struct TCase {
    const char* What;
    Bytes File;
  };
  const Bytes frame = Encoded({1});
  for (const TCase& c : {TCase{"no frame", TGifFile(2, 2).Finish()},
                         TCase{"empty screen", TGifFile(0, 2).Frame(0, 0, 1, 1, frame).Finish()},
                         TCase{"trailer only after the header", TGifFile(2, 2, 0).Finish()}}) {
    SCOPED_TRACE(c.What);
    TImageArrayOwner loaded;
    EXPECT_FALSE(LoadBytes(c.File, loaded));
    EXPECT_TRUE(loaded.Images.empty());
  }
  // A frame without pixels leaves the canvas as it is.
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(TGifFile(2, 1, 8, 6).Frame(0, 0, 0, 0, ImageData(2, {{4, 3}, {5, 3}})).Finish(), loaded));
  EXPECT_EQ(PixelBytes(loaded.Images[0]), (Bytes{6, 6}));
}

// Cuts every fixture at every length and damages bytes at random: the reader returns or
// raises EImagingError, and the sanitizer build sees no stray access.
TEST(GifReader, SurvivesCutAndDamagedFiles) {
  std::mt19937 random(20240611);
  for (const char* name : {"gb-disposal.gif", "gb-interlaced.gif", "gb-local-tables.gif", "im-87a.gif"}) {
    SCOPED_TRACE(name);
    const Bytes file = Fixture(name);
    const auto survives = [](const Bytes& bytes) {
      TImageArrayOwner loaded;
      try {
        if (LoadBytes(bytes, loaded)) {
          for (const TImageData& image : loaded.Images) EXPECT_TRUE(IsImageValid(image));
        }
      } catch (const EImagingError& error) {
        EXPECT_EQ(error.Message(), LzwError);
      }
    };
    for (size_t length = 13; length < file.size(); ++length)
      survives(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(length)));
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = file;
      for (int i = 0; i < 3; ++i) damaged[13 + random() % (damaged.size() - 13)] = static_cast<uint8_t>(random());
      survives(damaged);
    }
  }
}

// ---- The LZW decoder -------------------------------------------------------------------------------

// Minimum code size 2: clear code 4, end code 5, first free code 6, 3-bit codes until the
// table reaches 8 entries.
TEST(GifLzwDecoder, DecodesCodesOfTheSmallestWidths) {
  struct TCase {
    const char* What;
    int32_t Width;
    int32_t Height;
    std::vector<TCode> Codes;
    Bytes Expected;
  };
  const TCase cases[] = {
      {"plain roots", 3, 1, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}}, {1, 2, 3}},
      {"a code defined by itself", 3, 1, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, {1, 1, 1}},
      {"a code beyond the next free one reads as that one", 3, 1, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, {1, 1, 1}},
      {"widths grow when the table reaches the limit", 3, 2,
       {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {6, 4}, {0, 4}, {5, 4}}, {1, 2, 3, 1, 2, 0}},
      {"a clear code restarts the table and the width", 3, 2,
       {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {0, 3}, {6, 3}, {5, 3}}, {1, 2, 3, 0, 0, 0}},
      {"the code after a clear code gives its low bits", 1, 1, {{4, 3}, {7, 3}, {5, 3}}, {3}},
      {"codes after the last row are not used", 2, 1, {{4, 3}, {0, 3}, {1, 3}, {7, 3}, {5, 3}}, {0, 1}},
      {"an early end code leaves zeros", 3, 2, {{4, 3}, {2, 3}, {5, 3}}, {2, 0, 0, 0, 0, 0}},
      {"no clear code at the start", 2, 1, {{1, 3}, {3, 3}, {5, 3}}, {1, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes data = ImageData(2, c.Codes);
    const TDecoded decoded = Decode(data, c.Width, c.Height);
    EXPECT_EQ(decoded.Pixels, c.Expected);
    EXPECT_EQ(decoded.Rows.size(), size_t(c.Height));
    // The handle stays at the zero-size sub-block after the data.
    EXPECT_EQ(decoded.Position, int32_t(data.size()) - 1);
  }
  // Minimum code size 9: 10-bit codes, clear code 512, end code 513.
  EXPECT_EQ(Decode(ImageData(9, {{512, 10}, {44, 10}, {300, 10}, {513, 10}}), 2, 1).Pixels, (Bytes{44, 300 & 0xFF}));
}

TEST(GifLzwDecoder, FaultsRaiseTheDecodingError) {
  // Frames of 3 x 3 pixels unless stated: the codes end before the last row.
  struct TCase {
    const char* What;
    Bytes Data;
    int32_t Side = 3;
  };
  const TCase cases[] = {
      {"minimum code size 1", ImageData(1, {{2, 2}, {0, 2}, {3, 2}})},
      {"minimum code size 10", ImageData(10, {{1024, 11}, {0, 11}, {1025, 11}})},
      {"minimum code size 0", ImageData(0, {{1, 1}})},
      {"no minimum code size", {}},
      {"a zero-size sub-block before the end code", ImageData(2, {{4, 3}, {0, 3}, {1, 3}})},
      // The data ends two bits after the only pixel: too few for another code.
      {"no end code after the last row", ImageData(2, {{4, 3}, {0, 3}}), 1},
      {"input ending inside a sub-block", {2, 5, 0x0C}},
      {"input ending after the minimum code size", {2}},
      {"nothing after a clear code", ImageData(2, {{4, 3}})},
      {"a chain through a code not defined yet", ImageData(2, {{4, 3}, {7, 3}, {0, 3}, {6, 3}, {5, 3}})},
      {"a chain looping on itself", ImageData(2, {{4, 3}, {6, 3}, {0, 3}, {6, 3}, {5, 3}})},
      {"a chain through the end code", ImageData(2, {{4, 3}, {5, 3}, {0, 3}, {6, 3}, {5, 3}})},
      {"a code beyond the table with no string before it", ImageData(2, {{6, 3}, {5, 3}})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ImagingErrorOf([&] { Decode(c.Data, c.Side, c.Side); }), LzwError);
  }
}

TEST(GifLzwDecoder, InterlacedRowsArriveInPassOrder) {
  const TDecoded decoded = Decode(Encoded({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 1, 10, true);
  EXPECT_EQ(decoded.Rows, (std::vector<int32_t>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
  EXPECT_EQ(decoded.Pixels, (Bytes{0, 5, 3, 6, 2, 7, 4, 8, 1, 9}));
  // Frames of fewer rows skip the passes that start below them.
  EXPECT_EQ(Decode(Encoded({0, 1, 2}), 1, 3, true).Rows, (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(Decode(Encoded({0}), 1, 1, true).Rows, (std::vector<int32_t>{0}));
}

// ---- The LZW encoder -------------------------------------------------------------------------------

// A walk through pairs of 8-bit values that never repeats a pair: no string of two pixels
// occurs twice, so every code the encoder writes stands for a single pixel.
Bytes DistinctPairs(size_t count) {
  std::vector<bool> used(256 * 256);
  Bytes pixels{0};
  while (pixels.size() < count) {
    const uint8_t a = pixels.back();
    int32_t step = 1;
    while (step <= 256 && used[a * 256u + uint8_t(a + step)]) ++step;
    const auto b = static_cast<uint8_t>(a + step);
    used[a * 256u + b] = true;
    pixels.push_back(b);
  }
  return pixels;
}

// The codes for single-pixel strings: widened after code 512, 1024 and 2048 is assigned,
// and after code 4094 the pixel and a clear code, then 9 bits again.
std::vector<TCode> SinglePixelCodes(const Bytes& pixels, int32_t endWidth) {
  std::vector<TCode> codes{{256, 9}};
  int32_t last = 257;
  int32_t width = 9;
  bool empty = true;
  uint8_t current = 0;
  for (const uint8_t c : pixels) {
    if (empty) {
      current = c;
      empty = false;
      continue;
    }
    codes.push_back({current, width});
    current = c;
    const int32_t code = ++last;
    if (code == 512 || code == 1024 || code == 2048) {
      ++width;
    } else if (code == 4094) {
      codes.push_back({c, width});
      codes.push_back({256, width});
      empty = true;
      last = 257;
      width = 9;
    }
  }
  if (!empty) codes.push_back({current, width});
  codes.push_back({257, endWidth});
  return codes;
}

TEST(GifLzwEncoder, WidensAtEachLimitAndStartsAgainAt4094) {
  // 3838 pixels fill the table up to code 4094; the 255 after them end with code 511 as
  // the last one assigned.
  const Bytes pixels = DistinctPairs(3838 + 255);
  const std::vector<TCode> codes = SinglePixelCodes(pixels, 10);
  ASSERT_EQ(codes[255].Width, 9);
  ASSERT_EQ(codes[256].Width, 10);
  ASSERT_EQ(codes[767].Width, 10);
  ASSERT_EQ(codes[768].Width, 11);
  ASSERT_EQ(codes[1792].Width, 12);
  ASSERT_EQ(codes[3838].Value, pixels[3837]);
  ASSERT_EQ(codes[3839].Value, 256);
  ASSERT_EQ(codes[3839].Width, 12);
  ASSERT_EQ(codes[3840].Width, 9);

  const Bytes encoded = Encoded(pixels);
  EXPECT_EQ(encoded, ImageData(8, codes));
  EXPECT_EQ(Decode(encoded, int32_t(pixels.size()), 1).Pixels, pixels);
}

TEST(GifLzwEncoder, WritesTheEndCodeAsWideAsTheDecoderReadsIt) {
  // The last string makes a decoder define code 511 and widen to 10 bits before it reads
  // the end code. A 9-bit end code here ends on a byte boundary, one bit short of the code.
  const Bytes pixels = DistinctPairs(3838 + 255);
  const Bytes narrow = ImageData(8, SinglePixelCodes(pixels, 9));
  EXPECT_EQ(ImagingErrorOf([&] { Decode(narrow, int32_t(pixels.size()), 1); }), LzwError);
  EXPECT_EQ(Decode(Encoded(pixels), int32_t(pixels.size()), 1).Pixels, pixels);
}

TEST(GifLzwEncoder, RoundTripsThroughTheDecoder) {
  struct TCase {
    const char* What;
    Bytes Pixels;
  };
  const TCase cases[] = {
      {"one pixel", {7}},
      {"one value throughout", Bytes(20000, 42)},
      {"noise through several resets", NoisePixels(40000, 7)},
      {"a ramp", [] {
         Bytes ramp(70000);
         for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i / 97);
         return ramp;
       }()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes encoded = Encoded(c.Pixels);
    EXPECT_EQ(encoded[0], 8);
    // Full sub-blocks except the last one, then the zero-size one at the very end.
    std::vector<uint8_t> sizes;
    size_t pos = 1;
    for (; pos < encoded.size() && encoded[pos] != 0; pos += encoded[pos] + 1u) sizes.push_back(encoded[pos]);
    EXPECT_EQ(pos + 1, encoded.size());
    ASSERT_FALSE(sizes.empty());
    for (size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 255) << i;
    EXPECT_EQ(Decode(encoded, int32_t(c.Pixels.size()), 1).Pixels, c.Pixels);
  }
}

// ---- The writer ------------------------------------------------------------------------------------

// The blocks of a file the writer made: the offsets of the frames' image descriptors.
std::vector<size_t> WrittenFrames(const Bytes& file) {
  std::vector<size_t> frames;
  size_t pos = 13;
  while (pos < file.size() && file[pos] == GifExtensionIntroducer) {
    EXPECT_EQ(Bytes(file.begin() + ptrdiff_t(pos), file.begin() + ptrdiff_t(pos + 8)),
              (Bytes{0x21, 0xF9, 4, 0, 65, 0, 0, 0}));
    pos += 8;
    EXPECT_EQ(file[pos], GifImageIntroducer);
    frames.push_back(pos + 1);
    pos += 1 + 9 + 768 + 1;
    while (pos < file.size() && file[pos] != 0) pos += file[pos] + 1u;
    ++pos;
  }
  EXPECT_EQ(pos + 1, file.size());
  EXPECT_EQ(file.back(), GifTrailer);
  return frames;
}

TEST(GifWriter, WritesTheLargestScreenAndOneFramePerImage) {
  TImageArrayOwner images;
  images.Images.push_back(IndexedImage(100, 50, [](int32_t x, int32_t y) { return uint8_t(x + y); }));
  images.Images.push_back(IndexedImage(80, 60, [](int32_t x, int32_t y) { return uint8_t(x * y); }));
  const Bytes file = SaveBytes(images.Images);

  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
  EXPECT_EQ(WordAt(file, 6), 100);
  EXPECT_EQ(WordAt(file, 8), 60);
  EXPECT_EQ(file[10], 0x70);
  EXPECT_EQ(file[11], 0);
  EXPECT_EQ(file[12], 0);
  const std::vector<size_t> frames = WrittenFrames(file);
  ASSERT_EQ(frames.size(), 2u);
  for (size_t f = 0; f < frames.size(); ++f) {
    const size_t d = frames[f];
    const TImageData& image = images.Images[f];
    EXPECT_EQ(WordAt(file, d), 0);
    EXPECT_EQ(WordAt(file, d + 2), 0);
    EXPECT_EQ(WordAt(file, d + 4), image.Width);
    EXPECT_EQ(WordAt(file, d + 6), image.Height);
    EXPECT_EQ(file[d + 8], 0x87);
    EXPECT_EQ(file[d + 9 + 3 * 200 + 0], image.Palette[200].R);
    EXPECT_EQ(file[d + 9 + 3 * 200 + 2], image.Palette[200].B);
    EXPECT_EQ(file[d + 9 + 768], 8);
  }

  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  ASSERT_EQ(loaded.Images.size(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    const TImageData& image = images.Images[f];
    const TImageData& frame = loaded.Images[f];
    EXPECT_EQ(frame.Width, 100);
    EXPECT_EQ(frame.Height, 60);
    for (int32_t y = 0; y < image.Height; ++y)
      for (int32_t x = 0; x < image.Width; ++x) ASSERT_EQ(IndexAt(frame, x, y), IndexAt(image, x, y));
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(frame.Palette[i], image.Palette[i]) << i;
  }
}

TEST(GifWriter, ConvertsOtherFormatsToIndex8) {
  TImageData image = PatternImage(23, 9, A8R8G8B8);
  TImageData expected;
  ASSERT_TRUE(DuplicateImage(image, expected));
  ASSERT_TRUE(ConvertImageFormat(expected, Index8));
  const Bytes file = SaveBytes({image});
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  ASSERT_EQ(loaded.Images.size(), 1u);
  EXPECT_EQ(PixelBytes(loaded.Images[0]), PixelBytes(expected));
  for (int32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(loaded.Images[0].Palette[i].R, expected.Palette[i].R);
    EXPECT_EQ(loaded.Images[0].Palette[i].B, expected.Palette[i].B);
  }
  ReleaseImage(expected);
  ReleaseImage(image);
}

TEST(GifWriter, SkipsImagesTheSizeFieldsCannotDescribe) {
  TImageArrayOwner images;
  images.Images.push_back(IndexedImage(GifMaxSide + 1, 1, [](int32_t x, int32_t) { return uint8_t(x); }));
  images.Images.push_back(IndexedImage(3, 2, [](int32_t x, int32_t y) { return uint8_t(x + 3 * y); }));
  const Bytes file = SaveBytes(images.Images);
  EXPECT_EQ(WordAt(file, 6), 3);
  EXPECT_EQ(WordAt(file, 8), 2);
  EXPECT_EQ(WrittenFrames(file).size(), 1u);
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  EXPECT_EQ(PixelBytes(loaded.Images[0]), PixelBytes(images.Images[1]));
}

TEST(GifWriter, SavesAnAnimationThroughTheFilePipeline) {
  TScratchDirectory scratch;
  const std::string file = scratch.File("frames.gif");
  TImageArrayOwner images;
  for (uint8_t seed = 0; seed < 3; ++seed)
    images.Images.push_back(IndexedImage(31, 17, [seed](int32_t x, int32_t y) { return uint8_t(x * seed + y); }));
  ASSERT_TRUE(SaveImageFileMulti(file, images.Images));
  TImageArrayOwner loaded;
  ASSERT_TRUE(Gif().LoadFileImages(file, loaded.Images, false));
  ASSERT_EQ(loaded.Images.size(), 3u);
  for (size_t f = 0; f < 3; ++f) EXPECT_EQ(PixelBytes(loaded.Images[f]), PixelBytes(images.Images[f]));
}

// The animation of written-anim.gif: three frames of different sizes on a 20 x 12 screen,
// the last one noise.
TDynImageDataArray WrittenAnimation() {
  const Bytes noise = NoisePixels(20 * 12, 99);
  return {IndexedImage(20, 10, [](int32_t x, int32_t y) { return uint8_t((x * 3 + y * 5) % 40); }),
          IndexedImage(16, 12, [](int32_t x, int32_t y) { return uint8_t((x ^ y) * 9); }),
          IndexedImage(20, 12, [&noise](int32_t x, int32_t y) { return noise[size_t(y) * 20 + size_t(x)]; })};
}

TEST(GifWrittenFiles, MatchTheCopyPillowReads) {
  TImageArrayOwner images;
  images.Images = WrittenAnimation();
  const Bytes file = SaveBytes(images.Images);
  if (const char* exportDir = std::getenv("VELORN_GIF_EXPORT_DIR")) {
    WriteWholeFile(std::string(exportDir) + "/written-anim.gif", file);
    GTEST_SKIP() << "exported written-anim.gif";
  }
  EXPECT_EQ(file, Fixture("written-anim.gif"));

  // Each frame's own area, as the library and as Pillow read it back. Outside it the two
  // compose differently: the writer's disposal 0 leaves index 0 there for the library.
  TImageArrayOwner loaded;
  ASSERT_TRUE(LoadBytes(file, loaded));
  ASSERT_EQ(loaded.Images.size(), 3u);
  const Bytes pillow = Fixture("written-anim.pillow.rgba");
  constexpr size_t FrameBytes = 20 * 12 * 4;
  ASSERT_EQ(pillow.size(), 3 * FrameBytes);
  for (size_t f = 0; f < 3; ++f) {
    const TImageData& image = images.Images[f];
    for (int32_t y = 0; y < image.Height; ++y) {
      for (int32_t x = 0; x < image.Width; ++x) {
        const TPalette32 colour = image.Palette[IndexAt(image, x, y)];
        ASSERT_EQ(ReadPixel32(loaded.Images[f], x, y), colour) << f << ": " << x << ", " << y;
        const uint8_t* ref = pillow.data() + f * FrameBytes + (size_t(y) * 20 + size_t(x)) * 4;
        ASSERT_EQ((TPalette32{ref[2], ref[1], ref[0], ref[3]}), colour) << f << ": " << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace imaging::testing
