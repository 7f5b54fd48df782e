// The JPEG/JFIF file format over libjpeg: its option ids, the routine table its coder
// reads and writes through, the format class and the variant that codes through a
// routine table its user chooses (JNG's embedded JPEG data in memory streams).
#pragma once

#include <algorithm>
#include <cstdint>

#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingIO.h>
#include <imaging/ImagingOptions.h>

namespace imaging {

inline constexpr int32_t JpegDefaultQuality = 90;
inline constexpr int32_t JpegMinQuality = 1;
inline constexpr int32_t JpegMaxQuality = 100;

/// Whether bytes of JPEG data can code a width x height image at all: every 8 x 8 block
/// of the fullest component takes at least one bit (its DC difference), so a frame header
/// claiming more blocks than eight per byte of its data cannot be backed by it. A datastream
/// cut off part way through stays well within this and loads as before.
[[nodiscard]] constexpr bool JpegDataCanHold(int64_t bytes, uint64_t width, uint64_t height) {
  return ((width + 7) / 8) * ((height + 7) / 8) <= uint64_t(std::max<int64_t>(bytes, 0)) * 8;
}

/// The routines through which the JPEG coder's source and destination managers read and
/// write. Every ReadImages and WriteImages installs its table here first
/// (SetJpegIORoutines); nothing else reads it between operations.
extern TIORoutines JpegIORoutines;

/// JPEG/JFIF: loads one baseline or progressive image (gray as Gray8, colour as
/// R8G8B8, CMYK and YCCK as A8R8G8B8) and saves one Gray8 or R8G8B8 image per file.
/// libjpeg's fatal errors raise EImagingError with libjpeg's message.
class TJpegFileFormat : public TImageFileFormat {
 public:
  /// Sets the name, the masks and the savable formats, and binds options 10 and 11.
  TJpegFileFormat();

  /// Loads the image at the handle's position and leaves the handle just behind its
  /// end-of-image marker. False when the data has no pixel format this library holds
  /// (neither gray, RGB nor CMYK), the image is too large to create, or the frame header
  /// claims more than the data could code (JpegDataCanHold).
  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) override;
  /// Saves images[index] as gray (Gray8) or YCbCr JPEG at Quality, progressive when
  /// Progressive is set; false when the image cannot be made storable.
  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override;
  /// Gray formats become Gray8, every other format R8G8B8.
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const override;
  /// Ten bytes can be read and the first two are a start-of-image marker (0xFF 0xD8).
  [[nodiscard]] bool DetectFormat(TIOHandle handle) override;
  /// Quality outside 1..100 becomes 90.
  void ValidateOptions() override;
  /// Installs the routine table the coder uses for the operation that follows; this
  /// class copies the given one into JpegIORoutines.
  virtual void SetJpegIORoutines(const TIORoutines& routines);

  /// Set at the start of every save: the image being saved is Gray8.
  bool SavingGray = false;
  /// The cell of option 10.
  int32_t Quality = OptionDefault(OptionJpegQuality);
  /// The cell of option 11.
  int32_t Progressive = OptionDefault(OptionJpegProgressive);
};

/// The JPEG coder over a routine table of its user's choice. The user sets the table,
/// opens a handle with it, calls ReadImages or WriteImages directly (not through the
/// core) and closes the handle with the same table.
class TCustomIOJpegFileFormat final : public TJpegFileFormat {
 public:
  /// Copies the table the coder is to use into CustomIORoutines.
  void SetCustomIORoutines(const TIORoutines& routines);
  /// Ignores the core's routines and installs CustomIORoutines instead.
  void SetJpegIORoutines(const TIORoutines& routines) override;

  TIORoutines CustomIORoutines{};
};

}  // namespace imaging
