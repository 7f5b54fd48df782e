// The network graphics base format, the PNG format class, and the module's shared chunk
// loader and saver.
#include "ImagingNetworkGraphics.h"

#include <cstring>
#include <memory>

#include "Imaging.h"
#include "ImagingFormats.h"
#include "PngCodec.h"

namespace imaging {

namespace {

// One loader and one saver serve every PNG, MNG and JNG load and save of the process.
std::unique_ptr<TNGFileLoader> SharedLoader;
std::unique_ptr<TNGFileSaver> SharedSaver;

constexpr int32_t DefaultPreFilter = 5;
constexpr int32_t MaxPreFilter = 6;
constexpr int32_t DefaultCompressLevel = 5;
constexpr int32_t MaxCompressLevel = 9;
constexpr int32_t DefaultQuality = 90;

TImageFormatSet FormatSetOf(std::initializer_list<TImageFormatId> formats) {
  TImageFormatSet set;
  for (const TImageFormatId format : formats) set.set(static_cast<size_t>(format));
  return set;
}

const TImageFormatSet LosslessFormats = FormatSetOf(
    {Index8, Gray8, A8Gray8, Gray16, A16Gray16, R8G8B8, A8R8G8B8, R16G16B16, A16R16G16B16, B16G16R16, A16B16G16R16});
const TImageFormatSet LossyFormats = FormatSetOf({Gray8, A8Gray8, R8G8B8, A8R8G8B8});

TImageFormatId LosslessSavingFormat(const TImageFormatInfo& info) {
  if (info.IsGray) return info.HasAlpha ? (info.BytesPerPixel > 2 ? A16Gray16 : A8Gray8) : Gray16;
  if (info.IsFloat) return info.HasAlpha ? A16B16G16R16 : B16G16R16;
  if (info.HasAlpha || info.IsBlockCompressed) return A8R8G8B8;
  return R8G8B8;
}

TImageFormatId LossySavingFormat(const TImageFormatInfo& info) {
  if (info.IsGray) return info.HasAlpha ? A8Gray8 : Gray8;
  return info.HasAlpha ? A8R8G8B8 : R8G8B8;
}

// The storable version of the image being written, released at the end when it is a copy.
class TSavableImage {
 public:
  TSavableImage() = default;
  ~TSavableImage() {
    if (mustRelease_) ReleaseImage(image_);
  }
  TSavableImage(const TSavableImage&) = delete;
  TSavableImage& operator=(const TSavableImage&) = delete;

  bool Make(const TImageFileFormat& format, const TImageData& source) {
    return format.MakeSavableCopy(source, image_, mustRelease_);
  }
  [[nodiscard]] const TImageData& Image() const { return image_; }

 private:
  TImageData image_;
  bool mustRelease_ = false;
};

}  // namespace

// ---- TNetworkGraphicsFileFormat -------------------------------------------------------------

TNetworkGraphicsFileFormat::TNetworkGraphicsFileFormat(const uint8_t (&signature)[NGSignatureSize]) {
  std::memcpy(Signature, signature, NGSignatureSize);
  LoadEnabled = true;
  SaveEnabled = true;
  MultiImage = false;
  SavableFormats = LosslessFormats;
}

TImageFormatSet TNetworkGraphicsFileFormat::SupportedPixelFormats() const {
  return LossyCompression != 0 ? LossyFormats : LosslessFormats;
}

void TNetworkGraphicsFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const {
  ConvertImageFormat(image, LossyCompression != 0 ? LossySavingFormat(info) : LosslessSavingFormat(info));
}

bool TNetworkGraphicsFileFormat::DetectFormat(TIOHandle handle) {
  if (handle == nullptr) return false;
  TIORoutines io;
  FetchIORoutines(io);
  uint8_t bytes[NGSignatureSize];
  const int32_t read = io.Read(handle, bytes, NGSignatureSize);
  io.Seek(handle, -read, FromCurrent);
  return read == NGSignatureSize && std::memcmp(bytes, Signature, NGSignatureSize) == 0;
}

void TNetworkGraphicsFileFormat::ValidateOptions() {
  if (PreFilter < 0 || PreFilter > MaxPreFilter) PreFilter = DefaultPreFilter;
  if (CompressLevel < 0 || CompressLevel > MaxCompressLevel) CompressLevel = DefaultCompressLevel;
  if (Quality < 1 || Quality > 100) Quality = DefaultQuality;
}

// ---- TPNGFileFormat -------------------------------------------------------------------------

TPNGFileFormat::TPNGFileFormat() : TNetworkGraphicsFileFormat(PNGSignature) {
  DisplayName = "Portable Network Graphics";
  SetFileMasks("*.png");
  RegisterOptionSlot(OptionPNGPreFilter, &PreFilter);
  RegisterOptionSlot(OptionPNGCompressLevel, &CompressLevel);
}

// Any network graphics file loads through here: an MNG gives its first embedded image,
// a JNG an empty image that the core rejects. Frames after the first are not decoded.
bool TPNGFileFormat::ReadImages(TIOHandle handle, TDynImageDataArray& images, bool /*onlyFirst*/) {
  TNGFileLoader& loader = NGFileLoader();
  const TNGHandlerClearer clearer(loader);
  if (!loader.LoadFile(handle) || loader.Frames.empty()) return false;
  ReleaseImageArray(images);
  TFrameInfo& frame = *loader.Frames.front();
  TImageData image;
  try {
    if (!frame.IsJNG) DecodePNGData(frame.IHDR, frame.IDATMemory, image);
    FinishFrameImage(frame, image);
  } catch (...) {
    ReleaseImage(image);
    throw;
  }
  images.push_back(image);
  return true;
}

bool TPNGFileFormat::WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= images.size()) return false;
  TSavableImage savable;
  if (!savable.Make(*this, images[static_cast<size_t>(index)])) return false;
  TNGFileSaver& saver = NGFileSaver();
  const TNGHandlerClearer clearer(saver);
  saver.FileType = ftPNG;
  saver.SetFileOptions(*this);
  saver.AddImageFrame(savable.Image(), false);
  saver.SaveFile(handle);
  return true;
}

// ---- Module start and end -------------------------------------------------------------------

void InitNetworkGraphics() {
  if (!SharedLoader) SharedLoader = std::make_unique<TNGFileLoader>();
  if (!SharedSaver) SharedSaver = std::make_unique<TNGFileSaver>();
}

void FreeNetworkGraphics() {
  SharedLoader.reset();
  SharedSaver.reset();
}

// A format used before the module started still finds its loader and saver.
TNGFileLoader& NGFileLoader() {
  InitNetworkGraphics();
  return *SharedLoader;
}

TNGFileSaver& NGFileSaver() {
  InitNetworkGraphics();
  return *SharedSaver;
}

}  // namespace imaging
