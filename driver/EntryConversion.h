// Conversion of one recovery list entry into its target image file: load, pixel format,
// alpha mask, target settings, mip chain for DDS, save, and the entry's result line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "DriverState.h"
#include "RecoveryList.h"

namespace velorn {

/// The entry's base name, a dot and the extension of kind: its source name with its
/// source kind, its target name with its target kind.
[[nodiscard]] std::string EntryFileName(const TVelornEntry& entry, uint8_t kind);

/// The name of the entry's alpha mask file: its target name followed by ".alpha".
[[nodiscard]] std::string EntryMaskName(const TVelornEntry& entry);

/// True exactly for the block-compressed pixel formats DXT1, DXT3, DXT5 and BTC.
[[nodiscard]] bool IsBlockFormat(int32_t format);

/// Converts entry index of Driver.Entries and prints its result line; true when the
/// target file was written ("Converted: " + source name). The source, mask and target
/// are the files FindSourceFile, FindMaskFile and FindTargetFile find (the extension in
/// any case), and the lines name the source file actually read. A missing source file is
/// skipped without a line; a source the library does not load gives "ERROR(100): ", a
/// target it does not write (or an entry whose target kind names no kind of file)
/// "ERROR(102): ". A base name holding a NUL byte touches no file and gives
/// "ERROR(100): " with the byte written as "\0". Under Driver.DeleteSources the source
/// and mask files read are deleted only once the target has been written, the source not
/// when it is the target file itself. Errors of the library and of reading the mask file
/// pass through; the entry's images are released on every path.
///
/// Driver.LastOutcome tells how the entry ended. Under Driver.KeepGoing an error ends only
/// the entry: it prints the refusal line of the step that failed ("ERROR(100): " while
/// loading, converting or applying the mask, "ERROR(102): " while saving) and the error's
/// class and message on standard error. Notes on what the entry did differently from what
/// it asks for go to the diagnostics.
bool ConvertEntry(size_t index);

/// Counts an entry that ended so into the run's totals.
void CountEntry(TEntryOutcome outcome);

}  // namespace velorn
