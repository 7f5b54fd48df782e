// The DDS save settings as the library holds them, and the change one entry makes to them.
#include "StickySettings.h"

#include <imaging/Imaging.h>

namespace velorn {

namespace {

using imaging::OptionDDSSaveCubeMap;
using imaging::OptionDDSSaveVolume;
using imaging::OptionDDSSaveMipMapCount;
using imaging::OptionDDSSaveDepth;

}  // namespace

TStickySettings TStickySettings::Read() {
  return {imaging::GetImagingOption(OptionDDSSaveCubeMap), imaging::GetImagingOption(OptionDDSSaveVolume),
          imaging::GetImagingOption(OptionDDSSaveMipMapCount), imaging::GetImagingOption(OptionDDSSaveDepth)};
}

void TStickySettings::Apply() const {
  imaging::SetImagingOption(OptionDDSSaveCubeMap, SaveCubeMap);
  imaging::SetImagingOption(OptionDDSSaveVolume, SaveVolume);
  imaging::SetImagingOption(OptionDDSSaveMipMapCount, SaveMipMapCount);
  imaging::SetImagingOption(OptionDDSSaveDepth, SaveDepth);
}

TStickySettings TStickySettings::After(const TVelornEntry& entry) const {
  if (entry.TargetKind != static_cast<uint8_t>(TFileKind::DDS)) return *this;
  TStickySettings next = *this;
  // The entry's writes, in the order the entry makes them.
  next.SaveMipMapCount = entry.MipLevels;
  if (entry.CubeMap != 0) {
    next.SaveCubeMap = 1;
    next.SaveDepth = entry.CubeFaces;
  }
  if (entry.Volume != 0) {
    next.SaveVolume = 1;
    next.SaveDepth = entry.VolumeSlices;
  }
  // The corrections the DDS format makes before it writes the file.
  imaging::CorrectDDSSaveOptions(next.SaveCubeMap, next.SaveVolume, next.SaveMipMapCount, next.SaveDepth);
  return next;
}

}  // namespace velorn
