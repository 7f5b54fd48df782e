// The PNG image coder: the zlib wrapper and its errors; decoding of every colour type, bit
// depth and interlacing compared pixel for pixel with other decoders' results; colour keys,
// backgrounds, palettes, intrapixel differencing; short, endless and damaged image data;
// the row filters chosen on save; round trips of every savable pixel format.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "TestFileFormat.h"
#include "PngTestSupport.h"
#include "PngCodec.h"
#include "PngRows.h"
#include "Zlib.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

// Runs the operation and describes how it ended as one string. Catching by reference keeps the
// real class, so ErrorOf<EZlibError> can report ECompressionError. An exception outside TError's
// family and a normal return give texts of their own, so neither can pass for the expected error.
template <typename TError>
std::string ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const TError& error) {
    return std::string(error.ClassName()) + ": " + error.Message();
  } catch (...) {
    return "(another kind of error)";
  }
  return "(no error)";
}

// Produces the same noise for the same seed on each run. The byte comes from bits 16 to 23 of the
// state because the lowest bits of such a generator repeat after very few steps.
TBytes Pattern(size_t size, uint32_t seed) {
  TBytes bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// ---- zlib wrapper ---------------------------------------------------------------------------

TEST(PngZlib, RoundTripsThroughZlibItself) {
  const TBytes noisy = Pattern(300000, 1);
  const TBytes flat(200000, 7);
  // Noise hardly shrinks and the flat buffer shrinks to almost nothing, so the output buffers are
  // tried at both extremes. Level 0 stores the data without compressing it.
  for (const TBytes* input : {&noisy, &flat}) {
    for (int32_t level : {0, 1, 5, 9}) {
      const TByteBlock packed = CompressBuf(input->data(), input->size(), level);
      const TBytes packedBytes(packed.Data(), packed.Data() + packed.Size());
      EXPECT_EQ(ZlibInflate(packedBytes, input->size()), *input) << "level " << level;
      // The hint is a guess at the unpacked size, not a limit. 0 gives no guess, the second is
      // exact and 100 is far too small, yet each must return the full data.
      for (int32_t hint : {0, static_cast<int32_t>(input->size()), 100}) {
        const TByteBlock unpacked = DecompressBuf(packed.Data(), packed.Size(), hint);
        ASSERT_EQ(unpacked.Size(), static_cast<int32_t>(input->size()));
        EXPECT_EQ(std::memcmp(unpacked.Data(), input->data(), input->size()), 0);
      }
    }
  }
  // Null input of size 0 still yields a complete zlib stream, which unpacks to zero bytes instead
  // of raising.
  const TByteBlock empty = CompressBuf(nullptr, 0, 5);
  EXPECT_EQ(DecompressBuf(empty.Data(), empty.Size(), 0).Size(), 0);
}

TEST(PngZlib, FailuresRaiseZlibErrorsWithZlibsText) {
  const TBytes packed = ZlibCompress(Pattern(5000, 2));
  TBytes damaged = packed;
  // The low four bits of this byte name the compression method, 8 for deflate. Flipping them gives
  // 7, which zlib rejects at once as a data error.
  damaged[0] ^= 0xFF;  // the zlib header
  const TBytes cut(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packed.size() / 2));
  // A stream that needs a preset dictionary: zlib answers the same however often asked.
  TBytes withDictionary;
  {
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
    const Bytef dictionary[] = "dictionary";
    // The dictionary has to be set after deflateInit and before the first deflate call. The
    // stream's header then says that a dictionary is needed, and inflation cannot go on without
    // it.
    deflateSetDictionary(&stream, dictionary, sizeof dictionary);
    TBytes input(100, 'd'), out(256);
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // 256 output bytes are ample for 100 equal input bytes, so a single call with Z_FINISH reaches
    // the end of the stream.
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer to the bytes really written, reading the count while the stream is still
    // open.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    withDictionary = out;
  }
  struct TCase {
    const TBytes* Input;
    const char* Expected;
  };
  // An empty input is treated like a stream that was cut off, so it raises a buffer error and does
  // not return an empty block.
  const TBytes nothing;
  for (const TCase& c : {TCase{&damaged, "EDecompressionError: zlib: data error"},
                         TCase{&cut, "EDecompressionError: zlib: buffer error"},
                         TCase{&nothing, "EDecompressionError: zlib: buffer error"},
                         TCase{&withDictionary, "EDecompressionError: zlib: need dictionary"}}) {
    EXPECT_EQ(
        ErrorOf<EZlibError>([&] { (void)DecompressBuf(c.Input->data(), static_cast<int32_t>(c.Input->size()), 0); }),
        c.Expected);
  }
  const uint8_t byte = 1;
  // zlib accepts levels from -1 to 9, so 10 here and -7 below are refused when compression starts,
  // before the input byte matters.
  EXPECT_EQ(ErrorOf<EZlibError>([&] { (void)CompressBuf(&byte, 1, 10); }), "ECompressionError: zlib: stream error");
  // Both derive from the base error through EZlibError.
  EXPECT_EQ(ErrorOf<EError>([&] { (void)CompressBuf(&byte, 1, -7); }), "ECompressionError: zlib: stream error");
}

TEST(PngZlib, InflationStopsAtTheLimit) {
  // 8 MiB of zeros in a few KiB: only the first bytes are wanted.
  const TBytes packed = ZlibCompress(TBytes(8 << 20, 0));
  // The last argument limits the output. The result has exactly 1000 bytes although the stream
  // holds 8388608, and stopping early is not an error.
  const TByteBlock head = DecompressBuf(packed.data(), static_cast<int32_t>(packed.size()), 0, 1000);
  EXPECT_EQ(head.Size(), 1000);
  // A stream without its Adler-32 trailer is fine once the limit is reached, and not
  // before it.
  const TBytes data = Pattern(4000, 3);
  const TBytes packedData = ZlibCompress(data);
  const TBytes noTrailer(packedData.begin(), packedData.end() - 4);
  // The limit equals the data size, so inflation is finished before the four checksum bytes are
  // needed. Without a limit the same stream raises a buffer error, because its end is then
  // required.
  const TByteBlock all = DecompressBuf(noTrailer.data(), static_cast<int32_t>(noTrailer.size()), 0, 4000);
  ASSERT_EQ(all.Size(), 4000);
  EXPECT_EQ(std::memcmp(all.Data(), data.data(), data.size()), 0);
  EXPECT_EQ(
      ErrorOf<EZlibError>([&] { (void)DecompressBuf(noTrailer.data(), static_cast<int32_t>(noTrailer.size()), 0); }),
      "EDecompressionError: zlib: buffer error");
}

// ---- Decoding compared with other decoders --------------------------------------------------

bool FixtureExists(const std::string& name) {
  std::FILE* file = std::fopen(FixturePath(name).c_str(), "rb");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

// Copies the sample with memcpy because the pointer may be at an odd address, for instance inside
// a byte vector. The value is read in the machine's own byte order.
uint16_t Sample16(const uint8_t* pixel, int index) {
  uint16_t value;
  std::memcpy(&value, pixel + 2 * index, 2);
  return value;
}

// Pixel i as 16-bit R, G, B, A, read straight from the decoded bytes.
std::array<uint16_t, 4> Rgba16At(const TImageData& image, int32_t i) {
  const auto* bytes = static_cast<const uint8_t*>(image.Pixels);
  // Multiplying by 257 repeats the byte in both halves: 0x12 becomes 0x1212 and 255 becomes 65535.
  // Shifting right by 8 gives the original byte back, which the 8-bit comparison uses.
  const auto wide = [](uint8_t v) { return static_cast<uint16_t>(v * 257); };
  switch (image.Format) {
    case Gray8: return {wide(bytes[i]), wide(bytes[i]), wide(bytes[i]), 65535};
    case A8Gray8: {
      const uint8_t* p = bytes + 2 * i;
      return {wide(p[0]), wide(p[0]), wide(p[0]), wide(p[1])};
    }
    case Index8: {
      const TPixel32 entry = image.Palette[bytes[i]];
      return {wide(entry.R), wide(entry.G), wide(entry.B), wide(entry.A)};
    }
    // Colour samples lie in memory as blue, green, red and then alpha, so red is read from index
    // 2. The 16-bit formats below follow the same order.
    case R8G8B8: {
      const uint8_t* p = bytes + 3 * i;
      return {wide(p[2]), wide(p[1]), wide(p[0]), 65535};
    }
    case A8R8G8B8: {
      const uint8_t* p = bytes + 4 * i;
      return {wide(p[2]), wide(p[1]), wide(p[0]), wide(p[3])};
    }
    case Gray16: {
      const uint16_t g = Sample16(bytes + 2 * i, 0);
      return {g, g, g, 65535};
    }
    case A16Gray16: {
      const uint8_t* p = bytes + 4 * i;
      return {Sample16(p, 0), Sample16(p, 0), Sample16(p, 0), Sample16(p, 1)};
    }
    case R16G16B16: {
      const uint8_t* p = bytes + 6 * i;
      return {Sample16(p, 2), Sample16(p, 1), Sample16(p, 0), 65535};
    }
    case A16R16G16B16: {
      const uint8_t* p = bytes + 8 * i;
      return {Sample16(p, 2), Sample16(p, 1), Sample16(p, 0), Sample16(p, 3)};
    }
    default: return {};
  }
}

// Every reference stored next to the fixture, compared pixel for pixel; 16-bit samples
// meet an 8-bit reference with their high byte.
void ExpectMatchesReferences(const std::string& name, TImageFormatId format) {
  SCOPED_TRACE(name);
  TImageOwner decoded;
  ASSERT_TRUE(ReadPng(ReadFixture(name), decoded.Image));
  const TImageData& image = decoded.Image;
  ASSERT_TRUE(IsImageValid(image));
  EXPECT_EQ(image.Format, format);
  const int32_t pixels = image.Width * image.Height;
  const std::string base = name.substr(0, name.rfind('.'));
  int references = 0;
  if (FixtureExists(base + ".rgba")) {
    const TBytes rgba = ReadFixture(base + ".rgba");
    ASSERT_EQ(rgba.size(), size_t(pixels) * 4);
    for (int32_t i = 0; i < pixels; ++i) {
      const std::array<uint16_t, 4> ours = Rgba16At(image, i);
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(ours[c] >> 8, rgba[size_t(i) * 4 + size_t(c)]) << "pixel " << i << " channel " << c;
    }
    ++references;
  }
  if (FixtureExists(base + ".gray16")) {
    const TBytes gray = ReadFixture(base + ".gray16");
    ASSERT_EQ(gray.size(), size_t(pixels) * 2);
    // Compares just the first channel, since the .gray16 file has one sample per pixel.
    for (int32_t i = 0; i < pixels; ++i) ASSERT_EQ(Rgba16At(image, i)[0], Sample16(gray.data(), i)) << "pixel " << i;
    ++references;
  }
  if (FixtureExists(base + ".rgba16")) {
    const TBytes rgba = ReadFixture(base + ".rgba16");
    ASSERT_EQ(rgba.size(), size_t(pixels) * 8);
    for (int32_t i = 0; i < pixels; ++i)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(Rgba16At(image, i)[c], Sample16(rgba.data(), i * 4 + c)) << "pixel " << i << " channel " << c;
    ++references;
  }
  // Without this check a fixture whose reference files are absent would pass with nothing
  // compared.
  EXPECT_GT(references, 0);
}

// The format of the fixture's header by the load table.
TImageFormatId FormatOfFixture(const std::string& name) {
  const TBytes file = ReadFixture(name);
  // The signature takes 8 bytes, the IHDR length and type 8, and width and height 8. That puts the
  // bit depth at offset 24 and the colour type at 25; the lookup wants the colour type first.
  const TPngLoadFormat* row = FindPngLoadFormat(file.at(25), file.at(24));
  return row != nullptr ? row->Format : FormatNone;
}

// Builds the fixture name from a row of the load table. Colour type 2 at depth 8 without
// interlacing gives basn2c08.png, and type 6 at depth 16 with interlacing gives basi6a16.png.
std::string ConformanceName(const TPngLoadFormat& row, bool interlaced) {
  const char kind = row.ColorType == 0 ? 'g' : row.ColorType == 2 ? 'c' : row.ColorType == 3 ? 'p' : 'a';
  char name[32];
  std::snprintf(name, sizeof name, "bas%c%d%c%02d.png", interlaced ? 'i' : 'n', row.ColorType, kind, row.BitDepth);
  return name;
}

TEST(PngDecode, EveryColourTypeBitDepthAndInterlacingMatchesOtherDecoders) {
  // The cases come from the load table itself, so a row added there needs both an interlaced and a
  // plain fixture with references, or this test fails.
  for (const TPngLoadFormat& row : PngLoadFormats)
    for (const bool interlaced : {false, true}) ExpectMatchesReferences(ConformanceName(row, interlaced), row.Format);
}

TEST(PngDecode, AwkwardSizesMatchOtherDecoders) {
  // Adam7 passes that start beyond the width or height, and every filter type at every
  // filter distance in both layouts.
  std::vector<std::string> names;
  // Adam7's second pass starts at column 4, so in images 1, 2 or 3 pixels wide it has no pixels
  // and takes no bytes in the stream. A decoder that expected a filter byte there would read the
  // following passes from the wrong place.
  for (const char* size : {"1x1", "1x6", "6x1", "2x2", "3x7", "9x3"})
    for (const char* kind : {"g8", "a8"})
      for (const char* layout : {"n", "i"})
        names.push_back(std::string("tiny-") + size + "-" + kind + "-" + layout + ".png");
  for (const char* kind : {"g08", "g16", "c08", "a08", "c16", "a16", "ga16"})
    for (const char* layout : {"n", "i"}) names.push_back(std::string("filters-") + kind + "-" + layout + ".png");
  names.emplace_back("filters-p02-i.png");
  for (const std::string& name : names) ExpectMatchesReferences(name, FormatOfFixture(name));
}

TEST(PngDecode, ChunkOddCasesDecodeLikeTheirPlainTwin) {
  for (const char* name : {"single-idat.png", "split-idat.png", "after-iend.png", "trns-palette.png"})
    ExpectMatchesReferences(name, FormatOfFixture(name));
  // "single-idat.png" with every CRC wrong.
  TImageOwner plain, badCrc;
  ASSERT_TRUE(ReadPng(ReadFixture("single-idat.png"), plain.Image));
  ASSERT_TRUE(ReadPng(ReadFixture("bad-crc.png"), badCrc.Image));
  // Equal sizes are required first, because memcmp below reads that many bytes from both images.
  ASSERT_EQ(badCrc.Image.Size, plain.Image.Size);
  EXPECT_EQ(std::memcmp(badCrc.Image.Pixels, plain.Image.Pixels, size_t(plain.Image.Size)), 0);
}

TBytes PixelBytes(const TImageData& image) {
  const auto* bytes = static_cast<const uint8_t*>(image.Pixels);
  return TBytes(bytes, bytes + image.Size);
}

// The key in tRNS is stored at the file's depth, while decoded gray runs from 0 to 255, so the key
// needs the pixels' factor: 255 at 1 bit, 85 at 2 bits, 17 at 4 bits. An unscaled key of 2 would
// match none of the 2-bit values 0, 85, 170 and 255.
TEST(PngDecode, GrayColourKeysAtPackedDepthsAreScaledLikeThePixels) {
  struct TCase {
    const char* Name;
    TBytes Expected;  // gray, alpha per pixel
  };
  const TCase cases[] = {
      // Values alternate 0, 1; key 1 is white.
      {"trns-gray1.png", {0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0}},
      // Values 0..3 twice; key 2 is 170 and there is no background: the key stays.
      {"trns-gray2.png", {0, 255, 85, 255, 170, 0, 255, 255, 0, 255, 85, 255, 170, 0, 255, 255}},
      // Values 0..7 times 17; key 2 is 34 and becomes the background 9, which is 153.
      {"trns-gray4.png", {0, 255, 17, 255, 153, 0, 51, 255, 68, 255, 85, 255, 102, 255, 119, 255}},
  };
  for (const TCase& c : cases) {
    TImageOwner decoded;
    ASSERT_TRUE(ReadPng(ReadFixture(c.Name), decoded.Image)) << c.Name;
    // The file has no alpha channel. The colour key alone turns the result into gray with alpha,
    // where matching pixels get 0 and the others 255.
    EXPECT_EQ(decoded.Image.Format, A8Gray8) << c.Name;
    EXPECT_EQ(PixelBytes(decoded.Image), c.Expected) << c.Name;
  }
}

TEST(PngDecode, ColourKeysGainAlphaAndTheBackgroundColour) {
  TImageOwner rgb8;
  ASSERT_TRUE(ReadPng(ReadFixture("trns-rgb8-bkgd.png"), rgb8.Image));
  // The key makes a 24-bit image into a 32-bit one. The expected bytes are in blue, green, red,
  // alpha order, so the pixel 31, 20, 10, 255 differs from the key just in its blue.
  EXPECT_EQ(rgb8.Image.Format, A8R8G8B8);
  // (10, 20, 30) becomes the background (200, 150, 100) with alpha 0; a pixel one off stays.
  EXPECT_EQ(PixelBytes(rgb8.Image), (TBytes{100, 150, 200, 0,   60,  50,  40,  255, 100, 150, 200, 0,  //
                                            31,  20,  10,  255, 100, 150, 200, 0,   0,   0,   0,   255}));

  TImageOwner rgb16;
  ASSERT_TRUE(ReadPng(ReadFixture("trns-rgb16-bkgd.png"), rgb16.Image));
  EXPECT_EQ(rgb16.Image.Format, A16R16G16B16);
  const auto* samples = static_cast<const uint16_t*>(rgb16.Image.Pixels);
  // Checks the first two pixels. The first matched the key and holds the background, red 0xFFFF,
  // green 0x8000 and blue 0x0001, with alpha 0; the second keeps its colour and gets full alpha.
  EXPECT_EQ(std::vector<uint16_t>(samples, samples + 8),
            (std::vector<uint16_t>{0x0001, 0x8000, 0xFFFF, 0, 0x9ABD, 0x5678, 0x1234, 0xFFFF}));
}

TEST(PngDecode, PalettesAreFilledOpaqueWhiteBeyondPlteWithAlphaFromTrns) {
  TImageOwner decoded;
  ASSERT_TRUE(ReadPng(ReadFixture("trns-palette.png"), decoded.Image));
  ASSERT_EQ(decoded.Image.Format, Index8);
  const TPalette32* palette = decoded.Image.Palette;
  EXPECT_EQ(palette[0], (TPixel32{0, 0, 255, 0}));
  EXPECT_EQ(palette[1], (TPixel32{0, 255, 0, 128}));
  EXPECT_EQ(palette[2], (TPixel32{255, 0, 0, 255}));
  EXPECT_EQ(palette[4], (TPixel32{250, 250, 250, 255}));
  // The file supplies entries 0 to 4. The rest must still be defined, so that a pixel index beyond
  // the PLTE chunk shows opaque white instead of leftover memory.
  for (int i = 5; i < 256; ++i) ASSERT_EQ(palette[i], (TPixel32{255, 255, 255, 255})) << i;
  EXPECT_EQ(PixelBytes(decoded.Image), (TBytes{0, 1, 2, 3, 4, 2, 3, 4, 0, 1}));
}

// Differencing stores red and blue minus green, and decoding adds green back modulo the sample
// range. At 8 bits the pixel x = 1, y = 0 is red 41, green 13, blue 226; it is stored as 28, 13,
// 213, and adding 13 restores it.
TEST(PngDecode, IntrapixelDifferencingAddsGreenBack) {
  // The pixels the fixture script differenced, at 8 and 16 bits.
  for (const int depth : {8, 16}) {
    TImageOwner decoded;
    ASSERT_TRUE(ReadPng(ReadFixture("intrapixel-rgb" + std::to_string(depth) + ".mng"), decoded.Image));
    ASSERT_EQ(decoded.Image.Format, depth == 8 ? R8G8B8 : R16G16B16);
    // Gives 255 or 65535, so the formulas below wrap just as samples of that depth do. Red at x =
    // 1, y = 0 is 97 + 200 = 297, which becomes 41.
    const uint32_t mask = (1u << depth) - 1;
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        const uint32_t r = depth == 8 ? (x * 97 + y * 31 + 200) & mask : (x * 40000 + y * 7 + 65000) & mask;
        const uint32_t g = depth == 8 ? (x * 13 + y * 150) & mask : (x * 30001 + y * 50000) & mask;
        const uint32_t b = depth == 8 ? (255 - x * 29 - y) & mask : (60000 - x * 9999 + y * 3) & mask;
        const std::array<uint16_t, 4> ours = Rgba16At(decoded.Image, y * 4 + x);
        // Rgba16At widens 8-bit samples by 257, so the expected values need the same factor.
        // 16-bit samples are compared as they are.
        const uint32_t scale = depth == 8 ? 257 : 1;
        EXPECT_EQ(ours[0], r * scale) << x << "," << y;
        EXPECT_EQ(ours[1], g * scale) << x << "," << y;
        EXPECT_EQ(ours[2], b * scale) << x << "," << y;
      }
  }
}

// ---- Decoding: built in memory ----------------------------------------------------------------

TBytes GrayFile(uint32_t width, uint32_t height, const TBytes& rows, uint8_t depth = 8, uint8_t color = 0,
                uint8_t interlace = 0) {
  TChunkFile file;
  file.IHDR(width, height, depth, color, interlace);
  if (color == 3) file.Chunk("PLTE", {0, 0, 0, 255, 255, 255});
  return file.Chunk("IDAT", ZlibCompress(rows)).IEND().Bytes();
}

TEST(PngDecode, PackedValuesExpandAtEveryWidth) {
  // A one-pixel-wide image holds one byte per row packed or not: it still expands.
  struct TCase {
    uint8_t Depth, Color;
    TBytes Rows;
    TBytes Expected;
  };
  // Each row is a filter byte and one packed byte whose pixel sits in the top bits. Gray is
  // stretched to 8 bits: 0x40 at 2 bits is 1, giving 85, and 0x70 at 4 bits is 7, giving 119.
  // Palette indices are not stretched, so 0xF0 gives 15, even though the palette has two entries.
  const TCase cases[] = {
      {1, 0, {0, 0x80, 0, 0x00}, {255, 0}},   {2, 0, {0, 0x40, 0, 0xC0}, {85, 255}},
      {4, 0, {0, 0x70, 0, 0xF0}, {119, 255}}, {1, 3, {0, 0x80, 0, 0x00}, {1, 0}},
      {4, 3, {0, 0xF0, 0, 0x10}, {15, 1}},
  };
  for (const TCase& c : cases) {
    TImageOwner decoded;
    ASSERT_TRUE(ReadPng(GrayFile(1, 2, c.Rows, c.Depth, c.Color), decoded.Image));
    EXPECT_EQ(PixelBytes(decoded.Image), c.Expected) << int(c.Depth) << "/" << int(c.Color);
  }
}

TEST(PngDecode, ShortImageDataLeavesTheMissingRowsZero) {
  // Two of four rows, in a stream that ends cleanly.
  TImageOwner plain;
  // The second row uses filter 2, which adds the row above: 1 1 1 on top of 1 2 3 gives 2 3 4. The
  // two rows without data stay zero, and the short stream is no error.
  ASSERT_TRUE(ReadPng(GrayFile(3, 4, {0, 1, 2, 3, 2, 1, 1, 1}), plain.Image));
  EXPECT_EQ(PixelBytes(plain.Image), (TBytes{1, 2, 3, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
  // Interlaced 2 x 2: pass 1 (pixel 0,0) and pass 6 (pixel 1,0) only.
  TImageOwner interlaced;
  // Passes 2 to 5 have no pixels in a 2 x 2 image and take no bytes, so the second pair belongs to
  // pass 6. Pass 7, which would fill the lower row, is absent.
  ASSERT_TRUE(ReadPng(GrayFile(2, 2, {0, 9, 0, 8}, 8, 0, 1), interlaced.Image));
  EXPECT_EQ(PixelBytes(interlaced.Image), (TBytes{9, 8, 0, 0}));
}

TEST(PngDecode, InflationStopsOnceTheRowsAreComplete) {
  // 16 x 16 gray rows followed by 16 MiB more zeros in the same stream; the stream's end
  // is never reached.
  TBytes rows(16 * 17 + (16 << 20), 0);
  // Each row takes 17 bytes, a filter byte and 16 pixels. The + 1 steps over the filter byte,
  // which stays 0 from the vector's initial value.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) rows[size_t(y) * 17 + 1 + size_t(x)] = static_cast<uint8_t>(x + y);
  TImageOwner decoded;
  ASSERT_TRUE(ReadPng(GrayFile(16, 16, rows), decoded.Image));
  // Pixel 17 is x = 1, y = 1 and so holds 2. Pixel 255 is the last one, 15 + 15 = 30, which shows
  // that the limit did not cut off the end of the image.
  EXPECT_EQ(static_cast<const uint8_t*>(decoded.Image.Pixels)[17], 2);
  EXPECT_EQ(static_cast<const uint8_t*>(decoded.Image.Pixels)[255], 30);
}

TEST(PngDecode, UnknownRowFilterTypes) {
  // Not interlaced: the row stays zero (and is the zero row above the next).
  TImageOwner plain;
  // The middle row has filter type 7. The third row adds the row above, so its stored 1 1 stays 1
  // 1 over zeros; had the middle row's bytes been kept, the result would be 2 2.
  ASSERT_TRUE(ReadPng(GrayFile(2, 3, {0, 5, 6, 7, 1, 1, 2, 1, 1}), plain.Image));
  EXPECT_EQ(PixelBytes(plain.Image), (TBytes{5, 6, 0, 0, 1, 1}));
  // Interlaced: the stored bytes are used as they are. 1 x 2: pass 1 holds row 0, pass 7 row 1.
  TImageOwner interlaced;
  // The second row has filter type 9, yet its stored 41 reaches the image. The two layouts treat
  // an unknown filter differently, and this test fixes both results.
  ASSERT_TRUE(ReadPng(GrayFile(1, 2, {0, 40, 9, 41}, 8, 0, 1), interlaced.Image));
  EXPECT_EQ(PixelBytes(interlaced.Image), (TBytes{40, 41}));
}

TEST(PngDecode, HeadersWithoutAnImageLeaveItEmpty) {
  struct TCase {
    uint32_t Width, Height;
    uint8_t Depth, Color;
  };
  // Pairs outside the table, empty sizes, and sizes whose buffers exceed 32 bits. No
  // pixel data is decoded for them (the data here is no zlib stream at all).
  const TCase cases[] = {{4, 4, 4, 2},         {4, 4, 16, 3},         {4, 4, 8, 5}, {4, 4, 1, 6},
                         {4, 4, 8, 1},         {0, 4, 8, 0},          {4, 0, 8, 0}, {0x80000000u, 1, 8, 0},
                         {70000, 70000, 8, 6}, {0x7FFFFFFFu, 2, 1, 0}};
  for (const TCase& c : cases) {
    TChunkFile file;
    file.IHDR(c.Width, c.Height, c.Depth, c.Color).Chunk("IDAT", {1, 2, 3}).IEND();
    TImageOwner decoded;
    // Reading counts as successful although no image comes out. The three IDAT bytes would raise a
    // zlib error if they were inflated, so the lack of an exception shows that the header is
    // judged first.
    EXPECT_TRUE(ReadPng(file.Bytes(), decoded.Image));
    EXPECT_EQ(decoded.Image.Format, FormatNone)
        << c.Width << "x" << c.Height << " " << int(c.Depth) << "/" << int(c.Color);
    EXPECT_EQ(decoded.Image.Pixels, nullptr);
  }
}

TEST(PngDecode, DamagedOrMissingImageDataRaises) {
  TBytes damaged = GrayFile(2, 2, {0, 1, 2, 0, 3, 4});
  // The signature takes 8 bytes, the IHDR chunk 25, and the IDAT length and type 8, so offset 41
  // is the first compressed byte.
  damaged[8 + 25 + 8] ^= 0xFF;  // the first byte of the zlib stream
  const TBytes missing = TChunkFile().IHDR(2, 2, 8, 0).IEND().Bytes();
  TImageOwner image;
  EXPECT_EQ(ErrorOf<EZlibError>([&] { ReadPng(damaged, image.Image); }), "EDecompressionError: zlib: data error");
  // A frame without any IDAT reaches zlib as empty input, which is why it reports a buffer error
  // and not a separate kind of failure.
  EXPECT_EQ(ErrorOf<EZlibError>([&] { ReadPng(missing, image.Image); }), "EDecompressionError: zlib: buffer error");
  // The shared loader is empty again.
  EXPECT_TRUE(NGFileLoader().Frames.empty());
}

// ---- Encoding ------------------------------------------------------------------------------------

// The filter type bytes of the rows of a saved image, read with zlib itself.
std::vector<int> RowFilters(const TBytes& file, int32_t height, int32_t rowBytes) {
  TBytes idat;
  for (const TParsedChunk& chunk : ParseChunks(file))
    if (chunk.Type == "IDAT") idat = chunk.Data;
  const TBytes rows = ZlibInflate(idat, size_t(height) * size_t(rowBytes + 1));
  std::vector<int> types;
  for (int32_t y = 0; y < height; ++y) types.push_back(rows.at(size_t(y) * size_t(rowBytes + 1)));
  return types;
}

// Sets the shared format object's PreFilter for one scope and puts the old value back on the way
// out, even when a failed ASSERT returns early. It needs a named variable: a temporary would
// restore the setting at the end of its own statement.
class TPreFilter {
 public:
  // The old value is saved in the initialiser, which runs before the body overwrites the setting.
  explicit TPreFilter(int32_t value) : saved_(PngFormat().PreFilter) { PngFormat().PreFilter = value; }
  ~TPreFilter() { PngFormat().PreFilter = saved_; }
  // A copy would restore the setting a second time, possibly after a later object had changed it.
  TPreFilter(const TPreFilter&) = delete;
  TPreFilter& operator=(const TPreFilter&) = delete;

 private:
  int32_t saved_;
};

TEST(PngEncode, FixedFiltersByPreFilterAndColourType) {
  struct TCase {
    int32_t PreFilter;
    TImageFormatId Format;
    int Expected;
  };
  // Values 0 to 4 name a filter directly. 5 picks Paeth for the RGB formats and no filter for gray
  // and indexed ones, and 6 leaves indexed images unfiltered. 7 and -1 lie outside the range and
  // give what 5 gives for the same formats.
  const TCase cases[] = {
      {5, R8G8B8, 4},  {5, A8R8G8B8, 4}, {5, R16G16B16, 4}, {5, Gray8, 0},  {5, A8Gray8, 0},
      {5, Index8, 0},  {5, Gray16, 0},   {6, Index8, 0},    {0, R8G8B8, 0}, {1, Gray8, 1},
      {2, A8Gray8, 2}, {3, Index8, 3},   {4, Gray16, 4},    {7, R8G8B8, 4}, {-1, Gray8, 0},
  };
  for (const TCase& c : cases) {
    const TPreFilter preFilter(c.PreFilter);
    TImageOwner image;
    image.Image = PatternImage(9, 6, c.Format);
    const TBytes file = WritePng(image.Image);
    const int32_t rowBytes = 9 * FindFormatInfo(c.Format)->BytesPerPixel;
    EXPECT_EQ(RowFilters(file, 6, rowBytes), std::vector<int>(6, c.Expected))
        << "PreFilter " << c.PreFilter << " " << PixelFormatName(c.Format);
  }
}

// The adaptive choice, worked out here on rows in PNG order.
int CheapestFilter(const TBytes& row, const TBytes& prior, int32_t distance) {
  uint64_t best = UINT64_MAX;
  int chosen = 0;
  for (int type = 0; type < 5; ++type) {
    uint64_t cost = 0;
    for (size_t i = 0; i < row.size(); ++i) {
      // The neighbours are the bytes one pixel to the left, above, and above to the left. Those
      // beyond the left edge count as 0, and distance is the number of bytes per pixel.
      const int a = i >= size_t(distance) ? row[i - size_t(distance)] : 0;
      const int b = prior[i];
      const int c = i >= size_t(distance) ? prior[i - size_t(distance)] : 0;
      const int p = a + b - c;
      const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                        : std::abs(p - b) <= std::abs(p - c)                                     ? b
                                                                                                 : c;
      // The position in this array is the filter type as stored in the file: none, sub, up,
      // average, Paeth. The average is taken in int, so a + b does not wrap at 256.
      const int predictor[5] = {0, a, b, (a + b) / 2, paeth};
      // The difference wraps to a byte and is then read as signed, so 10 - 20 becomes 246 and
      // costs 10, not 246.
      cost += static_cast<uint64_t>(std::abs(static_cast<int8_t>(static_cast<uint8_t>(row[i] - predictor[type]))));
    }
    // The strict comparison keeps the earlier type on a tie. The encoder has to break ties the
    // same way, or its choice would differ from the expected one.
    if (cost < best) {
      best = cost;
      chosen = type;
    }
  }
  return chosen;
}

TEST(PngEncode, AdaptiveFilteringTakesTheCheapestFilterOfEveryRow) {
  // Rows of different kinds: flat, ramps across, copies of the row above, noise.
  const int32_t width = 24, height = 8;
  TImageOwner image;
  ASSERT_TRUE(CreateImage(width, height, R8G8B8, image.Image));
  auto* bytes = static_cast<uint8_t*>(image.Image.Pixels);
  const TBytes noise = Pattern(size_t(width) * 3 * height, 9);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t i = 0; i < width * 3; ++i) {
      const size_t at = size_t(y) * width * 3 + size_t(i);
      // The kinds repeat every four rows, and each favours a different predictor. The copied row
      // reads the one above it, which exists because this case first comes up at y = 2.
      switch (y % 4) {
        case 0: bytes[at] = 77; break;
        case 1: bytes[at] = static_cast<uint8_t>(i * 5); break;
        case 2: bytes[at] = bytes[at - size_t(width) * 3]; break;
        default: bytes[at] = noise[at]; break;
      }
    }
  const TPreFilter preFilter(6);
  const TBytes file = WritePng(image.Image);

  std::vector<int> expected;
  TBytes prior(size_t(width) * 3, 0);
  for (int32_t y = 0; y < height; ++y) {
    TBytes row(bytes + size_t(y) * width * 3, bytes + size_t(y + 1) * width * 3);
    // The image holds blue first and the file red first. The costs must be worked out on the bytes
    // in file order, as these are what the encoder filters.
    for (size_t i = 0; i < row.size(); i += 3) std::swap(row[i], row[i + 2]);  // PNG order
    expected.push_back(CheapestFilter(row, prior, 3));
    // Filters refer to the unfiltered row above, so the row is kept as it is and not as its
    // filtered form.
    prior = row;
  }
  EXPECT_EQ(RowFilters(file, height, width * 3), expected);
  // The rows really differ in their choice.
  EXPECT_GT(std::set<int>(expected.begin(), expected.end()).size(), 2u);
}

TEST(PngEncode, EverySavableFormatRoundTrips) {
  struct TCase {
    TImageFormatId Format;
    uint8_t ColorType, BitDepth;
    TImageFormatId Loaded;
  };
  // Each row gives the saved format, the colour type and depth expected in IHDR, and the format
  // after loading. The last two differ from the rest because PNG has no separate blue-first or
  // red-first kinds, so they load as their usual counterparts.
  const TCase cases[] = {
      {Index8, 3, 8, Index8},
      {Gray8, 0, 8, Gray8},
      {A8Gray8, 4, 8, A8Gray8},
      {Gray16, 0, 16, Gray16},
      {A16Gray16, 4, 16, A16Gray16},
      {R8G8B8, 2, 8, R8G8B8},
      {A8R8G8B8, 6, 8, A8R8G8B8},
      {R16G16B16, 2, 16, R16G16B16},
      {A16R16G16B16, 6, 16, A16R16G16B16},
      {B16G16R16, 2, 16, R16G16B16},
      {A16B16G16R16, 6, 16, A16R16G16B16},
  };
  for (const int32_t preFilter : {0, 1, 2, 3, 4, 5, 6}) {
    const TPreFilter filter(preFilter);
    for (const TCase& c : cases) {
      SCOPED_TRACE(PixelFormatName(c.Format) + " PreFilter " + std::to_string(preFilter));
      TImageOwner image;
      image.Image = PatternImage(13, 7, c.Format, static_cast<uint8_t>(preFilter));
      if (c.Format == Index8) {
        // Alpha i | 1 is below 255 for entries 0 to 253, which makes the saver write a tRNS chunk,
        // as the chunk list below expects.
        for (int i = 0; i < 256; ++i)
          image.Image.Palette[i] = TPixel32{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), uint8_t(i | 1)};
      }
      const TBytes file = WritePng(image.Image);

      // One IDAT, the header of the format, correct CRCs, and a stream zlib reads.
      const std::vector<TParsedChunk> chunks = ParseChunks(file);
      std::vector<std::string> types;
      for (const TParsedChunk& chunk : chunks) {
        types.push_back(chunk.Type);
        EXPECT_EQ(chunk.Crc, ZlibChunkCrc(chunk.Type, chunk.Data));
      }
      const std::vector<std::string> expectedTypes =
          c.Format == Index8 ? std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}
                             : std::vector<std::string>{"IHDR", "IDAT", "IEND"};
      ASSERT_EQ(types, expectedTypes);
      EXPECT_EQ(BigEndian32(chunks[0].Data.data()), 13u);
      EXPECT_EQ(BigEndian32(chunks[0].Data.data() + 4), 7u);
      EXPECT_EQ(chunks[0].Data[8], c.BitDepth);
      EXPECT_EQ(chunks[0].Data[9], c.ColorType);
      // The last three IHDR bytes are compression, filter method and interlacing; saved images are
      // not interlaced.
      EXPECT_EQ(TBytes(chunks[0].Data.begin() + 10, chunks[0].Data.end()), (TBytes{0, 0, 0}));

      TImageOwner loaded;
      ASSERT_TRUE(ReadPng(file, loaded.Image));
      ASSERT_EQ(loaded.Image.Format, c.Loaded);
      ASSERT_EQ(loaded.Image.Size, image.Image.Size);
      TBytes expected = PixelBytes(image.Image);
      if (c.Format != c.Loaded) {
        // Red-first formats come back blue-first with the same colours.
        const size_t pixelBytes = c.Format == B16G16R16 ? 6 : 8;
        for (size_t p = 0; p < expected.size(); p += pixelBytes)
          for (size_t k = 0; k < 2; ++k) std::swap(expected[p + k], expected[p + 4 + k]);
      }
      EXPECT_EQ(PixelBytes(loaded.Image), expected);
      if (c.Format == Index8) {
        // PixelBytes covers just the indices of an indexed image, so its palette, alpha included,
        // needs this comparison of its own.
        EXPECT_EQ(std::memcmp(loaded.Image.Palette, image.Image.Palette, 256 * sizeof(TPalette32)), 0);
      }
    }
  }
}

TEST(PngEncode, PaletteTransparencyOnlyWhenAnEntryIsTranslucent) {
  TImageOwner image;
  ASSERT_TRUE(CreateImage(4, 4, Index8, image.Image));
  for (int i = 0; i < 256; ++i) image.Image.Palette[i] = TPixel32{uint8_t(i), 0, 0, 255};
  std::vector<TParsedChunk> chunks = ParseChunks(WritePng(image.Image));
  // With each entry opaque the file has IHDR, PLTE, IDAT and IEND. PLTE still holds the full 256
  // entries of 3 bytes, 768 in all, although the pixels need fewer.
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[1].Type, "PLTE");
  EXPECT_EQ(chunks[1].Data.size(), 768u);
  EXPECT_EQ(chunks[2].Type, "IDAT");

  // One entry a single step below opaque is enough to bring in tRNS, which then carries the alpha
  // of all 256 entries and is not cut after entry 200.
  image.Image.Palette[200].A = 254;
  chunks = ParseChunks(WritePng(image.Image));
  ASSERT_EQ(chunks.size(), 5u);
  ASSERT_EQ(chunks[2].Type, "tRNS");
  TBytes alpha(256, 255);
  alpha[200] = 254;
  EXPECT_EQ(chunks[2].Data, alpha);
}

TEST(PngRows, PaethPredictorBreaksTiesTowardsLeftThenAbove) {
  struct TCase {
    int A, B, C, Expected;
  };
  // The predictor takes the neighbour nearest to A + B - C. For 100, 10, 60 that sum is 50, at
  // distances 50, 40 and 10, so C wins with 60. For 5, 5, 0 it is 10, equally far from A and B,
  // and the result is 5.
  const TCase cases[] = {{10, 10, 10, 10},  {5, 5, 0, 5},   {1, 2, 3, 1},     {5, 9, 5, 9},
                         {100, 10, 60, 60}, {20, 4, 6, 20}, {255, 0, 255, 0}, {200, 100, 150, 150}};
  for (const TCase& c : cases)
    EXPECT_EQ(png::PaethPredictor(c.A, c.B, c.C), c.Expected) << c.A << "," << c.B << "," << c.C;
}

}  // namespace
