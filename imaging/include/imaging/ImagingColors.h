// Colour-space conversions of single pixels that the file formats need beyond the pixel
// format table: CMYK ink amounts to RGB for the JPEG reader.
#pragma once

#include <cstdint>

#include "ImagingExport.h"

namespace imaging IMAGING_API {

/// Converts ink amounts (0 no ink, 255 full ink) of cyan, magenta, yellow and black to
/// red, green and blue: each colour channel is 255 - (ink - ink * K div 255 + K), so
/// full black ink gives black and no ink at all gives white.
void CMYKToRGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b);

}  // namespace imaging
