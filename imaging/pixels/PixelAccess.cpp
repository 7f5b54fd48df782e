// Reading and writing one pixel of an image as 8-bit B, G, R, A through the generic
// pixel routines. Called once per pixel, so nothing is validated and nothing allocated.
#include <cstddef>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

namespace imaging {

namespace {

ptrdiff_t PixelOffset(const TImageData& image, const TImageFormatInfo& info, int32_t x, int32_t y) {
  return (ptrdiff_t(x) + ptrdiff_t(y) * image.Width) * info.BytesPerPixel;
}

}  // namespace

TPixel32 ReadPixel32(const TImageData& image, int32_t x, int32_t y) {
  const TImageFormatInfo* info = FindFormatInfo(image.Format);
  // Block-compressed pixels have no address of their own: they read as transparent black,
  // or opaque black for a format without alpha.
  if (info->BytesPerPixel == 0) return {0, 0, 0, uint8_t(info->HasAlpha ? 0 : 255)};
  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  return GenericLoadPixel32(pixels + PixelOffset(image, *info, x, y), info, image.Palette);
}

void WritePixel32(TImageData& image, int32_t x, int32_t y, TPixel32 color) {
  const TImageFormatInfo* info = FindFormatInfo(image.Format);
  if (info->BytesPerPixel == 0) return;
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  GenericStorePixel32(pixels + PixelOffset(image, *info, x, y), info, image.Palette, color);
}

}  // namespace imaging
