// A dry run of a list: every entry read as the tool will read it (file names by the tool's
// rule, masks, settings and the DDS settings earlier entries leave, targets shared or read
// again later) and every source loaded with the library, without writing anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RecoveryList.h"

namespace velorn::listmaker {

/// What the tool will do with an entry, as far as the check can tell.
enum class TCheckVerdict : uint8_t {
  /// Its target would be written.
  Converts,
  /// Its source does not exist: the tool skips it without a line.
  Skipped,
  /// The tool would print "ERROR(100): " or "ERROR(102): " for it.
  Refused,
  /// An error would end the run at it.
  EndsTheRun,
};

/// One thing the check found; Entry counts from 1.
struct TCheckFinding {
  size_t Entry = 0;
  std::string Text;
};

struct TCheckReport {
  std::vector<TCheckFinding> Findings;
  /// One verdict per entry, in list order.
  std::vector<TCheckVerdict> Verdicts;
};

/// Checks entries whose names are taken from the tool's working directory, loading the
/// sources that exist with up to jobs processes side by side (1: in this process). The
/// library must be started. Nothing is written.
[[nodiscard]] TCheckReport CheckEntries(const TVelornDataArr& entries, uint32_t jobs);

/// VelornList --check: reads path as a recovery list, or as a text description when it
/// does not start with the list's signature, checks it and prints one line per finding
/// and a summary on standard output. Returns 0 when every entry would convert, 1 when any
/// would be skipped, refused or end the run, or when path cannot be read.
int CheckListFile(const std::string& path, uint32_t jobs);

}  // namespace velorn::listmaker
