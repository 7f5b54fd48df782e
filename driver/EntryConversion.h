// Conversion of one recovery list entry into its target image file.
#pragma once

#include <cstddef>

namespace velorn {

/// Converts entry index of Driver.Entries; true when the target file was written.
bool ConvertEntry(size_t index);

}  // namespace velorn
