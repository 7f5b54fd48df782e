// Headers that claim more than their file's data could hold: each reader refuses them
// before it sizes a buffer from them, so a small file cannot make a load take much memory.
// Every case loads under a small load memory cap, at the densest claim the data could
// still code (the reader goes on and asks for the image's memory, which the cap refuses)
// and one step past it (refused without an error: the load returns false).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include "TestFiles.h"
#include "TestFileFormat.h"
#include "PngTestSupport.h"
#include "ScratchDirectory.h"

using namespace imaging;
using imaging::testing::ImagingErrorOf;
using imaging::testing::TBytes;
using imaging::testing::TScratchDirectory;

namespace {

constexpr int64_t Cap = 64 << 10;
const std::string CapCause = "Exception Message: The images of this load would need more than 65,536 bytes of memory.";


TBytes Fixture(const std::string& name) {
  return imaging::testing::ReadWholeFile(std::string(VELORN_TEST_DATA_DIR) + "/" + name);
}

void Put16BigEndian(TBytes& bytes, size_t at, uint32_t value) {
  bytes[at] = uint8_t(value >> 8);
  bytes[at + 1] = uint8_t(value);
}

/// Loads bytes as a file under the small cap: "refused" (false, no error), "loaded", or
/// the error's message.
std::string LoadUnderCap(const TScratchDirectory& scratch, const std::string& name, const TBytes& bytes) {
  const std::string file = (scratch.Path() / name).string();
  imaging::testing::WriteWholeFile(file, bytes);
  const imaging::testing::TLoadCapScope limit(Cap);
  TImageData image{};
  bool loaded = false;
  const std::string error = ImagingErrorOf([&] { loaded = LoadImageFile(file, image); });
  ReleaseImage(image);
  if (!error.empty() && error != "(no error)") return error;
  return loaded ? "loaded" : "refused";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---- JNG ------------------------------------------------------------------------------------

// The header claims 32 x 16,776,992 pixels with an 8-bit PNG-coded alpha plane; the JPEG
// holds 32 x 32. The plane used to be decoded at the header's size (512 MiB) and then
// shrunk to the JPEG's; now the header's size must be the JPEG's first, and it is not.
TEST(HostileHeaders, JngWhoseHeaderIsTallerThanItsJpegIsRefusedAsCorrupt) {
  TScratchDirectory scratch;
  const TBytes file = Fixture("mngjng/jng-header-taller-than-jpeg.jng");
  ASSERT_GT(file.size(), 1000u);
  EXPECT_EQ(LoadUnderCap(scratch, "taller.jng", file), "refused");

  // The same file with the header's height mended to the JPEG's loads within the same cap,
  // alpha and all: the refusal is the header's fault, not the cap's.
  const std::vector<imaging::testing::TParsedChunk> chunks = imaging::testing::ParseChunks(file);
  ASSERT_EQ(chunks.front().Type, "JHDR");
  imaging::testing::TChunkFile mended(file.data());
  for (imaging::testing::TParsedChunk chunk : chunks) {
    if (chunk.Type == "JHDR") {
      chunk.Data[4] = chunk.Data[5] = 0;
      Put16BigEndian(chunk.Data, 6, 32);
    }
    mended.Chunk(chunk.Type, chunk.Data);
  }
  const std::string name = (scratch.Path() / "mended.jng").string();
  imaging::testing::WriteWholeFile(name, mended.Bytes());
  const imaging::testing::TLoadCapScope limit(Cap);
  TImageData image{};
  ASSERT_TRUE(LoadImageFile(name, image));
  EXPECT_EQ(image.Width, 32);
  EXPECT_EQ(image.Height, 32);
  ASSERT_EQ(image.Format, A8R8G8B8);
  // The alpha rows the script wrote: (x * 8 + y) mod 256.
  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) EXPECT_EQ(pixels[(y * 32 + x) * 4 + 3], (x * 8 + y) % 256) << x << "," << y;
  ReleaseImage(image);
}

// ---- PNG ------------------------------------------------------------------------------------

// Gray8 rows of 1031 pixels inflate to 1032 bytes each (with the filter byte): deflate
// codes at most 1032 bytes per byte of data, so 1000 bytes of data hold 1000 such rows.
TEST(HostileHeaders, PngRowsBeyondWhatDeflateCouldCodeAreRefused) {
  TScratchDirectory scratch;
  const TBytes data(1000, 0x5A);  // never inflated: the claim is checked first
  for (const uint32_t rows : {1000u, 1001u}) {
    SCOPED_TRACE(rows);
    const TBytes file = imaging::testing::TChunkFile().IHDR(1031, rows, 8, 0).Chunk("IDAT", data).IEND().Bytes();
    const std::string outcome = LoadUnderCap(scratch, "claim.png", file);
    if (rows == 1000)
      EXPECT_TRUE(EndsWith(outcome, CapCause)) << outcome;
    else
      EXPECT_EQ(outcome, "refused");
  }
}

// ---- JPEG -----------------------------------------------------------------------------------

// Every 8 x 8 block takes at least one bit of data: the 1,272 bytes of baseline.jpg can
// code at most 10,176 blocks, a frame of 64 x 10,176 pixels.
TEST(HostileHeaders, JpegFramesOfMoreBlocksThanTheDataCouldCodeAreRefused) {
  TScratchDirectory scratch;
  const TBytes original = Fixture("jpeg/baseline.jpg");
  ASSERT_EQ(original.size(), 1272u);
  size_t frame = 0;
  while (frame + 1 < original.size() && !(original[frame] == 0xFF && original[frame + 1] == 0xC0)) ++frame;
  ASSERT_LT(frame + 9, original.size());
  for (const uint32_t height : {10176u, 10177u}) {
    SCOPED_TRACE(height);
    TBytes file = original;
    Put16BigEndian(file, frame + 5, height);
    Put16BigEndian(file, frame + 7, 64);
    const std::string outcome = LoadUnderCap(scratch, "claim.jpg", file);
    if (height == 10176)
      EXPECT_TRUE(EndsWith(outcome, CapCause)) << outcome;
    else
      EXPECT_EQ(outcome, "refused");
  }
  // A datastream cut off part way still loads, the rest filled as before.
  EXPECT_EQ(LoadUnderCap(scratch, "cut.jpg", Fixture("jpeg/cut-off.jpg")), "loaded");
}

// ---- Targa ----------------------------------------------------------------------------------

// Run-length packets code at most 128 pixels each, in a count byte and one pixel: 5,000
// bytes of 32-bit packets hold 1,000 packets, 128,000 pixels (320 x 400).
TEST(HostileHeaders, TargaRunLengthClaimsBeyondWhatThePacketsCouldCodeAreRefused) {
  TScratchDirectory scratch;
  for (const size_t dataBytes : {5000u, 4999u}) {
    SCOPED_TRACE(dataBytes);
    TBytes file(18, 0);
    file[2] = 10;  // run-length true colour
    file[12] = uint8_t(320 & 0xFF);
    file[13] = uint8_t(320 >> 8);
    file[14] = uint8_t(400 & 0xFF);
    file[15] = uint8_t(400 >> 8);
    file[16] = 32;
    file[17] = 0x28;
    for (size_t i = 0; i < dataBytes; ++i) file.push_back(i % 5 == 0 ? 0xFF : 0x40);
    const std::string outcome = LoadUnderCap(scratch, "claim.tga", file);
    if (dataBytes == 5000)
      EXPECT_TRUE(EndsWith(outcome, CapCause)) << outcome;
    else
      EXPECT_EQ(outcome, "refused");
  }
}

}  // namespace
