// The pixel format subsystem: the format table and its descriptors, packed layouts and
// the single-pixel copy helpers.
#pragma once

#include <array>

#include "ImagingTypes.h"

namespace imaging {

/// 224 descriptor pointers indexed by format id; null where a format has no descriptor.
using TFormatInfoTable = std::array<const TImageFormatInfo*, FormatTableLength>;

/// The process-wide table, filled once by InitFormatTable at start-up.
extern TFormatInfoTable FormatInfoTable;

/// Fills a table with the descriptors of every format (A8R8G8B8 also at index 1) and makes it the
/// one the plain DataSize routine and IsFormatSupported consult.
void InitFormatTable(TFormatInfoTable& table);

/// The descriptor of a format id, or null (ids outside 0..223 included).
[[nodiscard]] const TImageFormatInfo* FindFormatInfo(int32_t format);

/// True when the id has a descriptor (so also for 1, the default format).
[[nodiscard]] bool IsFormatSupported(int32_t format);

/// Every descriptor in table order, for code and tests that walk every format.
[[nodiscard]] const TImageFormatInfo* const* AllFormatInfos(int32_t& count);

/// Computes the masks, shifts and divisors of a packed layout from its bit counts.
void BuildPackedLayout(uint8_t aBits, uint8_t rBits, uint8_t gBits, uint8_t bBits,
                       TPackedPixelLayout& layout);
/// Splits a packed value into 8-bit channels: field * 255 div max, truncated.
void UnpackChannels(const TPackedPixelLayout& layout, uint32_t value, uint8_t& a8, uint8_t& r8,
                    uint8_t& g8, uint8_t& b8);
/// Packs 8-bit channels keeping the top bits of each; unused bits are 0.
[[nodiscard]] uint32_t PackChannels(const TPackedPixelLayout& layout, uint8_t a8, uint8_t r8,
                                    uint8_t g8, uint8_t b8);

/// DataSize routines. Each yields 0 for a format without a descriptor, a dimension
/// below 1, or a byte count that does not fit in signed 32 bits.
int32_t PlainDataSize(TImageFormatId format, int32_t width, int32_t height);
int32_t DXTDataSize(TImageFormatId format, int32_t width, int32_t height);
int32_t BTCDataSize(TImageFormatId format, int32_t width, int32_t height);
/// AdjustDimensions routines: unchanged, or rounded up to multiples of four.
void KeepDimensions(TImageFormatId format, int32_t& width, int32_t& height);
void RoundDimensionsToBlocks(TImageFormatId format, int32_t& width, int32_t& height);

/// Copies one pixel of 1, 2, 3, 4, 6, 8 or 16 bytes; any other size copies nothing.
void CopyPixel(const void* source, void* target, int32_t bytesPerPixel);
/// True when two pixels of 1, 2, 3, 4, 6, 8 or 16 bytes are equal; other sizes: false.
[[nodiscard]] bool ComparePixels(const void* a, const void* b, int32_t bytesPerPixel);

}  // namespace imaging
