// Photo-like texture content for the benchmark corpus, painted with integer arithmetic only
// so that every machine paints the same bytes.
#pragma once

#include <cstdint>

#include <imaging/ImagingTypes.h>

namespace corpus {

/// Paints a valid A8R8G8B8 image: smooth multi-scale colour and alpha fields, a linear
/// gradient, soft-edged discs, rings and boxes, and per-pixel grain. The same seed and
/// size always give the same pixels.
void PaintTexture(imaging::TImageData& image, uint32_t seed);

}  // namespace corpus
