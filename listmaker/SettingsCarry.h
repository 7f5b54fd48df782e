// How a list cut out of a longer one carries the DDS save settings its first entries would
// have found in the whole run, on the tool's model of those settings.
#pragma once

#include <cstdint>
#include <vector>

#include "RecoveryList.h"
#include "StickySettings.h"

namespace velorn::listmaker {

/// The DDS save options between two entries of a run, as the tool's own model holds them.
using TDDSSaveSettings = TStickySettings;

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
