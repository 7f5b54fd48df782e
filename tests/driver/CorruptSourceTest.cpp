// Whole runs of the tool whose list names a corrupt source in the middle: a file of each
// format, damaged so that its format still recognises it but its reader raises. The run
// ends with the one error line and exit code 0, the earlier targets are complete on disk,
// and -d deletes no source whose target was not written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using imaging::TImageData;

enum : uint8_t { KindPNG = 1, KindJPG = 2, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

using imaging::OptionJpegProgressive;
using imaging::OptionBitmapUseRLE;
using imaging::OptionTargaUseRLE;
using imaging::OptionDDSSaveCubeMap;
using imaging::OptionDDSSaveVolume;
using imaging::OptionDDSSaveMipMapCount;

// A side that makes a 32-bit image of 1.6 GB: within the 32-bit size rule, beyond the
// 1 GiB that one load may take.
constexpr uint32_t DamagedSide = 20000;
constexpr const char* LimitMessage = "The images of this load would need more than 1,073,741,824 bytes of memory.";

/// An A8R8G8B8 image whose pixels all differ and whose alpha varies.
TImageData PatternImage(int32_t width, int32_t height) {
  TImageData image;
  imaging::CreateImage(width, height, imaging::A8R8G8B8, image);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      imaging::WritePixel32(image, x, y,
                            {static_cast<uint8_t>(x * 13), static_cast<uint8_t>(y * 29),
                             static_cast<uint8_t>(x + y), static_cast<uint8_t>(100 + x * 3 + y)});
  return image;
}

std::string FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void Put16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

/// The settings the tool writes for the targets of these lists, and plain single-level
/// DDS files for the sources.
void SetSaveOptions() {
  imaging::SetImagingOption(OptionJpegProgressive, 0);
  imaging::SetImagingOption(OptionBitmapUseRLE, 0);
  imaging::SetImagingOption(OptionTargaUseRLE, 1);
  imaging::SetImagingOption(OptionDDSSaveCubeMap, 0);
  imaging::SetImagingOption(OptionDDSSaveVolume, 0);
  imaging::SetImagingOption(OptionDDSSaveMipMapCount, 1);
}

TListEntry Entry(const fs::path& base, uint8_t source, uint8_t target) {
  TListEntry entry = EntryNamed(base.string());
  entry.SourceKind = source;
  entry.TargetKind = target;
  entry.FormatSetting = target == KindTGA ? 1 : 0;
  return entry;
}

/// A file of the format written by the library from the test image, then damaged.
struct TCorruptCase {
  const char* Name;
  const char* WrittenAs;   ///< extension that selects the writer
  uint8_t Kind;            ///< the source kind the list gives the file
  const char* Extension;   ///< of that kind
  const char* FormatName;  ///< the first extension of the format, as the load error names it
  std::function<void(std::string&)> Damage;
  /// The end of the error line: the reader's own cause.
  const char* Cause;
};

// Size fields that claim a 1.6 GB image make the reader raise before it allocates; the
// readers of the other formats raise on data that ends before the image does.
const TCorruptCase CorruptCases[] = {
    // The written file is run-length coded; as raw true colour (type 2) its sizes claim an
    // image the data would only leave short. (Run-length data too short for its claim is
    // refused before anything is allocated, an ERROR(100) line.)
    {"targa", ".TGA", KindTGA, ".TGA", "tga",
     [](std::string& bytes) {
       bytes[2] = 2;
       Put16(bytes, 12, static_cast<uint16_t>(DamagedSide));
       Put16(bytes, 14, static_cast<uint16_t>(DamagedSide));
     },
     LimitMessage},
    {"bitmap", ".BMP", KindBMP, ".BMP", "bmp",
     [](std::string& bytes) {
       Put32(bytes, 18, DamagedSide);
       Put32(bytes, 22, DamagedSide);
     },
     LimitMessage},
    {"dds", ".DDS", KindDDS, ".DDS", "dds",
     [](std::string& bytes) {
       Put32(bytes, 12, DamagedSide);
       Put32(bytes, 16, DamagedSide);
     },
     LimitMessage},
    // Cut inside the last data sub-block: the end code and the trailer are gone. A GIF
    // reaches the tool under one of the five kinds; the contents decide.
    {"gif", ".GIF", KindPNG, ".PNG", "gif", [](std::string& bytes) { bytes.resize(bytes.size() - 4); },
     "Error when decoding GIF LZW data"},
    // Cut right before the frame header.
    {"jpeg", ".JPG", KindJPG, ".JPG", "jpg",
     [](std::string& bytes) { bytes.resize(bytes.find("\xFF\xC0")); },
     "JPEG datastream contains no image"},
    // Cut inside the image data chunk: behind it come only its CRC and the end chunk.
    {"png", ".PNG", KindPNG, ".PNG", "png", [](std::string& bytes) { bytes.resize(bytes.size() - 12 - 4 - 8); },
     "Error when reading IDAT chunk data. File may be corrupted."},
    // Cut inside the embedded image's data chunk, before its CRC and the two end chunks.
    {"mng", ".MNG", KindPNG, ".PNG", "mng",
     [](std::string& bytes) { bytes.resize(bytes.size() - 12 - 12 - 4 - 8); },
     "Error when reading IDAT chunk data. File may be corrupted."},
    // Cut halfway, inside the JPEG data of the colour image.
    {"jng", ".JNG", KindPNG, ".PNG", "jng", [](std::string& bytes) { bytes.resize(bytes.size() / 2); },
     "Error when reading JDAT chunk data. File may be corrupted."},
};

// The list: a Targa source to a Bitmap target, the corrupt source to a target of another
// kind, then a Bitmap source to a Targa target that the run never reaches.
TEST(CorruptSource, EndsTheRunAfterTheCompleteEarlierTargets) {
  for (const TCorruptCase& c : CorruptCases) {
    for (const bool deleteSources : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (deleteSources ? " with -d" : ""));
      TScratchDirectory scratch;
      const fs::path before = scratch.Path() / "before";
      const fs::path corrupt = scratch.Path() / "corrupt";
      const fs::path after = scratch.Path() / "after";
      SetSaveOptions();
      TImageData image = PatternImage(23, 11);
      ASSERT_TRUE(imaging::SaveImageFile(before.string() + ".TGA", image));
      ASSERT_TRUE(imaging::SaveImageFile(after.string() + ".BMP", image));
      const fs::path written = scratch.Path() / (std::string("written") + c.WrittenAs);
      ASSERT_TRUE(imaging::SaveImageFile(written.string(), image));
      imaging::ReleaseImage(image);
      std::string damaged = FileBytes(written);
      c.Damage(damaged);
      const std::string corruptName = corrupt.string() + c.Extension;
      WriteBytes(corruptName, damaged);

      // What the first entry must leave on disk: its source written as a Bitmap.
      const fs::path expected = scratch.Path() / "expected.BMP";
      TImageData loaded;
      ASSERT_TRUE(imaging::LoadImageFile(before.string() + ".TGA", loaded));
      ASSERT_TRUE(imaging::SaveImageFile(expected.string(), loaded));
      imaging::ReleaseImage(loaded);

      const uint8_t corruptTarget = c.Kind == KindTGA ? KindBMP : KindTGA;
      const fs::path list = scratch.Path() / "list.vln";
      WriteRecoveryList(list, TRecoveryList().WithEntries({Entry(before, KindTGA, KindBMP),
                                                           Entry(corrupt, c.Kind, corruptTarget),
                                                           Entry(after, KindBMP, KindTGA)}));
      std::vector<std::string> args = {"-vln", list.string()};
      if (deleteSources) args.emplace_back("-d");
      const TProcessResult run = RunProcess(VELORN_TOOL_PATH, args);

      EXPECT_EQ(run.ExitCode, 0);
      const std::vector<std::string> lines = Lines(run.Output);
      ASSERT_EQ(lines.size(), 6u) << run.Output;
      EXPECT_EQ(lines[3], "Velorn data has been successfully loaded!");
      EXPECT_EQ(lines[4], "Converted: " + before.string() + ".TGA");
      const std::string error = "EImagingError: Error while loading images from file \"" + corruptName +
                                "\" (file format: " + c.FormatName + ").";
      EXPECT_TRUE(lines[5].starts_with(error)) << lines[5];
      EXPECT_TRUE(lines[5].ends_with(std::string("Exception Message: ") + c.Cause)) << lines[5];

      EXPECT_EQ(FileBytes(before.string() + ".BMP"), FileBytes(expected));
      EXPECT_FALSE(fs::exists(corrupt.string() + (corruptTarget == KindTGA ? ".TGA" : ".BMP")));
      EXPECT_FALSE(fs::exists(after.string() + ".TGA"));
      EXPECT_EQ(fs::exists(before.string() + ".TGA"), !deleteSources);
      EXPECT_TRUE(fs::exists(corruptName));
      EXPECT_EQ(FileBytes(corruptName), damaged);
      EXPECT_TRUE(fs::exists(after.string() + ".BMP"));
    }
  }
}

}  // namespace
}  // namespace velorn::test
