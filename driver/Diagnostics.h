// Notes for the user on standard error: what the run did differently from what an entry or
// the command line seems to ask (a missing file, a setting a format replaced, an argument
// that was ignored). Standard output, the report that programs read, never changes.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velorn {

/// Writes "VelornTool: " + text as one line to the sink in force.
void Diagnose(std::string_view text);
/// Writes "VelornTool: entry N: " + text, N counting the list's entries from 1.
void DiagnoseEntry(size_t index, std::string_view text);

/// The number of the entry at index of the list (from 0), counted from 1.
[[nodiscard]] size_t EntryNumber(size_t index);

/// Writes notes another process wrote (whole lines) as they stand.
void WriteDiagnostics(std::string_view lines);

/// Where diagnostics go: standard error by default, a worker's capture, or nowhere
/// (null) under -q. Notes written to a null sink still count for AnyDiagnostics.
void SetDiagnosticsSink(std::ostream* sink);
/// False under -q: notes that take work to find (a folder to read) are not looked for.
[[nodiscard]] bool DiagnosticsWanted();
/// True once any note was written in this process.
[[nodiscard]] bool AnyDiagnostics();

/// The parts one after another. Notes are built with it rather than with chains of
/// operator+, about which GCC 12 warns falsely (-Wrestrict).
template <typename... TParts>
[[nodiscard]] std::string Joined(const TParts&... parts) {
  std::string text;
  (text.append(std::string_view(parts)), ...);
  return text;
}

/// A text with its bytes below 0x20 and 0x7f written as escapes, for names in notes.
[[nodiscard]] std::string Printable(std::string_view text);

}  // namespace velorn
