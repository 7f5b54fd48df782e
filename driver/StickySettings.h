// The DDS save settings that stay set from one entry to the next: what an entry leaves
// behind for the DDS entries after it, read from and put back into the library.
#pragma once

#include <cstdint>

#include <imaging/ImagingOptions.h>

#include "RecoveryList.h"

namespace velorn {

/// The values of the DDS save options: cube map flag, volume flag, mip level count and
/// depth. Entries of other kinds never touch them, and a DDS entry writes the flags and the
/// depth only when it asks for a cube map or a volume, so they carry over between entries.
struct TStickySettings {
  int32_t SaveCubeMap = imaging::OptionDefault(imaging::OptionDDSSaveCubeMap);
  int32_t SaveVolume = imaging::OptionDefault(imaging::OptionDDSSaveVolume);
  int32_t SaveMipMapCount = imaging::OptionDefault(imaging::OptionDDSSaveMipMapCount);
  int32_t SaveDepth = imaging::OptionDefault(imaging::OptionDDSSaveDepth);

  bool operator==(const TStickySettings&) const = default;

  /// The library's current values.
  [[nodiscard]] static TStickySettings Read();
  /// Puts these values into the library.
  void Apply() const;

  /// The values after entry, when its source loads: a DDS entry writes its settings and
  /// the DDS format corrects them as it saves; other kinds leave them as they are.
  [[nodiscard]] TStickySettings After(const TVelornEntry& entry) const;
};

}  // namespace velorn
