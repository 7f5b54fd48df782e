// The base behaviour of file formats: default slots, file masks, the load pipeline with
// its errors and option 129, the save pipeline with numbered files, ValidateOptions per
// file, its errors, and storable copies with option 130.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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

namespace {

// Entries are counted one level deep, and a subdirectory counts like a file. The iterator throws
// when the directory does not exist, so it has to be there before the call.
size_t FilesIn(const std::filesystem::path& directory) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
  return count;
}

// Size is compared before memcmp runs, so the byte comparison never reads past the shorter buffer.
// Images with equal pixels but different formats count as different.
bool SamePixels(const TImageData& a, const TImageData& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.Size == b.Size &&
         std::memcmp(a.Pixels, b.Pixels, size_t(a.Size)) == 0;
}

// Builds the complete message, because the tests compare it character by character. The extension
// goes in without a dot, and the cause is the text of the inner error.
std::string LoadError(const std::string& file, const std::string& extension, const std::string& cause) {
  return "Error while loading images from file \"" + file + "\" (file format: " + extension +
         "). Exception Message: " + cause;
}

// The file is the name the caller passed in. For numbered files it can differ from the name inside
// the cause.
std::string SaveError(const std::string& file, const std::string& extension, const std::string& cause) {
  return "Error while saving images to file \"" + file + "\" (file format: " + extension +
         "). Exception Message: " + cause;
}

// ---- Default slots and masks ----------------------------------------------------------------

TEST(FileFormatBase, DefaultSlots) {
  TImageFileFormat format;
  EXPECT_EQ(format.DisplayName, "Unknown and unsupported format");
  EXPECT_FALSE(format.LoadEnabled || format.SaveEnabled || format.MultiImage);
  EXPECT_TRUE(format.ExtensionList.empty() && format.MaskList.empty());
  EXPECT_TRUE(format.SavableFormats.none());
  // No file is needed here: the base class accepts no contents, so a null handle must simply give
  // false.
  EXPECT_FALSE(format.DetectFormat(nullptr));

  TDynImageDataArray images;
  EXPECT_EQ(ImagingErrorOf([&] { format.ReadImages(nullptr, images, false); }),
            "Image Format \"Unknown and unsupported format\" does not support loading images.");
  // Renaming the format between the two calls shows that the message uses the current DisplayName
  // and not a fixed text.
  format.DisplayName = "Sample Image";
  EXPECT_EQ(ImagingErrorOf([&] { format.WriteImages(nullptr, images, 0); }),
            "Image Format \"Sample Image\" does not support saving images.");

  // CanSaveImage asks SupportedPixelFormats; ids outside the table are never storable.
  format.SavableFormats.set(R8G8B8);
  TImageData image = PatternImage(2, 2, R8G8B8);
  EXPECT_TRUE(format.CanSaveImage(image));
  // A8R8G8B8 is a real format that was not added to SavableFormats, so it fails on the set itself.
  // The other three ids must be turned down without indexing outside the set.
  for (int32_t id : {int32_t(A8R8G8B8), 224, 500, -1}) {
    SCOPED_TRACE(id);
    TImageData other = image;
    // Only the id changes. The copied record still points to the pixels of image, which is why
    // image alone is released at the end.
    other.Format = static_cast<TImageFormatId>(id);
    EXPECT_FALSE(format.CanSaveImage(other));
  }
  ReleaseImage(image);
}

TEST(FileFormatBase, SetFileMasks) {
  struct Case {
    std::string text;
    std::vector<std::string> masks, extensions;
  };
  // Commas separate masks unless they are inside double quotes, blanks around a mask are dropped
  // even within the quotes, and a doubled quote stands for one. So "*.a,b", " *.c " gives the two
  // masks *.a,b and *.c with the extensions a,b and c. Empty entries between commas vanish.
  const Case cases[] = {
      {"*.jpg,*.jpeg,*.jfif,*.jpe,*.jif",
       {"*.jpg", "*.jpeg", "*.jfif", "*.jpe", "*.jif"},
       {"jpg", "jpeg", "jfif", "jpe", "jif"}},
      {" *.bmp ,\t*.dib ", {"*.bmp", "*.dib"}, {"bmp", "dib"}},
      {"\"*.a,b\", \" *.c \"", {"*.a,b", "*.c"}, {"a,b", "c"}},
      {"\"say \"\"hi\"\".x\"", {"say \"hi\".x"}, {"x"}},
      // The extension comes from the last path component and is skipped when empty or "*".
      {"*.*,*.,name,dir.d/file,dir/*.x.y", {"*.*", "*.", "name", "dir.d/file", "dir/*.x.y"}, {"y"}},
      {"*.a,,*.b,", {"*.a", "*.b"}, {"a", "b"}},
      {"", {}, {}},
  };
  TImageFileFormat format;
  // One format serves all the cases and starts with a mask, so a call that added to the lists
  // instead of replacing them would fail at the first case. The empty text must clear both lists.
  format.SetFileMasks("*.old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    format.SetFileMasks(c.text);
    EXPECT_EQ(format.MaskList, c.masks);
    EXPECT_EQ(format.ExtensionList, c.extensions);
  }
}

TEST(FileFormatBase, MatchesFileNameIgnoresTheDirectory) {
  TImageFileFormat format;
  format.SetFileMasks("tex?.vta,*.vtx");
  EXPECT_TRUE(format.MatchesFileName("tex1.vta"));
  EXPECT_TRUE(format.MatchesFileName("/data/levels/TEX2.VTA"));
  EXPECT_TRUE(format.MatchesFileName("relative/dir/a.VtX"));
  // The directory part fits tex?.vta, but the last component is "other", and that is what gets
  // compared.
  EXPECT_FALSE(format.MatchesFileName("/data/tex1.vta/other"));
  EXPECT_FALSE(format.MatchesFileName("dir.vtx/name"));
  // The question mark stands for one character, and "12" would need two.
  EXPECT_FALSE(format.MatchesFileName("tex12.vta"));
}

// ---- Loading --------------------------------------------------------------------------------

class Loading : public TFileFormatTest {
 protected:
  // googletest builds a new fixture object for each test, so every test gets its own scratch
  // directory object.
  TScratchDirectory scratch_;
};

TEST_F(Loading, ErrorsNameTheFileAndTheFormatAndCloseTheHandle) {
  TImageData image = PatternImage(3, 2, Gray8);
  const std::string alphaFile = scratch_.File("alpha.vta");
  const std::string betaContents = scratch_.File("beta-inside.vta");
  const std::string missing = scratch_.File("missing.vta");
  ASSERT_TRUE(SaveImageFile(alphaFile, image));
  // Calling Beta directly skips the choice by file name. That is how Beta's contents end up under
  // Alpha's extension.
  ASSERT_TRUE(Beta->SaveFileImages(betaContents, {image}, true));
  ReleaseImage(image);

  struct Case {
    std::string file;
    bool raiseInReader;
    std::string message;
    // Expected number of opens and also of closes. The missing file has 0 because its open fails,
    // which leaves no handle to close.
    int handles;
  };
  const Case cases[] = {
      {betaContents, false,
       LoadError(betaContents, "vta",
                 "File \"" + betaContents + "\" is not valid image in \"Test Alpha Image\" format."),
       1},
      {alphaFile, true, LoadError(alphaFile, "vta", "The test reader failed."), 1},
      {missing, false, LoadError(missing, "vta", "Cannot open file \"" + missing + "\". No such file or directory"),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Declared inside the loop, so the counts start at zero for each case.
    const TCountingFileRoutines counting;
    // Set in every case, so the true of the second case does not carry over into the third.
    Alpha->RaiseInReader = c.raiseInReader;
    TImageArrayOwner loaded;
    EXPECT_EQ(ImagingErrorOf([&] { Alpha->LoadFileImages(c.file, loaded.Images, false); }), c.message);
    EXPECT_EQ(counting.Opened(), c.handles);
    EXPECT_EQ(counting.Closed(), c.handles);
  }

  // A format that cannot load refuses before it opens anything.
  Alpha->RaiseInReader = false;
  Alpha->LoadEnabled = false;
  const TCountingFileRoutines counting;
  TImageArrayOwner loaded;
  // The refusal is a plain false and not an exception, unlike the three failures above.
  EXPECT_FALSE(Alpha->LoadFileImages(alphaFile, loaded.Images, false));
  EXPECT_EQ(counting.Opened(), 0);
}

TEST_F(Loading, RefusedOrInvalidImagesLeaveTheArrayEmpty) {
  TImageData image = PatternImage(4, 4, R8G8B8);
  const std::string file = scratch_.File("cut.vta");
  ASSERT_TRUE(SaveImageFile(file, image));
  ReleaseImage(image);

  // Whatever the array held before is released first.
  TImageArrayOwner loaded;
  loaded.Images.push_back(PatternImage(2, 2, Gray8));
  ASSERT_TRUE(Alpha->LoadFileImages(file, loaded.Images, false));
  ASSERT_EQ(loaded.Images.size(), 1u);
  // One image in R8G8B8 means that the Gray8 image was replaced. Appending would have left two.
  EXPECT_EQ(loaded.Images[0].Format, R8G8B8);

  // Cut into the pixels: the reader creates the image, then reads too few bytes and refuses.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 5);
  const TCountingFileRoutines counting;
  EXPECT_FALSE(Alpha->LoadFileImages(file, loaded.Images, false));
  // Both the image from the successful load and the half-read one must be gone, so a caller never
  // sees partial pixels after false.
  EXPECT_TRUE(loaded.Images.empty());
  EXPECT_EQ(counting.Closed(), 1);

  // A file with the signature and nothing else reads as no images at all.
  std::filesystem::resize_file(file, 4);
  // Four bytes are just the signature. The contents are recognised, but a load that yields no
  // images still returns false.
  EXPECT_FALSE(Alpha->LoadFileImages(file, loaded.Images, false));
  EXPECT_TRUE(loaded.Images.empty());
}

TEST_F(Loading, OptionLoadFormatConvertsEveryImage) {
  TImageArrayOwner source;
  // Two images of different sizes show that the option reaches the whole array and not just the
  // first entry.
  source.Images = {PatternImage(2, 3, Gray8, 1), PatternImage(3, 1, Gray8, 2)};
  const std::string file = scratch_.File("gray.vtb");
  ASSERT_TRUE(SaveImageFileMulti(file, source.Images));

  ASSERT_TRUE(SetImagingOption(OptionLoadFormat, A8R8G8B8));
  TImageArrayOwner loaded;
  ASSERT_TRUE(Beta->LoadFileImages(file, loaded.Images, false));
  ASSERT_EQ(loaded.Images.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(loaded.Images[i].Format, A8R8G8B8);
    const TPixel32 pixel = ReadPixel32(loaded.Images[i], 0, 0);
    const uint8_t gray = static_cast<const uint8_t*>(source.Images[i].Pixels)[0];
    // Gray8 has one channel and no alpha, so the value is repeated in red, green and blue and the
    // alpha becomes 255.
    EXPECT_EQ(pixel, (TPixel32{gray, gray, gray, 255}));
  }
}

// ---- Saving ---------------------------------------------------------------------------------

class Saving : public TFileFormatTest {
 protected:
  TScratchDirectory scratch_;
};

TEST_F(Saving, NumberedFilesForASingleImageFormat) {
  // 1001 images: the number has at least three digits and grows past them.
  TImageArrayOwner images;
  // The cast wraps at 256, so image 1000 gets 232 and image 999 gets 231. The five images read
  // back below therefore get the distinct arguments 0, 1, 42, 231 and 232.
  for (int i = 0; i < 1001; ++i) images.Images.push_back(PatternImage(1, 1, Gray8, uint8_t(i)));
  const TCountingFileRoutines counting;
  ASSERT_TRUE(SaveImageFileMulti(scratch_.File("many.vta"), images.Images));

  EXPECT_EQ(FilesIn(scratch_.Path()), 1001u);
  // ValidateOptions runs once for each file written, not once for the whole call.
  EXPECT_EQ(Alpha->ValidateCount, 1001);
  EXPECT_EQ(counting.Opened(), 1001);
  EXPECT_EQ(counting.Closed(), 1001);
  // These are the names that no number, four-digit padding or two-digit padding would give the
  // first file.
  for (const char* absent : {"many.vta", "many0000.vta", "many00.vta"})
    EXPECT_FALSE(std::filesystem::exists(scratch_.File(absent))) << absent;
  for (int i : {0, 1, 42, 999, 1000}) {
    char name[32];
    // %03d sets a minimum width, not a limit: 0 gives many000.vta, 42 gives many042.vta and 1000
    // gives many1000.vta.
    std::snprintf(name, sizeof name, "many%03d.vta", i);
    SCOPED_TRACE(name);
    TImageData loaded;
    ASSERT_TRUE(LoadImageFile(scratch_.File(name), loaded));
    EXPECT_TRUE(SamePixels(loaded, images.Images[size_t(i)]));
    ReleaseImage(loaded);
  }
}

TEST_F(Saving, NumberedFileNamesKeepTheDirectoryAndTheExtension) {
  TImageArrayOwner images;
  images.Images = {PatternImage(1, 1, Gray8), PatternImage(1, 1, Gray8)};
  std::filesystem::create_directories(scratch_.Path() / "dir.d");
  // The name has no extension, but its directory contains a dot. The number must go at the end of
  // "plain" and not before the ".d" of the directory. Alpha is called directly because the name
  // alone would not select a format.
  ASSERT_TRUE(Alpha->SaveFileImages(scratch_.File("dir.d/plain"), images.Images, false));
  // With several dots the number goes before the last one: two.dots.vta becomes two.dots000.vta.
  ASSERT_TRUE(Alpha->SaveFileImages(scratch_.File("dir.d/two.dots.vta"), images.Images, false));
  for (const char* name : {"dir.d/plain000", "dir.d/plain001", "dir.d/two.dots000.vta", "dir.d/two.dots001.vta"})
    EXPECT_TRUE(std::filesystem::exists(scratch_.File(name))) << name;
  EXPECT_EQ(FilesIn(scratch_.Path() / "dir.d"), 4u);
}

TEST_F(Saving, OneFileForMultiImageFormatsSingleImagesAndOnlyFirst) {
  TImageArrayOwner three;
  three.Images = {PatternImage(2, 2, Gray8, 1), PatternImage(2, 2, Gray8, 2), PatternImage(2, 2, Gray8, 3)};

  // A multi-image format writes the whole array into one file.
  const std::string set = scratch_.File("set.vtb");
  ASSERT_TRUE(SaveImageFileMulti(set, three.Images));
  EXPECT_EQ(Beta->ValidateCount, 1);
  // A single write starting at index 0 covers all three images. A numbered save would have
  // recorded 0, 1 and 2.
  EXPECT_EQ(Beta->WrittenIndices, std::vector<int32_t>{0});
  TImageArrayOwner loaded;
  ASSERT_TRUE(Beta->LoadFileImages(set, loaded.Images, false));
  ASSERT_EQ(loaded.Images.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(SamePixels(loaded.Images[i], three.Images[i])) << i;

  // SaveImageFile to a multi-image format writes just the image it is given.
  const std::string single = scratch_.File("single.vtbeta");
  ASSERT_TRUE(SaveImageFile(single, three.Images[2]));
  ASSERT_TRUE(Beta->LoadFileImages(single, loaded.Images, false));
  ASSERT_EQ(loaded.Images.size(), 1u);
  EXPECT_TRUE(SamePixels(loaded.Images[0], three.Images[2]));

  // One image to a single-image format keeps the name as given.
  ASSERT_TRUE(SaveImageFileMulti(scratch_.File("one.vta"), {three.Images[1]}));
  EXPECT_TRUE(std::filesystem::exists(scratch_.File("one.vta")));
  // The three files are set.vtb, single.vtbeta and one.vta, so no numbered file was created along
  // the way.
  EXPECT_EQ(FilesIn(scratch_.Path()), 3u);
}

TEST_F(Saving, ARefusalStopsTheNumberedFiles) {
  TImageArrayOwner images;
  images.Images = {PatternImage(1, 1, Gray8), PatternImage(1, 1, Gray8), PatternImage(1, 1, Gray8)};
  Alpha->RefuseIndex = 1;
  const TCountingFileRoutines counting;
  EXPECT_FALSE(SaveImageFileMulti(scratch_.File("stop.vta"), images.Images));
  // The refused index 1 is recorded too, since the writer was entered before it refused. Index 2
  // is missing because the loop ended there.
  EXPECT_EQ(Alpha->WrittenIndices, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Alpha->ValidateCount, 2);
  // The handle of the refused file is closed as well, not just that of the successful one.
  EXPECT_EQ(counting.Closed(), 2);
  // The file written before the refusal stays; the refused one was created, nothing later.
  EXPECT_GT(std::filesystem::file_size(scratch_.File("stop000.vta")), 4u);
  EXPECT_TRUE(std::filesystem::exists(scratch_.File("stop001.vta")));
  EXPECT_FALSE(std::filesystem::exists(scratch_.File("stop002.vta")));
}

TEST_F(Saving, NothingIsWrittenForRefusedArrays) {
  TImageData valid = PatternImage(2, 2, Gray8);
  TImageData broken = valid;
  // A 2 by 2 Gray8 image needs 4 bytes, so a Size of 3 makes the record invalid. It shares the
  // buffer of valid and must not be released on its own.
  broken.Size = 3;
  // The last array begins with a valid image. The whole array has to be checked before the first
  // file is created, or refused000.vta would be left behind.
  const TDynImageDataArray refused[] = {{}, {broken}, {valid, broken}};
  for (const TDynImageDataArray& images : refused) {
    EXPECT_FALSE(SaveImageFileMulti(scratch_.File("refused.vta"), images));
    EXPECT_FALSE(SaveImageFileMulti(scratch_.File("refused.vtb"), images));
  }
  Alpha->SaveEnabled = false;
  EXPECT_FALSE(SaveImageFile(scratch_.File("disabled.vta"), valid));
  EXPECT_EQ(FilesIn(scratch_.Path()), 0u);
  // These refusals come before ValidateOptions, so neither format has counted a call.
  EXPECT_EQ(Alpha->ValidateCount + Beta->ValidateCount, 0);
  ReleaseImage(valid);
}

TEST_F(Saving, ErrorsNameTheGivenFileAndTheFormat) {
  TImageArrayOwner two;
  two.Images = {PatternImage(1, 1, Gray8), PatternImage(1, 1, Gray8)};
  const std::string target = scratch_.File("raise.vtb");
  const std::string missingDirectory = scratch_.File("no-such-dir/out.vta");
  const std::string numbered = scratch_.File("no-such-dir/out000.vta");

  Beta->RaiseInWriter = true;
  EXPECT_EQ(ImagingErrorOf([&] { SaveImageFileMulti(target, two.Images); }),
            SaveError(target, "vtb", "The test writer failed."));
  EXPECT_EQ(ImagingErrorOf([&] { SaveImageFile(missingDirectory, two.Images[0]); }),
            SaveError(missingDirectory, "vta",
                      "Cannot create file \"" + missingDirectory + "\". No such file or directory"));
  // The outer message keeps the name the caller gave, while the cause names out000.vta, the first
  // numbered file that could not be created.
  EXPECT_EQ(ImagingErrorOf([&] { SaveImageFileMulti(missingDirectory, two.Images); }),
            SaveError(missingDirectory, "vta", "Cannot create file \"" + numbered + "\". No such file or directory"));
}

TEST_F(Saving, ACloseErrorIsReportedUnlessAnotherErrorIsUnderWay) {
  TImageData image = PatternImage(2, 2, Gray8);
  const std::string target = scratch_.File("close.vtb");
  TCountingFileRoutines counting;
  counting.RaiseOnClose(true);
  EXPECT_EQ(ImagingErrorOf([&] { SaveImageFile(target, image); }),
            SaveError(target, "vtb", "The test close failed."));
  // Now both the writer and the close raise. The writer's error is the one that must reach the
  // caller, because the later close error would hide the real cause.
  Beta->RaiseInWriter = true;
  EXPECT_EQ(ImagingErrorOf([&] { SaveImageFile(target, image); }),
            SaveError(target, "vtb", "The test writer failed."));
  // Both saves tried to close their handle, and a close that raises is counted too.
  EXPECT_EQ(counting.Closed(), 2);
  ReleaseImage(image);
}

TEST_F(Saving, BeginSaveChoosesTheImagesToWrite) {
  TImageArrayOwner three;
  three.Images = {PatternImage(1, 1, Gray8), PatternImage(1, 1, Gray8), PatternImage(1, 1, Gray8)};
  struct Case {
    bool multi;
    int32_t index, chosen, first, last;
  };
  const Case cases[] = {
      {true, -1, 0, 0, 2}, {true, 1, 1, 1, 1}, {true, 3, 0, 0, 0}, {true, 9, 0, 0, 0},
      {false, -1, 0, -7, -7}, {false, 2, 2, -7, -7}, {false, 3, 0, -7, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.multi ? "multi " : "single ") << c.index);
    TTestFileFormat& format = c.multi ? *Beta : *Alpha;
    // -7 is a marker that is no valid index. It is still there after a single-image format's call,
    // which shows that BeginSave sets SaveFirst and SaveLast for multi-image formats only.
    format.SaveFirst = format.SaveLast = -7;
    // The index goes in and comes out. For three images, -1 gives Beta the range 0 to 2 and Alpha
    // image 0, 1 gives Beta just image 1, and 3 or 9 is out of range and falls back to 0.
    int32_t index = c.index;
    EXPECT_TRUE(format.BeginSave(nullptr, three.Images, index));
    EXPECT_EQ(index, c.chosen);
    EXPECT_EQ(format.SaveFirst, c.first);
    EXPECT_EQ(format.SaveLast, c.last);
  }

  // Only the chosen images need to be valid; ValidateOptions runs even when refused.
  three.Images[2].Size = 5;
  int32_t index = 1;
  EXPECT_TRUE(Beta->BeginSave(nullptr, three.Images, index));
  // -1 selects all three images for Beta, which now includes the invalid one at index 2. The call
  // before, with index 1, did not touch it.
  index = -1;
  EXPECT_FALSE(Beta->BeginSave(nullptr, three.Images, index));
  index = 2;
  EXPECT_FALSE(Alpha->BeginSave(nullptr, three.Images, index));
  // The record is made valid again, so the next refusal can only come from SaveEnabled.
  three.Images[2].Size = 1;
  Alpha->SaveEnabled = false;
  EXPECT_FALSE(Alpha->BeginSave(nullptr, three.Images, index));
  EXPECT_FALSE(Beta->BeginSave(nullptr, {}, index));
  // Three table rows and two later calls make 5 for Alpha. Beta has four rows and three later
  // calls, which makes 7, the call with the empty array included.
  EXPECT_EQ(Alpha->ValidateCount, 5);
  EXPECT_EQ(Beta->ValidateCount, 7);
}

// ---- Storable copies ------------------------------------------------------------------------

TEST_F(Saving, MakeSavableCopy) {
  struct Case {
    TImageFormatId source;
    int32_t optionSaveFormat;
    TImageFormatId convertForSavingTo;
    bool storable;
    TImageFormatId copyFormat;
    bool shared;  // the copy is the image itself, same buffers
  };
  // Option 130 is applied first, and ConvertForSaving follows only if the result is still not
  // storable. In the sixth row Gray8 becomes Gray16, which Alpha cannot store, and then A8R8G8B8.
  // With FormatNone in the last row the copy stays Gray16 and the result is false.
  const Case cases[] = {
      {A8R8G8B8, 0, A8R8G8B8, true, A8R8G8B8, true},
      {Gray16, 0, A8R8G8B8, true, A8R8G8B8, false},   // converted by ConvertForSaving
      {Gray16, 0, FormatNone, false, Gray16, false},  // the format cannot make it storable
      {A8R8G8B8, R8G8B8, A8R8G8B8, true, R8G8B8, false},
      {A8R8G8B8, A8R8G8B8, A8R8G8B8, true, A8R8G8B8, false},  // option 130 always copies
      {Gray8, Gray16, A8R8G8B8, true, A8R8G8B8, false},       // option 130, then ConvertForSaving
      {Gray8, Gray16, FormatNone, false, Gray16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " option " << c.optionSaveFormat << " fallback "
                                      << c.convertForSavingTo);
    // Set for every row, with 0 for no conversion, so the option of one row does not reach the
    // next.
    ASSERT_TRUE(SetImagingOption(OptionSaveFormat, c.optionSaveFormat));
    Alpha->ConvertForSavingTo = c.convertForSavingTo;
    TImageData image = PatternImage(3, 2, c.source);
    TImageData before;
    // A separate duplicate is needed to notice changes, because a copy of the record would share
    // the very buffer being checked.
    ASSERT_TRUE(DuplicateImage(image, before));

    TImageData copy;
    bool mustRelease = !c.storable;
    EXPECT_EQ(Alpha->MakeSavableCopy(image, copy, mustRelease), c.storable);
    EXPECT_EQ(copy.Format, c.copyFormat);
    // The flag is true even when the call returns false, as a converted or duplicated copy exists
    // by then and the caller has to free it.
    EXPECT_EQ(mustRelease, !c.shared);
    EXPECT_EQ(copy.Pixels == image.Pixels, c.shared);
    EXPECT_TRUE(SamePixels(image, before));
    // A shared copy has the same buffer as image. Releasing it here as well would free that buffer
    // twice.
    if (mustRelease) ReleaseImage(copy);
    ReleaseImage(before);
    ReleaseImage(image);
  }
}

TEST_F(Saving, OptionSaveFormatWritesAConvertedCopyAndTheCallerKeepsItsAlpha) {
  TImageData image = PatternImage(4, 3, A8R8G8B8, 5);
  TImageData before;
  ASSERT_TRUE(DuplicateImage(image, before));
  ASSERT_TRUE(SetImagingOption(OptionSaveFormat, R8G8B8));
  const std::string file = scratch_.File("rgb.vta");
  ASSERT_TRUE(SaveImageFile(file, image));
  // The conversion must work on a copy, so the caller's image still has its format and alpha after
  // the save.
  EXPECT_TRUE(SamePixels(image, before));

  TImageData loaded;
  ASSERT_TRUE(LoadImageFile(file, loaded));
  EXPECT_EQ(loaded.Format, R8G8B8);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      TPixel32 expected = ReadPixel32(image, x, y);
      // R8G8B8 stores no alpha, so the loaded pixels read as opaque. The colours must match
      // exactly, and just the alpha of the expected value is replaced.
      expected.A = 255;
      EXPECT_EQ(ReadPixel32(loaded, x, y), expected) << x << "," << y;
    }
  ReleaseImage(loaded);
  ReleaseImage(before);
  ReleaseImage(image);
}

}  // namespace
