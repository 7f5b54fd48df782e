// The rows of --report: made while an entry converts (in the tool or a worker), encoded for
// a worker's result, gathered in list order by the tool, which keeps the thumbnails of the
// worst entries only, and written as report.csv and index.html after the run.
#include "BatchReport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "ContactSheet.h"
#include "Diagnostics.h"
#include "EntryConversion.h"
#include "EntryFiles.h"
#include "ImageComparison.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingErrors.h>
#include <imaging/ImagingFileFormats.h>
#include "RecoveryList.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn {

namespace {

using imaging::TImageData;
using TClock = std::chrono::steady_clock;

/// The page shows thumbnails of this many of the worst converted entries; the others are
/// in its table. Keeps the page of a batch of ten thousand quick to open, and the folder
/// small while the run goes on.
constexpr size_t ThumbnailedRows = 200;

// The PNG settings of every thumbnail, whatever the entries set: the bytes are the same in
// the tool and in its workers. Deflate is most of their cost, so once the page is full
// (its rows may still be dropped for worse ones) they are stored undeflated, and those the
// page keeps in the end are deflated once, after the run.
using imaging::OptionPNGPreFilter;
using imaging::OptionPNGCompressLevel;
constexpr int32_t ThumbnailPreFilter = 5;
constexpr int32_t StoredCompressLevel = 0;
constexpr int32_t ThumbnailCompressLevel = 1;

constexpr std::string_view ThumbnailPrefix = "entry-";
constexpr std::string_view ThumbnailExtension = ".png";
constexpr std::string_view CsvName = "report.csv";
constexpr std::string_view PageName = "index.html";

/// The row of the entry converting in this process.
struct TRowInProgress {
  std::string Folder;
  bool Open = false;
  size_t Index = 0;
  TVelornEntry Entry{};
  TReportRow Row;
  TClock::time_point Start;
  const char* Prefix = nullptr;
  /// The save's image: a copy for DDS targets, whose save takes the image over, else the
  /// entry's own record, alive until the entry has read its target back.
  imaging::TImageOwner Kept;
  TImageData Given{};
  bool HasGiven = false;
  std::string Finished;
  /// The bar of a worker's task; the tool itself holds its rows to its own.
  TThumbnailBar Bar;
};
TRowInProgress Current;

/// The rows of the run, in list order, and which of them keep their thumbnails.
struct TRunRows {
  bool On = false;
  std::string Folder;
  std::vector<TReportRow> Rows;
  /// Rows (by position) with thumbnails, as a heap whose top is the least bad of them.
  std::vector<size_t> Thumbnailed;
};
TRunRows Run;

std::string FolderFile(const std::string& folder, std::string_view name) {
  return (std::filesystem::path(folder) / std::string(name)).string();
}

void DeleteThumbnails(const std::string& folder, uint32_t entry) {
  std::error_code ignored;
  for (const char* which : {SourceThumbnail, TargetThumbnail, ErrorThumbnail, LevelsThumbnail})
    std::filesystem::remove(FolderFile(folder, ThumbnailName(entry, which)), ignored);
}

int64_t FileBytes(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

/// A copy of an image in A8R8G8B8.
void ArgbCopy(const TImageData& image, TImageData& copy) {
  if (!imaging::DuplicateImage(image, copy) || !imaging::ConvertImageFormat(copy, imaging::A8R8G8B8))
    imaging::RaiseImagingError(messages::ComparisonConversionFailed, {imaging::DescribeImage(image)});
}

/// The PNG options in force put back after the thumbnails are written with their own.
class TThumbnailOptions {
 public:
  explicit TThumbnailOptions(int32_t level)
      : preFilter_(imaging::GetImagingOption(OptionPNGPreFilter)),
        level_(imaging::GetImagingOption(OptionPNGCompressLevel)) {
    imaging::SetImagingOption(OptionPNGPreFilter, ThumbnailPreFilter);
    imaging::SetImagingOption(OptionPNGCompressLevel, level);
  }
  ~TThumbnailOptions() {
    imaging::SetImagingOption(OptionPNGPreFilter, preFilter_);
    imaging::SetImagingOption(OptionPNGCompressLevel, level_);
  }
  TThumbnailOptions(const TThumbnailOptions&) = delete;
  TThumbnailOptions& operator=(const TThumbnailOptions&) = delete;

 private:
  int32_t preFilter_;
  int32_t level_;
};

/// Saves a thumbnail; an opaque A8R8G8B8 one as R8G8B8, whose file deflates a quarter
/// fewer bytes.
void SaveThumbnail(uint32_t entry, const char* which, const TImageData& image) {
  const std::string name = FolderFile(Current.Folder, ThumbnailName(entry, which));
  imaging::TImageOwner opaque;
  const TImageData* saved = &image;
  const auto* pixels = static_cast<const uint32_t*>(image.Pixels);
  if (image.Format == imaging::A8R8G8B8 &&
      std::all_of(pixels, pixels + size_t(image.Width) * size_t(image.Height), [](uint32_t p) { return p >> 24 == 0xFF; }) &&
      imaging::DuplicateImage(image, opaque.Image) && imaging::ConvertImageFormat(opaque.Image, imaging::R8G8B8))
    saved = &opaque.Image;
  if (!imaging::SaveImageFile(name, *saved))
    imaging::RaiseImagingError(messages::ThumbnailNotWritten, {name});
}

/// An Index8 image magnified by the nearest pixel, palette and all.
void MagnifyIndexed(const TImageData& image, int32_t width, int32_t height, TImageData& large) {
  if (!imaging::CreateImageForOverwrite(width, height, imaging::Index8, large))
    imaging::RaiseImagingError(messages::ErrorMapNotMagnified);
  std::copy_n(image.Palette, 256, large.Palette);
  const auto* from = static_cast<const uint8_t*>(image.Pixels);
  auto* to = static_cast<uint8_t*>(large.Pixels);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      to[size_t(y) * size_t(width) + size_t(x)] =
          from[size_t(int64_t(y) * image.Height / height) * size_t(image.Width) + size_t(int64_t(x) * image.Width / width)];
}

std::string LayoutText(const TLoadedFile& file) {
  switch (file.Layout) {
    case TImageLayout::CubeMap: return imaging::FormatText(messages::LayoutCubeMap, {file.Depth});
    case TImageLayout::Volume: return imaging::FormatText(messages::LayoutVolume, {file.Depth});
    case TImageLayout::Frames: return imaging::FormatText(messages::LayoutImages, {file.Images.size()});
    default: return messages::LayoutPlain;
  }
}

TThumbnailBar BarOf(const TReportRow& row) {
  TThumbnailBar bar;
  bar.LowerPsnr = std::min(row.PsnrRgb, row.PsnrAlpha);
  bar.WorstBlockRmse = row.WorstBlockRmse;
  bar.Entry = row.Entry;
  bar.Full = true;
  bar.Measured = row.Measured;
  return bar;
}

/// The bar this process holds rows to: the tool's own, or its task's in a worker.
TThumbnailBar CurrentBar() { return Run.On ? ThumbnailBar() : Current.Bar; }

/// False when a row with these figures would not keep its thumbnails.
bool WorthThumbnails(const TReportRow& row, const TThumbnailBar& bar);

/// Reads the written file back and fills the row's figures and thumbnails.
void MeasureWrittenFile(const std::string& writtenName) {
  TReportRow& row = Current.Row;
  row.BytesWritten = FileBytes(writtenName);
  TLoadedFile file;
  if (!LoadWholeFile(writtenName, file)) {
    row.Reason = messages::ReasonNotReadBack;
    return;
  }
  const TImageData& first = file.Images.front();
  row.TargetWidth = first.Width;
  row.TargetHeight = first.Height;
  row.TargetFormat = imaging::PixelFormatName(first.Format);
  row.MipLevels = file.MipLevels;
  row.Layout = LayoutText(file);
  if (!Current.HasGiven) return;

  // Level 0 and the save's image, both in A8R8G8B8; level 0 is decoded in place, so the
  // strip below finds it decoded. A size that is not made of whole blocks was stretched to
  // whole blocks before block coding; the save's image is stretched the same way, so that
  // the figures are those of the coding alone.
  if (!imaging::ConvertImageFormat(file.Images.front(), imaging::A8R8G8B8))
    imaging::RaiseImagingError(messages::WrittenImageNotDecoded, {imaging::DescribeImage(first)});
  const TImageData& decoded = file.Images.front();
  imaging::TImageOwner converted;
  const TImageData* givenImage = &Current.Given;
  if (Current.Kept.Image.Pixels != nullptr) {
    std::swap(converted.Image, Current.Kept.Image);
    if (!imaging::ConvertImageFormat(converted.Image, imaging::A8R8G8B8))
      imaging::RaiseImagingError(messages::SavedImageNotConverted);
    givenImage = &converted.Image;
  } else if (Current.Given.Format != imaging::A8R8G8B8) {
    ArgbCopy(Current.Given, converted.Image);
    givenImage = &converted.Image;
  }
  const TImageData& given = *givenImage;
  imaging::TImageOwner stretched;
  const TImageData* compared = &given;
  if (given.Width != decoded.Width || given.Height != decoded.Height) {
    if (!imaging::CreateImage(decoded.Width, decoded.Height, imaging::A8R8G8B8, stretched.Image) ||
        !imaging::StretchImageRect(given, 0, 0, given.Width, given.Height, stretched.Image, 0, 0, decoded.Width,
                                   decoded.Height, 0))
      imaging::RaiseImagingError(messages::ImageNotStretched);
    compared = &stretched.Image;
  }
  int32_t thumbWidth = 0, thumbHeight = 0;
  ThumbnailSize(decoded.Width, decoded.Height, ThumbnailBox, thumbWidth, thumbHeight);
  imaging::TImageOwner errorMap;
  const TComparison figures = CompareImages(*compared, decoded, &errorMap.Image, thumbWidth, thumbHeight);
  row.Measured = true;
  row.PsnrRgb = figures.PsnrRgb;
  row.PsnrAlpha = figures.PsnrAlpha;
  row.WorstBlockRmse = figures.WorstBlockRmse;
  row.WorstBlockX = figures.WorstBlockX;
  row.WorstBlockY = figures.WorstBlockY;
  stretched.ReleaseQuietly();
  const TThumbnailBar bar = CurrentBar();
  if (!WorthThumbnails(row, bar)) return;

  row.StoredThumbnails = bar.Full;
  const TThumbnailOptions options(bar.Full ? StoredCompressLevel : ThumbnailCompressLevel);
  imaging::TImageOwner thumb;
  int32_t sourceWidth = 0, sourceHeight = 0;
  ThumbnailSize(given.Width, given.Height, ThumbnailBox, sourceWidth, sourceHeight);
  const auto write = [&](const char* which, const TImageData& image, int32_t width, int32_t height) {
    thumb.ReleaseQuietly();
    if (!MakeThumbnail(image, width, height, thumb.Image))
      imaging::RaiseImagingError(messages::ThumbnailNotMade, {which});
    SaveThumbnail(row.Entry, which, thumb.Image);
  };
  write(SourceThumbnail, given, sourceWidth, sourceHeight);
  converted.ReleaseQuietly();
  imaging::TImageOwner targetThumb;
  if (!MakeThumbnail(decoded, thumbWidth, thumbHeight, targetThumb.Image))
    imaging::RaiseImagingError(messages::ThumbnailNotMade, {TargetThumbnail});
  SaveThumbnail(row.Entry, TargetThumbnail, targetThumb.Image);
  if (errorMap.Image.Width == thumbWidth && errorMap.Image.Height == thumbHeight) {
    SaveThumbnail(row.Entry, ErrorThumbnail, errorMap.Image);
  } else {
    thumb.ReleaseQuietly();
    MagnifyIndexed(errorMap.Image, thumbWidth, thumbHeight, thumb.Image);
    SaveThumbnail(row.Entry, ErrorThumbnail, thumb.Image);
  }
  row.Thumbnails = true;
  if (!HasStrip(row)) return;
  TSheetOptions strip;
  // Small tiles and short labels: the strip's PNG is deflated for every entry that may
  // make the page, and its size is most of that cost.
  strip.MaxTile = 48;
  strip.MinTile = 16;
  strip.ShortLabels = true;
  strip.MaxWidth = 1024;
  strip.TextScale = 1;
  strip.AlphaTiles = false;
  imaging::TImageOwner levels;
  // Level 0's tile from its thumbnail, when that is no smaller than the tile: one pass less
  // over the largest image.
  const bool shrunk = targetThumb.Image.Width < decoded.Width && std::max(thumbWidth, thumbHeight) >= strip.MaxTile;
  if (!MakeContactSheet(file, strip, levels.Image, shrunk ? &targetThumb.Image : nullptr))
    imaging::RaiseImagingError(messages::StripNotMade);
  SaveThumbnail(row.Entry, LevelsThumbnail, levels.Image);
}

/// The reason of a refusal that has none of its own.
std::string DefaultReason(const TReportRow& row, const TVelornEntry& entry) {
  if (HasHiddenName(entry)) return messages::ReasonHiddenName;
  if (row.Result == TRowResult::LoadFailed) return messages::ReasonNotLoaded;
  if (KindExtension(entry.TargetKind).empty()) return messages::ReasonNoTargetKind;
  return messages::ReasonNotWritten;
}

void FinishRow(TEntryStatus outcome) {
  TReportRow& row = Current.Row;
  const TVelornEntry& entry = Current.Entry;
  switch (outcome) {
    case TEntryStatus::Converted: row.Result = TRowResult::Converted; break;
    case TEntryStatus::Skipped:
      row.Result = TRowResult::Skipped;
      row.Reason = messages::ReasonNoSource;
      break;
    case TEntryStatus::Refused:
      row.Result = Current.Prefix != nullptr && std::string_view(Current.Prefix) == messages::LoadFailedPrefix
                       ? TRowResult::LoadFailed
                       : TRowResult::SaveFailed;
      if (row.Reason.empty()) row.Reason = DefaultReason(row, entry);
      break;
  }
  row.Seconds = std::chrono::duration<double>(TClock::now() - Current.Start).count();
  Current.Finished = EncodeReportRow(row);
  Current.Open = false;
  Current.HasGiven = false;
  Current.Kept.ReleaseQuietly();
}

// ---- The encoding of a row: each field its length in decimal, a colon and its bytes ---

void Put(std::string& text, const std::string& field) {
  text += std::to_string(field.size());
  text += ':';
  text += field;
}
void Put(std::string& text, int64_t value) { Put(text, std::to_string(value)); }
void Put(std::string& text, double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  Put(text, std::string(buffer));
}

class TFieldReader {
 public:
  explicit TFieldReader(const std::string& text) : text_(text) {}
  bool Get(std::string& field) {
    const size_t colon = text_.find(':', at_);
    if (colon == std::string::npos || colon == at_ || colon - at_ > 9) return false;
    size_t length = 0;
    for (size_t i = at_; i < colon; ++i) {
      if (text_[i] < '0' || text_[i] > '9') return false;
      length = length * 10 + size_t(text_[i] - '0');
    }
    if (length > text_.size() - colon - 1) return false;
    field = text_.substr(colon + 1, length);
    at_ = colon + 1 + length;
    return true;
  }
  template <typename T>
  bool GetInteger(T& value) {
    std::string field;
    if (!Get(field) || field.empty()) return false;
    char* end = nullptr;
    const long long number = std::strtoll(field.c_str(), &end, 10);
    value = static_cast<T>(number);
    return *end == '\0';
  }
  bool GetDouble(double& value) {
    std::string field;
    if (!Get(field) || field.empty()) return false;
    char* end = nullptr;
    value = std::strtod(field.c_str(), &end);
    return *end == '\0';
  }
  [[nodiscard]] bool AtEnd() const { return at_ == text_.size(); }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

// ---- The run's rows ---------------------------------------------------------------------

bool HeapLess(size_t a, size_t b) { return WorseRow(Run.Rows[a], Run.Rows[b]); }

bool WorthThumbnails(const TReportRow& row, const TThumbnailBar& bar) {
  if (!bar.Full) return true;
  TReportRow least;
  least.Measured = bar.Measured;
  least.PsnrRgb = least.PsnrAlpha = bar.LowerPsnr;
  least.WorstBlockRmse = bar.WorstBlockRmse;
  least.Entry = bar.Entry;
  return WorseRow(row, least);
}

/// The entry number of a thumbnail's file name, or 0 for a file that is not one.
uint32_t ThumbnailEntry(const std::string& name) {
  if (name.rfind(ThumbnailPrefix, 0) != 0) return 0;
  size_t at = ThumbnailPrefix.size();
  uint64_t entry = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9' && entry <= UINT32_MAX)
    entry = entry * 10 + uint64_t(name[at++] - '0');
  if (at == ThumbnailPrefix.size() || at >= name.size() || name[at] != '-' || entry > UINT32_MAX) return 0;
  for (const char* which : {SourceThumbnail, TargetThumbnail, ErrorThumbnail, LevelsThumbnail})
    if (name == ThumbnailName(static_cast<uint32_t>(entry), which)) return static_cast<uint32_t>(entry);
  return 0;
}

/// Thumbnails in the folder that no row shows: those of entries whose work a worker did
/// and the run discarded, and those an earlier run left.
void RemoveUnshownThumbnails() {
  std::vector<bool> shown(Run.Rows.size() + 1), strips(Run.Rows.size() + 1);
  for (const TReportRow& row : Run.Rows) {
    if (!row.Thumbnails || row.Entry >= shown.size()) continue;
    shown[row.Entry] = true;
    strips[row.Entry] = HasStrip(row);
  }
  std::error_code error;
  std::vector<std::filesystem::path> unshown;
  for (const auto& item : std::filesystem::directory_iterator(Run.Folder, error)) {
    const std::string name = item.path().filename().string();
    const uint32_t entry = ThumbnailEntry(name);
    if (entry == 0) continue;
    if (entry >= shown.size() || !shown[entry] || (!strips[entry] && name == ThumbnailName(entry, LevelsThumbnail)))
      unshown.push_back(item.path());
  }
  for (const auto& path : unshown) std::filesystem::remove(path, error);
}

/// The thumbnails the page shows that were stored undeflated while the run went on,
/// deflated as the others were.
void DeflateShownThumbnails() {
  const TThumbnailOptions options(ThumbnailCompressLevel);
  for (const TReportRow& row : Run.Rows) {
    if (!row.Thumbnails || !row.StoredThumbnails) continue;
    for (const char* which : {SourceThumbnail, TargetThumbnail, ErrorThumbnail, LevelsThumbnail}) {
      if (which == LevelsThumbnail && !HasStrip(row)) continue;
      const std::string name = FolderFile(Run.Folder, ThumbnailName(row.Entry, which));
      imaging::TImageOwner image;
      if (!imaging::LoadImageFile(name, image.Image) || !imaging::SaveImageFile(name, image.Image))
        imaging::RaiseImagingError(messages::ThumbnailNotWritten, {name});
    }
  }
}

void WriteReportFile(std::string_view name, const std::string& contents) {
  const std::string path = FolderFile(Run.Folder, name);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  file.close();
  if (!file) throw imaging::EFileCreateError(imaging::FormatText(messages::CannotCreateFile, {path, std::strerror(errno)}));
}

TReportRow EntryRow(size_t index, TRowResult result, std::string reason) {
  const TVelornEntry& entry = Driver.Entries[index];
  TReportRow row;
  row.Entry = static_cast<uint32_t>(index + 1);
  row.Source = PrintableName(EntryFileName(entry, entry.SourceKind));
  row.Target = PrintableName(EntryFileName(entry, entry.TargetKind));
  row.Result = result;
  row.Reason = std::move(reason);
  return row;
}

}  // namespace

std::string ThumbnailName(uint32_t entry, const char* which) {
  return Joined(ThumbnailPrefix, std::to_string(entry), "-", which, ThumbnailExtension);
}

std::string EncodeReportRow(const TReportRow& row) {
  std::string text;
  Put(text, int64_t(row.Entry));
  Put(text, row.Source);
  Put(text, row.Target);
  Put(text, int64_t(row.Result));
  Put(text, row.Reason);
  Put(text, int64_t(row.SourceWidth));
  Put(text, int64_t(row.SourceHeight));
  Put(text, row.SourceFormat);
  Put(text, row.SourceBytes);
  Put(text, int64_t(row.TargetWidth));
  Put(text, int64_t(row.TargetHeight));
  Put(text, row.TargetFormat);
  Put(text, int64_t(row.MipLevels));
  Put(text, row.Layout);
  Put(text, int64_t(row.Measured));
  Put(text, row.PsnrRgb);
  Put(text, row.PsnrAlpha);
  Put(text, row.WorstBlockRmse);
  Put(text, int64_t(row.WorstBlockX));
  Put(text, int64_t(row.WorstBlockY));
  Put(text, row.BytesWritten);
  Put(text, row.Seconds);
  Put(text, int64_t(row.Thumbnails));
  Put(text, int64_t(row.StoredThumbnails));
  return text;
}

bool DecodeReportRow(const std::string& text, TReportRow& row) {
  TFieldReader reader(text);
  int32_t result = 0, measured = 0, thumbnails = 0, stored = 0;
  const bool ok = reader.GetInteger(row.Entry) && reader.Get(row.Source) && reader.Get(row.Target) &&
                  reader.GetInteger(result) && reader.Get(row.Reason) && reader.GetInteger(row.SourceWidth) &&
                  reader.GetInteger(row.SourceHeight) && reader.Get(row.SourceFormat) &&
                  reader.GetInteger(row.SourceBytes) && reader.GetInteger(row.TargetWidth) &&
                  reader.GetInteger(row.TargetHeight) && reader.Get(row.TargetFormat) &&
                  reader.GetInteger(row.MipLevels) && reader.Get(row.Layout) && reader.GetInteger(measured) &&
                  reader.GetDouble(row.PsnrRgb) && reader.GetDouble(row.PsnrAlpha) &&
                  reader.GetDouble(row.WorstBlockRmse) && reader.GetInteger(row.WorstBlockX) &&
                  reader.GetInteger(row.WorstBlockY) && reader.GetInteger(row.BytesWritten) &&
                  reader.GetDouble(row.Seconds) && reader.GetInteger(thumbnails) && reader.GetInteger(stored) && reader.AtEnd();
  if (!ok || result < 0 || result > int32_t(TRowResult::NotReached)) return false;
  row.Result = static_cast<TRowResult>(result);
  row.Measured = measured != 0;
  row.Thumbnails = thumbnails != 0;
  row.StoredThumbnails = stored != 0;
  return true;
}

bool HasStrip(const TReportRow& row) { return row.MipLevels > 1 || row.Layout != messages::LayoutPlain; }

bool WorseRow(const TReportRow& a, const TReportRow& b) {
  if (a.Measured != b.Measured) return !a.Measured;
  if (a.Measured) {
    const double lowA = std::min(a.PsnrRgb, a.PsnrAlpha), lowB = std::min(b.PsnrRgb, b.PsnrAlpha);
    if (lowA != lowB) return lowA < lowB;
    if (a.WorstBlockRmse != b.WorstBlockRmse) return a.WorstBlockRmse > b.WorstBlockRmse;
  }
  return a.Entry < b.Entry;
}

// ---- In the process that converts entries ----------------------------------------------

void SetReportFolder(const std::string& folder) {
  Current.Folder = folder;
  Current.Bar = {};
  Current.Open = false;
  Current.Finished.clear();
  Current.HasGiven = false;
  Current.Kept.ReleaseQuietly();
}

bool ReportRowsWanted() { return !Current.Folder.empty(); }

void SetThumbnailBar(const TThumbnailBar& bar) { Current.Bar = bar; }

TThumbnailBar ThumbnailBar() {
  if (!Run.On || Run.Thumbnailed.size() < ThumbnailedRows) return {};
  return BarOf(Run.Rows[Run.Thumbnailed.front()]);
}

TEntryRowScope::TEntryRowScope(size_t index, const TVelornEntry& entry, const TEntryStatus& status)
    : status_(status), uncaught_(std::uncaught_exceptions()) {
  if (!ReportRowsWanted()) return;
  Current.Kept.ReleaseQuietly();
  Current.HasGiven = false;
  Current.Prefix = nullptr;
  Current.Index = index;
  Current.Entry = entry;
  Current.Open = true;
  Current.Start = TClock::now();
  Current.Row = TReportRow{};
  Current.Row.Entry = static_cast<uint32_t>(EntryNumber(index));
  Current.Row.Source = PrintableName(EntryFileName(entry, entry.SourceKind));
  Current.Row.Target = PrintableName(EntryFileName(entry, entry.TargetKind));
}

TEntryRowScope::~TEntryRowScope() {
  // An error on its way out of the entry ends the run; the row waits for it.
  if (!Current.Open || std::uncaught_exceptions() > uncaught_) return;
  try {
    FinishRow(status_);
  } catch (...) {
    Current.Open = false;
  }
}

void NoteSourceImage(const std::string& sourceName, const TImageData& image) {
  if (!Current.Open) return;
  Current.Row.Source = sourceName;
  Current.Row.SourceWidth = image.Width;
  Current.Row.SourceHeight = image.Height;
  Current.Row.SourceFormat = imaging::PixelFormatName(image.Format);
  Current.Row.SourceBytes = FileBytes(sourceName);
}

void NoteSaveInput(const TImageData& image) {
  if (!Current.Open) return;
  Current.Kept.ReleaseQuietly();
  Current.HasGiven = false;
  if (Current.Entry.TargetKind == static_cast<uint8_t>(TFileKind::DDS)) {
    if (!imaging::DuplicateImage(image, Current.Kept.Image)) return;
    Current.Given = Current.Kept.Image;
  } else {
    Current.Given = image;
  }
  Current.HasGiven = true;
}

void NoteWrittenTarget(const std::string& writtenName, const std::string& targetName) {
  if (!Current.Open) return;
  Current.Row.Target = targetName;
  try {
    MeasureWrittenFile(writtenName);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    Current.Row.Reason = messages::ReasonNoFigures + imaging::ErrorClassNameOf(error) + messages::ErrorClassJoiner +
                         imaging::ErrorMessageOf(error);
    Current.Row.Thumbnails = false;
    Current.Row.StoredThumbnails = false;
    // What the failure left may be half written.
    DeleteThumbnails(Current.Folder, Current.Row.Entry);
  }
  Current.HasGiven = false;
  Current.Kept.ReleaseQuietly();
}

void NoteResultLine(const char* prefix, const std::string& sourceName) {
  if (!Current.Open) return;
  Current.Prefix = prefix;
  if (!sourceName.empty()) Current.Row.Source = sourceName;
}

void NoteRefusal(const std::string& reason) {
  if (Current.Open) Current.Row.Reason = reason;
}

std::string TakeEntryRow() {
  std::string row = std::move(Current.Finished);
  Current.Finished.clear();
  return row;
}

// ---- In the tool, for the whole run -----------------------------------------------------

void StartBatchReport(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    throw imaging::EFileCreateError(
        imaging::FormatText(messages::CannotCreateFolder, {folder, error ? error.message() : messages::NotAFolder}));
  Run = TRunRows{};
  Run.On = true;
  Run.Folder = folder;
  Run.Rows.reserve(Driver.Entries.size());
  SetReportFolder(folder);
}

void AddEntryRow(const std::string& encodedRow) {
  if (!Run.On || encodedRow.empty()) return;
  TReportRow row;
  if (!DecodeReportRow(encodedRow, row)) return;
  Run.Rows.push_back(std::move(row));
  if (!Run.Rows.back().Thumbnails) return;
  // Only the worst rows keep their thumbnails, decided as they come: a row that falls out
  // never comes back, so its files go at once.
  Run.Thumbnailed.push_back(Run.Rows.size() - 1);
  std::push_heap(Run.Thumbnailed.begin(), Run.Thumbnailed.end(), HeapLess);
  if (Run.Thumbnailed.size() <= ThumbnailedRows) return;
  std::pop_heap(Run.Thumbnailed.begin(), Run.Thumbnailed.end(), HeapLess);
  TReportRow& dropped = Run.Rows[Run.Thumbnailed.back()];
  Run.Thumbnailed.pop_back();
  dropped.Thumbnails = false;
  DeleteThumbnails(Run.Folder, dropped.Entry);
}

void FinishBatchReport(const std::exception_ptr& runError) {
  if (!Run.On) return;
  Run.On = false;
  const std::string reason =
      runError ? imaging::ErrorClassNameOf(runError) + messages::ErrorClassJoiner + imaging::ErrorMessageOf(runError)
               : std::string();
  if (runError && Run.Rows.size() < Driver.Entries.size()) {
    // The entry the error ended the run in: its row as far as it got.
    TReportRow row = Current.Open && Current.Index == Run.Rows.size()
                         ? Current.Row
                         : EntryRow(Run.Rows.size(), TRowResult::EndedRun, reason);
    row.Result = TRowResult::EndedRun;
    row.Reason = reason;
    row.Measured = false;
    row.Thumbnails = false;
    Run.Rows.push_back(std::move(row));
  }
  for (size_t i = Run.Rows.size(); i < Driver.Entries.size(); ++i)
    Run.Rows.push_back(EntryRow(i, TRowResult::NotReached, messages::ReasonNotReached));
  SetReportFolder("");
  WriteReportFile(CsvName, ReportCsv(Run.Rows));
  WriteReportFile(PageName, ReportPage(Run.Rows, Driver.ListFileName));
  RemoveUnshownThumbnails();
  DeflateShownThumbnails();
  Run = TRunRows{};
}

}  // namespace velorn
