// The image core's public operations: start-up and shutdown, image records, errors and
// numbered options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ImagingErrors.h"
#include "ImagingOptions.h"
#include "ImagingTypes.h"
#include "ImagingUtility.h"

#include "ImagingExport.h"

namespace imaging IMAGING_API {

// ---- Start-up and shutdown -------------------------------------------------------------

/// Starts the library in its fixed order: the vector level, the I/O routine tables, the
/// file formats, the pixel format table, then the global options. Calling it again does nothing.
void InitImaging();
/// Reverses InitImaging: the option table and stack, then the formats and the registry.
/// Before InitImaging and after FreeImaging the entry points that need these tables (file
/// loading and saving, the format registry, the options) raise EImagingError; the image
/// record functions refuse with false until InitImaging has filled the pixel format table.
void FreeImaging();

// ---- Vector instructions ----------------------------------------------------------------

/// The vector instruction sets the kernels can use, each including the ones before it.
/// Every level gives the same bytes; only the speed differs.
enum class TSimdLevel : int32_t { Scalar = 0, Sse2 = 1, Sse41 = 2, Avx2 = 3 };

/// The highest level this processor and this build support (Scalar in the plain scalar
/// build and on processors without x86 vector instructions).
[[nodiscard]] TSimdLevel DetectedSimdLevel();
/// The level the kernels use now.
[[nodiscard]] TSimdLevel ActiveSimdLevel();
/// Chooses the level, capped at DetectedSimdLevel(); returns the level in force.
TSimdLevel SetSimdLevel(TSimdLevel level);
/// Reads "scalar", "sse2", "sse4.1" or "avx2"; false, level untouched, for any other name.
bool ParseSimdLevel(std::string_view name, TSimdLevel& level);
/// The start-up choice: the highest detected level, lowered by the environment variable
/// VELORN_SIMD when it names a level (unknown names are ignored).
void SelectSimdLevel();

// ---- Image records ----------------------------------------------------------------------

/// Sets every field of the record to zero; frees nothing.
void ClearImage(TImageData& image);
/// The record's format has a descriptor and its Size equals the format's DataSize.
[[nodiscard]] bool IsImageValid(const TImageData& image);
/// At least one image, and every image valid.
[[nodiscard]] bool AreImagesValid(const TDynImageDataArray& images);
/// A new zero-filled image; false (record cleared) for an unknown format or an empty or
/// too large size.
bool CreateImage(int32_t width, int32_t height, int32_t format, TImageData& image);
/// Frees the buffers of a valid image and clears the record.
void ReleaseImage(TImageData& image);
/// Releases every image and empties the array.
void ReleaseImageArray(TDynImageDataArray& images);
/// Deep copy of a valid image; a clone sharing the source's buffers does not free them.
bool DuplicateImage(const TImageData& source, TImageData& clone);
/// Copies a format's descriptor out of the table; zeroes it and returns false when the
/// format has none.
bool QueryFormatInfo(int32_t format, TImageFormatInfo& info);
/// The format's name, or "Unknown and unsupported format".
[[nodiscard]] std::string PixelFormatName(int32_t format);
/// One-line description of an image record for messages.
[[nodiscard]] std::string DescribeImage(const TImageData& image);

// ---- Owners -----------------------------------------------------------------------------
// Image records are plain structs whose buffers only ReleaseImage and ReleaseImageArray free;
// these hold them for a scope. A release error while another error unwinds the scope would
// end the process, so the destructors drop it and the first error is the one reported.

/// An image record released when the scope ends, on every path.
struct TImageOwner {
  TImageData Image{};

  TImageOwner() = default;
  ~TImageOwner() { ReleaseQuietly(); }
  TImageOwner(const TImageOwner&) = delete;
  TImageOwner& operator=(const TImageOwner&) = delete;

  /// Releases the image now; an error is raised like any other.
  void Release() { ReleaseImage(Image); }
  /// Releases the image now, for work whose failure must not end what calls it.
  void ReleaseQuietly() noexcept {
    try {
      ReleaseImage(Image);
    } catch (...) {
    }
  }
};

/// An image array (a mip chain, the images of a file) released when the scope ends, on
/// every path, unless handed over.
struct TImageArrayOwner {
  TDynImageDataArray Images;

  TImageArrayOwner() = default;
  ~TImageArrayOwner() {
    try {
      ReleaseImageArray(Images);
    } catch (...) {
    }
  }
  TImageArrayOwner(const TImageArrayOwner&) = delete;
  TImageArrayOwner& operator=(const TImageArrayOwner&) = delete;

  /// Releases the images now; an error is raised like any other.
  void Release() { ReleaseImageArray(Images); }
  /// Releases what target holds and gives it these images, leaving this owner empty.
  void HandOver(TDynImageDataArray& target) {
    ReleaseImageArray(target);
    target.swap(Images);
  }
  TImageData& operator[](size_t index) { return Images[index]; }
  [[nodiscard]] size_t size() const { return Images.size(); }
};

// ---- Errors -----------------------------------------------------------------------------

/// Raises EImagingError with the filled template; inside an error handler the message
/// of the error being handled is appended after " Exception Message: ".
[[noreturn]] void RaiseImagingError(std::string_view templ, std::initializer_list<TFormatArg> args = {});

// ---- Conversion and pixel access -------------------------------------------------------

/// Converts an image in place to another pixel format (1 stands for A8R8G8B8). False,
/// changing nothing, for an invalid image or a format without descriptor; raises
/// EImagingError when the conversion fails, the image keeping its old buffers.
bool ConvertImageFormat(TImageData& image, int32_t format);
/// One pixel as 8-bit B, G, R, A; unchecked coordinates. Block formats read as zeros
/// (alpha 255 for BTC).
[[nodiscard]] TPixel32 ReadPixel32(const TImageData& image, int32_t x, int32_t y);
/// Writes one pixel from 8-bit B, G, R, A; unchecked coordinates. Indexed images store
/// the nearest palette entry; block formats are left unchanged.
void WritePixel32(TImageData& image, int32_t x, int32_t y, TPixel32 color);

/// Number of mip levels down to 1 x 1, counting the image itself.
[[nodiscard]] int32_t MipLevelCount(int32_t width, int32_t height);
/// The image (a copy) and its successively halved levels, each resampled from the one
/// before with the filter of OptionResampleFilter; count 0 or too many gives the whole
/// chain. False for an invalid image.
bool BuildMipChain(const TImageData& image, int32_t count, TDynImageDataArray& chain);

// ---- Geometry and rectangles ------------------------------------------------------------
// Block images are decompressed to A8R8G8B8, edited and compressed back. Invalid images
// give false; failures raise EImagingError with the operation's message.

bool FlipImageVertical(TImageData& image);
/// Filter 0 nearest, 1 triangle, 2 Catmull-Rom. False when the size is unchanged or below 1.
bool ScaleImage(TImageData& image, int32_t width, int32_t height, int32_t filter);
/// Exchanges channels a and b (0 blue .. 3 alpha) of every pixel.
bool SwapImageChannels(TImageData& image, int32_t channelA, int32_t channelB);
bool CopyImageRect(const TImageData& source, int32_t sx, int32_t sy, int32_t width, int32_t height,
                   TImageData& target, int32_t tx, int32_t ty);
/// value points to BytesPerPixel bytes in the image's format (A8R8G8B8 for block images).
bool FillImageRect(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height, const void* value);
bool ReplaceImageColor(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                       const void* oldValue, const void* newValue);
bool StretchImageRect(const TImageData& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                      TImageData& target, int32_t tx, int32_t ty, int32_t tw, int32_t th, int32_t filter);

// ---- Palettes ---------------------------------------------------------------------------

/// Copies count entries from source[sourceIndex] to target[targetIndex].
void CopyPaletteEntries(const TPalette32* source, TPalette32* target, int32_t sourceIndex,
                        int32_t targetIndex, int32_t count);
/// The lowest index equal to the colour, else the nearest by summed channel distance
/// (below 1020), else -1.
[[nodiscard]] int32_t FindPaletteColor(const TPalette32* palette, int32_t count, TPixel32 color);
/// Entry i = (i, i, i, 255).
void FillGrayPalette(TPalette32* palette, int32_t count);
/// Entries from bit fields of the index (blue lowest), each scaled to 0..255.
void FillChannelPalette(TPalette32* palette, int32_t count, int32_t redBits, int32_t greenBits,
                        int32_t blueBits, uint8_t alpha);
/// Exchanges two channels (0 blue .. 3 alpha) of every entry.
void SwapPaletteChannels(TPalette32* palette, int32_t count, int32_t channelA, int32_t channelB);

// ---- Buffers ----------------------------------------------------------------------------

/// The most bytes one image holds: TImageData.Size is a signed 32-bit count.
inline constexpr int64_t MaxImageBytes = INT32_MAX;
/// The bytes of a width x height image of format as its DataSize routine counts them, in 64
/// bits, without the 32-bit cut (block formats cover whole 4 x 4 blocks); 0 for a format
/// without descriptor or a side below 1.
[[nodiscard]] int64_t ImageByteCount(int32_t width, int32_t height, int32_t format);
/// Whether a width x height image of format fits in memory as the library holds images:
/// sides of 1 to INT32_MAX and a buffer of at most MaxImageBytes (block formats rounded to
/// whole blocks), the very rule CreateImage applies. Readers ask it of the sizes a header
/// claims, in the header's own width, before they allocate anything for them.
[[nodiscard]] bool ImageDimensionsFit(int64_t width, int64_t height, int32_t format);
/// Raises EImagingError naming the 2 GiB limit of one image, for an image of width x height
/// pixels of format whose byte count passes it. Callers that make an image of a size they
/// did not choose (a conversion, a work copy) use it instead of reporting a failed
/// allocation, so the report says what is wrong.
[[noreturn]] void RaiseImageSizeLimit(int32_t width, int32_t height, int32_t format);

/// Allocates size zero-filled bytes that ReleaseImage can free; raises std::bad_alloc, or
/// EImagingError when a load would pass its cap (TLoadMemoryScope).
[[nodiscard]] void* AllocImageBuffer(size_t size);
/// Frees a buffer of AllocImageBuffer (null is fine).
void FreeImageBuffer(void* buffer);
/// CreateImage whose pixel buffer is not zero-filled (the palette still is), for callers
/// that write every pixel byte before anything reads the image.
bool CreateImageForOverwrite(int32_t width, int32_t height, int32_t format, TImageData& image);

// ---- The image memory of one load -------------------------------------------------------

/// The most bytes of image buffers one load may allocate unless a caller sets another cap.
/// A few corrupt size fields in a small file can claim an image of up to 2 GiB (the 32-bit
/// size rule); real textures stay far below 1 GiB, so this refuses only such claims.
inline constexpr int64_t DefaultLoadMemoryLimit = int64_t(1) << 30;
/// Sets the cap that every later load is held to (values below 1 count as 1); returns
/// the cap it replaces.
int64_t SetLoadMemoryLimit(int64_t bytes);
/// The cap in force.
[[nodiscard]] int64_t LoadMemoryLimit();

/// Marks the extent of one load (LoadFileImages opens one around detection, reading and
/// FinishLoad). While a scope is open every AllocImageBuffer counts towards the cap, and
/// one that would pass it raises EImagingError instead of allocating. Scopes nest: the
/// outermost one starts the count at zero.
class TLoadMemoryScope {
 public:
  TLoadMemoryScope();
  ~TLoadMemoryScope();
  TLoadMemoryScope(const TLoadMemoryScope&) = delete;
  TLoadMemoryScope& operator=(const TLoadMemoryScope&) = delete;
};

// ---- Numbered options -------------------------------------------------------------------

// The ids, their names, owners and defaults: ImagingOptions.h.

/// One saved set of option values.
using TOptionValueArray = std::vector<int32_t>;

/// Eight saved option sets and the index of the top one (-1 while empty). Nothing in the
/// system pushes or pops; the stack lives and dies with the option table.
struct TOptionStack {
  static constexpr int Depth = 8;
  TOptionValueArray Stack[Depth];
  int32_t Position = -1;
};

/// Binds an option id to a cell that must outlive the table; false for a negative id
/// or one already bound (the first binding stays).
bool RegisterOptionSlot(int32_t id, int32_t* cell);
/// Stores the checked value in the bound cell; false for an unbound id.
bool SetImagingOption(int32_t id, int32_t value);
/// The cell's value, or InvalidOptionValue for an unbound id.
[[nodiscard]] int32_t GetImagingOption(int32_t id);
/// The value the core keeps for an option: clamped or validated for the global options,
/// unchanged for the format options (their formats correct them before each save).
[[nodiscard]] int32_t CheckOptionValue(int32_t id, int32_t value);
/// Number of slots of the option table (0 before the first binding).
[[nodiscard]] int32_t OptionTableLength();
/// The option stack created with the table, or null.
[[nodiscard]] const TOptionStack* OptionStackInstance();
/// Binds the four global options to the core's cells at their defaults.
void RegisterGlobalOptions();
/// Empties the option table and destroys the stack.
void ReleaseOptions();

}  // namespace imaging
