// The network graphics base format, the PNG, MNG and JNG format classes, and the
// module's shared chunk loader and saver.
#include "ImagingNetworkGraphics.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "JngCodec.h"
#include "PngCodec.h"
#include "SignaturePeek.h"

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

// Sets one bit per format, indexed by its enum value, so order and repeats in the list make no
// difference.
TImageFormatSet FormatSetOf(std::initializer_list<TImageFormatId> formats) {
  TImageFormatSet set;
  for (const TImageFormatId format : formats) set.set(static_cast<size_t>(format));
  return set;
}

// Filled during static initialization and copied by the base constructor, so a format object built
// as a static of another source file could copy a set that is still empty.
const TImageFormatSet LosslessFormats = FormatSetOf(
    {Index8, Gray8, A8Gray8, Gray16, A16Gray16, R8G8B8, A8R8G8B8, R16G16B16, A16R16G16B16, B16G16R16, A16B16G16R16});
const TImageFormatSet LossyFormats = FormatSetOf({Gray8, A8Gray8, R8G8B8, A8R8G8B8});

// The order of the tests matters: gray comes before float, so float gray becomes Gray16 or an
// alpha gray, and float comes before alpha, so float colour keeps 16 bits per channel. Alpha gray
// is split by size: 2 bytes per pixel gives A8Gray8, 4 bytes gives A16Gray16. Each result must be
// a member of LosslessFormats.
TImageFormatId LosslessSavingFormat(const TImageFormatInfo& info) {
  if (info.IsGray) return info.HasAlpha ? (info.BytesPerPixel > 2 ? A16Gray16 : A8Gray8) : Gray16;
  if (info.IsFloat) return info.HasAlpha ? A16B16G16R16 : B16G16R16;
  if (info.HasAlpha || info.IsBlockCompressed) return A8R8G8B8;
  return R8G8B8;
}

// Each result must be in LossyFormats, as the JNG frame builder handles just those four. A block
// format without the alpha flag becomes R8G8B8 here, where the lossless rule gives A8R8G8B8.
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
  // A copy would release the same pixels a second time.
  TSavableImage(const TSavableImage&) = delete;
  TSavableImage& operator=(const TSavableImage&) = delete;

  // Call once per object: a second call would overwrite image_ without releasing the first copy.
  // Image() is meaningful only after this returned true.
  bool Make(const TImageFileFormat& format, const TImageData& source) {
    return format.MakeSavableCopy(source, image_, mustRelease_);
  }
  [[nodiscard]] const TImageData& Image() const { return image_; }

 private:
  TImageData image_;
  bool mustRelease_ = false;
};

// Decodes one frame into the empty image: JNG or PNG data, then the frame's palette,
// transparency and background.
void DecodeFrame(TFrameInfo& frame, TImageData& image) {
  if (frame.IsJNG)
    DecodeJNGData(frame.JHDR, frame.IDATMemory, frame.JDATMemory, frame.JDAAMemory, image);
  else
    DecodePNGData(frame.IHDR, frame.IDATMemory, image);
  // Must follow decoding: the PNG decoder sets no palette, so an Index8 image gets its colours
  // here.
  FinishFrameImage(frame, image);
}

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
  // Worked out on each call because MNG binds LossyCompression to an option, which can change
  // between saves.
  return LossyCompression != 0 ? LossyFormats : LosslessFormats;
}

void TNetworkGraphicsFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const {
  // Tests LossyCompression just as SupportedPixelFormats does, so the target format belongs to the
  // set in force.
  ConvertImageFormat(image, LossyCompression != 0 ? LossySavingFormat(info) : LosslessSavingFormat(info));
}

bool TNetworkGraphicsFileFormat::DetectFormat(TIOHandle handle) {
  uint8_t bytes[NGSignatureSize];
  // The comparison runs only after a full read; on a short file the bytes array may be partly
  // unset.
  return PeekSignature(handle, bytes, NGSignatureSize) && std::memcmp(bytes, Signature, NGSignatureSize) == 0;
}

void TNetworkGraphicsFileFormat::ValidateOptions() {
  // A value out of range goes back to the default, not to the nearest limit: CompressLevel 12
  // becomes 5, not 9. Zero is valid for the first two settings but not for Quality.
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
  // Declared before LoadFile so that a false return or an exception also empties the shared
  // loader; otherwise the next load would find these frames.
  const TNGHandlerClearer clearer(loader);
  if (!loader.LoadFile(handle) || loader.Frames.empty()) return false;
  ReleaseImageArray(images);
  TFrameInfo& frame = *loader.Frames.front();
  TImageData image;
  try {
    if (!frame.IsJNG) DecodePNGData(frame.IHDR, frame.IDATMemory, image);
    FinishFrameImage(frame, image);
  } catch (...) {
    // TImageData does not free its pixels itself, so a buffer allocated before the failure has to
    // be released here.
    ReleaseImage(image);
    throw;
  }
  // Copies the record, not the pixels: the array now owns the buffer, so the local image must not
  // be released.
  images.push_back(image);
  return true;
}

bool TPNGFileFormat::WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= images.size()) return false;
  TSavableImage savable;
  // Conversion comes before the saver is touched, so a failure here writes nothing to the handle.
  if (!savable.Make(*this, images[static_cast<size_t>(index)])) return false;
  TNGFileSaver& saver = NGFileSaver();
  const TNGHandlerClearer clearer(saver);
  // Clear keeps FileType, so the shared saver still holds the type of the previous save until it
  // is set here.
  saver.FileType = ftPNG;
  // Settings must be in place before a frame is added, because image data is compressed while the
  // frame is built, not in SaveFile.
  saver.SetFileOptions(*this);
  saver.AddImageFrame(savable.Image(), false);
  saver.SaveFile(handle);
  return true;
}

// ---- TMNGFileFormat -------------------------------------------------------------------------

TMNGFileFormat::TMNGFileFormat() : TNetworkGraphicsFileFormat(MNGSignature) {
  DisplayName = "Multiple Network Graphics";
  SetFileMasks("*.mng");
  MultiImage = true;
  RegisterOptionSlot(OptionMNGLossyCompression, &LossyCompression);
  RegisterOptionSlot(OptionMNGLossyAlpha, &LossyAlpha);
  RegisterOptionSlot(OptionMNGPreFilter, &PreFilter);
  RegisterOptionSlot(OptionMNGCompressLevel, &CompressLevel);
  RegisterOptionSlot(OptionMNGQuality, &Quality);
  RegisterOptionSlot(OptionMNGProgressive, &Progressive);
}

bool TMNGFileFormat::ReadImages(TIOHandle handle, TDynImageDataArray& images, bool /*onlyFirst*/) {
  TNGFileLoader& loader = NGFileLoader();
  const TNGHandlerClearer clearer(loader);
  if (!loader.LoadFile(handle)) return false;
  // Images collect here first, so a frame that raises midway leaves the caller's array as it was.
  TImageArrayOwner decoded;
  if (loader.Frames.empty()) {
    // A file of control chunks only: the frame it would be drawn on, blank.
    const TMHDR& header = loader.MHDR;
    // The sizes come straight from the file and must pass this check before they are narrowed to
    // int32_t and used to allocate.
    if (!ImageDimensionsFit(header.FrameWidth, header.FrameHeight, FormatDefault)) return false;
    TImageData& blank = decoded.Images.emplace_back();
    CreateImage(int32_t(header.FrameWidth), int32_t(header.FrameHeight), FormatDefault, blank);
  } else {
    decoded.Images.reserve(loader.Frames.size());
    for (const auto& frame : loader.Frames) DecodeFrame(*frame, decoded.Images.emplace_back());
  }
  decoded.HandOver(images);
  return true;
}

bool TMNGFileFormat::WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t /*index*/) {
  // Both ends are inclusive: with 3 images, 0..2 passes and 0..3 fails. An empty array always
  // fails.
  if (SaveFirst < 0 || SaveFirst > SaveLast || static_cast<size_t>(SaveLast) >= images.size()) return false;
  TNGFileSaver& saver = NGFileSaver();
  const TNGHandlerClearer clearer(saver);
  saver.FileType = ftMNG;
  saver.SetFileOptions(*this);
  int32_t width = 0;
  int32_t height = 0;
  // Frames are built in memory, so an image that cannot be stored stops the save before
  // anything reaches the handle.
  for (int32_t i = SaveFirst; i <= SaveLast; ++i) {
    // Scoped to one pass, so a converted copy is released before the next image is converted.
    TSavableImage savable;
    if (!savable.Make(*this, images[static_cast<size_t>(i)])) return false;
    saver.AddImageFrame(savable.Image(), LossyCompression != 0);
    // Width and height grow separately: images of 100x50 and 40x80 give a 100x80 frame, which
    // matches neither.
    width = std::max(width, savable.Image().Width);
    height = std::max(height, savable.Image().Height);
  }
  // Clear leaves MHDR alone, so it is reset here; the fields not set below are written as 0.
  saver.MHDR = TMHDR{};
  saver.MHDR.FrameWidth = static_cast<uint32_t>(width);
  saver.MHDR.FrameHeight = static_cast<uint32_t>(height);
  saver.MHDR.NominalFrameCount = static_cast<uint32_t>(saver.Frames.size());
  saver.MHDR.SimplicityProfile = MNGSimplicityProfile;
  saver.SaveFile(handle);
  return true;
}

// ---- TJNGFileFormat -------------------------------------------------------------------------

TJNGFileFormat::TJNGFileFormat() : TNetworkGraphicsFileFormat(JNGSignature) {
  DisplayName = "JPEG Network Graphics";
  SetFileMasks("*.jng");
  LossyCompression = 1;
  // Must follow the LossyCompression assignment, which this call reads; before it, the lossless
  // set from the base constructor would stay.
  SavableFormats = SupportedPixelFormats();
  RegisterOptionSlot(OptionJNGLossyAlpha, &LossyAlpha);
  RegisterOptionSlot(OptionJNGPreFilter, &PreFilter);
  RegisterOptionSlot(OptionJNGCompressLevel, &CompressLevel);
  RegisterOptionSlot(OptionJNGQuality, &Quality);
  RegisterOptionSlot(OptionJNGProgressive, &Progressive);
}

// A file of another network graphics kind gives an empty image, which the core rejects.
bool TJNGFileFormat::ReadImages(TIOHandle handle, TDynImageDataArray& images, bool /*onlyFirst*/) {
  TNGFileLoader& loader = NGFileLoader();
  const TNGHandlerClearer clearer(loader);
  if (!loader.LoadFile(handle) || loader.Frames.empty()) return false;
  TFrameInfo& frame = *loader.Frames.front();
  TImageArrayOwner decoded;
  TImageData& image = decoded.Images.emplace_back();
  // For a PNG frame this is skipped, and FinishFrameImage then receives an empty image.
  if (frame.IsJNG) DecodeJNGData(frame.JHDR, frame.IDATMemory, frame.JDATMemory, frame.JDAAMemory, image);
  FinishFrameImage(frame, image);
  decoded.HandOver(images);
  return true;
}

bool TJNGFileFormat::WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= images.size()) return false;
  TSavableImage savable;
  if (!savable.Make(*this, images[static_cast<size_t>(index)])) return false;
  TNGFileSaver& saver = NGFileSaver();
  const TNGHandlerClearer clearer(saver);
  saver.FileType = ftJNG;
  saver.SetFileOptions(*this);
  // LossyCompression is fixed at 1 for this class, so the savable image is in one of the four
  // formats the JNG builder takes.
  saver.AddImageFrame(savable.Image(), true);
  saver.SaveFile(handle);
  return true;
}

// ---- Module start and end -------------------------------------------------------------------

void InitNetworkGraphics() {
  // Each pointer is tested on its own, so a repeated call keeps existing objects and references to
  // them stay valid.
  if (!SharedLoader) SharedLoader = std::make_unique<TNGFileLoader>();
  if (!SharedSaver) SharedSaver = std::make_unique<TNGFileSaver>();
}

// References obtained earlier dangle after this; a later NGFileLoader or NGFileSaver call creates
// new objects.
void FreeNetworkGraphics() {
  SharedLoader.reset();
  SharedSaver.reset();
}

// A format used before the module started still finds its loader and saver.
TNGFileLoader& NGFileLoader() {
  InitNetworkGraphics();
  return *SharedLoader;
}

// All saves share this object, so one must finish and clear it before another starts, or their
// frames would mix in one list.
TNGFileSaver& NGFileSaver() {
  InitNetworkGraphics();
  return *SharedSaver;
}

}  // namespace imaging
