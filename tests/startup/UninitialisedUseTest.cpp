// The library as a program that forgets InitImaging, or calls on after FreeImaging, sees it:
// the entry points that need the library's tables raise one clear error, the image record
// functions refuse, and nothing crashes. This program links the library as a consumer does
// (the shared library in a shared build) and uses the public headers only; it has no test
// main that starts the library.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>

namespace imaging {
namespace {

constexpr const char* NotStarted = "the imaging library is not initialised; call InitImaging first";

const std::string PngFixture = std::string(VELORN_TEST_DATA_DIR) + "/png/basn6a08.png";

struct TEntryPoint {
  const char* Name;
  std::function<void()> Call;
};

// Every kind of entry point that needs the started library: loads, saves, detection, the
// registry and the options.
std::vector<TEntryPoint> EntryPointsNeedingTheLibrary() {
  return {
      {"LoadImageFile", [] { TImageData image; (void)LoadImageFile(PngFixture, image); }},
      {"SaveImageFile", [] { (void)SaveImageFile("never-written.png", TImageData{}); }},
      {"SaveImageFileMulti", [] { (void)SaveImageFileMulti("never-written.dds", TDynImageDataArray{}); }},
      {"LoadImageFromMemory", [] { const uint8_t bytes[8] = {}; TImageData image; (void)LoadImageFromMemory(bytes, 8, image); }},
      {"SaveImagesToMemory", [] { std::vector<uint8_t> bytes; (void)SaveImagesToMemory("dds", {}, bytes); }},
      {"DetectFileFormat", [] { (void)DetectFileFormat(PngFixture); }},
      {"FindFormatByExtension", [] { (void)FindFormatByExtension("png"); }},
      {"FindFormatByFileName", [] { (void)FindFormatByFileName("a.png"); }},
      {"FileFormats", [] { (void)FileFormats(); }},
      {"SetImagingOption", [] { (void)SetImagingOption(OptionResampleFilter, 2); }},
      {"GetImagingOption", [] { (void)GetImagingOption(OptionResampleFilter); }},
  };
}

void ExpectEveryEntryPointRefuses() {
  for (const TEntryPoint& entry : EntryPointsNeedingTheLibrary()) {
    SCOPED_TRACE(entry.Name);
    try {
      entry.Call();
      ADD_FAILURE() << "no error raised";
    } catch (const EImagingError& error) {
      EXPECT_EQ(error.Message(), NotStarted);
    }
  }
}

TEST(UninitialisedUse, EntryPointsBeforeInitImagingRaiseAndRecordsRefuse) {
  ExpectEveryEntryPointRefuses();
  // No pixel format is known yet: the record functions give their refusal.
  TImageData image;
  EXPECT_FALSE(CreateImage(4, 4, A8R8G8B8, image));
  EXPECT_FALSE(IsImageValid(image));
  TDynImageDataArray chain;
  EXPECT_FALSE(BuildMipChain(image, 0, chain));
}

TEST(UninitialisedUse, EntryPointsAfterFreeImagingRaiseAndInitImagingStartsAgain) {
  InitImaging();
  TImageData loaded;
  ASSERT_TRUE(LoadImageFile(PngFixture, loaded));
  FreeImaging();

  ExpectEveryEntryPointRefuses();
  // An image made before FreeImaging can still be released; work that reads an option
  // raises the same error inside its own.
  TDynImageDataArray chain;
  try {
    (void)BuildMipChain(loaded, 0, chain);
    ADD_FAILURE() << "no error raised";
  } catch (const EImagingError& error) {
    EXPECT_NE(std::string(error.Message()).find(NotStarted), std::string::npos) << error.Message();
  }
  ReleaseImageArray(chain);
  ReleaseImage(loaded);
  EXPECT_FALSE(IsImageValid(loaded));

  InitImaging();
  EXPECT_TRUE(LoadImageFile(PngFixture, loaded));
  ReleaseImage(loaded);
  FreeImaging();
}

}  // namespace
}  // namespace imaging
