// The driver's process-wide state: the command-line settings, the recovery list read
// from disk, the running count of converted entries and the last alpha mask loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RecoveryList.h"
#include "TargetFile.h"

namespace velorn {

/// How the last entry ended, for the exit status and the summary of a run.
enum class TEntryOutcome : uint8_t {
  /// The target was written.
  Converted,
  /// The source file does not exist: no line.
  Skipped,
  /// An "ERROR(100): " or "ERROR(102): " line.
  Refused,
};

/// Everything one run of the tool keeps between its steps. Filled by ParseSettings and
/// LoadRecoveryList, read by the entry loop.
struct TDriverState {
  /// Path of the recovery list given after -vln, used exactly as given.
  std::string ListFileName;
  /// -d: delete each source file and each mask file once it has been read.
  bool DeleteSources = false;
  /// -dvln: delete the recovery list once it has been read.
  bool DeleteList = false;
  TVelornHeader ListHeader{};
  /// The list's entries in file order; holds ListHeader.Count records after a load.
  TVelornDataArr Entries;
  /// Number of entries reported as converted.
  uint32_t Converted = 0;
  /// Contents of the last mask file loaded; replaced by each mask load.
  std::vector<uint8_t> AlphaData;
  /// Index of the next byte of AlphaData to use; 0 after each mask load.
  uint32_t AlphaPos = 0;
  /// -j: number of worker processes converting entries at once; 0 runs them one by one
  /// in this process.
  uint32_t Jobs = 0;
  /// A worker's entries leave their targets under temporary names, in PendingTarget, for
  /// the parent to rename into place in list order.
  bool DeferTargets = false;
  /// The temporary file the last entry left when DeferTargets is set.
  TPendingTarget PendingTarget;
  /// Set when the last entry's target can only be written by the parent (DeferTargets set
  /// and the target written in place); the entry did nothing that stays.
  bool NeedsParent = false;
  /// Whether the last entry converted read its mask file.
  bool LastMaskLoaded = false;
  /// How the last entry ended.
  TEntryOutcome LastOutcome = TEntryOutcome::Skipped;
  /// -k: an error ends only its entry, which is refused, instead of the whole run.
  bool KeepGoing = false;
  /// --exit-status: the exit code says how the run went instead of being 0.
  bool ExitStatus = false;
  /// -q: no diagnostics on standard error.
  bool Quiet = false;
  /// -h, --help and --version: print and end.
  bool ShowHelp = false;
  bool ShowVersion = false;
  /// --report DIR: the folder of the run's report and thumbnails; empty without one.
  std::string ReportFolder;
  /// The texture options (--dxt, --mip-filter, --srgb, --alpha-coverage, --normal-map) as
  /// option and value pairs, in lower case, the value empty for a flag; the workers of -j
  /// get them as arguments.
  std::vector<std::string> TextureArguments;
  /// --view FILE [OUT]: the file to show and the contact sheet to write (empty: FILE.png).
  std::string ViewFile;
  std::string ViewOutput;
  /// True once the list has been read.
  bool ListLoaded = false;
  /// Entries whose conversion began, and of them those refused and skipped.
  uint32_t Started = 0;
  uint32_t Refused = 0;
  uint32_t Skipped = 0;
};

/// The one driver state of the process.
inline TDriverState Driver;

}  // namespace velorn
