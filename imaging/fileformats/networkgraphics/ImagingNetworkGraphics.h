// The chunk-based file formats: their common base class (save settings, savable pixel
// formats, conversion before saving, signature test), the PNG format, and the start and
// end of the module that holds the shared chunk loader and saver.
#pragma once

#include <cstdint>

#include "ChunkStream.h"
#include "ImagingFileFormats.h"

namespace imaging {

/// Option 25: PNG row filter on save, 0..6 (5 when out of range).
inline constexpr int32_t OptionPNGPreFilter = 25;
/// Option 26: PNG zlib compression level, 0..9 (5 when out of range).
inline constexpr int32_t OptionPNGCompressLevel = 26;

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
  int32_t PreFilter = 5;  ///< 0-4 that filter, 5 Paeth for colour rows, 6 adaptive
  int32_t CompressLevel = 5;
  int32_t LossyCompression = 0;  ///< store images as JNG frames
  int32_t LossyAlpha = 0;        ///< JNG alpha JPEG-coded
  int32_t Quality = 90;          ///< JPEG quality of JNG data
  int32_t Progressive = 0;       ///< JNG colour data as progressive JPEG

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

/// Module start: creates the one chunk loader and the one chunk saver that all network
/// graphics formats share. Runs before those formats register; again, it does nothing.
void InitNetworkGraphics();
/// Module end: destroys the shared loader and saver.
void FreeNetworkGraphics();
/// The shared loader and saver (InitNetworkGraphics has run).
[[nodiscard]] TNGFileLoader& NGFileLoader();
[[nodiscard]] TNGFileSaver& NGFileSaver();

}  // namespace imaging
