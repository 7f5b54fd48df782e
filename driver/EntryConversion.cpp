// The per-entry pipeline: names of the entry's files, load, pixel format conversion, the
// alpha mask, the settings of the target format, the mip chain of DDS targets, the save
// and the result line.
#include "EntryConversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "AlphaMask.h"
#include "BatchReport.h"
#include "Diagnostics.h"
#include "EntryFiles.h"
#include "HeapRelease.h"
#include "FileSystem.h"
#include "FolderListing.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "RecoveryList.h"
#include "TargetFile.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn {

namespace {

using imaging::TDynImageDataArray;
using imaging::TImageData;

using messages::ConvertedPrefix;
using messages::LoadFailedPrefix;
using messages::SaveFailedPrefix;
constexpr std::string_view MaskSuffix = ".alpha";

// The numbered options the target formats bind for the settings an entry carries.
using imaging::OptionJpegQuality;
using imaging::OptionBitmapUseRLE;
using imaging::OptionTargaUseRLE;
using imaging::OptionDDSSaveCubeMap;
using imaging::OptionDDSSaveVolume;
using imaging::OptionDDSSaveMipMapCount;
using imaging::OptionDDSSaveDepth;
using imaging::OptionPNGCompressLevel;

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

/// Adds a line to what the entry prints.
void AddLine(TEntryOutcome& outcome, std::string_view line) {
  outcome.Lines += line;
  outcome.Lines += '\n';
}

/// The entry's result line: the prefix and the source name.
void AddResult(TEntryOutcome& outcome, const char* prefix, const std::string& sourceName) {
  outcome.Lines += prefix;
  AddLine(outcome, sourceName);
  NoteResultLine(prefix, sourceName);
}

/// Overwrites the alpha of each pixel, rows from the top, with the next mask byte. The
/// colour bytes go back as they were read. Pixels beyond a short mask keep their alpha
/// and are not rewritten at all.
void ApplyAlphaMask(TImageData& image, const std::vector<uint8_t>& mask) {
  size_t next = 0;
  for (int32_t y = 0; y < image.Height; ++y) {
    for (int32_t x = 0; x < image.Width; ++x) {
      if (next >= mask.size()) return;
      imaging::TPixel32 pixel = imaging::ReadPixel32(image, x, y);
      pixel.A = mask[next++];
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
  imaging::TImageArrayOwner chain;
  chain.Images.push_back(image);
  imaging::ClearImage(image);
  imaging::BuildMipChain(chain.Images.front(), entry.MipLevels, chain.Images);
  if (IsBlockFormat(entry.TargetFormat)) {
    for (TImageData& level : chain.Images) imaging::ConvertImageFormat(level, entry.TargetFormat);
  }
  const bool written = imaging::SaveImageFileMulti(targetName, chain.Images);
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

namespace {

// ---- Notes on what an entry did differently from what it asks for ----------------------

/// The source does not exist: names files of the folder it may have meant, the same base
/// name with another extension or in another case.
void DiagnoseMissingSource(size_t index, const std::string& sourceName) {
  if (!DiagnosticsWanted()) return;
  constexpr size_t MostNamed = 3;
  std::vector<std::string> others;
  const size_t count = RunFolderListings().SameStem(sourceName, MostNamed, others);
  std::string nearMisses;
  for (const std::string& name : others) {
    if (!nearMisses.empty()) nearMisses += messages::NearMissJoiner;
    nearMisses += imaging::FormatText(messages::Quoted, {Printable(name)});
  }
  std::string text = imaging::FormatText(messages::MissingSource, {Printable(sourceName)});
  if (count > 0)
    text += imaging::FormatText(messages::NearMisses, {nearMisses, count > MostNamed ? messages::NearMissMore : ""});
  DiagnoseEntry(index, text);
}

std::string SizeText(int32_t width, int32_t height) { return imaging::FormatText(messages::Size, {width, height}); }

/// A block format asked for a target that cannot hold one, and a block-format image whose
/// size is not made of whole blocks.
void DiagnoseBlockFormat(size_t index, const TVelornEntry& entry, const TImageData& image) {
  if (!IsBlockFormat(entry.TargetFormat)) return;
  const std::string format = imaging::PixelFormatName(entry.TargetFormat);
  if (entry.TargetKind != static_cast<uint8_t>(TFileKind::DDS)) {
    DiagnoseEntry(index, imaging::FormatText(messages::BlockFormatNotDds, {format, KindExtension(entry.TargetKind)}));
  } else if (image.Width % 4 != 0 || image.Height % 4 != 0) {
    DiagnoseEntry(index, imaging::FormatText(messages::BlockFormatPadded,
                                             {SizeText(image.Width, image.Height), format,
                                              SizeText((image.Width + 3) / 4 * 4, (image.Height + 3) / 4 * 4)}));
  }
}

/// A mask asked for that is missing, or that does not hold one byte per pixel.
void DiagnoseMask(size_t index, const std::string& maskName, bool loaded, const TImageData& image) {
  if (!DiagnosticsWanted()) return;
  if (!loaded) {
    DiagnoseEntry(index, imaging::FormatText(messages::MissingMask, {Printable(maskName)}));
    return;
  }
  struct stat info {};
  if (::stat(maskName.c_str(), &info) != 0) return;
  const uint64_t bytes = static_cast<uint64_t>(info.st_size);
  const uint64_t pixels = uint64_t(std::max(image.Width, 0)) * uint64_t(std::max(image.Height, 0));
  if (bytes == pixels) return;
  DiagnoseEntry(index, imaging::FormatText(messages::MaskSizeMismatch,
                                           {Printable(maskName), bytes, pixels,
                                            bytes < pixels ? messages::MaskShort : messages::MaskLong}));
}

/// The DDS header fields the notes compare with what an entry asks for.
struct TWrittenDDS {
  uint32_t MipLevels = 1;
  bool CubeMap = false;
  bool Volume = false;
  uint32_t CubeFaces = 0;
  uint32_t Depth = 0;
};

/// Reads the header of a DDS file just written; false when it is not one.
bool ReadWrittenDDS(const std::string& name, TWrittenDDS& written) {
  constexpr uint32_t HasMipCount = 0x20000;
  constexpr uint32_t CubeMapFlag = 0x200;
  constexpr uint32_t FirstFaceFlag = 0x400;
  constexpr uint32_t VolumeFlag = 0x200000;
  uint8_t header[128] = {};
  std::ifstream file(name, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, "DDS ", 4) != 0) return false;
  const auto field = [&](size_t offset) {
    return uint32_t(header[offset]) | uint32_t(header[offset + 1]) << 8 | uint32_t(header[offset + 2]) << 16 |
           uint32_t(header[offset + 3]) << 24;
  };
  const uint32_t caps2 = field(112);
  written.MipLevels = (field(8) & HasMipCount) != 0 ? std::max<uint32_t>(field(28), 1) : 1;
  written.CubeMap = (caps2 & CubeMapFlag) != 0;
  written.Volume = (caps2 & VolumeFlag) != 0;
  for (uint32_t face = 0; face < 6; ++face)
    if ((caps2 & (FirstFaceFlag << face)) != 0) ++written.CubeFaces;
  written.Depth = field(24);
  return true;
}

/// Notes on the target's settings: cube map and volume settings an earlier entry left in
/// force, and settings the target's format replaced or could not follow. Made before the
/// entry writes its settings, checked once the target is written.
class TSettingsNotes {
 public:
  TSettingsNotes(size_t index, const TVelornEntry& entry, const TImageData& image)
      : index_(index), entry_(entry), width_(image.Width), height_(image.Height) {
    if (!DiagnosticsWanted() || entry.TargetKind != static_cast<uint8_t>(TFileKind::DDS)) return;
    if (entry.CubeMap == 0 && imaging::GetImagingOption(OptionDDSSaveCubeMap) != 0) {
      DiagnoseEntry(index, imaging::FormatText(messages::CubeMapStillInForce,
                                               {imaging::GetImagingOption(OptionDDSSaveDepth)}));
    }
    if (entry.Volume == 0 && imaging::GetImagingOption(OptionDDSSaveVolume) != 0) {
      DiagnoseEntry(index, imaging::FormatText(messages::VolumeStillInForce,
                                               {imaging::GetImagingOption(OptionDDSSaveDepth)}));
    }
  }

  void AfterSave(const std::string& writtenName) const {
    if (!DiagnosticsWanted()) return;
    const auto replaced = [&](const char* what, int32_t option) {
      const int32_t used = imaging::GetImagingOption(option);
      if (used != entry_.FormatSetting) {
        DiagnoseEntry(index_, imaging::FormatText(messages::SettingReplaced, {what, entry_.FormatSetting, used}));
      }
    };
    switch (static_cast<TFileKind>(entry_.TargetKind)) {
      case TFileKind::PNG: replaced(messages::PngLevelSetting, OptionPNGCompressLevel); break;
      case TFileKind::JPG: replaced(messages::JpegQualitySetting, OptionJpegQuality); break;
      case TFileKind::DDS: AfterDDSSave(writtenName); break;
      default: break;
    }
  }

 private:
  void AfterDDSSave(const std::string& writtenName) const {
    TWrittenDDS written;
    if (!ReadWrittenDDS(writtenName, written)) return;
    const int32_t depth = imaging::GetImagingOption(OptionDDSSaveDepth);
    const int32_t levels = imaging::MipLevelCount(width_, height_);
    if (entry_.MipLevels > levels) {
      DiagnoseEntry(index_, imaging::FormatText(messages::TooManyMipLevels,
                                                {entry_.MipLevels, SizeText(width_, height_), written.MipLevels}));
    }
    // Settings an earlier entry left in force have their note already.
    if (imaging::GetImagingOption(OptionDDSSaveCubeMap) != 0 && entry_.CubeMap != 0) {
      if (!written.CubeMap) {
        DiagnoseEntry(index_, imaging::FormatText(messages::CubeMapNeedsFaces, {depth}));
      } else if (static_cast<int32_t>(written.CubeFaces) < depth) {
        DiagnoseEntry(index_, imaging::FormatText(messages::TooManyFaces, {depth}));
      }
    } else if (imaging::GetImagingOption(OptionDDSSaveVolume) != 0 && entry_.Volume != 0 && !written.Volume) {
      DiagnoseEntry(index_, imaging::FormatText(messages::VolumeNeedsSlices, {depth}));
    }
  }

  size_t index_;
  const TVelornEntry& entry_;
  int32_t width_;
  int32_t height_;
};

/// Where an entry is when an error escapes it: a source that did not load, or a target
/// that was not written.
enum class TEntryPhase : uint8_t { Loading, Saving };

void ConvertEntryIn(const TVelornEntry& entry, const TConversionOptions& options, TEntryOutcome& outcome,
                    TEntryPhase& phase) {
  const size_t index = options.Index;
  // Every system call would end the name at the NUL byte and act on another file.
  if (HasHiddenName(entry)) {
    outcome.Status = TEntryStatus::Refused;
    AddResult(outcome, LoadFailedPrefix, PrintableName(EntryFileName(entry, entry.SourceKind)));
    return;
  }
  // The file actually read, its extension in any case; the report names it.
  const std::string sourceName = FindSourceFile(entry);
  if (!FileExists(sourceName)) {
    DiagnoseMissingSource(index, EntryFileName(entry, entry.SourceKind));
    return;
  }
  outcome.Source = sourceName;
  outcome.Status = TEntryStatus::Refused;
  // Without a kind of its own the target would take the source's name, and the save would
  // replace the source with its own converted copy.
  if (KindExtension(entry.TargetKind).empty()) {
    AddResult(outcome, SaveFailedPrefix, sourceName);
    return;
  }

  imaging::TImageOwner image;
  NoteLoadAttempt();
  if (!imaging::LoadImageFile(sourceName, image.Image)) {
    AddResult(outcome, LoadFailedPrefix, sourceName);
    return;
  }

  NoteImageBytes(image.Image.Size);
  NoteSourceImage(sourceName, image.Image);
  // Block formats are made from the DDS mip levels, not here.
  if (!IsBlockFormat(entry.TargetFormat)) imaging::ConvertImageFormat(image.Image, entry.TargetFormat);
  DiagnoseBlockFormat(index, entry, image.Image);

  const std::string maskName = entry.ApplyAlpha != 0 ? FindMaskFile(entry) : std::string();
  std::vector<uint8_t> mask;
  const bool maskLoaded =
      entry.ApplyAlpha != 0 &&
      LoadAlphaMask(maskName, uint64_t(uint32_t(image.Image.Width)) * uint32_t(image.Image.Height), mask);
  outcome.MaskLoaded = maskLoaded;
  if (maskLoaded) {
    outcome.Mask = maskName;
    AddLine(outcome, messages::MaskLoaded);
  }
  if (entry.ApplyAlpha != 0) DiagnoseMask(index, maskName, maskLoaded, image.Image);
  if (maskLoaded) {
    if (IsBlockFormat(entry.TargetFormat)) imaging::ConvertImageFormat(image.Image, imaging::A8R8G8B8);
    AddLine(outcome, messages::ApplyingMask);
    ApplyAlphaMask(image.Image, mask);
  }

  phase = TEntryPhase::Saving;
  const TSettingsNotes settingsNotes(index, entry, image.Image);
  WriteTargetSettings(entry);

  // The target name, or its one existing case variant, which the save replaces rather than
  // writing a second file beside it. The save goes to a temporary file that replaces the
  // target only once complete, so a target of the source's own kind never touches the
  // source before then.
  const std::string targetName = FindTargetFile(entry);
  outcome.Target = targetName;
  TTargetFile target(targetName);
  if (options.DeferTargets && target.Direct()) {
    outcome.NeedsParent = true;
    return;
  }
  NoteSaveInput(image.Image);
  const bool written = target.Save([&](const std::string& saveName) {
    return entry.TargetKind == static_cast<uint8_t>(TFileKind::DDS) ? SaveMipChain(entry, image.Image, saveName)
                                                                     : imaging::SaveImageFile(saveName, image.Image);
  });
  if (written) NoteWrittenTarget(target.WrittenName(), targetName);
  image.Release();
  if (!written) {
    AddResult(outcome, SaveFailedPrefix, sourceName);
    return;
  }
  settingsNotes.AfterSave(target.WrittenName());
  if (options.DeferTargets) {
    outcome.Pending = target.HandOver();
  } else {
    target.Commit();
  }
  outcome.Status = TEntryStatus::Converted;
  AddResult(outcome, ConvertedPrefix, sourceName);
}

}  // namespace

TEntryOutcome ConvertEntry(const TVelornEntry& entry, const TConversionOptions& options) {
  TEntryOutcome outcome;
  if (options.Settings) options.Settings->Apply();
  try {
    TEntryPhase phase = TEntryPhase::Loading;
    const TEntryRowScope row(options.Index, entry, outcome.Status);
    if (!options.KeepGoing) {
      ConvertEntryIn(entry, options, outcome, phase);
    } else {
      try {
        ConvertEntryIn(entry, options, outcome, phase);
      } catch (...) {
        // Under -k the error ends only its entry, which is refused as a source that does
        // not load or a target that is not written is; its images and temporary file are
        // gone by now, and nothing of it is deleted. The lines it printed before the error
        // stay, its refusal line behind them.
        const std::exception_ptr error = std::current_exception();
        const std::string sourceRead = outcome.Source;
        std::string lines = std::move(outcome.Lines);
        outcome = TEntryOutcome{};
        outcome.Lines = std::move(lines);
        outcome.Status = TEntryStatus::Refused;
        AddResult(outcome, phase == TEntryPhase::Loading ? LoadFailedPrefix : SaveFailedPrefix, sourceRead);
        const std::string reason =
            imaging::ErrorClassNameOf(error) + messages::ErrorClassJoiner + imaging::ErrorMessageOf(error);
        DiagnoseEntry(options.Index, reason);
        NoteRefusal(reason);
      }
    }
  } catch (...) {
    // The row scope saw the error on its way and leaves the row for the run's end.
    outcome.Error = std::current_exception();
    outcome.Pending = {};
  }
  outcome.SettingsLeft = TStickySettings::Read();
  if (outcome.Error == nullptr) outcome.ReportRow = TakeEntryRow();
  return outcome;
}

void FinishEntry(const TEntryOutcome& outcome, bool deleteSources, TRunTotals& totals) {
  // The files that were read go only now that the target holds their image: deleting
  // them before a failed save would lose the only copy.
  if (outcome.Error == nullptr && deleteSources && outcome.Status == TEntryStatus::Converted)
    DeleteReadFiles(outcome.Source, outcome.Target, outcome.MaskLoaded ? outcome.Mask : std::string());
  // A skipped entry prints nothing; a long list of them costs no write here.
  if (!outcome.Lines.empty()) std::cout << outcome.Lines;
  if (!outcome.Notes.empty()) WriteDiagnostics(outcome.Notes);
  if (outcome.Error != nullptr) std::rethrow_exception(outcome.Error);
  totals.Count(outcome.Status);
  AddEntryRow(outcome.ReportRow);
  // A report read while the run goes on, or left by a run that was killed, holds every
  // entry finished so far.
  std::cout.flush();
}

}  // namespace velorn
