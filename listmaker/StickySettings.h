// The DDS save settings that one entry of a run leaves in the library's options for the
// next: how they change entry by entry, and how a list cut out of a longer one can carry
// the settings its first entries would have found in the whole run.
#pragma once

#include <cstdint>
#include <vector>

#include "RecoveryList.h"

namespace velorn::listmaker {

/// The four DDS save options as they stand between two entries of a run. The tool never
/// resets them: a DDS entry writes the mip count every time but the cube map, volume and
/// depth options only when it asks for a cube map or a volume, and each DDS save corrects
/// them (a cube map wins over a volume, the depth and the mip count are at least 1).
struct TDDSSaveSettings {
  int32_t CubeMap = 0;      ///< option 18, non-zero: save as a cube map
  int32_t Volume = 0;       ///< option 19, non-zero: save as a volume texture
  int32_t MipMapCount = 1;  ///< option 20
  int32_t Depth = 1;        ///< option 21: faces of a cube map or slices of a volume

  friend bool operator==(const TDDSSaveSettings&, const TDDSSaveSettings&) = default;
};

/// True for an entry whose target is a DDS file: only those touch the settings.
[[nodiscard]] bool IsDDSEntry(const TVelornEntry& entry);

/// The settings after the entry, given those before it, assuming its source loads: a DDS
/// entry writes its options and its save corrects them; any other entry changes nothing.
/// An entry whose source is missing or does not load leaves the settings as they were,
/// which this model cannot know in advance.
[[nodiscard]] TDDSSaveSettings SettingsAfterEntry(const TDDSSaveSettings& before, const TVelornEntry& entry);

/// The settings after each of the entries in turn, starting from the options' initial
/// values, assuming every source loads: element i holds those after entry i.
[[nodiscard]] std::vector<TDDSSaveSettings> SettingsAfterEachEntry(const TVelornDataArr& entries);

/// Makes a DDS entry that starts a run carry the settings it would find after earlier
/// entries: changes its CubeMap, CubeFaces, Volume and VolumeSlices fields so that, from
/// the initial settings, it leaves exactly SettingsAfterEntry(before, entry). Fields the
/// result does not depend on keep their bytes, so an entry that already leaves those
/// settings is not changed at all. Non-DDS entries are left alone. `before` must be a
/// state these routines produce (depth 1 to 255).
void CarrySettings(const TDDSSaveSettings& before, TVelornEntry& entry);

}  // namespace velorn::listmaker
