// Alpha mask files: raw files of one alpha byte per pixel, rows from the top, no header,
// named after the target file with ".alpha" appended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velorn {

/// Reads the mask file into data, as far as bytesNeeded (the width x height of the image it
/// masks: the bytes beyond are never used) or the whole file when it is shorter. False,
/// leaving data as it was, when the file does not exist. Raises imaging::EInOutError when
/// the file exists but cannot be read. Deleting the file under -d is left to the caller,
/// which knows when the entry's target has been written.
bool LoadAlphaMask(const std::string& maskName, uint64_t bytesNeeded, std::vector<uint8_t>& data);

}  // namespace velorn
