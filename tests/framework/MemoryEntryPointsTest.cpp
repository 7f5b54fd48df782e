// Whole files in memory: what LoadImageFromMemory reads and SaveImagesToMemory writes equals
// what the entry points by name read from and write to a file of the same bytes.
#include <gtest/gtest.h>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "TestFiles.h"
#include "TestImages.h"

namespace imaging {
namespace {

using testing::ReadWholeFile;
using testing::TestDataBytes;
using testing::TestDataPath;

// The ASSERT lines return from this helper alone, so a mismatch is recorded and skips the pixel
// comparison, but the calling test goes on with its next file. Pixels are compared only once the
// dimensions, format and byte count agree.
void ExpectSameImage(const TImageData& expected, const TImageData& actual) {
  ASSERT_EQ(actual.Width, expected.Width);
  ASSERT_EQ(actual.Height, expected.Height);
  ASSERT_EQ(actual.Format, expected.Format);
  ASSERT_EQ(actual.Size, expected.Size);
  EXPECT_EQ(testing::PixelBytes(actual), testing::PixelBytes(expected));
}

TEST(MemoryEntryPoints, LoadsWhatLoadImageFileLoadsInEveryFormat) {
  const struct {
    const char* Folder;
    const char* Name;
  } files[] = {{"png", "basn6a08.png"}, {"dds", "a1r5g5b5.dds"}, {"targa", "im-gray8-rle-topleft.tga"},
               {"bitmap", "argb32.bmp"},  {"jpeg", "baseline.jpg"}, {"gif", "gb-interlaced.gif"}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.Name);
    const std::string path = TestDataPath(file.Folder, file.Name);
    testing::TOwnedImage byName, fromMemory;
    ASSERT_TRUE(LoadImageFile(path, byName.Image));
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    // This call gets neither a name nor an extension, so the format has to be found from the bytes
    // themselves.
    ASSERT_TRUE(LoadImageFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), fromMemory.Image));
    ExpectSameImage(byName.Image, fromMemory.Image);
  }
}

TEST(MemoryEntryPoints, SavesTheBytesOfTheFileTheSaveByNameWrites) {
  testing::TOwnedImage base;
  ASSERT_TRUE(LoadImageFile(TestDataPath("png", "basn6a08.png"), base.Image));
  TImageArrayOwner chain;
  ASSERT_TRUE(BuildMipChain(base.Image, 0, chain.Images));
  // PNG and Targa cannot store DXT5 blocks, so for those two both ways of saving have to convert
  // the image first, and must arrive at the same bytes.
  for (TImageData& level : chain.Images) ASSERT_TRUE(ConvertImageFormat(level, DXT5));
  const testing::TScratchDirectory scratch;
  // A multi-image format stores the whole chain; a single-image one the first image.
  for (const char* extension : {"dds", "png", "tga"}) {
    SCOPED_TRACE(extension);
    const std::string path = scratch.File(std::string("out.") + extension);
    const bool multi = std::string_view(extension) == "dds";
    ASSERT_TRUE(multi ? SaveImageFileMulti(path, chain.Images) : SaveImageFile(path, chain[0]));
    // Starting with three stale bytes shows that a save replaces the vector's contents: appended
    // output would differ from the file.
    std::vector<uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(SaveImagesToMemory(extension, chain.Images, bytes));
    EXPECT_EQ(bytes, ReadWholeFile(path));
  }
}

TEST(MemoryEntryPoints, RefusalsReturnFalseAndDamagedFilesRaise) {
  testing::TOwnedImage image;
  // The record starts out valid, so the check after the first refused load can tell whether that
  // load released or cleared it.
  ASSERT_TRUE(CreateImage(2, 2, A8R8G8B8, image.Image));
  const uint8_t unknown[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(LoadImageFromMemory(unknown, sizeof unknown, image.Image));
  EXPECT_TRUE(IsImageValid(image.Image)) << "unknown contents leave the record as it was";
  EXPECT_FALSE(LoadImageFromMemory(nullptr, 0, image.Image));

  std::vector<uint8_t> bytes;
  // Two separate refusals: an extension no format has, then a known format with no images to
  // store.
  EXPECT_FALSE(SaveImagesToMemory("xyz", {image.Image}, bytes));
  EXPECT_FALSE(SaveImagesToMemory("dds", {}, bytes));

  // A PNG cut after its header is recognised, and its reader fails.
  std::vector<uint8_t> cut = TestDataBytes("png", "basn6a08.png");
  // The PNG signature takes 8 bytes and the IHDR chunk 25 (length, type, 13 data bytes, CRC), 33
  // in all; the remaining 7 are too few even for the next chunk's 8-byte length and type.
  cut.resize(40);
  try {
    (void)LoadImageFromMemory(cut.data(), static_cast<int32_t>(cut.size()), image.Image);
    // Reached whether the load returned true or false: only an exception passes the test.
    ADD_FAILURE() << "no error raised";
  } catch (const EImagingError& error) {
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the reader's own cause open.
    EXPECT_EQ(std::string(error.Message()).rfind("Error while loading images from memory (file format: png).", 0), 0u)
        << error.Message();
  }
}

}  // namespace
}  // namespace imaging
