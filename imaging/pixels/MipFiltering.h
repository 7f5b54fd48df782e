// Mip chains made in floating point: any kernel of the filter table, linear light, kept
// alpha coverage and renormalised normals, each level filtered from the unrounded level
// before it.
#pragma once

#include <cstdint>

#include <imaging/Imaging.h>

namespace imaging {

/// The mip options in force (OptionMipFilter .. OptionMipNormalMap).
struct TMipSettings {
  int32_t Filter = -1;  ///< -1: the resample option's filter
  bool LinearLight = false;
  int32_t AlphaCoverage = 0;  ///< 0: off
  bool NormalMap = false;

  /// The settings of the numbered options; unbound options read as their defaults.
  [[nodiscard]] static TMipSettings FromOptions();
  /// True when any of them differs from its default, so that the floating-point chain is made.
  [[nodiscard]] bool AnySet() const { return Filter >= 0 || LinearLight || AlphaCoverage > 0 || NormalMap; }
};

/// Fills levels[1 .. count - 1] from levels[0] (which keeps its format and pixels) with the
/// settings; every level is made in A8R8G8B8 and converted to level 0's format.
void BuildFilteredLevels(const TMipSettings& settings, TDynImageDataArray& levels);

}  // namespace imaging
