// How each entry changes the DDS save settings that stay in force from entry to entry,
// and the rewriting of a run's first DDS entry so that it starts from where earlier
// entries left them.
#include "StickySettings.h"

#include <limits>
#include <string>

#include "ImagingErrors.h"

namespace velorn::listmaker {

namespace {

/// The correction the DDS format applies to its save options before every file it writes.
TDDSSaveSettings Validated(TDDSSaveSettings settings) {
  if (settings.CubeMap != 0) settings.Volume = 0;
  if (settings.Volume != 0) settings.CubeMap = 0;
  if (settings.Depth < 1) settings.Depth = 1;
  if (settings.MipMapCount < 1) settings.MipMapCount = 1;
  return settings;
}

/// The carried depth goes into a one-byte field of the entry.
uint8_t DepthByte(int32_t depth) {
  if (depth < 0 || depth > std::numeric_limits<uint8_t>::max())
    throw imaging::EError("a carried DDS depth of " + std::to_string(depth) + " does not fit an entry");
  return static_cast<uint8_t>(depth);
}

}  // namespace

bool IsDDSEntry(const TVelornEntry& entry) { return entry.TargetKind == static_cast<uint8_t>(TFileKind::DDS); }

TDDSSaveSettings SettingsAfterEntry(const TDDSSaveSettings& before, const TVelornEntry& entry) {
  if (!IsDDSEntry(entry)) return before;
  // The tool writes the mip count, then the cube map pair, then the volume pair, so with
  // both flags the slice count is the depth that stays.
  TDDSSaveSettings after = before;
  after.MipMapCount = entry.MipLevels;
  if (entry.CubeMap != 0) {
    after.CubeMap = 1;
    after.Depth = entry.CubeFaces;
  }
  if (entry.Volume != 0) {
    after.Volume = 1;
    after.Depth = entry.VolumeSlices;
  }
  return Validated(after);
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
  if (wanted.CubeMap != 0) {
    entry.CubeMap = 1;
    entry.CubeFaces = DepthByte(wanted.Depth);
    entry.Volume = 0;
  } else if (wanted.Volume != 0) {
    entry.CubeMap = 0;
    entry.Volume = 1;
    entry.VolumeSlices = DepthByte(wanted.Depth);
  } else {
    entry.CubeMap = 0;
    entry.Volume = 0;
  }
}

}  // namespace velorn::listmaker
