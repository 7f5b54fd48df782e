// How far an image read back from a written file is from the image the save was given:
// the peak signal-to-noise ratios of colour and alpha, the worst 4x4 block, and a map of
// where the errors are.
#pragma once

#include <cstdint>

#include <imaging/ImagingTypes.h>

namespace velorn {

/// The figures of one comparison. A PSNR is infinite when the channels are equal.
struct TComparison {
  /// 10 log10(255^2 / MSE) over the red, green and blue samples of every pixel.
  double PsnrRgb = 0;
  /// The same over the alpha samples.
  double PsnrAlpha = 0;
  /// The root of the mean squared error over the four channels of the worst block of the
  /// image's 4x4 grid (blocks at the right and bottom edges may be smaller); the first in
  /// rows from the top when several are equally bad.
  double WorstBlockRmse = 0;
  /// The top left pixel of that block.
  int32_t WorstBlockX = 0;
  int32_t WorstBlockY = 0;
};

/// Compares two A8R8G8B8 images of one size. When errorMap is given it becomes an Index8
/// image of mapWidth x mapHeight (at most the images' size) whose pixels hold the largest
/// channel error of the pixels they cover, with a palette that shows it: black where
/// exact, then blue, yellow and red up to an error of 64 levels and more (ErrorMapColor).
TComparison CompareImages(const imaging::TImageData& expected, const imaging::TImageData& actual,
                          imaging::TImageData* errorMap = nullptr, int32_t mapWidth = 0, int32_t mapHeight = 0);

/// The colour of the error map for a channel error of 0 to 255 levels.
[[nodiscard]] imaging::TPixel32 ErrorMapColor(uint8_t error);

}  // namespace velorn
