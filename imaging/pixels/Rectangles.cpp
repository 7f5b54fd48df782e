// Rectangle operations between images: the clipping of copy, fill and stretch areas, and
// the copy, fill, colour replacement and stretch of rectangles.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "Messages.h"
#include "ChannelArithmetic.h"

namespace imaging {

namespace {

// Clipping works in 64 bits: a start plus a length of two 32-bit arguments, or a start
// moved by a scaled distance, may leave the 32-bit range before it is clipped.

/// A rectangle of one image.
struct TClipRect {
  int64_t X, Y, Width, Height;
};

/// A source rectangle and the target rectangle it maps onto.
struct TRectPair {
  TClipRect Source, Target;
};

void ClipFillAxis(int64_t& start, int64_t& length, int64_t extent) {
  if (start < 0) {
    length += start;
    start = 0;
  }
  if (start + length > extent) length = std::max<int64_t>(0, extent - start);
}

/// The rectangle cut to the image.
TClipRect ClipFillArea(int32_t x, int32_t y, int32_t width, int32_t height, const TImageData& image) {
  TClipRect rect{x, y, width, height};
  ClipFillAxis(rect.X, rect.Width, image.Width);
  ClipFillAxis(rect.Y, rect.Height, image.Height);
  return rect;
}

/// Both starts move together, so the spans stay mapped onto each other; the length ends
/// where either span leaves its image.
void ClipCopyAxis(int64_t& sourceStart, int64_t& targetStart, int64_t& length, int64_t sourceExtent,
                  int64_t targetExtent) {
  if (sourceStart < 0) {
    length += sourceStart;
    targetStart -= sourceStart;
    sourceStart = 0;
  }
  if (targetStart < 0) {
    length += targetStart;
    sourceStart -= targetStart;
    targetStart = 0;
  }
  length = std::min({length, sourceExtent - sourceStart, targetExtent - targetStart});
}

/// The copy area as the intersection of the source rectangle with the source image and of
/// the target rectangle with the target image. Both rectangles have the same size.
TRectPair ClipCopyArea(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t tx, int32_t ty,
                       const TImageData& source, const TImageData& target) {
  TRectPair area{{sx, sy, width, height}, {tx, ty, width, height}};
  ClipCopyAxis(area.Source.X, area.Target.X, area.Source.Width, source.Width, target.Width);
  ClipCopyAxis(area.Source.Y, area.Target.Y, area.Source.Height, source.Height, target.Height);
  area.Target.Width = area.Source.Width;
  area.Target.Height = area.Source.Height;
  return area;
}

/// A division in the precision of its operands that fails on a zero divisor instead of
/// giving an infinity.
template <typename TReal>
TReal Divide(TReal dividend, TReal divisor) {
  if (divisor == TReal(0)) throw EError(messages::DivisionByZero);
  return dividend / divisor;
}

/// Nearest integer, ties to even. Beyond 2^40 every start or length lies outside any
/// image, so larger magnitudes are cut there and the sums of them cannot overflow.
int64_t RoundToEven(double value) {
  constexpr int64_t Limit = int64_t(1) << 40;
  return std::clamp<int64_t>(RoundHalfEven(value), -Limit, Limit);
}

/// One axis of the stretch clipping. The target start comes into range first, then the
/// source start, then the source end and finally the target end; each change of one span
/// is carried to the other through the scale. The scale is single precision; the
/// distances scaled by it and the ratios of lengths are computed in double.
void ClipStretchAxis(int64_t& sourceStart, int64_t& sourceLength, int64_t& targetStart, int64_t& targetLength,
                     float scale, int64_t sourceExtent, int64_t targetExtent) {
  if (targetStart < 0) {
    const int64_t d = -targetStart;
    targetLength -= d;
    const int64_t k = RoundToEven(Divide(double(d), double(scale)));
    sourceStart += k;
    sourceLength -= k;
    targetStart = 0;
  }
  if (sourceStart < 0) {
    sourceLength += sourceStart;
    const int64_t k = RoundToEven(double(sourceStart) * scale);
    targetStart -= k;
    targetLength += k;
    sourceStart = 0;
  }
  if (sourceStart + sourceLength > sourceExtent) {
    const int64_t kept = sourceExtent - sourceStart;
    targetLength = RoundToEven(Divide(double(kept), double(sourceLength)) * double(targetLength));
    sourceLength = kept;
  }
  if (targetStart + targetLength > targetExtent) {
    const int64_t kept = targetExtent - targetStart;
    sourceLength = RoundToEven(Divide(double(kept), double(targetLength)) * double(sourceLength));
    targetLength = kept;
  }
}

/// The stretch area; the scale of each axis is taken from the rectangles as passed. A
/// source length of 0 (or any other zero divisor) fails with "Division by zero".
TRectPair ClipStretchArea(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t tx, int32_t ty, int32_t tw,
                          int32_t th, int32_t sourceWidth, int32_t sourceHeight, const TImageData& target) {
  const float scaleX = Divide(float(tw), float(sw));
  const float scaleY = Divide(float(th), float(sh));
  TRectPair area{{sx, sy, sw, sh}, {tx, ty, tw, th}};
  ClipStretchAxis(area.Source.X, area.Source.Width, area.Target.X, area.Target.Width, scaleX, sourceWidth,
                  target.Width);
  ClipStretchAxis(area.Source.Y, area.Source.Height, area.Target.Y, area.Target.Height, scaleY, sourceHeight,
                  target.Height);
  return area;
}

[[nodiscard]] bool IsEmpty(const TClipRect& rect) { return rect.Width <= 0 || rect.Height <= 0; }

/// Whether a rectangle lies wholly inside an image.
[[nodiscard]] bool LiesInside(const TClipRect& rect, int32_t width, int32_t height) {
  return rect.X >= 0 && rect.Y >= 0 && rect.Width >= 0 && rect.Height >= 0 && rect.X + rect.Width <= width &&
         rect.Y + rect.Height <= height;
}

/// Whether every value of a rectangle fits a 32-bit argument.
[[nodiscard]] bool FitsInt32(const TClipRect& rect) {
  const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  return fits(rect.X) && fits(rect.Y) && fits(rect.Width) && fits(rect.Height);
}

/// Runs edit on the image itself, or, for a block image, on it decompressed to
/// A8R8G8B8 and compressed back afterwards. False (edit not run) when the image cannot
/// be decompressed; otherwise the result of edit.
template <typename TEdit>
bool EditDecompressed(TImageData& image, TEdit edit) {
  const TImageFormatId format = image.Format;
  if (!FindFormatInfo(format)->IsBlockCompressed) return edit();
  if (!ConvertImageFormat(image, DefaultPixelFormat)) return false;
  const bool result = edit();
  ConvertImageFormat(image, format);
  return result;
}

/// The source in the target's format: the source itself, or a converted copy held by
/// holder. Null when the source cannot be converted.
const TImageData* SourceInFormatOf(const TImageData& source, const TImageData& target, TImageOwner& holder) {
  if (FindFormatInfo(source.Format) == FindFormatInfo(target.Format)) return &source;
  if (!DuplicateImage(source, holder.Image) || !ConvertImageFormat(holder.Image, target.Format)) return nullptr;
  return &holder.Image;
}

/// Copies rows of a clipped area between images of one format. The two images may share
/// one pixel buffer (one record as source and target): the result is then that of copying
/// from an untouched copy of the source rectangle. Rows go bottom-up when the target lies
/// below the source, so that no source row is overwritten before it is read, and each row
/// moves with memmove, which does the same for an overlap within the row.
void CopyRows(const TImageData& source, const TRectPair& area, TImageData& target) {
  const auto bytesPerPixel = size_t(FindFormatInfo(target.Format)->BytesPerPixel);
  const auto* from = static_cast<const uint8_t*>(source.Pixels);
  auto* to = static_cast<uint8_t*>(target.Pixels);
  const size_t rowBytes = size_t(area.Source.Width) * bytesPerPixel;
  const bool bottomUp = from == to && area.Target.Y > area.Source.Y;
  for (int64_t i = 0; i < area.Source.Height; ++i) {
    const int64_t r = bottomUp ? area.Source.Height - 1 - i : i;
    const size_t sourcePixel = size_t(area.Source.Y + r) * size_t(source.Width) + size_t(area.Source.X);
    const size_t targetPixel = size_t(area.Target.Y + r) * size_t(target.Width) + size_t(area.Target.X);
    std::memmove(to + targetPixel * bytesPerPixel, from + sourcePixel * bytesPerPixel, rowBytes);
  }
}

/// The copy of an area already clipped to both images.
bool CopyClippedArea(const TImageData& source, const TRectPair& area, TImageData& target) {
  return EditDecompressed(target, [&] {
    TImageOwner converted;
    const TImageData* from = SourceInFormatOf(source, target, converted);
    if (from == nullptr) return false;
    CopyRows(*from, area, target);
    return true;
  });
}

/// Fills each row of a clipped rectangle with one pixel value.
void FillRows(TImageData& image, const TClipRect& rect, const void* value) {
  const int32_t bytesPerPixel = FindFormatInfo(image.Format)->BytesPerPixel;
  const auto count = size_t(rect.Width);
  for (int64_t r = 0; r < rect.Height; ++r) {
    uint8_t* row = static_cast<uint8_t*>(image.Pixels) +
                   (size_t(rect.Y + r) * size_t(image.Width) + size_t(rect.X)) * size_t(bytesPerPixel);
    switch (bytesPerPixel) {
      case 1:
        FillMemoryByte(row, count, *static_cast<const uint8_t*>(value));
        break;
      case 2: {
        uint16_t word;
        std::memcpy(&word, value, 2);
        FillMemoryWord(row, count, word);
        break;
      }
      case 4: {
        uint32_t longWord;
        std::memcpy(&longWord, value, 4);
        FillMemoryLongWord(row, count, longWord);
        break;
      }
      default:
        for (size_t i = 0; i < count; ++i) CopyPixel(value, row + i * size_t(bytesPerPixel), bytesPerPixel);
        break;
    }
  }
}

/// Overwrites every pixel of a clipped rectangle that equals oldValue with newValue.
void ReplaceInRows(TImageData& image, const TClipRect& rect, const void* oldValue, const void* newValue) {
  const int32_t bytesPerPixel = FindFormatInfo(image.Format)->BytesPerPixel;
  for (int64_t r = 0; r < rect.Height; ++r) {
    uint8_t* pixel = static_cast<uint8_t*>(image.Pixels) +
                     (size_t(rect.Y + r) * size_t(image.Width) + size_t(rect.X)) * size_t(bytesPerPixel);
    for (int64_t c = 0; c < rect.Width; ++c, pixel += bytesPerPixel)
      if (ComparePixels(pixel, oldValue, bytesPerPixel)) CopyPixel(newValue, pixel, bytesPerPixel);
  }
}

/// Samples a source rectangle onto a target rectangle of the same format; both lie inside
/// their images. Indexed images are always sampled nearest; an unknown filter draws nothing.
void SampleArea(const TImageData& source, const TRectPair& area, TImageData& target, int32_t filter) {
  if (FindFormatInfo(target.Format)->IsIndexed) filter = 0;
  const auto sx = int32_t(area.Source.X), sy = int32_t(area.Source.Y);
  const auto sw = int32_t(area.Source.Width), sh = int32_t(area.Source.Height);
  const auto tx = int32_t(area.Target.X), ty = int32_t(area.Target.Y);
  const auto tw = int32_t(area.Target.Width), th = int32_t(area.Target.Height);
  switch (filter) {
    case 0:
      StretchNearest(source, sx, sy, sw, sh, target, tx, ty, tw, th);
      break;
    case 1:
      StretchFiltered(source, sx, sy, sw, sh, target, tx, ty, tw, th, FilterTriangle);
      break;
    case 2:
      StretchFiltered(source, sx, sy, sw, sh, target, tx, ty, tw, th, FilterCatmullRom);
      break;
    default:
      break;
  }
}

}  // namespace

bool CopyImageRect(const TImageData& source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                   TImageData& target, int32_t tx, int32_t ty) {
  if (!IsImageValid(source) || !IsImageValid(target)) return false;
  try {
    const TRectPair area = ClipCopyArea(sx, sy, width, height, tx, ty, source, target);
    if (IsEmpty(area.Source)) return false;
    return CopyClippedArea(source, area, target);
  } catch (...) {
    RaiseImagingError(messages::CopyImageRectFailed, {DescribeImage(source), DescribeImage(target)});
  }
}

bool FillImageRect(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height, const void* value) {
  if (!IsImageValid(image)) return false;
  const TClipRect rect = ClipFillArea(x, y, width, height, image);
  if (IsEmpty(rect)) return true;
  try {
    return EditDecompressed(image, [&] {
      FillRows(image, rect, value);
      return true;
    });
  } catch (...) {
    RaiseImagingError(messages::FillImageRectFailed, {rect.X, rect.Y, rect.Width, rect.Height, DescribeImage(image)});
  }
}

bool ReplaceImageColor(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                       const void* oldValue, const void* newValue) {
  if (!IsImageValid(image)) return false;
  const TClipRect rect = ClipFillArea(x, y, width, height, image);
  if (IsEmpty(rect)) return true;
  try {
    return EditDecompressed(image, [&] {
      ReplaceInRows(image, rect, oldValue, newValue);
      return true;
    });
  } catch (...) {
    RaiseImagingError(messages::ReplaceImageColorFailed,
                      {rect.X, rect.Y, rect.Width, rect.Height, DescribeImage(image)});
  }
}

bool StretchImageRect(const TImageData& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                      TImageData& target, int32_t tx, int32_t ty, int32_t tw, int32_t th, int32_t filter) {
  if (!IsImageValid(source) || !IsImageValid(target)) return false;
  try {
    const TRectPair area = ClipStretchArea(sx, sy, sw, sh, tx, ty, tw, th, source.Width, source.Height, target);
    if (area.Source.Width == area.Target.Width && area.Source.Height == area.Target.Height) {
      // Values beyond 32 bits clip to nothing.
      if (!FitsInt32(area.Source) || !FitsInt32(area.Target)) return false;
      return CopyImageRect(source, int32_t(area.Source.X), int32_t(area.Source.Y), int32_t(area.Source.Width),
                           int32_t(area.Source.Height), target, int32_t(area.Target.X), int32_t(area.Target.Y));
    }
    if (IsEmpty(area.Source) || IsEmpty(area.Target)) return false;
    // The clipping keeps positive rectangles inside their images for positive scales; a
    // rectangle it leaves outside (a negative length passed in) is not sampled.
    if (!LiesInside(area.Source, source.Width, source.Height) ||
        !LiesInside(area.Target, target.Width, target.Height))
      return false;
    return EditDecompressed(target, [&] {
      TImageOwner converted;
      const TImageData* from = SourceInFormatOf(source, target, converted);
      if (from == nullptr) return false;
      SampleArea(*from, area, target, filter);
      return true;
    });
  } catch (...) {
    RaiseImagingError(messages::StretchImageRectFailed, {DescribeImage(source), DescribeImage(target)});
  }
}

}  // namespace imaging
