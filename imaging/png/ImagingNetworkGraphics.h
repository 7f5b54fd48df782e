// The chunk-based file formats: their common base class (save settings, savable pixel
// formats, conversion before saving, signature test), the PNG, MNG and JNG formats, and
// the start and end of the module that holds the shared chunk loader and saver.
#pragma once

#include <cstdint>

#include "ChunkStream.h"
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingOptions.h>

namespace imaging {

/// The "MHDR" simplicity profile of saved MNG files.
inline constexpr uint32_t MNGSimplicityProfile = 473;

/// Base of PNG, MNG and JNG. The six settings are 32-bit cells that options bind to;
/// Boolean cells count as true when not 0.
class TNetworkGraphicsFileFormat : public TImageFileFormat {
 public:
  /// The lossless set, or with LossyCompression the four formats JPEG data can hold.
  [[nodiscard]] TImageFormatSet SupportedPixelFormats() const override;
  /// Converts a copy to the nearest savable format: 16-bit gray for gray, 16-bit colour
  /// for float, A8R8G8B8 for alpha and block formats, R8G8B8 for the rest (lossy: the
  /// 8-bit gray or colour format with or without alpha).
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const override;
  /// True when 8 bytes can be read and equal this format's signature; the position is
  /// left where it was.
  [[nodiscard]] bool DetectFormat(TIOHandle handle) override;
  /// PreFilter outside 0..6 and CompressLevel outside 0..9 become 5; Quality outside
  /// 1..100 becomes 90.
  void ValidateOptions() override;

  uint8_t Signature[NGSignatureSize] = {};
  // The three formats' options start alike; the PNG ones stand for all.
  int32_t PreFilter = OptionDefault(OptionPNGPreFilter);  ///< 0-4 that filter, 5 Paeth for colour rows, 6 adaptive
  int32_t CompressLevel = OptionDefault(OptionPNGCompressLevel);
  int32_t LossyCompression = OptionDefault(OptionMNGLossyCompression);  ///< store images as JNG frames
  int32_t LossyAlpha = OptionDefault(OptionMNGLossyAlpha);              ///< JNG alpha JPEG-coded
  int32_t Quality = OptionDefault(OptionMNGQuality);                    ///< JPEG quality of JNG data
  int32_t Progressive = OptionDefault(OptionMNGProgressive);            ///< JNG colour data as progressive JPEG

 protected:
  /// Loads and saves, one image per file; the subclass sets its name, masks and options.
  explicit TNetworkGraphicsFileFormat(const uint8_t (&signature)[NGSignatureSize]);
};

/// Portable Network Graphics: "*.png", one image per file.
class TPNGFileFormat final : public TNetworkGraphicsFileFormat {
 public:
  /// Binds options 25 and 26 to PreFilter and CompressLevel.
  TPNGFileFormat();

  /// The first frame of the file decoded, with its palette and transparency applied.
  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) override;
  /// images[index], as one frame with one "IDAT".
  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override;
};

/// Multiple Network Graphics: "*.mng", the embedded PNG and JNG images as a list of
/// images (control chunks are skipped: no composition or animation).
class TMNGFileFormat final : public TNetworkGraphicsFileFormat {
 public:
  /// Binds options 28 to 33.
  TMNGFileFormat();

  /// One image per embedded image, in file order, each at its own size; a file without
  /// images gives one zero-filled image of the MHDR frame size.
  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) override;
  /// SaveFirst..SaveLast as PNG frames, or JNG frames with LossyCompression, under an
  /// "MHDR" of the largest width and height. Writes nothing and returns false when one
  /// image cannot be made storable.
  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override;
};

/// JPEG Network Graphics: "*.jng", one JPEG-coded image with an optional alpha plane.
class TJNGFileFormat final : public TNetworkGraphicsFileFormat {
 public:
  /// Sets LossyCompression (not an option) and binds options 40 to 44.
  TJNGFileFormat();

  /// The first frame decoded when it is a JNG frame; false when the file has no frame.
  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) override;
  /// images[index] as one JNG frame.
  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override;
};

/// Module start: creates the one chunk loader and the one chunk saver that all network
/// graphics formats share. Runs before those formats register; again, it does nothing.
void InitNetworkGraphics();
/// Module end: destroys the shared loader and saver.
void FreeNetworkGraphics();
/// The shared loader and saver (InitNetworkGraphics has run).
[[nodiscard]] TNGFileLoader& NGFileLoader();
[[nodiscard]] TNGFileSaver& NGFileSaver();

}  // namespace imaging
