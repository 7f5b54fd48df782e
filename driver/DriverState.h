// The driver's process-wide state: the command-line settings, the recovery list read
// from disk and the running count of converted entries.
#pragma once

#include <cstdint>
#include <string>

#include "RecoveryList.h"

namespace velorn {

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
};

/// The one driver state of the process.
inline TDriverState Driver;

}  // namespace velorn
