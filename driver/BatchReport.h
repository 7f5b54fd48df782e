// --report DIR: a row of figures for every entry, made by the process that converts the
// entry (the tool itself or a worker), gathered in list order by the tool, and written
// after the run as DIR/report.csv and the page DIR/index.html with its thumbnails.
// Without --report every call here does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "DriverState.h"
#include <imaging/ImagingTypes.h>

namespace velorn {

/// How an entry ended, as the report names it.
enum class TRowResult : uint8_t { Converted, Skipped, LoadFailed, SaveFailed, EndedRun, NotReached };

/// One entry's row of the report.
struct TReportRow {
  /// The entry's number in the list, from 1.
  uint32_t Entry = 0;
  std::string Source;
  std::string Target;
  TRowResult Result = TRowResult::NotReached;
  /// Why an entry did not convert, or why a converted one has no figures.
  std::string Reason;
  /// The source as loaded: size, pixel format and bytes of its file.
  int32_t SourceWidth = 0;
  int32_t SourceHeight = 0;
  std::string SourceFormat;
  int64_t SourceBytes = -1;
  /// The written file as read back: size and pixel format of its first image, mip levels
  /// and what its images are ("plain", "cube map of 6 faces", ...).
  int32_t TargetWidth = 0;
  int32_t TargetHeight = 0;
  std::string TargetFormat;
  int32_t MipLevels = 0;
  std::string Layout;
  /// Level 0 read back against the image the save was given.
  bool Measured = false;
  double PsnrRgb = 0;
  double PsnrAlpha = 0;
  double WorstBlockRmse = 0;
  int32_t WorstBlockX = 0;
  int32_t WorstBlockY = 0;
  int64_t BytesWritten = -1;
  double Seconds = 0;
  /// The thumbnails of the entry are in the report's folder.
  bool Thumbnails = false;
  /// They were stored undeflated, since the page was full when they were made: rows that
  /// come later may still drop them.
  bool StoredThumbnails = false;
};

/// The row as text for a worker's result, and back; false for text that is not a row.
[[nodiscard]] std::string EncodeReportRow(const TReportRow& row);
bool DecodeReportRow(const std::string& text, TReportRow& row);

/// The names of an entry's thumbnails in the report's folder: the source, the target
/// read back, the error map of level 0 and the strip of every image the target holds.
[[nodiscard]] std::string ThumbnailName(uint32_t entry, const char* which);
inline constexpr const char* SourceThumbnail = "source";
inline constexpr const char* TargetThumbnail = "target";
inline constexpr const char* ErrorThumbnail = "error";
inline constexpr const char* LevelsThumbnail = "levels";
/// The pixels the thumbnails fit in.
inline constexpr int32_t ThumbnailBox = 128;

/// The least bad of the rows that keep their thumbnails, once the page has no room for
/// more: a later row that is not worse gets none, so its thumbnails need not be made. Rows
/// are admitted in list order and the bar only gets stricter, so a bar read before an
/// entry is taken over (as a worker's task carries it) never turns away a row the tool
/// would keep. A worker's task carries it as its bytes, so it has no padding.
struct TThumbnailBar {
  double LowerPsnr = 0;
  double WorstBlockRmse = 0;
  uint32_t Entry = 0;
  /// False while the page has room: every row gets its thumbnails.
  bool Full = false;
  bool Measured = false;
  uint8_t Unused[2] = {};
};
static_assert(sizeof(TThumbnailBar) == 24, "a thumbnail bar travels without padding");

// ---- In the process that converts entries ----------------------------------------------

/// The bar a worker's rows are held to: the tool's when its task was handed out.
void SetThumbnailBar(const TThumbnailBar& bar);

/// Makes rows for the entries this process converts, with thumbnails in folder (which
/// must exist); empty: no rows.
void SetReportFolder(const std::string& folder);
/// True while rows are made.
[[nodiscard]] bool ReportRowsWanted();

/// Made at the start of an entry: begins its row, and when the entry returns (under -k
/// also after an error) finishes it for TakeEntryRow. An error that escapes the entry
/// leaves the row for FinishBatchReport to end with that error.
class TEntryRowScope {
 public:
  /// The row of entry (index in the list, from 0); the row ends with status as it stands
  /// when the scope does.
  TEntryRowScope(size_t index, const TVelornEntry& entry, const TEntryStatus& status);
  ~TEntryRowScope();
  TEntryRowScope(const TEntryRowScope&) = delete;
  TEntryRowScope& operator=(const TEntryRowScope&) = delete;

 private:
  const TEntryStatus& status_;
  int uncaught_;
};

/// The source file the entry read and the image as loaded.
void NoteSourceImage(const std::string& sourceName, const imaging::TImageData& image);
/// The image about to be saved; a DDS target's save takes the image over, so a copy of it
/// is kept for the comparison.
void NoteSaveInput(const imaging::TImageData& image);
/// The save wrote writtenName (the target or its temporary file) for targetName: reads it
/// back, computes the figures and writes the thumbnails. Never raises: a failure leaves
/// the row without figures, with the reason.
void NoteWrittenTarget(const std::string& writtenName, const std::string& targetName);
/// The entry printed its result line: the prefix ("ERROR(100): ", ...) and the source name.
void NoteResultLine(const char* prefix, const std::string& sourceName);
/// Why the entry was refused: the error that ended it under -k.
void NoteRefusal(const std::string& reason);

/// The last finished row, encoded, and forgets it; empty without rows.
[[nodiscard]] std::string TakeEntryRow();

// ---- In the tool, for the whole run -----------------------------------------------------

/// --report: creates the folder (and its parents) and gathers the run's rows. Raises
/// EFileCreateError when the folder cannot be made.
void StartBatchReport(const std::string& folder);
/// The tool's bar now, for the tasks it hands out.
[[nodiscard]] TThumbnailBar ThumbnailBar();
/// The row of the entry taken over next, in list order (from TakeEntryRow, here or in a
/// worker); empty text adds nothing.
void AddEntryRow(const std::string& encodedRow);
/// After the run: rows for the entries never reached (and, when an error ended the run,
/// for the entry it ended in), then report.csv and index.html; removes the thumbnails the
/// page does not show and deflates those stored undeflated. Raises when a file of the
/// report cannot be written.
void FinishBatchReport(const std::exception_ptr& runError);

// ---- The files, from the rows ----------------------------------------------------------

/// The report's table: a header line, then one line per row in the rows' order.
[[nodiscard]] std::string ReportCsv(const std::vector<TReportRow>& rows);
/// The page: the entries that did not convert, the worst converted ones with their
/// thumbnails, and a line for every converted entry, worst first.
[[nodiscard]] std::string ReportPage(const std::vector<TReportRow>& rows, const std::string& listName);
/// True when the row's written file holds more than one image, which its strip then shows;
/// the strip of a single image would repeat its thumbnail.
[[nodiscard]] bool HasStrip(const TReportRow& row);
/// True when row a is worse than row b: converted rows without figures first, then by the
/// lower of the two PSNRs, the worst block's error and the entry number.
[[nodiscard]] bool WorseRow(const TReportRow& a, const TReportRow& b);

}  // namespace velorn
