// Whole-image geometry: the vertical flip, the resize through StretchImageRect and the
// exchange of two channels of every pixel.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "Messages.h"
#include "FamilyRoutines.h"

namespace imaging {

namespace {

/// Exchanges elements a and b of a record of four equal elements (TPixel64, TPixelFP).
template <typename TElement, typename TRecord>
void ExchangeElements(TRecord& record, int32_t a, int32_t b) {
  static_assert(sizeof(TRecord) == 4 * sizeof(TElement));
  TElement elements[4];
  std::memcpy(elements, &record, sizeof record);
  std::swap(elements[a], elements[b]);
  std::memcpy(&record, elements, sizeof record);
}

/// Exchanges bytes a and b of every pixel of count pixels of step bytes.
void ExchangeBytes(uint8_t* pixels, int64_t count, int32_t step, int32_t a, int32_t b) {
  for (int64_t i = 0; i < count; ++i, pixels += step) std::swap(pixels[a], pixels[b]);
}

/// Whether exchanging a and b means anything for a format. Block formats are edited in
/// the format they decode to, so they have its channels (BTC is gray, without alpha).
/// Indexed images exchange palette channels, and palette entries carry alpha.
[[nodiscard]] bool CanExchangeChannels(const TImageFormatInfo& info, int32_t a, int32_t b) {
  const TImageFormatInfo* edited = info.IsBlockCompressed ? FindFormatInfo(info.DecodedFormat) : &info;
  if (edited == nullptr) return false;
  if (edited->IsIndexed) return true;
  const bool alphaInvolved = a == ChannelAlpha || b == ChannelAlpha;
  if (alphaInvolved && !edited->HasAlpha) return false;
  // A gray format has one colour value: only gray against alpha is an exchange.
  if (edited->IsGray && !alphaInvolved) return false;
  return true;
}

/// The exchange of a non-block image, by the first rule that applies to its format.
void ExchangeChannels(TImageData& image, const TImageFormatInfo& info, int32_t a, int32_t b) {
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  const int64_t count = int64_t(image.Width) * image.Height;
  const int32_t step = info.BytesPerPixel;
  const bool alphaInvolved = a == ChannelAlpha || b == ChannelAlpha;

  if (info.Id == R8G8B8 || (info.Id == A8R8G8B8 && !alphaInvolved)) {
    ExchangeBytes(pixels, count, step, a, b);
  } else if (info.IsIndexed) {
    SwapPaletteChannels(image.Palette, info.PaletteSize, a, b);
  } else if (info.IsFloat) {
    for (int64_t i = 0; i < count; ++i, pixels += step) {
      TPixelFP pixel = LoadFloatPixel(pixels, info);
      ExchangeElements<float>(pixel, a, b);
      StoreFloatPixel(pixels, info, pixel);
    }
  } else if (info.IsGray) {
    // Only gray against alpha gets here.
    for (int64_t i = 0; i < count; ++i, pixels += step) {
      TGray64 gray = LoadGray64(pixels, info);
      std::swap(gray.W3, gray.A);
      StoreGray64(pixels, info, gray);
    }
  } else {
    for (int64_t i = 0; i < count; ++i, pixels += step) {
      TPixel64 pixel = LoadPixel64(pixels, info);
      ExchangeElements<uint16_t>(pixel, a, b);
      StorePixel64(pixels, info, pixel);
    }
  }
}

}  // namespace

bool FlipImageVertical(TImageData& image) {
  if (!IsImageValid(image)) return false;
  try {
    const TImageFormatId format = image.Format;
    const bool isBlock = FindFormatInfo(format)->IsBlockCompressed;
    const TImageFormatInfo& edited = *FindFormatInfo(isBlock ? DefaultPixelFormat : format);
    // The row buffer comes first: once decompressed, nothing is left to fail but the
    // compression back.
    const size_t rowBytes = size_t(image.Width) * size_t(edited.BytesPerPixel);
    std::vector<uint8_t> row(rowBytes);
    if (isBlock && !ConvertImageFormat(image, DefaultPixelFormat)) return false;

    auto* pixels = static_cast<uint8_t*>(image.Pixels);
    // The middle row of an odd height stays where it is.
    for (int32_t y = 0; y < image.Height / 2; ++y) {
      uint8_t* upper = pixels + size_t(y) * rowBytes;
      uint8_t* lower = pixels + size_t(image.Height - 1 - y) * rowBytes;
      std::memcpy(row.data(), upper, rowBytes);
      std::memcpy(upper, lower, rowBytes);
      std::memcpy(lower, row.data(), rowBytes);
    }

    if (isBlock) ConvertImageFormat(image, format);
    return true;
  } catch (...) {
    RaiseImagingError(messages::FlipImageFailed, {DescribeImage(image)});
  }
}

bool ScaleImage(TImageData& image, int32_t width, int32_t height, int32_t filter) {
  if (!IsImageValid(image)) return false;
  if (image.Width == width && image.Height == height) return false;
  // No image has a side below one pixel; the image stays as it is.
  if (width < 1 || height < 1) return false;
  TImageData scaled{};
  try {
    // A size whose byte count does not fit an image cannot be created either.
    if (!CreateImage(width, height, image.Format, scaled)) return false;
    if (!StretchImageRect(image, 0, 0, image.Width, image.Height, scaled, 0, 0, scaled.Width, scaled.Height,
                          filter)) {
      ReleaseImage(scaled);
      return false;
    }
    // The new pixels take the old colours: an indexed image keeps its palette.
    FreeImageBuffer(scaled.Palette);
    scaled.Palette = image.Palette;
    FreeImageBuffer(image.Pixels);
    image = scaled;
    return true;
  } catch (...) {
    ReleaseImage(scaled);
    RaiseImagingError(messages::ScaleImageFailed, {DescribeImage(image)});
  }
}

bool SwapImageChannels(TImageData& image, int32_t channelA, int32_t channelB) {
  if (!IsImageValid(image)) return false;
  if (channelA == channelB) return false;
  if (channelA < ChannelBlue || channelA > ChannelAlpha || channelB < ChannelBlue || channelB > ChannelAlpha)
    return false;
  const TImageFormatInfo& info = *FindFormatInfo(image.Format);
  if (!CanExchangeChannels(info, channelA, channelB)) return false;
  try {
    if (!info.IsBlockCompressed) {
      ExchangeChannels(image, info, channelA, channelB);
      return true;
    }
    const TImageFormatId format = image.Format;
    if (!ConvertImageFormat(image, DefaultPixelFormat)) return false;
    ExchangeChannels(image, *FindFormatInfo(image.Format), channelA, channelB);
    ConvertImageFormat(image, format);
    return true;
  } catch (...) {
    RaiseImagingError(messages::SwapImageChannelsFailed, {DescribeImage(image)});
  }
}

}  // namespace imaging
