// Conversion of images from and to the block-compressed formats: a block source is decoded
// first, a block target is encoded from its decoded format at dimensions rounded up to
// whole blocks.
#include <new>
#include <utility>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

namespace imaging {

namespace {

/// Owns an intermediate image and releases it unless it is handed on.
class TImageGuard {
 public:
  TImageGuard() = default;
  ~TImageGuard() { ReleaseImage(Image); }
  TImageGuard(const TImageGuard&) = delete;
  TImageGuard& operator=(const TImageGuard&) = delete;

  [[nodiscard]] bool Empty() const { return Image.Pixels == nullptr; }
  /// Gives up ownership: the record is returned and the guard left empty.
  [[nodiscard]] TImageData Release() { return std::exchange(Image, TImageData{}); }
  /// Releases the image held so far and takes the other guard's image.
  void Replace(TImageGuard& other) {
    ReleaseImage(Image);
    Image = other.Release();
  }

  TImageData Image;
};

/// CreateImage that raises for a refused size: the dimensions come from a valid image, so
/// only a byte count beyond the 32-bit limit can be refused.
void CreateWorkImage(int32_t width, int32_t height, TImageFormatId format, TImageData& image) {
  if (!CreateImage(width, height, format, image)) RaiseImageSizeLimit(width, height, format);
}

/// CreateWorkImage for an image whose every byte is written next, without the zero fill.
void CreateOverwrittenWorkImage(int32_t width, int32_t height, TImageFormatId format, TImageData& image) {
  if (!CreateImageForOverwrite(width, height, format, image)) RaiseImageSizeLimit(width, height, format);
}

}  // namespace

bool ConvertBlockImage(TImageData& image, TImageFormatId target) {
  const TImageFormatInfo* sourceInfo = FindFormatInfo(image.Format);
  const TImageFormatInfo* targetInfo = FindFormatInfo(target);
  if (sourceInfo == nullptr || targetInfo == nullptr) return false;

  // The caller's image stays untouched until the end, so that a failure on the way leaves
  // it as it was; `work` holds the image as the steps replace it.
  TImageGuard work;

  if (sourceInfo->IsBlockCompressed) {
    CreateWorkImage(image.Width, image.Height, sourceInfo->DecodedFormat, work.Image);
    DecompressBlocks(image, static_cast<uint8_t*>(work.Image.Pixels), *sourceInfo);
  }

  if (targetInfo->IsBlockCompressed) {
    const TImageFormatId decodedFormat = targetInfo->DecodedFormat;
    if (work.Empty() && image.Format != decodedFormat && !DuplicateImage(image, work.Image)) return false;
    if (!work.Empty() && !ConvertImageFormat(work.Image, decodedFormat)) return false;
    const TImageData* decoded = work.Empty() ? &image : &work.Image;

    int32_t width = decoded->Width, height = decoded->Height;
    targetInfo->AdjustDimensions(target, width, height);
    if (width != decoded->Width || height != decoded->Height) {
      // Blocks cover whole 4 x 4 cells: the image is stretched to the rounded size, not padded.
      // Whole pixels of the decoded format (4 or 1 bytes) cover the stretched image.
      TImageGuard stretched;
      CreateOverwrittenWorkImage(width, height, decodedFormat, stretched.Image);
      StretchNearest(*decoded, 0, 0, decoded->Width, decoded->Height, stretched.Image, 0, 0, width, height);
      work.Replace(stretched);
      decoded = &work.Image;
    }

    TImageGuard blocks;
    CreateWorkImage(width, height, target, blocks.Image);
    CompressBlocks(blocks.Image, static_cast<const uint8_t*>(decoded->Pixels), *targetInfo);
    work.Replace(blocks);
  } else if (!ConvertImageFormat(work.Image, target)) {
    return false;
  }

  ReleaseImage(image);
  image = work.Release();
  return true;
}

}  // namespace imaging
