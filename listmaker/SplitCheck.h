// Whether the parts of a split can run side by side: no part may read (as a source or a
// mask) or write a file that another part writes, or the order of one run is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RecoveryList.h"

namespace velorn::listmaker {

/// How an entry touches a file that an entry of another part writes.
enum class TPartAccess : uint8_t { Source, Mask, Target };

/// Entry number Entry (counted from 1) of part Part touches the file File (the name the
/// entry builds), which entry Writer of part WriterPart writes.
struct TPartConflict {
  size_t Entry = 0;
  uint32_t Part = 0;
  TPartAccess Access = TPartAccess::Source;
  std::string File;
  size_t Writer = 0;
  uint32_t WriterPart = 0;
};

/// The files that cross the cuts SplitEntries(entries, parts) makes: an entry's source,
/// and its mask when it applies one, that an entry of another part writes, and its target
/// when an earlier entry of another part writes it too. Files are compared as -j compares
/// them (TFileIdentities: links and ".." resolved, hard links one file, the extension in
/// any case), on the disk as it is now, with names taken from the working directory. One
/// conflict per entry and access, naming the writer of another part nearest before the
/// entry, or else the first after it; in list order. parts must be at least 1.
[[nodiscard]] std::vector<TPartConflict> FindPartConflicts(const TVelornDataArr& entries, uint32_t parts);

/// VelornList --split-check: reads the list at path and prints one line per conflict and
/// a summary on standard output. Returns 0 when the parts may run side by side, 1 when
/// they may not or the list cannot be read (a message on standard error).
int CheckSplitFile(const std::string& path, uint32_t parts);

}  // namespace velorn::listmaker
