// The per-entry pipeline in process. A raw test file format stands in for the five
// target kinds: it loads and saves a tiny header and the pixels as they are, and records
// every save with the option values the writer saw, so conversions, masks, settings and
// mip chains can be checked image by image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AlphaMask.h"
#include "DriverState.h"
#include "EntryConversion.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include "RecoveryListWriter.h"
#include "StickySettings.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using imaging::TDynImageDataArray;
using imaging::TImageData;
using imaging::TImageFormatId;
using imaging::TIOHandle;
using imaging::TIORoutines;
using imaging::testing::ReadWholeFile;
using imaging::testing::WriteWholeFile;

// Four characters without a terminating zero, so it has to be handled by its size, with memcmp and
// not with string functions.
constexpr char RawSignature[4] = {'V', 'R', 'A', 'W'};
// Printed as soon as a mask is applied, hence before the "Converted" line and also before the
// error line of a save that fails later.
const std::string MaskLines = "AlphaMask has been successfully loaded!\nApplying alpha mask data...\n";
/// More images than any test writes; a larger count in a file is corrupt.
constexpr uint32_t MaxRawImages = 16;

// The options the pipeline writes: JPEG quality, Bitmap and Targa RLE, the DDS cube map,
// volume, mip count and depth, and the PNG compression level.
using imaging::OptionJpegQuality;
using imaging::OptionBitmapUseRLE;
using imaging::OptionTargaUseRLE;
using imaging::OptionDDSSaveCubeMap;
using imaging::OptionDDSSaveVolume;
using imaging::OptionDDSSaveMipMapCount;
using imaging::OptionDDSSaveDepth;
using imaging::OptionPNGCompressLevel;
// The order is shared with OptionCells, which pairs its cells with these ids by position. An
// option added here is registered, preset by SetObservedOptions and recorded with each save
// without further changes.
constexpr int32_t ObservedOptions[] = {OptionJpegQuality,   OptionBitmapUseRLE,       OptionTargaUseRLE,
                                       OptionDDSSaveCubeMap, OptionDDSSaveVolume,     OptionDDSSaveMipMapCount,
                                       OptionDDSSaveDepth,   OptionPNGCompressLevel};

// The option table keeps pointers to these until the library shuts down, long after the
// format instances of one test are gone. Where the real formats bound the ids first,
// their cells take the writes; the saves read the values back by id either way.
int32_t OptionCells[std::size(ObservedOptions)] = {};

// The file stores no pixel size of its own; the reader derives it from width, height and format.
// Pixels must have just that length, or the images behind this one would be read from the wrong
// place.
struct TRawImage {
  int32_t Width = 0;
  int32_t Height = 0;
  TImageFormatId Format = imaging::FormatNone;
  std::vector<uint8_t> Pixels;
};

/// One file the test formats wrote.
struct TSave {
  // The extension of the format instance that did the save, lower case and without a dot, whatever
  // the spelling of the file on disk.
  std::string Extension;
  std::vector<TRawImage> Images;
  // Option values by id as they stood while the file was being saved, so later entries do not
  // change them.
  std::map<int32_t, int32_t> Options;
};

/// Shared by all test format instances: what they wrote and how the next save behaves.
struct TFormatLog {
  // Gains an element only after a save has written all its images; refused and raising saves leave
  // no trace.
  std::vector<TSave> Saves;
  bool RefuseSaves = false;
  // Checked before RefuseSaves, so it wins when both are set. Either one takes effect before the
  // first byte is written.
  bool RaiseOnSave = false;
};
// Global because the library owns the format instances and the tests reach them only through it.
// Tests that check Saves.size() after several conversions reset it for each row.
TFormatLog Log;

// The file layout is the signature, a 32-bit image count, then for each image three 32-bit values
// (width, height, format) and the bare pixels. ReadImages, WriteImages and WriteRawFile each spell
// this out and have to change together.
class TRawTestFormat : public imaging::TImageFileFormat {
 public:
  TRawTestFormat(const std::string& extension, bool multiImage) : extension_(extension) {
    DisplayName = "Raw test image (" + extension + ")";
    SetFileMasks("*." + extension);
    LoadEnabled = true;
    SaveEnabled = true;
    MultiImage = multiImage;
    // Accepting every format the library knows keeps the save from converting on its own, so the
    // format in the log is the one the pipeline chose.
    for (int32_t id = 0; id <= imaging::MaxFormatId; ++id) {
      if (imaging::FindFormatInfo(id) != nullptr) SavableFormats.set(size_t(id));
    }
    for (size_t i = 0; i < std::size(ObservedOptions); ++i)
      imaging::RegisterOptionSlot(ObservedOptions[i], &OptionCells[i]);
  }

  bool DetectFormat(TIOHandle handle) override {
    if (handle == nullptr) return false;
    TIORoutines io{};
    imaging::FetchIORoutines(io);
    char signature[sizeof(RawSignature)] = {};
    const int32_t got = io.Read(handle, signature, sizeof(signature));
    // Steps back by the bytes actually read, not by four: a file of two bytes gives got = 2 and
    // returns to its start, ready for the next format's check or for the load.
    io.Seek(handle, -got, imaging::FromCurrent);
    return got == int32_t(sizeof(signature)) && std::memcmp(signature, RawSignature, sizeof(signature)) == 0;
  }

  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool) override {
    TIORoutines io{};
    imaging::FetchIORoutines(io);
    char signature[sizeof(RawSignature)];
    uint32_t count = 0;
    // The count is checked before any image is created, so a damaged count cannot start a long run
    // of allocations.
    if (!ReadAll(io, handle, signature, sizeof(signature)) || !ReadAll(io, handle, &count, sizeof(count)) ||
        count > MaxRawImages)
      return false;
    for (uint32_t i = 0; i < count; ++i) {
      int32_t dims[3] = {};
      if (!ReadAll(io, handle, dims, sizeof(dims))) return false;
      // The image is placed in the array first and created there, so on a false return the images
      // read so far are still in the caller's array.
      images.emplace_back();
      if (!imaging::CreateImage(dims[0], dims[1], dims[2], images.back())) return false;
      // Size was set by CreateImage from the header values; pixel data shorter than that makes the
      // whole load fail.
      if (!ReadAll(io, handle, images.back().Pixels, images.back().Size)) return false;
    }
    return true;
  }

  // Stands in for the writer of each kind. Only the multi-image instance, dds, writes the whole
  // range SaveFirst to SaveLast; the others write the one image at index.
  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override {
    if (Log.RaiseOnSave) throw imaging::EInOutError("No space left on device");
    if (Log.RefuseSaves) return false;
    TIORoutines io{};
    imaging::FetchIORoutines(io);
    const int32_t first = MultiImage ? SaveFirst : index;
    const int32_t last = MultiImage ? SaveLast : index;
    // Both ends are included: SaveFirst 0 and SaveLast 2 make three images.
    const uint32_t count = uint32_t(last - first + 1);
    io.Write(handle, RawSignature, sizeof(RawSignature));
    io.Write(handle, &count, sizeof(count));

    TSave save{extension_, {}, {}};
    for (int32_t i = first; i <= last; ++i) {
      // savable has to stay in scope until the pixels are in the log, because copy and pixels are
      // taken from it.
      const imaging::TSavableCopy savable(*this, images[size_t(i)]);
      if (!savable.Ok()) return false;
      const TImageData& copy = savable.Image();
      const int32_t dims[3] = {copy.Width, copy.Height, copy.Format};
      io.Write(handle, dims, sizeof(dims));
      io.Write(handle, copy.Pixels, copy.Size);
      const auto* pixels = static_cast<const uint8_t*>(copy.Pixels);
      save.Images.push_back({copy.Width, copy.Height, copy.Format, {pixels, pixels + copy.Size}});
    }
    // Read at the end of the save itself, while the settings the pipeline made for this entry are
    // still in place.
    for (int32_t id : ObservedOptions) save.Options[id] = imaging::GetImagingOption(id);
    Log.Saves.push_back(std::move(save));
    return true;
  }

 private:
  static bool ReadAll(const TIORoutines& io, TIOHandle handle, void* buffer, int32_t size) {
    // A short read counts as a failure, so a truncated file is never taken for a complete one.
    return io.Read(handle, buffer, size) == size;
  }

  std::string extension_;
};

// Builds a source file without going through the library, so the log stays empty until the
// pipeline saves. A file already at the path is replaced.
void WriteRawFile(const fs::path& path, const std::vector<TRawImage>& images) {
  std::string bytes(RawSignature, sizeof(RawSignature));
  // Numbers go out in the machine's own byte order, which suits ReadImages because it reads them
  // back into the same types.
  const auto append = [&bytes](const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); };
  const uint32_t count = uint32_t(images.size());
  append(&count, sizeof(count));
  for (const TRawImage& image : images) {
    const int32_t dims[3] = {image.Width, image.Height, image.Format};
    append(dims, sizeof(dims));
    append(image.Pixels.data(), image.Pixels.size());
  }
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before a conversion opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

/// An image of a plain pixel format whose bytes all differ from their neighbours.
TRawImage PatternImage(int32_t width, int32_t height, TImageFormatId format) {
  // The format has to be one the library knows and one with whole bytes per pixel; a block format
  // has no such size.
  const imaging::TImageFormatInfo* info = imaging::FindFormatInfo(format);
  TRawImage image{width, height, format, std::vector<uint8_t>(size_t(width * height * info->BytesPerPixel))};
  // Gives 3, 10, 17 and so on, wrapping at 256: byte 36 is 255 and byte 37 is 6. A shifted or
  // swapped channel therefore shows up in the comparisons.
  for (size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels[i] = uint8_t(i * 7 + 3);
  return image;
}

/// An A8R8G8B8 pattern whose alpha bytes are all InitialAlpha.
constexpr uint8_t InitialAlpha = 0x11;
TRawImage AlphaPattern(int32_t width, int32_t height) {
  TRawImage image = PatternImage(width, height, imaging::A8R8G8B8);
  // Alpha is the fourth byte of an A8R8G8B8 pixel in memory. Its value, 17, occurs in none of the
  // masks used here, so a kept alpha cannot pass for a masked one.
  for (size_t i = 3; i < image.Pixels.size(); i += 4) image.Pixels[i] = InitialAlpha;
  return image;
}

TVelornEntry MakeEntry(const fs::path& base, TFileKind source, uint8_t target) {
  const std::string name = base.string();
  // Refused instead of shortened, since a cut base name would make the entry refer to other files
  // than the test prepared.
  if (name.size() > sizeof(TVelornEntry::BaseName)) throw std::invalid_argument("base name too long for an entry");
  TVelornEntry entry{};
  entry.SourceKind = uint8_t(source);
  entry.TargetKind = target;
  entry.NameLength = uint8_t(name.size());
  // No terminator is added; NameLength alone marks the end. A name with a NUL byte inside is
  // therefore stored whole, which one of the tests depends on.
  name.copy(entry.BaseName, name.size());
  return entry;
}

// Covers the usual case; the overload with a number lets a test give target kinds that the
// enumeration does not name, such as 0 or 255.
TVelornEntry MakeEntry(const fs::path& base, TFileKind source, TFileKind target) {
  return MakeEntry(base, source, uint8_t(target));
}

// Runs the real ConvertEntry and FinishEntry against the raw test formats in a directory of its
// own. Driver, Log, the library's format list and the buffer of std::cout are all global, so SetUp
// replaces them and TearDown has to put back what other tests rely on.
class EntryConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Driver = TDriverState{};
    Log = TFormatLog{};
    // The test formats alone answer for the five extensions while a test runs: the
    // registered formats step aside in order and come back in the same order.
    while (!imaging::FileFormats().empty())
      aside_.push_back(imaging::UnregisterFileFormat(imaging::FileFormats().front().get()));
    // Only dds takes several images, which is how a mip chain ends up in one file while the other
    // kinds save a single image.
    const std::pair<const char*, bool> kinds[] = {
        {"png", false}, {"jpg", false}, {"tga", false}, {"dds", true}, {"bmp", false}};
    for (const auto& [extension, multiImage] : kinds) {
      auto format = std::make_unique<TRawTestFormat>(extension, multiImage);
      // The library takes ownership on the next line; the plain pointer is kept only to name the
      // format when it is unregistered.
      testFormats_.push_back(format.get());
      imaging::RegisterFileFormat(std::move(format));
    }
    savedOut_ = std::cout.rdbuf(printed_.rdbuf());
  }

  void TearDown() override {
    // Must happen before printed_ is destroyed with the fixture, or std::cout would be left
    // writing to a dead buffer.
    std::cout.rdbuf(savedOut_);
    // The test formats leave before the real ones return, so the list ends up in its original
    // order, with nothing in front.
    for (const imaging::TImageFileFormat* format : testFormats_) imaging::UnregisterFileFormat(format);
    for (auto& format : aside_) imaging::RegisterFileFormat(std::move(format));
    Driver = TDriverState{};
  }

  /// Converts one entry and finishes it as the tool does (prints, deletes under -d).
  bool Convert(const TVelornEntry& entry, size_t index = 0) {
    TConversionOptions options;
    options.Index = index;
    // An error raised by the writer does not leave ConvertEntry here: it travels in the outcome,
    // and FinishEntry raises it. Tests that expect an exception from Convert see it from that
    // second step.
    const TEntryOutcome outcome = ConvertEntry(entry, options);
    FinishEntry(outcome, Driver.DeleteSources, Driver.Totals);
    return outcome.Status == TEntryStatus::Converted;
  }

  /// What the entries printed since the last call.
  std::string Printed() {
    std::string text = printed_.str();
    // Emptied after each look, so every check sees only the lines of the entries converted since
    // the last one.
    printed_.str("");
    return text;
  }

  // Gives all observed options one known value, so that a save shows which of them the pipeline
  // has written.
  static void SetObservedOptions(int32_t value) {
    for (int32_t id : ObservedOptions) imaging::SetImagingOption(id, value);
  }

  fs::path Path(const std::string& name) const { return scratch_.Path() / name; }

  // Sorted because a directory is listed in no fixed order. Comparing the full listing also
  // catches stray files, such as a temporary target left behind.
  std::vector<std::string> FilesInScratch() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(scratch_.Path())) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TScratchDirectory scratch_;
  std::ostringstream printed_;
  std::streambuf* savedOut_ = nullptr;
  // Holds the real formats, and with them their ownership, while a test runs; TearDown moves them
  // back into the library.
  std::vector<std::unique_ptr<imaging::TImageFileFormat>> aside_;
  std::vector<const imaging::TImageFileFormat*> testFormats_;
};

// ---- Result lines and names ---------------------------------------------------------------

TEST_F(EntryConversionTest, ConvertsAndNamesTheSourceInItsLine) {
  const TRawImage source = PatternImage(5, 3, imaging::R8G8B8);
  WriteRawFile(Path("wall.PNG"), {source});
  TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::TGA);
  // For a Targa target this is the run-length switch, seen below as OptionTargaUseRLE = 1.
  entry.FormatSetting = 1;

  EXPECT_TRUE(Convert(entry));
  EXPECT_EQ(Printed(), "Converted: " + Path("wall.PNG").string() + "\n");
  ASSERT_EQ(Log.Saves.size(), 1u);
  const TSave& save = Log.Saves[0];
  EXPECT_EQ(save.Extension, "tga");
  ASSERT_EQ(save.Images.size(), 1u);
  EXPECT_EQ(save.Images[0].Format, imaging::R8G8B8);
  EXPECT_EQ(save.Images[0].Pixels, source.Pixels);
  EXPECT_EQ(save.Options.at(OptionTargaUseRLE), 1);
  EXPECT_TRUE(fs::exists(Path("wall.TGA")));
  // Without -d the source stays beside its target.
  EXPECT_TRUE(fs::exists(Path("wall.PNG")));
}

TEST_F(EntryConversionTest, SkipsAMissingSourceSilently) {
  // Convert returns false for skipped and refused entries alike; the empty output is what tells a
  // skip from a refusal here.
  EXPECT_FALSE(Convert(MakeEntry(Path("missing"), TFileKind::PNG, TFileKind::TGA)));
  EXPECT_EQ(Printed(), "");
  EXPECT_TRUE(Log.Saves.empty());
}

TEST_F(EntryConversionTest, ReportsASourceTheLibraryDoesNotLoad) {
  // Eight bytes that do not begin with the signature, so none of the registered formats recognises
  // the file.
  WriteWholeFile(Path("noise.TGA"), {1, 2, 3, 4, 5, 6, 7, 8});
  // With -d on, the listing below proves that a source which could not be loaded is not deleted.
  Driver.DeleteSources = true;
  EXPECT_FALSE(Convert(MakeEntry(Path("noise"), TFileKind::TGA, TFileKind::PNG)));
  EXPECT_EQ(Printed(), "ERROR(100): " + Path("noise.TGA").string() + "\n");
  EXPECT_EQ(FilesInScratch(), std::vector<std::string>{"noise.TGA"});
}

TEST_F(EntryConversionTest, WritesNothingForATargetKindThatNamesNoFile) {
  WriteRawFile(Path("wall.PNG"), {PatternImage(2, 2, imaging::R8G8B8)});
  Driver.DeleteSources = true;
  // All three lie outside the five kinds, 1 to 5. The source loads without trouble, so the refusal
  // is 102 and not the 100 of a failed load.
  for (uint8_t kind : {0, 6, 255}) {
    SCOPED_TRACE(int(kind));
    EXPECT_FALSE(Convert(MakeEntry(Path("wall"), TFileKind::PNG, kind)));
    EXPECT_EQ(Printed(), "ERROR(102): " + Path("wall.PNG").string() + "\n");
    EXPECT_TRUE(Log.Saves.empty());
    EXPECT_EQ(FilesInScratch(), std::vector<std::string>{"wall.PNG"});
  }
}

TEST_F(EntryConversionTest, ReadsASourceOfUnknownKindFromTheNameEndingInADot) {
  WriteRawFile(Path("odd."), {PatternImage(2, 2, imaging::R8G8B8)});
  TVelornEntry entry = MakeEntry(Path("odd"), TFileKind::PNG, TFileKind::BMP);
  // Kind 9 has no extension, which leaves the base name and the dot: "odd" becomes "odd.".
  entry.SourceKind = 9;
  EXPECT_TRUE(Convert(entry));
  EXPECT_EQ(Printed(), "Converted: " + Path("odd.").string() + "\n");
  EXPECT_TRUE(fs::exists(Path("odd.BMP")));
}

TEST_F(EntryConversionTest, RefusesABaseNameHidingANulByteAndTouchesNoFile) {
  // Cut at the NUL byte, every name of the entry would be "photo".
  WriteRawFile(Path("photo"), {AlphaPattern(2, 2)});
  WriteWholeFile(Path(".photo"), {7});
  const std::vector<uint8_t> before = ReadWholeFile(Path("photo").string());
  Driver.DeleteSources = true;
  // The length 9 is needed: five letters, the NUL byte and ".v2". Without it the literal would end
  // at the NUL and the entry would simply be named "photo".
  TVelornEntry entry = MakeEntry(Path(std::string("photo\0.v2", 9)), TFileKind::PNG, TFileKind::TGA);
  entry.ApplyAlpha = 1;
  EXPECT_FALSE(Convert(entry));
  // The line shows the NUL byte as a backslash and a zero, so the output stays readable text and
  // the whole name can be seen.
  EXPECT_EQ(Printed(), "ERROR(100): " + Path("photo").string() + "\\0.v2.PNG\n");
  EXPECT_TRUE(Log.Saves.empty());
  EXPECT_EQ(FilesInScratch(), (std::vector<std::string>{".photo", "photo"}));
  // Comparing the bytes as well as the listing shows that "photo" was not rewritten in place under
  // its old name.
  EXPECT_EQ(ReadWholeFile(Path("photo").string()), before);
}

TEST_F(EntryConversionTest, ReadsAndNamesTheOneCaseVariantOfTheSourceAndReplacesThatOfTheTarget) {
  const TRawImage source = PatternImage(3, 2, imaging::R8G8B8);
  WriteRawFile(Path("wall.png"), {source});
  WriteWholeFile(Path("wall.tga"), {1, 2, 3});
  Driver.DeleteSources = true;
  EXPECT_TRUE(Convert(MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::TGA)));
  // The line names the file as it is spelled on disk, not with the upper-case extension of its
  // kind.
  EXPECT_EQ(Printed(), "Converted: " + Path("wall.png").string() + "\n");
  ASSERT_EQ(Log.Saves.size(), 1u);
  EXPECT_EQ(Log.Saves[0].Images[0].Pixels, source.Pixels);
  // The old target was replaced, no second file beside it; the source read is gone.
  EXPECT_EQ(FilesInScratch(), std::vector<std::string>{"wall.tga"});
  // The converted file has 8 bytes of header, 12 of image header and 18 of pixels, so more than
  // three bytes means the old content is gone.
  EXPECT_GT(ReadWholeFile(Path("wall.tga").string()).size(), 3u);
}

TEST_F(EntryConversionTest, UsesLongNamesWhole) {
  // Cut to 255 characters, the source name would lose its extension's last letter, and
  // the target name and the mask name would both become the same shortened name.
  fs::path dir = Path(std::string(100, 'd')) / std::string(100, 'e');
  fs::create_directories(dir);
  // Fills the base name up to 252 characters, which still fits an entry. With a scratch path of 20
  // characters, dir has 222 and the name gets 252 - 223 = 29 letters.
  const size_t nameLength = 252 - (dir.string().size() + 1);
  const fs::path base = dir / std::string(nameLength, 'n');
  ASSERT_EQ(base.string().size(), 252u);
  const std::string source = base.string() + ".PNG";
  const std::string target = base.string() + ".TGA";
  WriteRawFile(source, {AlphaPattern(2, 2)});
  WriteWholeFile(target + ".alpha", {10, 20, 30, 40});
  // A decoy at the 255 characters that the target name (256) and the mask name (262) have in
  // common. Its bytes of 99 would appear as alpha if it were read as the mask.
  WriteWholeFile(target.substr(0, 255), {99, 99, 99, 99});

  TVelornEntry entry = MakeEntry(base, TFileKind::PNG, TFileKind::TGA);
  entry.ApplyAlpha = 1;
  EXPECT_TRUE(Convert(entry));
  EXPECT_EQ(Printed(), MaskLines + "Converted: " + source + "\n");
  ASSERT_EQ(Log.Saves.size(), 1u);
  const std::vector<uint8_t>& pixels = Log.Saves[0].Images[0].Pixels;
  // Bytes 3, 7, 11 and 15 are the alpha of the four pixels; they must come from the mask under the
  // full name.
  EXPECT_EQ((std::vector<uint8_t>{pixels[3], pixels[7], pixels[11], pixels[15]}),
            (std::vector<uint8_t>{10, 20, 30, 40}));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(ReadWholeFile(target.substr(0, 255)), (std::vector<uint8_t>{99, 99, 99, 99}));
}

// ---- Deleting sources under -d --------------------------------------------------------------

TEST_F(EntryConversionTest, DeletesSourceAndMaskOnlyOnceTheTargetIsWritten) {
  struct {
    const char* Name;
    bool Refuse;
    bool Raise;
    bool Written;
  } const cases[] = {
      {"target written", false, false, true},
      {"writer refuses", true, false, false},
      {"writer raises", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Source and mask are written again for each row, because the row that succeeds deletes both.
    WriteRawFile(Path("wall.PNG"), {AlphaPattern(2, 2)});
    WriteWholeFile(Path("wall.DDS.alpha"), {1, 2, 3, 4});
    // Removes the target of the successful row, so the failing rows do not start with a finished
    // file in place.
    fs::remove(Path("wall.DDS"));
    Log = TFormatLog{};
    Log.RefuseSaves = c.Refuse;
    Log.RaiseOnSave = c.Raise;
    Driver.DeleteSources = true;
    TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::DDS);
    entry.ApplyAlpha = 1;
    entry.TargetFormat = imaging::DXT5;

    if (c.Raise) {
      // The exception passes through Convert, and the two existence checks below still apply:
      // neither source nor mask may be deleted on that path.
      EXPECT_THROW(Convert(entry), imaging::EImagingError);
    } else {
      EXPECT_EQ(Convert(entry), c.Written);
    }
    // Fetched in every row, also where the text is not checked, so that it does not spill into the
    // next row.
    const std::string lines = Printed();
    EXPECT_EQ(fs::exists(Path("wall.PNG")), !c.Written);
    EXPECT_EQ(fs::exists(Path("wall.DDS.alpha")), !c.Written);
    if (c.Refuse) {
      // Searched for within the text, because the mask lines come before the refusal.
      EXPECT_NE(lines.find("ERROR(102): " + Path("wall.PNG").string() + "\n"), std::string::npos);
    }
  }
}

TEST_F(EntryConversionTest, KeepsATargetThatReplacedItsSourceUnderDelete) {
  WriteRawFile(Path("wall.PNG"), {PatternImage(2, 2, imaging::R8G8B8)});
  Driver.DeleteSources = true;
  // Source and target have the same name here, so deleting the source after the save would delete
  // the result.
  TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::PNG);
  // Differs from the R8G8B8 of the source, which lets the reload below tell the new file from the
  // old one.
  entry.TargetFormat = imaging::A8R8G8B8;
  EXPECT_TRUE(Convert(entry));
  ASSERT_TRUE(fs::exists(Path("wall.PNG")));
  // The file now holds the converted image.
  TImageData reloaded{};
  ASSERT_TRUE(imaging::LoadImageFile(Path("wall.PNG").string(), reloaded));
  EXPECT_EQ(reloaded.Format, imaging::A8R8G8B8);
  imaging::ReleaseImage(reloaded);
}

// ---- Settings of the target formats ----------------------------------------------------------

TEST_F(EntryConversionTest, WritesTheOneSettingOfEachTargetKind) {
  struct {
    TFileKind Kind;
    int32_t Option;
    int32_t Value;
  } const cases[] = {
      {TFileKind::PNG, OptionPNGCompressLevel, 7},
      {TFileKind::JPG, OptionJpegQuality, 85},
      {TFileKind::TGA, OptionTargaUseRLE, 1},
      {TFileKind::BMP, OptionBitmapUseRLE, 1},
      {TFileKind::DDS, OptionDDSSaveMipMapCount, 2},
  };
  // Written once for all rows. The PNG row saves over this file, but what it leaves is again a raw
  // image that the later rows can load.
  WriteRawFile(Path("wall.PNG"), {PatternImage(4, 4, imaging::R8G8B8)});
  for (const auto& c : cases) {
    SCOPED_TRACE(KindExtension(uint8_t(c.Kind)));
    // A value that none of the rows uses, so an option still holding it was not written by the
    // entry.
    constexpr int32_t Untouched = 123;
    SetObservedOptions(Untouched);
    Log = TFormatLog{};
    TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, c.Kind);
    // FormatSetting feeds the first four kinds, MipLevels the DDS mip count.
    entry.FormatSetting = uint8_t(c.Value);
    // Both fields get the value in each row, so the check also shows that a kind ignores the field
    // that is not its own.
    entry.MipLevels = uint8_t(c.Value);
    ASSERT_TRUE(Convert(entry));
    ASSERT_EQ(Log.Saves.size(), 1u);
    for (int32_t id : ObservedOptions)
      EXPECT_EQ(Log.Saves[0].Options.at(id), id == c.Option ? c.Value : Untouched) << id;
  }
}

// The rows are steps of one run and depend on their order: the DDS options keep what an earlier
// entry set until a later one sets them again.
TEST_F(EntryConversionTest, KeepsDdsSettingsForTheEntriesAfterThem) {
  struct {
    const char* Name;
    uint8_t CubeMap, CubeFaces, Volume, VolumeSlices;
    int32_t SeenCubeMap, SeenVolume, SeenDepth;
  } const steps[] = {
      {"cube map", 1, 6, 0, 0, 1, 0, 6},
      {"no flags: the cube map stays", 0, 9, 0, 9, 1, 0, 6},
      {"volume", 0, 0, 1, 4, 1, 1, 4},
      {"both: the slice count stays in the depth", 1, 6, 1, 3, 1, 1, 3},
  };
  WriteRawFile(Path("wall.PNG"), {PatternImage(4, 4, imaging::R8G8B8)});
  // Done once before the loop and not per step, since a reset in between would wipe out the
  // carried-over values under test.
  SetObservedOptions(0);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    Log = TFormatLog{};
    TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::DDS);
    entry.MipLevels = 1;
    entry.CubeMap = step.CubeMap;
    entry.CubeFaces = step.CubeFaces;
    // The flag decides whether the count beside it is used. Step two gives 9 faces and 9 slices
    // without flags, and the depth stays 6; step four sets both flags, and the 3 slices win over
    // the 6 faces.
    entry.Volume = step.Volume;
    entry.VolumeSlices = step.VolumeSlices;
    ASSERT_TRUE(Convert(entry));
    ASSERT_EQ(Log.Saves.size(), 1u);
    const std::map<int32_t, int32_t>& seen = Log.Saves[0].Options;
    EXPECT_EQ(seen.at(OptionDDSSaveCubeMap), step.SeenCubeMap);
    EXPECT_EQ(seen.at(OptionDDSSaveVolume), step.SeenVolume);
    EXPECT_EQ(seen.at(OptionDDSSaveDepth), step.SeenDepth);
    EXPECT_EQ(seen.at(OptionDDSSaveMipMapCount), 1);
  }
}

// ---- Pixel formats and the alpha mask -------------------------------------------------------

TEST_F(EntryConversionTest, ConvertsToTheTargetFormatUnlessItIsABlockFormatForAFlatTarget) {
  struct {
    // Unusable numbers are no error: for an unknown format, or a block format with a flat target,
    // the image keeps the format it was loaded in.
    uint8_t TargetFormat;
    TImageFormatId Saved;
  } const cases[] = {
      {imaging::A8R8G8B8, imaging::A8R8G8B8},
      {imaging::FormatDefault, imaging::A8R8G8B8},
      {imaging::FormatNone, imaging::R8G8B8},
      {5, imaging::R8G8B8},  // no such pixel format
      {imaging::Gray8, imaging::Gray8},
      {imaging::DXT5, imaging::R8G8B8},  // block formats go to DDS mip levels only
      {imaging::DXT1, imaging::R8G8B8},
  };
  const TRawImage source = PatternImage(3, 2, imaging::R8G8B8);
  WriteRawFile(Path("wall.TGA"), {source});
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.TargetFormat));
    Log = TFormatLog{};
    TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::TGA, TFileKind::PNG);
    entry.TargetFormat = c.TargetFormat;
    ASSERT_TRUE(Convert(entry));
    ASSERT_EQ(Log.Saves.size(), 1u);
    const TRawImage& saved = Log.Saves[0].Images[0];
    EXPECT_EQ(saved.Format, c.Saved);
    if (c.Saved == imaging::A8R8G8B8) {
      // Colours kept, opaque.
      for (size_t p = 0; p < 6; ++p) {
        // The source has three bytes per pixel and the result four, so pixel p starts at byte 3p
        // in one and at 4p in the other.
        EXPECT_EQ(saved.Pixels[p * 4 + 0], source.Pixels[p * 3 + 0]);
        EXPECT_EQ(saved.Pixels[p * 4 + 1], source.Pixels[p * 3 + 1]);
        EXPECT_EQ(saved.Pixels[p * 4 + 2], source.Pixels[p * 3 + 2]);
        EXPECT_EQ(saved.Pixels[p * 4 + 3], 255);
      }
    }
  }
}

TEST_F(EntryConversionTest, OverwritesAlphaFromTheMask) {
  constexpr int32_t Width = 4, Height = 3;
  struct {
    const char* Name;
    bool MaskFile;
    // Mask length in bytes, one for each pixel; the 4 x 3 image needs 12.
    size_t MaskSize;
    bool ApplyAlpha;
  } const cases[] = {
      {"exact size", true, Width * Height, true},
      {"longer: the rest is ignored", true, Width * Height + 7, true},
      {"shorter: the pixels behind it keep their alpha", true, 5, true},
      {"empty mask file", true, 0, true},
      {"no mask file", false, 0, true},
      {"mask present but not asked for", true, Width * Height, false},
  };
  const TRawImage source = AlphaPattern(Width, Height);
  WriteRawFile(Path("wall.PNG"), {source});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Log = TFormatLog{};
    // The mask of the row before would otherwise still be there for the row that tests its
    // absence.
    fs::remove(Path("wall.BMP.alpha"));
    std::vector<uint8_t> mask;
    // The longest mask has 19 bytes, so the values run from 200 to 218 without wrapping.
    for (size_t i = 0; i < c.MaskSize; ++i) mask.push_back(uint8_t(200 + i));
    if (c.MaskFile) WriteWholeFile(Path("wall.BMP.alpha"), mask);

    TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::BMP);
    entry.ApplyAlpha = c.ApplyAlpha;
    ASSERT_TRUE(Convert(entry));
    // An empty mask file still counts as applied: both mask lines are printed although no pixel
    // changes.
    const bool applied = c.MaskFile && c.ApplyAlpha;
    EXPECT_EQ(Printed(), (applied ? MaskLines : "") + "Converted: " + Path("wall.PNG").string() + "\n");
    ASSERT_EQ(Log.Saves.size(), 1u);
    const TRawImage& saved = Log.Saves[0].Images[0];
    ASSERT_EQ(saved.Pixels.size(), source.Pixels.size());
    for (size_t p = 0; p < size_t(Width * Height); ++p) {
      // With the mask of five bytes, pixels 0 to 4 get 200 to 204 and pixels 5 to 11 keep
      // InitialAlpha.
      const uint8_t alpha = applied && p < mask.size() ? mask[p] : InitialAlpha;
      EXPECT_EQ(saved.Pixels[p * 4 + 3], alpha) << "pixel " << p;
      for (size_t b = 0; b < 3; ++b) EXPECT_EQ(saved.Pixels[p * 4 + b], source.Pixels[p * 4 + b]);
    }
  }
}

TEST_F(EntryConversionTest, ReadsALongMaskOnlyAsFarAsTheImageNeeds) {
  // A sparse mask of 3 GiB beside a 4 x 3 image: its first 12 bytes are the alpha, and
  // nothing past them is read (or held) at all.
  constexpr int32_t Width = 4, Height = 3;
  const TRawImage source = AlphaPattern(Width, Height);
  WriteRawFile(Path("wall.PNG"), {source});
  std::vector<uint8_t> mask;
  // Makes 17 bytes, 90 to 106, of which the image needs 12. The five behind them are not zero, so
  // they would be noticed if they were kept.
  for (size_t i = 0; i < Width * Height + 5; ++i) mask.push_back(uint8_t(90 + i));
  WriteWholeFile(Path("wall.BMP.alpha"), mask);
  // Growing the file this way adds zeros without writing them, so the test needs little disk space
  // on file systems with sparse files. The cast keeps 3 << 30 from overflowing int.
  fs::resize_file(Path("wall.BMP.alpha"), uintmax_t(3) << 30);
  TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::BMP);
  entry.ApplyAlpha = 1;
  ASSERT_TRUE(Convert(entry));
  EXPECT_EQ(Printed(), MaskLines + "Converted: " + Path("wall.PNG").string() + "\n");
  std::vector<uint8_t> held;
  // Calls the loader directly with a limit of 12 bytes, because the saved image alone cannot show
  // how much of the file was held.
  ASSERT_TRUE(LoadAlphaMask(Path("wall.BMP.alpha").string(), Width * Height, held));
  EXPECT_EQ(held, std::vector<uint8_t>(mask.begin(), mask.begin() + Width * Height));
  ASSERT_EQ(Log.Saves.size(), 1u);
  const TRawImage& saved = Log.Saves[0].Images[0];
  for (size_t p = 0; p < size_t(Width * Height); ++p) EXPECT_EQ(saved.Pixels[p * 4 + 3], mask[p]) << "pixel " << p;
}

TEST_F(EntryConversionTest, MasksAFlatTargetWithABlockFormatInA8R8G8B8) {
  const TRawImage source = PatternImage(2, 2, imaging::R8G8B8);
  WriteRawFile(Path("wall.PNG"), {source});
  WriteWholeFile(Path("wall.TGA.alpha"), {9, 8, 7, 6});
  TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::TGA);
  entry.ApplyAlpha = 1;
  // The block format is not used for a Targa file, yet the mask needs an alpha channel that R8G8B8
  // lacks, so the image becomes A8R8G8B8.
  entry.TargetFormat = imaging::DXT5;
  ASSERT_TRUE(Convert(entry));
  ASSERT_EQ(Log.Saves.size(), 1u);
  const TRawImage& saved = Log.Saves[0].Images[0];
  ASSERT_EQ(saved.Format, imaging::A8R8G8B8);
  for (size_t p = 0; p < 4; ++p) {
    EXPECT_EQ(saved.Pixels[p * 4 + 3], 9 - p);
    // Byte 2 is the same colour in both layouts, so this confirms that the colours survived the
    // change of format.
    EXPECT_EQ(saved.Pixels[p * 4 + 2], source.Pixels[p * 3 + 2]);
  }
}

TEST_F(EntryConversionTest, LoadsEachMaskAfresh) {
  WriteRawFile(Path("a.PNG"), {AlphaPattern(2, 1)});
  WriteRawFile(Path("b.PNG"), {AlphaPattern(2, 1)});
  // One byte more than the two pixels need. If the rest of this mask carried over, b's second
  // pixel would not keep its own alpha.
  WriteWholeFile(Path("a.BMP.alpha"), {1, 2, 3});
  WriteWholeFile(Path("b.BMP.alpha"), {4});
  TVelornEntry first = MakeEntry(Path("a"), TFileKind::PNG, TFileKind::BMP);
  TVelornEntry second = MakeEntry(Path("b"), TFileKind::PNG, TFileKind::BMP);
  first.ApplyAlpha = second.ApplyAlpha = 1;
  ASSERT_TRUE(Convert(first, 0));
  ASSERT_TRUE(Convert(second, 1));
  ASSERT_EQ(Log.Saves.size(), 2u);
  EXPECT_EQ(Log.Saves[0].Images[0].Pixels[3], 1);
  EXPECT_EQ(Log.Saves[0].Images[0].Pixels[7], 2);
  // The second mask starts at its own first byte and has none for the second pixel.
  EXPECT_EQ(Log.Saves[1].Images[0].Pixels[3], 4);
  // Neither the 2 nor the 3 of the first mask may show up here.
  EXPECT_EQ(Log.Saves[1].Images[0].Pixels[7], InitialAlpha);
}

// ---- DDS mip chains -------------------------------------------------------------------------

struct TChainCase {
  int32_t Width, Height;
  // A request, not the resulting count: 0 asks for the whole chain down to 1 x 1, and a number
  // that is too large stops there as well.
  uint8_t MipLevels;
  std::vector<std::pair<int32_t, int32_t>> Levels;
};

// Each level halves both sides, and a side that has reached 1 stays 1, so 64 x 32 goes through 2 x
// 1 to 1 x 1 in seven levels. The 4 x 4 image asks for ten levels and has only three.
const TChainCase ChainCases[] = {
    {64, 32, 3, {{64, 32}, {32, 16}, {16, 8}}},
    {64, 32, 0, {{64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}},
    {4, 4, 10, {{4, 4}, {2, 2}, {1, 1}}},
};

TEST_F(EntryConversionTest, SavesTheMipChainOfADdsTargetInOneFile) {
  for (const TChainCase& c : ChainCases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " mips " + std::to_string(c.MipLevels));
    WriteRawFile(Path("wall.PNG"), {PatternImage(c.Width, c.Height, imaging::R8G8B8)});
    Log = TFormatLog{};
    TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::DDS);
    entry.MipLevels = c.MipLevels;
    entry.TargetFormat = imaging::A8R8G8B8;
    ASSERT_TRUE(Convert(entry));
    ASSERT_EQ(Log.Saves.size(), 1u);
    const TSave& save = Log.Saves[0];
    EXPECT_EQ(save.Extension, "dds");
    // The option holds the entry's own number, even 0 or 10, and not the number of levels that
    // were made.
    EXPECT_EQ(save.Options.at(OptionDDSSaveMipMapCount), c.MipLevels);
    ASSERT_EQ(save.Images.size(), c.Levels.size());
    for (size_t i = 0; i < c.Levels.size(); ++i) {
      EXPECT_EQ(save.Images[i].Width, c.Levels[i].first) << "level " << i;
      EXPECT_EQ(save.Images[i].Height, c.Levels[i].second) << "level " << i;
      EXPECT_EQ(save.Images[i].Format, imaging::A8R8G8B8) << "level " << i;
    }
  }
}

TEST_F(EntryConversionTest, CompressesEveryMipLevelToTheBlockFormat) {
  for (const TChainCase& c : ChainCases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " mips " + std::to_string(c.MipLevels));
    WriteRawFile(Path("wall.PNG"), {PatternImage(c.Width, c.Height, imaging::R8G8B8)});
    Log = TFormatLog{};
    TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::DDS);
    entry.MipLevels = c.MipLevels;
    entry.TargetFormat = imaging::DXT5;
    ASSERT_TRUE(Convert(entry));
    ASSERT_EQ(Log.Saves.size(), 1u);
    const TSave& save = Log.Saves[0];
    ASSERT_EQ(save.Images.size(), c.Levels.size());
    for (size_t i = 0; i < c.Levels.size(); ++i) {
      // Block images cover whole 4 x 4 blocks.
      EXPECT_EQ(save.Images[i].Format, imaging::DXT5) << "level " << i;
      // Rounds up to a multiple of four: 1 gives 4 / 4 * 4 = 4, 2 gives 5 / 4 * 4 = 4 and 8 gives
      // 11 / 4 * 4 = 8.
      EXPECT_EQ(save.Images[i].Width, (c.Levels[i].first + 3) / 4 * 4) << "level " << i;
      EXPECT_EQ(save.Images[i].Height, (c.Levels[i].second + 3) / 4 * 4) << "level " << i;
    }
  }
}

// ---- The conversion as a function of its entry and options, and the finishing step --------

// The settings the entry is given are the ones its save sees, whatever the library held,
// and the outcome holds what the entry would print and the settings it leaves; nothing is
// printed, no target goes into place under DeferTargets, and the run's state is not read.
TEST_F(EntryConversionTest, ConvertsWithTheSettingsItIsGivenAndReturnsWhatItDid) {
  WriteRawFile(Path("wall.PNG"), {AlphaPattern(2, 2)});
  WriteWholeFile(Path("wall.DDS.alpha"), {1, 2, 3, 4});
  TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::DDS);
  entry.MipLevels = 1;
  entry.ApplyAlpha = 1;
  // The library starts at 0 everywhere, so the volume flag 1 and the depth 5 seen in the save can
  // only come from options.Settings.
  SetObservedOptions(0);
  // ConvertEntry must not act on this flag; the source is checked below to be still there, since
  // deleting belongs to FinishEntry.
  Driver.DeleteSources = true;
  TConversionOptions options;
  options.Index = 4;
  options.DeferTargets = true;
  options.Settings = TStickySettings{0, 1, 1, 5};

  const TEntryOutcome outcome = ConvertEntry(entry, options);
  EXPECT_EQ(outcome.Status, TEntryStatus::Converted);
  EXPECT_EQ(outcome.Lines, MaskLines + "Converted: " + Path("wall.PNG").string() + "\n");
  EXPECT_EQ(Printed(), "");
  EXPECT_TRUE(outcome.MaskLoaded);
  EXPECT_EQ(outcome.Source, Path("wall.PNG").string());
  EXPECT_EQ(outcome.Mask, Path("wall.DDS.alpha").string());
  EXPECT_EQ(outcome.Error, nullptr);
  ASSERT_EQ(Log.Saves.size(), 1u);
  EXPECT_EQ(Log.Saves[0].Options.at(OptionDDSSaveVolume), 1);
  EXPECT_EQ(Log.Saves[0].Options.at(OptionDDSSaveDepth), 5);
  EXPECT_TRUE(outcome.SettingsLeft == TStickySettings::Read());
  // After works out the settings an entry leaves without converting it. It has to agree with what
  // the library really holds after the conversion, checked one line above.
  EXPECT_TRUE(outcome.SettingsLeft == options.Settings->After(entry));
  // The target waits under its temporary name; the files read are all still there.
  ASSERT_FALSE(outcome.Pending.Temporary.empty());
  EXPECT_TRUE(fs::exists(outcome.Pending.Temporary));
  EXPECT_FALSE(fs::exists(Path("wall.DDS")));
  EXPECT_TRUE(fs::exists(Path("wall.PNG")));
  // Counting is left to FinishEntry, which this test never calls.
  EXPECT_EQ(Driver.Totals.Started, 0u);
  // Nothing puts the deferred target in place here, so the test removes its temporary file itself.
  fs::remove(outcome.Pending.Temporary);
}

// Under -k an error ends the entry with the refusal line of its step; without it the error
// stays in the outcome, and finishing the entry prints its lines so far and raises it.
TEST_F(EntryConversionTest, KeepsAnErrorInTheOutcomeOrRefusesTheEntryUnderKeepGoing) {
  WriteRawFile(Path("wall.PNG"), {AlphaPattern(2, 2)});
  WriteWholeFile(Path("wall.BMP.alpha"), {1, 2, 3, 4});
  TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::BMP);
  entry.ApplyAlpha = 1;
  // The same failing save runs in both modes. Log.RaiseOnSave is on for both, and the totals start
  // from zero each time.
  for (const bool keepGoing : {false, true}) {
    SCOPED_TRACE(keepGoing);
    Log.RaiseOnSave = true;
    Driver.Totals = {};
    TConversionOptions options;
    options.KeepGoing = keepGoing;
    const TEntryOutcome outcome = ConvertEntry(entry, options);
    EXPECT_EQ(outcome.Status, TEntryStatus::Refused);
    // Says something only under KeepGoing, where the refused entry must no longer report a loaded
    // mask; without it either value passes.
    EXPECT_FALSE(outcome.MaskLoaded && keepGoing);
    if (keepGoing) {
      EXPECT_EQ(outcome.Error, nullptr);
      EXPECT_EQ(outcome.Lines, MaskLines + "ERROR(102): " + Path("wall.PNG").string() + "\n");
      // Finished with deletion on, and the listing at the end of the loop must still hold the
      // source and the mask.
      FinishEntry(outcome, true, Driver.Totals);
      EXPECT_EQ(Driver.Totals.Refused, 1u);
    } else {
      ASSERT_NE(outcome.Error, nullptr);
      EXPECT_EQ(outcome.Lines, MaskLines);
      EXPECT_ANY_THROW(FinishEntry(outcome, true, Driver.Totals));
      // The error is raised before the entry is counted, so not even Started goes up.
      EXPECT_EQ(Driver.Totals.Started, 0u);
    }
    // Holds in both modes: FinishEntry writes the lines collected so far before it raises the
    // error.
    EXPECT_EQ(Printed(), outcome.Lines);
    // The failed save may leave neither a target nor a temporary file behind.
    EXPECT_EQ(FilesInScratch(), (std::vector<std::string>{"wall.BMP.alpha", "wall.PNG"}));
  }
}

// The one step after every conversion: files read go under -d only for a written target,
// the lines and notes are written, and the entry is counted by how it ended.
TEST_F(EntryConversionTest, FinishingAnEntryDeletesPrintsAndCountsByHowItEnded) {
  struct {
    TEntryStatus Status;
    bool DeleteSources;
    bool MaskLoaded;
    // In sorted order, as FilesInScratch returns the names.
    std::vector<std::string> Left;
    // The four numbers are Started, Converted, Refused and Skipped; each row counts one entry
    // started and one way of ending.
    TRunTotals Totals;
  } const cases[] = {
      {TEntryStatus::Converted, true, true, {"wall.TGA"}, {1, 1, 0, 0}},
      {TEntryStatus::Converted, true, false, {"wall.TGA", "wall.TGA.alpha"}, {1, 1, 0, 0}},
      {TEntryStatus::Converted, false, true, {"wall.PNG", "wall.TGA", "wall.TGA.alpha"}, {1, 1, 0, 0}},
      {TEntryStatus::Refused, true, true, {"wall.PNG", "wall.TGA", "wall.TGA.alpha"}, {1, 0, 1, 0}},
      {TEntryStatus::Skipped, true, false, {"wall.PNG", "wall.TGA", "wall.TGA.alpha"}, {1, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.Status)) + (c.DeleteSources ? " -d" : "") + (c.MaskLoaded ? " mask" : ""));
    // All three files are put back for each row, because the rows with deletion remove some of
    // them.
    for (const char* name : {"wall.PNG", "wall.TGA", "wall.TGA.alpha"}) WriteWholeFile(Path(name), {1});
    TEntryOutcome outcome;
    outcome.Status = c.Status;
    outcome.Lines = "one\ntwo\n";
    // With deletion on, the mask goes only if it was loaded: a converted entry that did not use
    // the mask file leaves it in place.
    outcome.MaskLoaded = c.MaskLoaded;
    outcome.Source = Path("wall.PNG").string();
    // The outcome is filled in by hand with no conversion behind it, so the target is simply the
    // file written above, and it must survive in every row.
    outcome.Target = Path("wall.TGA").string();
    outcome.Mask = Path("wall.TGA.alpha").string();
    TRunTotals totals;
    FinishEntry(outcome, c.DeleteSources, totals);
    EXPECT_EQ(Printed(), "one\ntwo\n");
    EXPECT_EQ(FilesInScratch(), c.Left);
    EXPECT_EQ(totals.Started, c.Totals.Started);
    EXPECT_EQ(totals.Converted, c.Totals.Converted);
    EXPECT_EQ(totals.Refused, c.Totals.Refused);
    EXPECT_EQ(totals.Skipped, c.Totals.Skipped);
  }
}

TEST(IsBlockFormatTest, HoldsForTheFourBlockFormatsOnly) {
  // Tries every value of a byte and one step beyond each end. Only 220, 221, 222 and 223 may be
  // accepted.
  for (int32_t id = -1; id <= 256; ++id) EXPECT_EQ(IsBlockFormat(id), id >= 220 && id <= 223) << id;
}

}  // namespace
}  // namespace velorn::test
