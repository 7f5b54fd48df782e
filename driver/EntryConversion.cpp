// The per-entry pipeline: names of the entry's files, load, pixel format conversion, the
// alpha mask, the settings of the target format, the mip chain of DDS targets, the save
// and the result line.
#include "EntryConversion.h"

#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "AlphaMask.h"
#include "DriverState.h"
#include "EntryFiles.h"
#include "HeapRelease.h"
#include "FileSystem.h"
#include "Imaging.h"
#include "ImagingFileFormats.h"
#include "RecoveryList.h"
#include "TargetFile.h"

namespace velorn {

namespace {

using imaging::TDynImageDataArray;
using imaging::TImageData;

constexpr const char* LoadFailedPrefix = "ERROR(100): ";
constexpr const char* SaveFailedPrefix = "ERROR(102): ";
constexpr const char* ConvertedPrefix = "Converted: ";
constexpr const char* ApplyingMaskMessage = "Applying alpha mask data...";
constexpr std::string_view MaskSuffix = ".alpha";

// The numbered options the target formats bind for the settings an entry carries.
constexpr int32_t OptionJpegQuality = 10;
constexpr int32_t OptionBitmapUseRLE = 12;
constexpr int32_t OptionTargaUseRLE = 13;
constexpr int32_t OptionDDSSaveCubeMap = 18;
constexpr int32_t OptionDDSSaveVolume = 19;
constexpr int32_t OptionDDSSaveMipMapCount = 20;
constexpr int32_t OptionDDSSaveDepth = 21;
constexpr int32_t OptionPNGCompressLevel = 26;

using TEntryField = uint8_t TVelornEntry::*;

/// One option write for entries of Kind: done when the Condition field is non-zero (or
/// always, without one), storing the Value field (or 1, without one).
struct TSettingRow {
  TFileKind Kind;
  TEntryField Condition;
  int32_t Option;
  TEntryField Value;
};

// The rows of a kind are written in table order. With both DDS flags set the slice count
// comes last and is the one that stays in the depth option. Nothing is ever reset, so a
// cube map entry leaves its flag and face count set for the DDS entries after it.
constexpr std::array<TSettingRow, 9> SettingsTable{{
    {TFileKind::PNG, nullptr, OptionPNGCompressLevel, &TVelornEntry::FormatSetting},
    {TFileKind::JPG, nullptr, OptionJpegQuality, &TVelornEntry::FormatSetting},
    {TFileKind::TGA, nullptr, OptionTargaUseRLE, &TVelornEntry::FormatSetting},
    {TFileKind::DDS, nullptr, OptionDDSSaveMipMapCount, &TVelornEntry::MipLevels},
    {TFileKind::DDS, &TVelornEntry::CubeMap, OptionDDSSaveCubeMap, nullptr},
    {TFileKind::DDS, &TVelornEntry::CubeMap, OptionDDSSaveDepth, &TVelornEntry::CubeFaces},
    {TFileKind::DDS, &TVelornEntry::Volume, OptionDDSSaveVolume, nullptr},
    {TFileKind::DDS, &TVelornEntry::Volume, OptionDDSSaveDepth, &TVelornEntry::VolumeSlices},
    {TFileKind::BMP, nullptr, OptionBitmapUseRLE, &TVelornEntry::FormatSetting},
}};

/// An image record released when the entry's work ends, also when an error passes
/// through on its way to the run's handler.
class TScopedImage {
 public:
  TScopedImage() = default;
  ~TScopedImage() {
    // Reached with a live image only while another error unwinds; a second error from
    // here would end the process, so the first one is the one reported.
    try {
      imaging::ReleaseImage(image_);
    } catch (...) {
    }
  }
  TScopedImage(const TScopedImage&) = delete;
  TScopedImage& operator=(const TScopedImage&) = delete;

  TImageData& Get() { return image_; }
  /// Releases the image on the normal path, where an error is reported like any other.
  void Release() { imaging::ReleaseImage(image_); }

 private:
  TImageData image_{};
};

/// A mip chain released when the entry's work ends, on every path.
class TScopedImageArray {
 public:
  TScopedImageArray() = default;
  ~TScopedImageArray() {
    try {
      imaging::ReleaseImageArray(images_);
    } catch (...) {
    }
  }
  TScopedImageArray(const TScopedImageArray&) = delete;
  TScopedImageArray& operator=(const TScopedImageArray&) = delete;

  TDynImageDataArray& Get() { return images_; }
  void Release() { imaging::ReleaseImageArray(images_); }

 private:
  TDynImageDataArray images_;
};

void PrintResult(const char* prefix, const std::string& sourceName) {
  std::cout << prefix << sourceName << '\n';
}

/// Overwrites the alpha of each pixel, rows from the top, with the next mask byte. The
/// colour bytes go back as they were read. Pixels beyond a short mask keep their alpha
/// and are not rewritten at all.
void ApplyAlphaMask(TImageData& image) {
  std::cout << ApplyingMaskMessage << '\n';
  const std::vector<uint8_t>& mask = Driver.AlphaData;
  for (int32_t y = 0; y < image.Height; ++y) {
    for (int32_t x = 0; x < image.Width; ++x) {
      if (Driver.AlphaPos >= mask.size()) return;
      imaging::TPixel32 pixel = imaging::ReadPixel32(image, x, y);
      pixel.A = mask[Driver.AlphaPos++];
      imaging::WritePixel32(image, x, y, pixel);
    }
  }
}

void WriteTargetSettings(const TVelornEntry& entry) {
  for (const TSettingRow& row : SettingsTable) {
    if (static_cast<uint8_t>(row.Kind) != entry.TargetKind) continue;
    if (row.Condition != nullptr && entry.*row.Condition == 0) continue;
    imaging::SetImagingOption(row.Option, row.Value != nullptr ? entry.*row.Value : 1);
  }
}

/// The DDS target: the image and its mip levels in one file, each level converted to a
/// block format when the entry asks for one. The chain takes the image over (the record is
/// left cleared): given its own record, BuildMipChain makes level 0 of the image's buffers
/// instead of a copy of the whole image.
bool SaveMipChain(const TVelornEntry& entry, TImageData& image, const std::string& targetName) {
  TScopedImageArray chain;
  chain.Get().push_back(image);
  imaging::ClearImage(image);
  imaging::BuildMipChain(chain.Get().front(), entry.MipLevels, chain.Get());
  if (IsBlockFormat(entry.TargetFormat)) {
    for (TImageData& level : chain.Get()) imaging::ConvertImageFormat(level, entry.TargetFormat);
  }
  const bool written = imaging::SaveImageFileMulti(targetName, chain.Get());
  chain.Release();
  return written;
}

}  // namespace

// The name is used whole: cutting it short could make it name another file.
std::string EntryFileName(const TVelornEntry& entry, uint8_t kind) {
  std::string name(entry.BaseName, entry.NameLength);
  name += '.';
  name += KindExtension(kind);
  return name;
}

std::string EntryMaskName(const TVelornEntry& entry) {
  return EntryFileName(entry, entry.TargetKind) + std::string(MaskSuffix);
}

bool IsBlockFormat(int32_t format) { return format >= imaging::DXT1 && format <= imaging::BTC; }

bool ConvertEntry(size_t index) {
  const TVelornEntry& entry = Driver.Entries.at(index);
  Driver.LastMaskLoaded = false;
  Driver.NeedsParent = false;
  Driver.PendingTarget = {};
  // Every system call would end the name at the NUL byte and act on another file.
  if (HasHiddenName(entry)) {
    PrintResult(LoadFailedPrefix, PrintableName(EntryFileName(entry, entry.SourceKind)));
    return false;
  }
  // The file actually read, its extension in any case; the report names it.
  const std::string sourceName = FindSourceFile(entry);
  if (!FileExists(sourceName)) return false;
  // Without a kind of its own the target would take the source's name, and the save would
  // replace the source with its own converted copy.
  if (KindExtension(entry.TargetKind).empty()) {
    PrintResult(SaveFailedPrefix, sourceName);
    return false;
  }

  TScopedImage image;
  if (!imaging::LoadImageFile(sourceName, image.Get())) {
    PrintResult(LoadFailedPrefix, sourceName);
    return false;
  }

  NoteImageBytes(image.Get().Size);
  // Block formats are made from the DDS mip levels, not here.
  if (!IsBlockFormat(entry.TargetFormat)) imaging::ConvertImageFormat(image.Get(), entry.TargetFormat);

  const std::string maskName = entry.ApplyAlpha != 0 ? FindMaskFile(entry) : std::string();
  const bool maskLoaded = entry.ApplyAlpha != 0 && LoadAlphaMask(maskName);
  Driver.LastMaskLoaded = maskLoaded;
  if (maskLoaded) {
    if (IsBlockFormat(entry.TargetFormat)) imaging::ConvertImageFormat(image.Get(), imaging::A8R8G8B8);
    ApplyAlphaMask(image.Get());
  }

  WriteTargetSettings(entry);

  // The target name, or its one existing case variant, which the save replaces rather than
  // writing a second file beside it. The save goes to a temporary file that replaces the
  // target only once complete, so a target of the source's own kind never touches the
  // source before then.
  const std::string targetName = FindTargetFile(entry);
  TTargetFile target(targetName);
  if (Driver.DeferTargets && target.Direct()) {
    Driver.NeedsParent = true;
    return false;
  }
  const bool written = target.Save([&](const std::string& saveName) {
    return entry.TargetKind == static_cast<uint8_t>(TFileKind::DDS) ? SaveMipChain(entry, image.Get(), saveName)
                                                                     : imaging::SaveImageFile(saveName, image.Get());
  });
  image.Release();
  if (!written) {
    PrintResult(SaveFailedPrefix, sourceName);
    return false;
  }
  if (Driver.DeferTargets) {
    Driver.PendingTarget = target.HandOver();
  } else {
    target.Commit();
  }

  // The files that were read go only now that the target holds their image: deleting
  // them before a failed save would lose the only copy.
  if (Driver.DeleteSources) DeleteReadFiles(sourceName, targetName, maskLoaded ? maskName : std::string());
  PrintResult(ConvertedPrefix, sourceName);
  return true;
}

}  // namespace velorn
