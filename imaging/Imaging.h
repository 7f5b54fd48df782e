// The image core's public operations: start-up and shutdown, image records, errors and
// numbered options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ImagingErrors.h"
#include "ImagingTypes.h"
#include "ImagingUtility.h"

namespace imaging {

// ---- Start-up and shutdown -------------------------------------------------------------

/// Starts the library in its fixed order: the I/O routine tables, the file formats, the
/// pixel format table, then the global options. Calling it again does nothing.
void InitImaging();
/// Reverses InitImaging: the option table and stack, then the formats and the registry.
void FreeImaging();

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

// ---- Errors -----------------------------------------------------------------------------

/// Raises EImagingError with the filled template; inside an error handler the message
/// of the error being handled is appended after " Exception Message: ".
[[noreturn]] void RaiseImagingError(std::string_view templ, std::initializer_list<TFormatArg> args = {});

// ---- Buffers ----------------------------------------------------------------------------

/// Allocates size zero-filled bytes that ReleaseImage can free; raises std::bad_alloc.
[[nodiscard]] void* AllocImageBuffer(size_t size);
/// Frees a buffer of AllocImageBuffer (null is fine).
void FreeImageBuffer(void* buffer);

// ---- Numbered options -------------------------------------------------------------------

inline constexpr int32_t InvalidOptionValue = -2147483647;

inline constexpr int32_t OptionQuantizerMask = 128;
inline constexpr int32_t OptionLoadFormat = 129;
inline constexpr int32_t OptionSaveFormat = 130;
inline constexpr int32_t OptionResampleFilter = 131;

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
