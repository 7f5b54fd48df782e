// Copying and comparing single pixels of the sizes the pixel formats use.
#include <cstring>

#include <imaging/ImagingFormats.h>

namespace imaging {

namespace {

constexpr bool IsPixelSize(int32_t bytes) {
  switch (bytes) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 16:
      return true;
    default:
      return false;
  }
}

}  // namespace

void CopyPixel(const void* source, void* target, int32_t bytesPerPixel) {
  if (IsPixelSize(bytesPerPixel)) std::memcpy(target, source, static_cast<size_t>(bytesPerPixel));
}

bool ComparePixels(const void* a, const void* b, int32_t bytesPerPixel) {
  return IsPixelSize(bytesPerPixel) && std::memcmp(a, b, static_cast<size_t>(bytesPerPixel)) == 0;
}

}  // namespace imaging
