// Mip chains: the number of levels of an image and the chain of successively halved
// levels, each resampled from the level before it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "Messages.h"
#include "MipFiltering.h"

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

namespace {

/// True when the record is one of the array's own elements.
[[nodiscard]] bool IsElementOf(const TImageData& image, const TDynImageDataArray& images) {
  const std::less<const TImageData*> before;
  return !images.empty() && !before(&image, images.data()) && before(&image, images.data() + images.size());
}

}  // namespace

bool BuildMipChain(const TImageData& image, int32_t count, TDynImageDataArray& chain) {
  if (!IsImageValid(image)) return false;
  // The levels are built apart from the chain and replace it at the end: the image may be
  // one of the chain's own records, which releasing the chain first would free. Such an
  // image is the chain's to give: level 0 takes its buffers over instead of a copy of them,
  // and the record it leaves in the old chain is cleared, not released, at the end.
  const bool ownImage = IsElementOf(image, chain);
  TDynImageDataArray levels;
  try {
    const int32_t available = MipLevelCount(image.Width, image.Height);
    if (count <= 0 || count > available) count = available;
    levels.resize(size_t(count));
    if (ownImage)
      levels[0] = image;
    else
      DuplicateImage(image, levels[0]);
    const TMipSettings settings = TMipSettings::FromOptions();
    if (settings.AnySet()) BuildFilteredLevels(settings, levels);
    for (size_t i = 1; i < levels.size() && !settings.AnySet(); ++i) {
      // Halved from the size the level before actually has (block formats round it up).
      const TImageData& previous = levels[i - 1];
      ResampleImage(previous, std::max(1, previous.Width >> 1), std::max(1, previous.Height >> 1), levels[i]);
    }
  } catch (...) {
    const std::string description = DescribeImage(image);
    // A level 0 taken over still belongs to the old chain, which releases it.
    if (ownImage && !levels.empty()) ClearImage(levels[0]);
    ReleaseImageArray(levels);
    ReleaseImageArray(chain);
    RaiseImagingError(messages::BuildMipChainFailed, {count, description});
  }
  if (ownImage) ClearImage(chain[size_t(&image - chain.data())]);
  ReleaseImageArray(chain);
  chain = std::move(levels);
  return true;
}

}  // namespace imaging
