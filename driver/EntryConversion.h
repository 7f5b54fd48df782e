// Conversion of one recovery list entry into its target image file: load, pixel format,
// alpha mask, target settings, mip chain for DDS, save, and the entry's result line; and
// the one step that finishes an entry, wherever it was converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "DriverState.h"
#include "RecoveryList.h"
#include "StickySettings.h"
#include "TargetFile.h"

namespace velorn {

/// The entry's base name, a dot and the extension of kind: its source name with its
/// source kind, its target name with its target kind.
[[nodiscard]] std::string EntryFileName(const TVelornEntry& entry, uint8_t kind);

/// The name of the entry's alpha mask file: its target name followed by ".alpha".
[[nodiscard]] std::string EntryMaskName(const TVelornEntry& entry);

/// True exactly for the block-compressed pixel formats DXT1, DXT3, DXT5 and BTC.
[[nodiscard]] bool IsBlockFormat(int32_t format);

/// How one conversion runs.
struct TConversionOptions {
  /// The entry's place in the list, counted from 0: its notes and report row name it by it.
  size_t Index = 0;
  /// -k: an error ends only the entry, which is refused, instead of the run.
  bool KeepGoing = false;
  /// A worker's entry: the target stays under its temporary name, in the outcome's Pending,
  /// for the parent to rename into place in list order; a target that can only be written
  /// in place is not written at all (the outcome's NeedsParent).
  bool DeferTargets = false;
  /// The DDS save settings the entry sees, put into the library before it starts; without
  /// them the library's values stand.
  std::optional<TStickySettings> Settings;
};

/// What the conversion of one entry did, for FinishEntry (here or in the parent of a
/// worker) to finish.
struct TEntryOutcome {
  TEntryStatus Status = TEntryStatus::Skipped;
  /// Everything the entry prints, whole lines, its result line last; empty for a skipped
  /// entry.
  std::string Lines;
  /// The notes the entry wrote for another process to write (a worker's); empty when they
  /// went to the diagnostics sink at once.
  std::string Notes;
  /// Whether the entry read its mask file.
  bool MaskLoaded = false;
  /// The DDS save settings the entry left in the library.
  TStickySettings SettingsLeft;
  /// The files the entry read and wrote, as it found them: its source, its target and its
  /// mask (empty unless read). Under -d the source and mask go once the target is written.
  std::string Source;
  std::string Target;
  std::string Mask;
  /// Under DeferTargets, the written target under its temporary name.
  TPendingTarget Pending;
  /// Under DeferTargets: the target can only be written in place; nothing the entry did stays.
  bool NeedsParent = false;
  /// The entry's report row (--report), encoded; empty without one.
  std::string ReportRow;
  /// An error that escaped the entry (without -k): the run ends with it once the entry's
  /// lines are printed; the report row waits for it.
  std::exception_ptr Error;
};

/// Converts one entry and returns what it did; the process-wide driver state is not
/// touched. The source, mask and target are the files FindSourceFile, FindMaskFile and
/// FindTargetFile find (the extension in any case), and the lines name the source file
/// actually read. A missing source file is skipped without a line; a source the library
/// does not load gives "ERROR(100): ", a target it does not write (or an entry whose target
/// kind names no kind of file) "ERROR(102): ", a written target "Converted: ", each followed
/// by the source name. A base name holding a NUL byte touches no file and gives
/// "ERROR(100): " with the byte written as "\0". The entry's images are released on every
/// path.
///
/// Under options.KeepGoing an error ends only the entry: its lines end with the refusal line
/// of the step that failed ("ERROR(100): " while loading, converting or applying the mask,
/// "ERROR(102): " while saving) and the error's class and message go to the diagnostics.
/// Without it an error of the library or of reading the mask file is kept in the outcome's
/// Error. Notes on what the entry did differently from what it asks for go to the
/// diagnostics.
[[nodiscard]] TEntryOutcome ConvertEntry(const TVelornEntry& entry, const TConversionOptions& options);

/// Finishes an entry, in list order: under deleteSources deletes the files it read once its
/// target is written (the source not when it is the target file itself), prints its lines
/// and writes the notes it brought, then counts it into totals and adds its report row.
/// Its error, when it has one, passes through once its lines are printed; it is not counted.
void FinishEntry(const TEntryOutcome& outcome, bool deleteSources, TRunTotals& totals);

}  // namespace velorn
