// The diagnostics sink and the formatting of its lines.
#include "Diagnostics.h"

#include <cstdio>
#include <iostream>

#include <imaging/ImagingUtility.h>

#include "Messages.h"

namespace velorn {

namespace {

std::ostream* Sink = &std::cerr;
bool Written = false;

}  // namespace

void Diagnose(std::string_view text) {
  Written = true;
  if (Sink == nullptr) return;
  // One write per line: standard error is unbuffered, and a long list of missing sources
  // writes a line per entry.
  const std::string line = Joined(messages::ToolNotePrefix, text, "\n");
  Sink->write(line.data(), static_cast<std::streamsize>(line.size()));
  Sink->flush();
}

void WriteDiagnostics(std::string_view lines) {
  Written = true;
  if (Sink == nullptr) return;
  *Sink << lines;
  Sink->flush();
}

void DiagnoseEntry(size_t index, std::string_view text) {
  Diagnose(imaging::FormatText(messages::EntryNote, {EntryNumber(index), text}));
}

size_t EntryNumber(size_t index) { return index + 1; }

void SetDiagnosticsSink(std::ostream* sink) { Sink = sink; }

bool DiagnosticsWanted() { return Sink != nullptr; }

bool AnyDiagnostics() { return Written; }

std::string Printable(std::string_view text) {
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      result += "\\0";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      result += escaped;
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace velorn
