// The format registry: registration order, lookups by extension and by name, detection
// by content with the name's precedence, and the load and save entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "TestFiles.h"
#include "TestFileFormat.h"

using namespace imaging;
using imaging::testing::ImagingErrorOf;
using imaging::testing::PatternImage;
using imaging::testing::TCountingFileRoutines;
using imaging::testing::TFileFormatTest;
using imaging::TImageArrayOwner;
using imaging::testing::TScratchDirectory;
using imaging::testing::TTestFileFormat;
using imaging::testing::WriteWholeFile;

namespace {

class Registry : public TFileFormatTest {
 protected:
  // Writes a file with one image in the given format's layout, whatever the name says.
  void WriteAs(TTestFileFormat& format, const std::string& file, int32_t width = 2) {
    TImageData image = PatternImage(width, 1, Gray8);
    ASSERT_TRUE(format.SaveFileImages(file, {image}, true));
    ReleaseImage(image);
  }

  TScratchDirectory scratch_;
};

TEST_F(Registry, RegistrationOrderAndUnregistering) {
  const auto& formats = FileFormats();
  ASSERT_GE(formats.size(), 3u);
  // The fixture's formats come last, in the order they were registered.
  EXPECT_EQ(formats[formats.size() - 3].get(), Alpha);
  EXPECT_EQ(formats[formats.size() - 2].get(), Beta);
  EXPECT_EQ(formats[formats.size() - 1].get(), Gamma);

  const size_t before = formats.size();
  std::unique_ptr<TImageFileFormat> taken = UnregisterFileFormat(Beta);
  EXPECT_EQ(taken.get(), Beta);
  EXPECT_EQ(formats.size(), before - 1);
  EXPECT_EQ(formats.back().get(), Gamma);
  EXPECT_EQ(UnregisterFileFormat(Beta), nullptr);
  EXPECT_EQ(UnregisterFileFormat(nullptr), nullptr);
  RegisterFileFormat(std::move(taken));
  EXPECT_EQ(formats.back().get(), Beta);
}

TEST_F(Registry, LookupsIgnoreCase) {
  struct Case {
    std::string extension;
    TImageFileFormat* format;
  };
  const Case byExtension[] = {
      {"vta", Alpha}, {"VTA", Alpha}, {"vTb", Beta}, {"VTBETA", Beta}, {"vtg", Gamma},
      {"", nullptr},  {"vt", nullptr}, {".vta", nullptr}, {"vtax", nullptr},
  };
  for (const Case& c : byExtension) EXPECT_EQ(FindFormatByExtension(c.extension), c.format) << c.extension;

  const Case byName[] = {
      {"texture.vta", Alpha}, {"TEXTURE.VTA", Alpha},    {"/a/b.c/Set.VtBeta", Beta}, {"x.vtb", Beta},
      {"x.VTG", Gamma},       {"texture.zzq", nullptr}, {"x.vta/inner", nullptr},   {"vta", nullptr},
  };
  for (const Case& c : byName) EXPECT_EQ(FindFormatByFileName(c.extension), c.format) << c.extension;
}

TEST_F(Registry, DetectionPrefersFormatsTheNameMatchesButTheContentsDecide) {
  struct Case {
    std::string file;
    TTestFileFormat* writer;
    std::string detected;
  };
  const Case cases[] = {
      // Alpha's contents, which Gamma accepts too: the name picks among the formats that accept.
      {"a.vta", Alpha, "vta"},
      {"a.vtg", Alpha, "vtg"},
      {"a.VTG", Alpha, "vtg"},
      // No format the name matches accepts the contents: the first that does, in registry order.
      {"a.zzq", Alpha, "vta"},
      {"beta-named-alpha.vta", Beta, "vtb"},
      {"beta-named-gamma.vtg", Beta, "vtb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = scratch_.File(c.file);
    WriteAs(*c.writer, file);
    const TCountingFileRoutines counting;
    EXPECT_EQ(DetectFileFormat(file), c.detected);
    EXPECT_EQ(counting.Opened(), 1);
    EXPECT_EQ(counting.Closed(), 1);
  }

  // Unknown contents, an empty file and a missing file are not recognised, and not errors.
  WriteWholeFile(scratch_.File("text.vta"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  WriteWholeFile(scratch_.File("empty.vta"), {});
  for (const char* name : {"text.vta", "empty.vta", "missing.vta"}) {
    const TCountingFileRoutines counting;
    EXPECT_EQ(DetectFileFormat(scratch_.File(name)), "") << name;
    EXPECT_EQ(counting.Opened(), counting.Closed()) << name;
  }
}

TEST_F(Registry, DetectionSwallowsErrorsOfTheFormats) {
  const std::string file = scratch_.File("a.vta");
  WriteAs(*Alpha, file);
  // Close raising is one of the errors a detection does not report.
  TCountingFileRoutines counting;
  counting.RaiseOnClose(true);
  EXPECT_EQ(DetectFileFormat(file), "");
  EXPECT_EQ(counting.Closed(), 1);
}

TEST_F(Registry, LoadImageFileTakesTheFirstImageOfTheDetectedFormat) {
  // Beta's contents under Alpha's extension load through Beta; only image 0 is kept and
  // the reader was told so.
  TImageArrayOwner three;
  three.Images = {PatternImage(3, 1, Gray8, 1), PatternImage(4, 1, Gray8, 2), PatternImage(5, 1, Gray8, 3)};
  const std::string file = scratch_.File("frames.vta");
  ASSERT_TRUE(Beta->SaveFileImages(file, three.Images, false));

  TImageData image = PatternImage(7, 7, A8R8G8B8);
  ASSERT_TRUE(LoadImageFile(file, image));
  EXPECT_TRUE(Beta->LastOnlyFirst);
  EXPECT_EQ(image.Width, 3);
  EXPECT_EQ(image.Format, Gray8);
  EXPECT_EQ(std::memcmp(image.Pixels, three.Images[0].Pixels, 3), 0);
  ReleaseImage(image);

  // The reader may also return every image: the others are released.
  Beta->IgnoresOnlyFirst = true;
  ASSERT_TRUE(LoadImageFile(file, image));
  EXPECT_EQ(image.Width, 3);
  ReleaseImage(image);
}

TEST_F(Registry, LoadImageFileRefusalsAndErrors) {
  WriteWholeFile(scratch_.File("text.vta"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  // No format for the contents: false, and the record is left as it was.
  TImageData image = PatternImage(2, 2, R8G8B8, 9);
  const TImageData before = image;
  for (const char* name : {"text.vta", "missing.vta"}) {
    EXPECT_FALSE(LoadImageFile(scratch_.File(name), image)) << name;
    EXPECT_EQ(image.Pixels, before.Pixels);
    EXPECT_TRUE(IsImageValid(image));
  }

  // A recognised file the reader refuses: false, and the record is empty.
  const std::string file = scratch_.File("cut.vtb");
  WriteAs(*Beta, file, 8);
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1);
  EXPECT_FALSE(LoadImageFile(file, image));
  EXPECT_FALSE(IsImageValid(image));
  EXPECT_EQ(image.Pixels, nullptr);

  // A recognised file the reader fails on raises the load error.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) + 1);
  Beta->RaiseInReader = true;
  EXPECT_EQ(ImagingErrorOf([&] { LoadImageFile(file, image); }),
            "Error while loading images from file \"" + file +
                "\" (file format: vtb). Exception Message: The test reader failed.");
}

TEST_F(Registry, SaveImageFileNeedsAFormatForTheName) {
  TImageData image = PatternImage(2, 2, Gray8);
  EXPECT_FALSE(SaveImageFile(scratch_.File("texture.zzq"), image));
  EXPECT_FALSE(SaveImageFileMulti(scratch_.File("texture.zzq"), {image}));
  EXPECT_FALSE(SaveImageFile(scratch_.File("texture"), image));
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Path()));
  EXPECT_EQ(Alpha->ValidateCount + Beta->ValidateCount + Gamma->ValidateCount, 0);

  // The format is chosen by name only, and the caller keeps its buffers.
  ASSERT_TRUE(SaveImageFile(scratch_.File("texture.VTG"), image));
  EXPECT_EQ(Gamma->WrittenIndices, std::vector<int32_t>{0});
  EXPECT_TRUE(IsImageValid(image));
  ReleaseImage(image);
}

// Without the fixture: every format registered for the program is taken out for the
// test and put back afterwards, in its order.
TEST(RegistryRelease, DestroysEveryInstanceInOrder) {
  std::vector<std::unique_ptr<TImageFileFormat>> saved;
  while (!FileFormats().empty()) saved.push_back(UnregisterFileFormat(FileFormats().front().get()));

  std::vector<std::string> destroyed;
  for (const char* name : {"First", "Second", "Third"}) {
    auto format = std::make_unique<TTestFileFormat>(name, "*.vtr", "VTR!", false);
    format->OnDestroy = [&destroyed, name] { destroyed.emplace_back(name); };
    RegisterFileFormat(std::move(format));
  }
  ReleaseFileFormats();
  EXPECT_EQ(destroyed, (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_TRUE(FileFormats().empty());
  EXPECT_EQ(FindFormatByExtension("vtr"), nullptr);

  for (auto& format : saved) RegisterFileFormat(std::move(format));
}

}  // namespace
