// Colour-space conversions of single pixels.
#include <imaging/ImagingColors.h>

namespace imaging {

namespace {

// Ink under black: the colour ink covers what the black ink leaves. The sum never
// exceeds 255, so the channel needs no clamping.
constexpr uint8_t InkToChannel(uint32_t ink, uint32_t black) {
  return static_cast<uint8_t>(255 - (ink - ink * black / 255 + black));
}

}  // namespace

void CMYKToRGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = InkToChannel(c, k);
  g = InkToChannel(m, k);
  b = InkToChannel(y, k);
}

}  // namespace imaging
