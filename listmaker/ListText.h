// The text form of a recovery list: one entry per line as NAME=VALUE fields, read into
// list entries and printed back from them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "RecoveryList.h"

namespace velorn::listmaker {

/// One fault in a list description: the line it is on (counted from 1) and what is wrong.
struct TTextError {
  size_t Line;
  std::string Message;
};

/// The entries of a description, or the faults that stopped it from being read.
struct TParsedList {
  TVelornDataArr Entries;
  /// One error per faulty line, in line order; the entries are complete only when empty.
  std::vector<TTextError> Errors;
};

/// Reads a list description. Blank lines and lines whose first word starts with '#' hold
/// no entry; any other line is one entry of whitespace-separated NAME=VALUE fields:
///
///   source   the image's path with its extension (.png, .jpg/.jpeg, .tga, .dds, .bmp in any
///            case), which gives the source kind; the rest is the base name
///   base, sourcekind   instead of source: the base name as it stands and the source kind
///            as a name or a number 0..255
///   target   the kind of file to write: png, jpg, tga, dds, bmp or a number 0..255
///   format   target pixel format: a table name (DXT5, A8R8G8B8, Gray8, ...) or an id 0..255
///   mips, alpha, setting, cube, faces, volume, slices   numbers 0..255
///   unused5, unused6   the two bytes the tool never reads; 0 when not given
///   padding  hex bytes stored behind the base name; zeros when not given
///
/// Every field but unused5, unused6 and padding must be given, each at most once. A value
/// may be quoted ("my textures/wall.png") with \" \\ and \xHH escapes inside; a base name
/// holding a NUL byte is a fault, since the system would act on another file. The words
/// of a line are split at blanks; a word that starts with '#' begins a comment.
[[nodiscard]] TParsedList ParseListText(std::string_view text);

/// One entry in the text form; ParseListText reads it back to the same 268 bytes.
[[nodiscard]] std::string PrintEntryText(const TVelornEntry& entry);

/// The text form of a whole list: a comment with the entry count, then one line per
/// entry.
[[nodiscard]] std::string PrintListText(const TVelornDataArr& entries);

}  // namespace velorn::listmaker
