// Mip chains: the number of levels of an image and the chain of successively halved
// levels, each resampled from the level before it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "Imaging.h"
#include "ImagingFormats.h"
#include "Messages.h"

namespace imaging {

int32_t MipLevelCount(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  int32_t levels = 1;
  while (width > 1 || height > 1) {
    width = std::max(1, width >> 1);
    height = std::max(1, height >> 1);
    ++levels;
  }
  return levels;
}

bool BuildMipChain(const TImageData& image, int32_t count, TDynImageDataArray& chain) {
  if (!IsImageValid(image)) return false;
  // The levels are built apart from the chain and replace it at the end: the image may be
  // one of the chain's own records, which releasing the chain first would free.
  TDynImageDataArray levels;
  try {
    const int32_t available = MipLevelCount(image.Width, image.Height);
    if (count <= 0 || count > available) count = available;
    levels.resize(size_t(count));
    DuplicateImage(image, levels[0]);
    for (size_t i = 1; i < levels.size(); ++i) {
      // Halved from the size the level before actually has (block formats round it up).
      const TImageData& previous = levels[i - 1];
      ResampleImage(previous, std::max(1, previous.Width >> 1), std::max(1, previous.Height >> 1), levels[i]);
    }
  } catch (...) {
    const std::string description = DescribeImage(image);
    ReleaseImageArray(levels);
    ReleaseImageArray(chain);
    RaiseImagingError(messages::BuildMipChainFailed, {count, description});
  }
  ReleaseImageArray(chain);
  chain = std::move(levels);
  return true;
}

}  // namespace imaging
