// Image record operations: create, validate, release, duplicate, describe.
#include <cstdlib>
#include <cstring>
#include <new>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "LoadMemoryLimit.h"
#include "Messages.h"

namespace imaging {

// Creates, checks, frees and copies image records, whose buffers come from malloc or calloc and go
// back through FreeImageBuffer. Creation has the format descriptor adjust the dimensions, asks it
// for the byte size, and then allocates. IsImageValid recomputes that size and compares it with
// the stored one; release and duplication act on its answer. An unknown format or impossible size
// makes creation return false, while a failed allocation or a passed load cap raises an imaging
// error.
void* AllocImageBuffer(size_t size) {
  // Charged first, so that a load over its cap fails before the memory is taken. Freeing a buffer
  // does not give the charge back.
  ChargeLoadMemory(size);
  // calloc may return null for 0 bytes, which would look like a failure, hence at least 1.
  void* buffer = std::calloc(size == 0 ? 1 : size, 1);
  if (buffer == nullptr) throw std::bad_alloc();
  return buffer;
}

namespace {

/// A buffer of AllocImageBuffer's kind whose bytes are left as they are, for a caller that
/// writes every one of them before anything reads it: filling big buffers with zeros only to
/// overwrite them costs a pass over memory.
void* AllocUnfilledImageBuffer(size_t size) {
  ChargeLoadMemory(size);
  void* buffer = std::malloc(size == 0 ? 1 : size);
  if (buffer == nullptr) throw std::bad_alloc();
  return buffer;
}

/// CreateImage, with the pixel buffer from allocate.
bool CreateImageWith(int32_t width, int32_t height, int32_t format, TImageData& image,
                     void* (*allocate)(size_t)) {
  // Reads and may free what the record holds, so it must not be uninitialised memory on entry.
  ReleaseImage(image);
  try {
    image.Width = width;
    image.Height = height;
    image.Format = static_cast<TImageFormatId>(format == FormatDefault ? DefaultPixelFormat : format);
    const TImageFormatInfo* info = FindFormatInfo(image.Format);
    if (info == nullptr) {
      ClearImage(image);
      return false;
    }
    // The order matters: the record keeps the rounded sides and Size is counted from them. A 5 x 5
    // DXT1 image is stored as 8 x 8 with 32 bytes.
    info->AdjustDimensions(image.Format, image.Width, image.Height);
    image.Size = info->DataSize(image.Format, image.Width, image.Height);
    if (image.Size == 0) {
      ClearImage(image);
      return false;
    }
    image.Pixels = allocate(static_cast<size_t>(image.Size));
    // The palette is zeroed whichever allocator was passed, so a caller of CreateImageForOverwrite
    // owes only the pixels.
    if (info->PaletteSize > 0)
      image.Palette = static_cast<TPalette32*>(AllocImageBuffer(size_t(info->PaletteSize) * sizeof(TPalette32)));
    return IsImageValid(image);
  } catch (...) {
    // The palette allocation is the last step that throws, so Pixels is the only buffer to give
    // back; it is null if its own allocation failed.
    FreeImageBuffer(image.Pixels);
    ClearImage(image);
    RaiseImagingError(messages::CreateImageFailed, {width, height, PixelFormatName(format)});
  }
}

}  // namespace

void FreeImageBuffer(void* buffer) { std::free(buffer); }

// Unlike DataSize, reports sizes past the 32-bit limit, so that RaiseImageSizeLimit can name the
// number: 30000 x 30000 in A8R8G8B8 gives 3,600,000,000.
int64_t ImageByteCount(int32_t width, int32_t height, int32_t format) {
  const TImageFormatInfo* info = FindFormatInfo(format == FormatDefault ? DefaultPixelFormat : format);
  if (info == nullptr || width < 1 || height < 1) return 0;
  if (!info->IsBlockCompressed) return int64_t(width) * height * info->BytesPerPixel;
  const int64_t w4 = (int64_t(width) + 3) & ~int64_t(3);
  const int64_t h4 = (int64_t(height) + 3) & ~int64_t(3);
  return w4 * h4 / (info->Id == DXT1 ? 2 : info->Id == BTC ? 4 : 1);
}

// Applies the same size rules as CreateImage without allocating. The 64-bit arguments let a caller
// test a computed side before narrowing it.
bool ImageDimensionsFit(int64_t width, int64_t height, int32_t format) {
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return false;
  const TImageFormatInfo* info = FindFormatInfo(format == FormatDefault ? DefaultPixelFormat : format);
  if (info == nullptr || info->DataSize == nullptr) return false;
  auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  info->AdjustDimensions(info->Id, w, h);
  return info->DataSize(info->Id, w, h) != 0;
}

void RaiseImageSizeLimit(int32_t width, int32_t height, int32_t format) {
  RaiseImagingError(messages::ImageSizeLimitExceeded,
                    {width, height, PixelFormatName(format), static_cast<long long>(ImageByteCount(width, height, format)),
                     static_cast<long long>(MaxImageBytes)});
}

// Frees nothing; a record that still owns buffers goes through ReleaseImage.
void ClearImage(TImageData& image) { image = TImageData{}; }

// Checks only that Size agrees with the format and dimensions; the buffer pointers are not looked
// at and may be null.
bool IsImageValid(const TImageData& image) {
  const TImageFormatInfo* info = FindFormatInfo(image.Format);
  if (info == nullptr || info->DataSize == nullptr) return false;
  return info->DataSize(image.Format, image.Width, image.Height) == image.Size;
}

bool AreImagesValid(const TDynImageDataArray& images) {
  if (images.empty()) return false;
  for (const TImageData& image : images)
    if (!IsImageValid(image)) return false;
  return true;
}

bool CreateImage(int32_t width, int32_t height, int32_t format, TImageData& image) {
  return CreateImageWith(width, height, format, image, AllocImageBuffer);
}

bool CreateImageForOverwrite(int32_t width, int32_t height, int32_t format, TImageData& image) {
  return CreateImageWith(width, height, format, image, AllocUnfilledImageBuffer);
}

void ReleaseImage(TImageData& image) {
  try {
    // A record that fails this check has its pointers dropped without being freed, so whoever
    // edits Width, Height or Format must keep Size in step.
    if (IsImageValid(image)) {
      FreeImageBuffer(image.Pixels);
      FreeImageBuffer(image.Palette);
    }
    // With the pointers gone, a second release frees nothing twice. Other copies of the record
    // still hold the freed pointers.
    ClearImage(image);
  } catch (...) {
    RaiseImagingError(messages::ReleaseImageFailed, {DescribeImage(image)});
  }
}

void ReleaseImageArray(TDynImageDataArray& images) {
  for (TImageData& image : images) ReleaseImage(image);
  images.clear();
}

bool DuplicateImage(const TImageData& sourceRecord, TImageData& clone) {
  if (!IsImageValid(sourceRecord)) return false;
  // Work from a copy of the record: the clone may be the source record itself.
  const TImageData source = sourceRecord;
  try {
    // A clone that shares the source's pixel buffer is only cleared, since releasing it would free
    // the bytes about to be copied.
    if (IsImageValid(clone) && clone.Pixels != source.Pixels)
      ReleaseImage(clone);
    else
      ClearImage(clone);
    clone.Width = source.Width;
    clone.Height = source.Height;
    clone.Format = source.Format;
    clone.Size = source.Size;
    // Not null: IsImageValid has already found this format.
    const TImageFormatInfo* info = FindFormatInfo(source.Format);
    if (info->PaletteSize > 0) {
      const size_t paletteBytes = size_t(info->PaletteSize) * sizeof(TPalette32);
      // Copied buffers need no fill first; a missing source buffer leaves zeros.
      if (source.Palette != nullptr) {
        clone.Palette = static_cast<TPalette32*>(AllocUnfilledImageBuffer(paletteBytes));
        std::memcpy(clone.Palette, source.Palette, paletteBytes);
      } else {
        clone.Palette = static_cast<TPalette32*>(AllocImageBuffer(paletteBytes));
      }
    }
    const auto size = static_cast<size_t>(source.Size);
    if (source.Pixels != nullptr) {
      clone.Pixels = AllocUnfilledImageBuffer(size);
      std::memcpy(clone.Pixels, source.Pixels, size);
    } else {
      clone.Pixels = AllocImageBuffer(size);
    }
    return true;
  } catch (...) {
    // The pixel allocation comes last, so when it throws the palette is the only new buffer to
    // give back.
    FreeImageBuffer(clone.Palette);
    ClearImage(clone);
    RaiseImagingError(messages::DuplicateImageFailed, {DescribeImage(source)});
  }
}

bool QueryFormatInfo(int32_t format, TImageFormatInfo& info) {
  info = TImageFormatInfo{};
  const TImageFormatInfo* found = FindFormatInfo(format);
  if (found == nullptr) return false;
  info = *found;
  return true;
}

std::string PixelFormatName(int32_t format) {
  const TImageFormatInfo* info = FindFormatInfo(format);
  if (info == nullptr) return messages::UnknownFormatName;
  return std::string(info->Name, strnlen(info->Name, sizeof info->Name));
}

std::string DescribeImage(const TImageData& image) {
  if (!IsImageValid(image)) return FormatText(messages::InvalidImageDescription, {&image});
  int32_t size = image.Size;
  const char* unit = "B";
  // Sizes up to 8192 stay in bytes; above that the division truncates, 10000 bytes reading as 9
  // KiB.
  if (size > 8192) {
    size /= 1024;
    unit = "KiB";
  }
  return FormatText(messages::ImageDescription,
                    {&image, image.Width, image.Height, PixelFormatName(image.Format), size, unit,
                     image.Pixels, static_cast<const void*>(image.Palette)});
}

}  // namespace imaging
