// The file format framework: the base class of every image file format, the registry of
// format instances, and the load and save entry points that run the pipelines.
#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Imaging.h"
#include "ImagingIO.h"
#include "ImagingTypes.h"

#include "ImagingExport.h"

namespace imaging IMAGING_API {

/// The most bytes a file written through the I/O layer holds: positions and sizes are
/// signed 32-bit (2 GiB less one byte).
inline constexpr int64_t MaxFileBytes = INT32_MAX;

/// A set of pixel format ids 0..223.
using TImageFormatSet = std::bitset<FormatTableLength>;

/// Base of all file formats. One instance of each format lives in the registry for the
/// whole run. Derived constructors set the fields, call SetFileMasks and bind their
/// options; the virtual operations below are the format's own reader and writer, which
/// the pipelines (LoadFileImages, SaveFileImages) run with a handle the core opened.
class TImageFileFormat {
 public:
  /// Sets DisplayName to "Unknown and unsupported format"; flags false, set empty.
  TImageFileFormat();
  virtual ~TImageFileFormat() = default;
  TImageFileFormat(const TImageFileFormat&) = delete;
  TImageFileFormat& operator=(const TImageFileFormat&) = delete;

  // ---- Virtual operations, in slot order --------------------------------------------------

  /// The pixel formats the writer stores without conversion; SavableFormats by default.
  [[nodiscard]] virtual TImageFormatSet SupportedPixelFormats() const;
  /// Reads the images at the handle's position into the (empty) array; true on success.
  /// With onlyFirst set a multi-image reader may stop after the first image: the caller
  /// then uses image 0 only. Corrupt data gives false or raises.
  virtual bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst);
  /// Writes images[index] (single-image formats) or SaveFirst..SaveLast (multi-image),
  /// each through MakeSavableCopy; false when a copy cannot be made storable.
  virtual bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index);
  /// Converts a private copy in place to a pixel format the writer can store.
  virtual void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const;
  /// The image's format is at most 223 and in SupportedPixelFormats.
  [[nodiscard]] virtual bool CanSaveImage(const TImageData& image) const;
  /// Reads a signature at the current position and seeks back by the bytes read; false
  /// for a null handle.
  [[nodiscard]] virtual bool DetectFormat(TIOHandle handle);
  /// Corrects the format's option cells into their valid ranges; runs before every file
  /// written.
  virtual void ValidateOptions();
  /// Raises EImagingError naming the limit when the file that saving images[first..last]
  /// would write passes MaxFileBytes, the most the I/O layer's signed 32-bit positions
  /// reach. SaveFileImages calls it before it creates the file, so such a save leaves no
  /// file behind. The base class checks nothing; a format whose file size follows from
  /// the images overrides it (DDS).
  virtual void CheckFileLimit(const TDynImageDataArray& images, int32_t first, int32_t last) const;

  // ---- Base operations --------------------------------------------------------------------

  /// Splits comma-separated masks ("*.jpg,*.jpeg") into MaskList and their extensions
  /// into ExtensionList.
  void SetFileMasks(std::string_view masks);
  /// The file name without its directory fits one of the masks, case-insensitively.
  [[nodiscard]] bool MatchesFileName(std::string_view fileName) const;
  /// Opens, detects, reads and closes; raises the load error with the cause appended.
  bool LoadFileImages(const std::string& fileName, TDynImageDataArray& images, bool onlyFirst);
  /// Writes one file, or numbered files for a single-image format given several images;
  /// raises the save error with the cause appended.
  bool SaveFileImages(const std::string& fileName, const TDynImageDataArray& images, bool onlyFirst);
  bool BeginLoad(TIOHandle handle, TDynImageDataArray& images);
  bool FinishLoad(TDynImageDataArray& images, bool ok);
  bool BeginSave(TIOHandle handle, const TDynImageDataArray& images, int32_t& index);
  /// The image itself when storable (mustRelease false), else a converted copy; option
  /// 130 forces a converted copy. False when no storable copy can be made.
  bool MakeSavableCopy(const TImageData& image, TImageData& copy, bool& mustRelease) const;

  // ---- Fields -----------------------------------------------------------------------------

  std::vector<std::string> ExtensionList;  ///< without the dot; the first names the format
  std::vector<std::string> MaskList;
  std::string DisplayName;
  bool LoadEnabled = false;
  bool SaveEnabled = false;
  bool MultiImage = false;
  TImageFormatSet SavableFormats;
  int32_t SaveFirst = 0;
  int32_t SaveLast = 0;
};

/// The storable version of an image for a format's writer (MakeSavableCopy): the image
/// itself or a converted copy, which is released with the scope.
class TSavableCopy {
 public:
  TSavableCopy(const TImageFileFormat& format, const TImageData& image)
      : ok_(format.MakeSavableCopy(image, copy_, mustRelease_)) {}
  ~TSavableCopy() {
    if (mustRelease_) ReleaseImage(copy_);
  }
  TSavableCopy(const TSavableCopy&) = delete;
  TSavableCopy& operator=(const TSavableCopy&) = delete;

  /// False when no storable copy could be made: the writer refuses the image.
  [[nodiscard]] bool Ok() const { return ok_; }
  [[nodiscard]] const TImageData& Image() const { return copy_; }

 private:
  TImageData copy_;
  bool mustRelease_ = false;
  bool ok_;
};

/// Case-insensitive wildcard match: "*" any run (recursively), "?" one character; a
/// trailing "?" also matches nothing at the end of the name. An empty mask matches all.
[[nodiscard]] bool FileNameFitsMask(std::string_view name, std::string_view mask, bool caseSensitive = false);

/// Creates one instance of a format class and appends it to the registry.
template <typename TFormat>
void RegisterFileFormat();
void RegisterFileFormat(std::unique_ptr<TImageFileFormat> format);
/// The registered formats in registration (search) order.
[[nodiscard]] const std::vector<std::unique_ptr<TImageFileFormat>>& FileFormats();
/// First format listing the extension (case-insensitive); null for none or empty.
[[nodiscard]] TImageFileFormat* FindFormatByExtension(std::string_view extension);
/// First format whose masks match the file name.
[[nodiscard]] TImageFileFormat* FindFormatByFileName(std::string_view fileName);
/// The first extension of the format that recognises the file's contents (formats whose
/// masks match the name first); empty when none does or the file cannot be read.
[[nodiscard]] std::string DetectFileFormat(const std::string& fileName);
/// Takes a registered format out of the registry and hands it back (null when it is not
/// registered); for code that registers formats for a while, such as tests.
std::unique_ptr<TImageFileFormat> UnregisterFileFormat(const TImageFileFormat* format);
/// Registers the built-in formats in their fixed order (start-up).
void RegisterBuiltInFileFormats();
/// Releases what the format modules keep beside their instances (the shared chunk
/// loader and saver of the network graphics formats); shutdown, after the registry.
void FreeBuiltInFileFormatModules();
/// Destroys every format instance, then the registry.
void ReleaseFileFormats();

/// Loads the first image of a file into the record; false for unknown contents.
bool LoadImageFile(const std::string& fileName, TImageData& image);
/// Saves one image with the format that the name's extension selects.
bool SaveImageFile(const std::string& fileName, const TImageData& image);
/// Saves every image of an array (one file, or numbered files for single-image formats).
bool SaveImageFileMulti(const std::string& fileName, const TDynImageDataArray& images);
/// Loads the first image of a whole file held in memory (size bytes at data) into the
/// record, the format chosen by the contents; false for unknown contents (the record left
/// as it was) or a reader's refusal. A recognised file that cannot be read raises
/// EImagingError as LoadImageFile does.
bool LoadImageFromMemory(const void* data, int32_t size, TImageData& image);
/// Writes the file that saving the images with the format of the extension ("dds", "png",
/// without the dot) would write, into bytes (replaced): every image for a multi-image
/// format (DDS mip levels), the first for the others. False for an unknown extension or a
/// refusal; a writer's error raises EImagingError as SaveImageFileMulti does.
bool SaveImagesToMemory(std::string_view extension, const TDynImageDataArray& images, std::vector<uint8_t>& bytes);

template <typename TFormat>
void RegisterFileFormat() {
  RegisterFileFormat(std::make_unique<TFormat>());
}

}  // namespace imaging
