// Palette operations: copying entries, finding the nearest entry to a colour, and filling
// or rearranging the entries of a palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <imaging/Imaging.h>
#include "Messages.h"

namespace imaging {

namespace {

// The distance of two colours at opposite corners of the RGBA cube; nothing at it or
// beyond is ever taken as the nearest entry.
constexpr int32_t GreatestColorDistance = 4 * 255;

// A channel of field bits scaled to 0..255; a channel without bits stays 0.
uint8_t ScaleField(uint32_t field, int32_t bits) {
  if (bits <= 0) return 0;
  const uint64_t max = bits >= 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1;
  return static_cast<uint8_t>(uint64_t(field) * 255 / max);
}

uint32_t FieldOf(uint32_t index, int32_t shift, int32_t bits) {
  if (bits <= 0 || shift < 0 || shift >= 32) return 0;
  const uint32_t value = index >> shift;
  return bits >= 32 ? value : value & ((uint32_t(1) << bits) - 1);
}

}  // namespace

void CopyPaletteEntries(const TPalette32* source, TPalette32* target, int32_t sourceIndex, int32_t targetIndex,
                        int32_t count) {
  try {
    if (count > 0)
      std::memmove(target + targetIndex, source + sourceIndex, size_t(count) * sizeof(TPalette32));
  } catch (...) {
    RaiseImagingError(messages::CopyPaletteFailed, {count, source, target});
  }
}

int32_t FindPaletteColor(const TPalette32* palette, int32_t count, TPixel32 color) {
  try {
    const uint32_t wanted = color.Color();
    for (int32_t i = 0; i < count; ++i)
      if (palette[i].Color() == wanted) return i;

    // Sum of absolute channel differences; an entry is dropped as soon as its partial sum
    // reaches the best so far, since only a strictly smaller distance replaces the best.
    int32_t best = GreatestColorDistance;
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i) {
      const TPixel32& entry = palette[i];
      int32_t distance = std::abs(int32_t(entry.R) - color.R);
      if (distance >= best) continue;
      distance += std::abs(int32_t(entry.G) - color.G);
      if (distance >= best) continue;
      distance += std::abs(int32_t(entry.B) - color.B);
      if (distance >= best) continue;
      distance += std::abs(int32_t(entry.A) - color.A);
      if (distance >= best) continue;
      best = distance;
      found = i;
    }
    return found;
  } catch (...) {
    RaiseImagingError(messages::FindPaletteColorFailed, {palette, count});
  }
}

void FillGrayPalette(TPalette32* palette, int32_t count) {
  try {
    for (int32_t i = 0; i < count; ++i) {
      const auto gray = static_cast<uint8_t>(i);
      palette[i] = {gray, gray, gray, 255};
    }
  } catch (...) {
    RaiseImagingError(messages::FillGrayPaletteFailed, {palette, count});
  }
}

void FillChannelPalette(TPalette32* palette, int32_t count, int32_t redBits, int32_t greenBits, int32_t blueBits,
                        uint8_t alpha) {
  try {
    if (count <= 0) return;
    std::memset(palette, 0, size_t(count) * sizeof(TPalette32));
    // The index holds blue in its lowest bits, then green, then red.
    const int64_t totalBits = int64_t(redBits) + greenBits + blueBits;
    const int64_t codes = totalBits >= 31 ? int64_t(count) : int64_t(1) << (totalBits < 0 ? 0 : totalBits);
    const int32_t filled = static_cast<int32_t>(codes < count ? codes : count);
    for (int32_t i = 0; i < filled; ++i) {
      const auto index = static_cast<uint32_t>(i);
      palette[i].B = ScaleField(FieldOf(index, 0, blueBits), blueBits);
      palette[i].G = ScaleField(FieldOf(index, blueBits, greenBits), greenBits);
      palette[i].R = ScaleField(FieldOf(index, blueBits + greenBits, redBits), redBits);
      palette[i].A = alpha;
    }
  } catch (...) {
    RaiseImagingError(messages::FillChannelPaletteFailed, {palette, count});
  }
}

void SwapPaletteChannels(TPalette32* palette, int32_t count, int32_t channelA, int32_t channelB) {
  try {
    auto* bytes = reinterpret_cast<uint8_t*>(palette);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* entry = bytes + size_t(i) * sizeof(TPalette32);
      std::swap(entry[channelA], entry[channelB]);
    }
  } catch (...) {
    RaiseImagingError(messages::SwapPaletteChannelsFailed, {palette, count});
  }
}

}  // namespace imaging
