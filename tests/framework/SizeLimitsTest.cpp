// The 32-bit limits: an image whose byte count passes 2 GiB, and a DDS file that would
// pass 2 GiB, each refused with a message that names the limit, at the largest size that
// fits and one step past it. The images are records whose pixel pointer is a small buffer
// that nothing reads: every check runs before a pixel is touched, and at the limit the
// conversion's allocation is refused by a small load memory cap instead, so no test
// allocates gigabytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include "TestFiles.h"
#include "TestFileFormat.h"
#include "ImagingDds.h"
#include "ScratchDirectory.h"

using namespace imaging;
using imaging::testing::ImagingErrorOf;
using imaging::testing::TScratchDirectory;

namespace {

/// Never read: the records below only claim their pixels.
uint8_t Unread[64];

/// A valid record of width x height pixels of format whose pixels are not there.
TImageData ClaimedImage(int32_t width, int32_t height, TImageFormatId format) {
  TImageData image{};
  image.Width = width;
  image.Height = height;
  image.Format = format;
  image.Size = FindFormatInfo(format)->DataSize(format, width, height);
  image.Pixels = Unread;
  EXPECT_TRUE(IsImageValid(image)) << width << " x " << height;
  return image;
}


bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string CapMessage = "The images of this load would need more than 4,096 bytes of memory.";

// ---- Images ---------------------------------------------------------------------------------

TEST(ImageSizeLimit, ConversionsPastTwoGibibytesNameTheLimit) {
  struct TCase {
    const char* Name;
    int32_t Width, Height;
    TImageFormatId Source, Target;
    bool Fits;
    const char* Message;  ///< the cause after the conversion's own message
  };
  // A8R8G8B8 takes 4 bytes a pixel: 2^29 - 1 pixels are 2,147,483,644 bytes, the largest
  // that fits; 2^29 pixels are 2^31 bytes, one byte past the limit. The block cases decode
  // DXT1 to A8R8G8B8 the same way.
  const TCase cases[] = {
      {"Gray8 to A8R8G8B8, the largest that fits", 1, (1 << 29) - 1, Gray8, A8R8G8B8, true, nullptr},
      {"Gray8 to A8R8G8B8, one past", 1 << 14, 1 << 15, Gray8, A8R8G8B8, false,
       "The image would exceed 2 GiB: 16384 x 32768 pixels of A8R8G8B8 take 2,147,483,648 bytes, the most one "
       "image holds is 2,147,483,647."},
      {"Gray8 to R8G8B8, at the limit less one", 1, 715827882, Gray8, R8G8B8, true, nullptr},
      {"Gray8 to R8G8B8, one pixel more", 1, 715827883, Gray8, R8G8B8, false,
       "The image would exceed 2 GiB: 1 x 715827883 pixels of R8G8B8 take 2,147,483,649 bytes, the most one image "
       "holds is 2,147,483,647."},
      {"DXT1 to A8R8G8B8, the largest that fits", 4, (1 << 27) - 4, DXT1, A8R8G8B8, true, nullptr},
      {"DXT1 to A8R8G8B8, one block row more", 4, 1 << 27, DXT1, A8R8G8B8, false,
       "The image would exceed 2 GiB: 4 x 134217728 pixels of A8R8G8B8 take 2,147,483,648 bytes, the most one image "
       "holds is 2,147,483,647."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageData image = ClaimedImage(c.Width, c.Height, c.Source);
    const TImageData before = image;
    const imaging::testing::TLoadCapScope limit(4096);
    const TLoadMemoryScope scope;
    const std::string message = ImagingErrorOf([&] { ConvertImageFormat(image, c.Target); });
    EXPECT_TRUE(message.starts_with("Error while converting image to format \"" + PixelFormatName(c.Target) + "\"."))
        << message;
    if (c.Fits) {
      // Within the limit the conversion goes on to allocate, which the small cap refuses.
      EXPECT_TRUE(Contains(message, CapMessage)) << message;
      EXPECT_FALSE(Contains(message, "2 GiB")) << message;
    } else {
      EXPECT_TRUE(message.ends_with(std::string(" Exception Message: ") + c.Message)) << message;
      EXPECT_FALSE(Contains(message, "Out of memory")) << message;
    }
    // The image keeps what it had.
    EXPECT_EQ(image.Pixels, before.Pixels);
    EXPECT_EQ(image.Format, before.Format);
  }
}

// ---- DDS files ------------------------------------------------------------------------------

TDDSFileFormat& Dds() { return imaging::testing::RegisteredFormat<TDDSFileFormat>(); }

/// Plain textures, one level each, unless a test sets the cube map options.
class DdsFileLimit : public ::testing::Test {
 protected:
  void SetUp() override { SetSaveOptions(0, 1, 1); }
  void TearDown() override { SetSaveOptions(0, 1, 1); }
  static void SetSaveOptions(int32_t cubeMap, int32_t mips, int32_t depth) {
    SetImagingOption(OptionDDSSaveCubeMap, cubeMap);
    SetImagingOption(OptionDDSSaveVolume, 0);
    SetImagingOption(OptionDDSSaveMipMapCount, mips);
    SetImagingOption(OptionDDSSaveDepth, depth);
  }
  TScratchDirectory scratch_;
};

TEST_F(DdsFileLimit, TheLargestFileThatFitsPassesAndOneByteMoreIsRefused) {
  // The 128-byte header and one Gray8 surface: 2,147,483,519 pixels make a file of
  // 2,147,483,647 bytes, the most a file holds; one pixel more passes it.
  const TDynImageDataArray fits{ClaimedImage(1, 2147483519, Gray8)};
  EXPECT_NO_THROW(Dds().CheckFileLimit(fits, 0, 0));
  const TDynImageDataArray past{ClaimedImage(1, 2147483520, Gray8)};
  EXPECT_EQ(ImagingErrorOf([&] { Dds().CheckFileLimit(past, 0, 0); }),
            "The DDS file would exceed 2 GiB: its header and 1 surfaces of Gray8 take 2,147,483,648 bytes, the most "
            "a file holds is 2,147,483,647.");
}

TEST_F(DdsFileLimit, ASaveThatWouldPassItFailsBeforeTheFileExists) {
  // Six faces of 16384 x 8192 A8R8G8B8 pixels, 512 MiB each: a 3 GiB cube map. As a plain
  // texture the same array is one 512 MiB level and its mip levels, and fits.
  TDynImageDataArray faces;
  for (int face = 0; face < 6; ++face) faces.push_back(ClaimedImage(16384, 8192, A8R8G8B8));
  EXPECT_NO_THROW(Dds().CheckFileLimit(faces, 0, 5));
  SetSaveOptions(1, 1, 6);
  EXPECT_EQ(ImagingErrorOf([&] { Dds().CheckFileLimit(faces, 0, 5); }),
            "The DDS file would exceed 2 GiB: its header and 6 surfaces of A8R8G8B8 take 3,221,225,600 bytes, the "
            "most a file holds is 2,147,483,647.");

  const std::string file = (scratch_.Path() / "cube.dds").string();
  const std::string message = ImagingErrorOf([&] { SaveImageFileMulti(file, faces); });
  EXPECT_EQ(message, "Error while saving images to file \"" + file +
                         "\" (file format: dds). Exception Message: The DDS file would exceed 2 GiB: its header and "
                         "6 surfaces of A8R8G8B8 take 3,221,225,600 bytes, the most a file holds is 2,147,483,647.");
  EXPECT_FALSE(std::filesystem::exists(file));

  // The storable format decides the size: Gray16 is stored as it is, at 2 bytes a pixel
  // (three faces of 16384 x 16384 make 1.5 GiB); Index8 goes in as A8R8G8B8 (3 GiB).
  TDynImageDataArray gray, indexed;
  for (int face = 0; face < 3; ++face) {
    gray.push_back(ClaimedImage(16384, 16384, Gray16));
    indexed.push_back(ClaimedImage(16384, 16384, Index8));
  }
  SetSaveOptions(1, 1, 3);
  EXPECT_NO_THROW(Dds().CheckFileLimit(gray, 0, 2));
  EXPECT_TRUE(Contains(ImagingErrorOf([&] { Dds().CheckFileLimit(indexed, 0, 2); }),
                       "3 surfaces of A8R8G8B8 take 3,221,225,600 bytes"));
}

}  // namespace
