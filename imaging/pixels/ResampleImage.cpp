// ResampleImage: a whole image scaled to a new size with the filter of the resample
// option, block images going through A8R8G8B8 and compressed again.
#include <cstdint>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

namespace imaging {

namespace {

/// True when drawing the whole source onto the whole target writes every byte of the target,
/// so that its buffer needs no zero fill first: nearest-neighbour copies of whole pixels of the
/// sizes it handles, and the filtered byte mode, which writes each byte of each pixel.
[[nodiscard]] bool DrawCoversEveryByte(const TImageFormatInfo& info, bool nearest) {
  const int32_t bytes = info.BytesPerPixel;
  if (nearest) return bytes == 1 || bytes == 2 || bytes == 3 || bytes == 4 || bytes == 6 || bytes == 8 || bytes == 16;
  return !info.IsPacked && info.ChannelCount > 0 && bytes / info.ChannelCount == 1 && bytes <= 4;
}

}  // namespace

void ResampleImage(const TImageData& source, int32_t width, int32_t height, TImageData& target) {
  // The option's own clamp: a value outside 0..9 is only seen while the option is unbound.
  const int32_t filter = CheckOptionValue(OptionResampleFilter, GetImagingOption(OptionResampleFilter));
  const TImageFormatInfo* info = FindFormatInfo(source.Format);
  if (info == nullptr) return;

  // The result is built in its own record and handed over at the end, so the target may
  // be the source itself and keeps what it held if an error passes through.
  TImageData decoded{};
  TImageData result{};
  try {
    const TImageData* working = &source;
    if (info->IsBlockCompressed) {
      DuplicateImage(source, decoded);
      ConvertImageFormat(decoded, FormatDefault);
      working = &decoded;
    }
    const TImageFormatInfo* workingInfo = FindFormatInfo(working->Format);
    const bool nearest = filter == 0 || workingInfo->IsIndexed;
    const bool created = DrawCoversEveryByte(*workingInfo, nearest)
                             ? CreateImageForOverwrite(width, height, working->Format, result)
                             : CreateImage(width, height, working->Format, result);
    if (!created) {
      // An empty or too large size leaves the target cleared, as creating it in place would.
      ReleaseImage(decoded);
      ReleaseImage(target);
      return;
    }
    if (workingInfo->IsIndexed)
      CopyPaletteEntries(working->Palette, result.Palette, 0, 0, workingInfo->PaletteSize);

    if (nearest)
      StretchNearest(*working, 0, 0, working->Width, working->Height, result, 0, 0, result.Width, result.Height);
    else
      StretchFiltered(*working, 0, 0, working->Width, working->Height, result, 0, 0, result.Width, result.Height,
                      static_cast<TResampleFilter>(filter));

    if (working == &decoded) {
      ConvertImageFormat(result, source.Format);
      ReleaseImage(decoded);
    }
  } catch (...) {
    ReleaseImage(result);
    ReleaseImage(decoded);
    throw;
  }
  ReleaseImage(target);
  target = result;
}

}  // namespace imaging
