// How each entry changes the DDS save settings that stay in force from entry to entry,
// and the rewriting of a run's first DDS entry so that it starts from where earlier
// entries left them.
#include "SettingsCarry.h"

#include <limits>
#include <string>

#include <imaging/ImagingErrors.h>

namespace velorn::listmaker {

namespace {

/// The carried depth goes into a one-byte field of the entry.
uint8_t DepthByte(int32_t depth) {
  if (depth < 0 || depth > std::numeric_limits<uint8_t>::max())
    throw imaging::EError("a carried DDS depth of " + std::to_string(depth) + " does not fit an entry");
  return static_cast<uint8_t>(depth);
}

}  // namespace

bool IsDDSEntry(const TVelornEntry& entry) { return entry.TargetKind == static_cast<uint8_t>(TFileKind::DDS); }

TDDSSaveSettings SettingsAfterEntry(const TDDSSaveSettings& before, const TVelornEntry& entry) {
  return before.After(entry);
}

std::vector<TDDSSaveSettings> SettingsAfterEachEntry(const TVelornDataArr& entries) {
  std::vector<TDDSSaveSettings> states;
  states.reserve(entries.size());
  TDDSSaveSettings settings;
  for (const TVelornEntry& entry : entries) {
    settings = SettingsAfterEntry(settings, entry);
    states.push_back(settings);
  }
  return states;
}

void CarrySettings(const TDDSSaveSettings& before, TVelornEntry& entry) {
  if (!IsDDSEntry(entry)) return;
  const TDDSSaveSettings wanted = SettingsAfterEntry(before, entry);
  if (SettingsAfterEntry(TDDSSaveSettings(), entry) == wanted) return;
  // A saved state has at most one of the two flags; the entry asks for that one alone,
  // with the depth as its count. With neither flag no depth was ever written, and the
  // initial settings already match.
  if (wanted.SaveCubeMap != 0) {
    entry.CubeMap = 1;
    entry.CubeFaces = DepthByte(wanted.SaveDepth);
    entry.Volume = 0;
  } else if (wanted.SaveVolume != 0) {
    entry.CubeMap = 0;
    entry.Volume = 1;
    entry.VolumeSlices = DepthByte(wanted.SaveDepth);
  } else {
    entry.CubeMap = 0;
    entry.Volume = 0;
  }
}

}  // namespace velorn::listmaker
