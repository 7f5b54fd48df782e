// Recovery list files as the list maker reads and writes them, in the driver's on-disk
// layout.
#pragma once

#include <string>

#include <imaging/ImagingErrors.h>
#include "RecoveryList.h"

namespace velorn::listmaker {

/// A list file that cannot be read or written; the message names the file and why.
class EListFileError : public imaging::EError {
 public:
  using EError::EError;
  [[nodiscard]] const char* ClassName() const noexcept override { return "EListFileError"; }
};

/// Writes the header and the entries to a temporary file beside path and renames it to
/// path only once every byte is written, so a failed write leaves no list and keeps any
/// old one. Raises EListFileError.
void WriteListFile(const std::string& path, const TVelornDataArr& entries);

/// Reads a whole list: the "VELN" signature, the count and that many entries; bytes
/// behind them are ignored. Raises EListFileError for a missing or unreadable file, a
/// wrong signature or fewer entries than the header counts.
[[nodiscard]] TVelornDataArr ReadListFile(const std::string& path);

}  // namespace velorn::listmaker
