// ConvertImageFormat: in-place conversion of an image to another pixel format, routed to
// the red-blue exchange, the block coder or a family converter.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "Messages.h"
#include "FamilyRoutines.h"

namespace imaging {

namespace {

struct TImageBufferDeleter {
  void operator()(void* buffer) const { FreeImageBuffer(buffer); }
};
/// A buffer of AllocImageBuffer, freed unless released into an image.
using TImageBuffer = std::unique_ptr<uint8_t, TImageBufferDeleter>;

[[nodiscard]] bool AreRedBlueTwins(const TImageFormatInfo& source, const TImageFormatInfo& target) {
  return source.RedBlueTwin == target.Id && target.RedBlueTwin == source.Id;
}

/// Exchanges the 4-byte (float) or 2-byte (16-bit integer) red and blue elements of every
/// pixel: blue is the first element and red the third in either order.
template <size_t ElementBytes>
void ExchangeElements(uint8_t* pixels, int32_t count, int32_t bytesPerPixel) {
  for (int32_t i = 0; i < count; ++i, pixels += bytesPerPixel) {
    uint8_t first[ElementBytes];
    std::memcpy(first, pixels, ElementBytes);
    std::memcpy(pixels, pixels + 2 * ElementBytes, ElementBytes);
    std::memcpy(pixels + 2 * ElementBytes, first, ElementBytes);
  }
}

/// Red and blue of every pixel exchanged in place; no buffer is reallocated.
void ExchangeRedBlue(TImageData& image, const TImageFormatInfo& source, const TImageFormatInfo& target) {
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  const int32_t count = image.Width * image.Height;
  const int32_t step = source.BytesPerPixel;
  if (source.IsFloat && step == 8) {
    // Half floats are exchanged as values, through the family's float routines.
    for (int32_t i = 0; i < count; ++i, pixels += step) {
      TPixelFP f = LoadFloatPixel(pixels, source);
      std::swap(f.R, f.B);
      StoreFloatPixel(pixels, source, f);
    }
  } else if (source.IsFloat) {
    ExchangeElements<4>(pixels, count, step);
  } else {
    ExchangeElements<2>(pixels, count, step);
  }
  image.Format = target.Id;
}

/// A new zero-filled pixel buffer and palette, the family converter over every pixel, and
/// only then the image's buffers replaced; on any failure the image stays as it was.
bool ConvertThroughFamilies(TImageData& image, const TImageFormatInfo& source, const TImageFormatInfo& target) {
  const TConvertPixelRun convert = FindConverter(source, target);
  if (convert == nullptr) return false;
  // An image's byte size is a signed 32-bit value; a larger target cannot be held.
  if (!ImageDimensionsFit(image.Width, image.Height, target.Id))
    RaiseImageSizeLimit(image.Width, image.Height, target.Id);
  const int64_t pixelCount = int64_t(image.Width) * image.Height;
  const int64_t size = pixelCount * target.BytesPerPixel;

  TImageBuffer pixels(static_cast<uint8_t*>(AllocImageBuffer(size_t(size))));
  TImageBuffer palette;
  if (target.PaletteSize > 0)
    palette.reset(static_cast<uint8_t*>(AllocImageBuffer(size_t(target.PaletteSize) * sizeof(TPalette32))));
  convert(static_cast<int32_t>(pixelCount), static_cast<const uint8_t*>(image.Pixels), pixels.get(), image.Palette,
          reinterpret_cast<TPalette32*>(palette.get()), source, target);

  FreeImageBuffer(image.Pixels);
  FreeImageBuffer(image.Palette);
  image.Format = target.Id;
  image.Size = static_cast<int32_t>(size);
  image.Pixels = pixels.release();
  image.Palette = reinterpret_cast<TPalette32*>(palette.release());
  return true;
}

}  // namespace

bool ConvertImageFormat(TImageData& image, int32_t format) {
  if (!IsImageValid(image)) return false;
  if (format == FormatDefault) format = DefaultPixelFormat;
  const TImageFormatInfo* source = FindFormatInfo(image.Format);
  const TImageFormatInfo* target = FindFormatInfo(format);
  if (source == target) return true;
  if (target == nullptr) return false;
  try {
    if (AreRedBlueTwins(*source, *target)) {
      ExchangeRedBlue(image, *source, *target);
      return true;
    }
    if (source->IsBlockCompressed || target->IsBlockCompressed) return ConvertBlockImage(image, target->Id);
    return ConvertThroughFamilies(image, *source, *target);
  } catch (...) {
    RaiseImagingError(messages::ConvertImageFailed, {PixelFormatName(format), DescribeImage(image)});
  }
}

}  // namespace imaging
