// The driver's process-wide state: the command-line settings, the recovery list read
// from disk and the run's totals. The conversion of an entry reads none of it: it gets its
// entry and options and returns its outcome (EntryConversion.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RecoveryList.h"

namespace velorn {

/// How an entry ended, for the exit status and the summary of a run.
enum class TEntryStatus : uint8_t {
  /// The target was written.
  Converted,
  /// The source file does not exist: no line.
  Skipped,
  /// An "ERROR(100): " or "ERROR(102): " line.
  Refused,
};

/// What became of the entries of a run so far.
struct TRunTotals {
  /// Entries whose conversion began, and of them those converted, refused and skipped.
  uint32_t Started = 0;
  uint32_t Converted = 0;
  uint32_t Refused = 0;
  uint32_t Skipped = 0;

  /// Counts one entry that ended so.
  void Count(TEntryStatus status) {
    ++Started;
    switch (status) {
      case TEntryStatus::Converted: ++Converted; break;
      case TEntryStatus::Skipped: ++Skipped; break;
      case TEntryStatus::Refused: ++Refused; break;
    }
  }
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
  /// -j: number of worker processes converting entries at once; 0 runs them one by one
  /// in this process.
  uint32_t Jobs = 0;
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
  /// The entries finished so far.
  TRunTotals Totals;
};

/// The one driver state of the process.
inline TDriverState Driver;

}  // namespace velorn
