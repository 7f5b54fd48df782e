// The cap on the image memory of one load: what counts towards it, the boundary and the
// error, and headers of the built-in formats that claim images beyond it.
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cstring>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "TestFileFormat.h"
#include "ScratchDirectory.h"

using namespace imaging;
using imaging::testing::ImagingErrorOf;
using imaging::testing::PatternImage;
using imaging::testing::TFileFormatTest;
using imaging::TImageArrayOwner;
using imaging::testing::TScratchDirectory;
using imaging::testing::WriteWholeFile;

namespace {


std::string LimitMessage(const std::string& bytes) {
  return "The images of this load would need more than " + bytes + " bytes of memory.";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = uint8_t(value);
  bytes[at + 1] = uint8_t(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, value);
  Put16(bytes, at + 2, value >> 16);
}

class LoadMemory : public TFileFormatTest {
 protected:
  TScratchDirectory scratch_;
};

TEST_F(LoadMemory, EveryImageBufferOfOneLoadCountsAndEachLoadStartsAfresh) {
  // Three 10 x 10 A8R8G8B8 images of 400 bytes; their R8G8B8 copies take 300 bytes each.
  const std::string file = (scratch_.Path() / "three.vtb").string();
  {
    TImageArrayOwner images;
    for (uint8_t seed = 0; seed < 3; ++seed) images.Images.push_back(PatternImage(10, 10, A8R8G8B8, seed));
    ASSERT_TRUE(SaveImageFileMulti(file, images.Images));
  }
  struct Case {
    int64_t limit;
    int32_t loadFormat;
    bool loads;
  };
  const Case cases[] = {{1200, 0, true}, {1199, 0, false}, {2100, R8G8B8, true}, {2099, R8G8B8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const imaging::testing::TLoadCapScope limit(c.limit);
    SetImagingOption(OptionLoadFormat, c.loadFormat);
    // Twice: the count of one load does not carry over into the next.
    for (int run = 0; run < 2; ++run) {
      TImageArrayOwner loaded;
      if (c.loads) {
        EXPECT_TRUE(Beta->LoadFileImages(file, loaded.Images, false));
        EXPECT_EQ(loaded.Images.size(), 3u);
        continue;
      }
      const std::string message = ImagingErrorOf([&] { Beta->LoadFileImages(file, loaded.Images, false); });
      EXPECT_TRUE(message.starts_with("Error while loading images from file \"" + file + "\" (file format: vtb)."))
          << message;
      EXPECT_TRUE(EndsWith(message, LimitMessage(FormatThousands(c.limit)))) << message;
    }
  }
}

TEST_F(LoadMemory, OnlyLoadsAreCapped) {
  EXPECT_EQ(LoadMemoryLimit(), DefaultLoadMemoryLimit);
  const imaging::testing::TLoadCapScope limit(100);
  EXPECT_EQ(LoadMemoryLimit(), 100);
  TImageData image;
  EXPECT_TRUE(CreateImage(100, 100, A8R8G8B8, image));
  ReleaseImage(image);
  {
    const TLoadMemoryScope outer;
    {
      // An inner scope keeps the outer count: together they pass the cap.
      const TLoadMemoryScope inner;
      EXPECT_TRUE(CreateImage(5, 5, A8R8G8B8, image));
      ReleaseImage(image);
    }
    EXPECT_EQ(ImagingErrorOf([&] { CreateImage(1, 1, A8R8G8B8, image); }),
              "Error while creating image data with params: Width=1 Height=1 Format=A8R8G8B8. Exception Message: " +
                  LimitMessage("100"));
    EXPECT_EQ(image.Pixels, nullptr);
  }
  EXPECT_TRUE(CreateImage(100, 100, A8R8G8B8, image));
  ReleaseImage(image);
}

// A few header bytes that claim a 20000 x 20000 image of 32-bit pixels (1.6 GB): within
// the 32-bit size rule, beyond the default cap. Loading fails with the load error at once.
TEST(LoadMemoryOfFormats, HeadersClaimingImagesBeyondTheCapFailTheLoad) {
  constexpr uint32_t Side = 20000;
  std::vector<uint8_t> targa(18, 0);
  targa[2] = 2;  // true colour
  Put16(targa, 12, Side);
  Put16(targa, 14, Side);
  targa[16] = 32;

  std::vector<uint8_t> bitmap(54, 0);
  bitmap[0] = 'B';
  bitmap[1] = 'M';
  Put32(bitmap, 10, 54);
  Put32(bitmap, 14, 40);
  Put32(bitmap, 18, Side);
  Put32(bitmap, 22, Side);
  Put16(bitmap, 26, 1);
  Put16(bitmap, 28, 32);

  // The header and one pixel: the file holds at least one surface.
  std::vector<uint8_t> dds(132, 0);
  std::memcpy(dds.data(), "DDS ", 4);
  Put32(dds, 4, 124);
  Put32(dds, 8, 0x1007);
  Put32(dds, 12, Side);
  Put32(dds, 16, Side);
  Put32(dds, 76, 32);
  Put32(dds, 80, 0x41);  // RGB with alpha
  Put32(dds, 88, 32);
  Put32(dds, 92, 0xFF0000);
  Put32(dds, 96, 0xFF00);
  Put32(dds, 100, 0xFF);
  Put32(dds, 104, 0xFF000000);
  Put32(dds, 108, 0x1000);  // texture

  struct Case {
    const char* name;
    const std::vector<uint8_t>& bytes;
    const char* extension;
  };
  const Case cases[] = {{"claim.tga", targa, "tga"}, {"claim.bmp", bitmap, "bmp"}, {"claim.dds", dds, "dds"}};
  TScratchDirectory scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (scratch.Path() / c.name).string();
    WriteWholeFile(file, c.bytes);
    TImageData image;
    const std::string message = ImagingErrorOf([&] { LoadImageFile(file, image); });
    EXPECT_TRUE(message.starts_with("Error while loading images from file \"" + file +
                                    "\" (file format: " + c.extension + ")."))
        << message;
    EXPECT_TRUE(EndsWith(message, LimitMessage("1,073,741,824"))) << message;
    EXPECT_EQ(image.Pixels, nullptr);
  }
}

}  // namespace
