// The pixel format subsystem: the format table and its descriptors, packed layouts,
// single-pixel routines, pixel-run helpers, the family converters and the quantizer.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "ImagingTypes.h"

#include "ImagingExport.h"

namespace imaging IMAGING_API {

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

// ---- Single-pixel routines ---------------------------------------------------------------
// The generic pair works for every non-block format, whatever variant its descriptor
// lists; the image core and the quantizer call it directly.

[[nodiscard]] TPixel32 GenericLoadPixel32(const uint8_t* pixel, const TImageFormatInfo* info,
                                          const TPalette32* palette);
void GenericStorePixel32(uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette,
                         TPixel32 color);
[[nodiscard]] TPixelFP GenericLoadPixelFP(const uint8_t* pixel, const TImageFormatInfo* info,
                                          const TPalette32* palette);
void GenericStorePixelFP(uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette,
                         TPixelFP color);

// ---- Pixel-run helpers --------------------------------------------------------------------

/// 1-bit indices, most significant bit leftmost, rows every pitch bytes.
void UnpackIndices1(const uint8_t* packed, uint8_t* target, int32_t width, int32_t rows, int32_t pitch);
/// 4-bit indices, high nibble leftmost, rows every pitch bytes.
void UnpackIndices4(const uint8_t* packed, uint8_t* target, int32_t width, int32_t rows, int32_t pitch);
/// True when any of count 16-bit values has bit 15 set.
[[nodiscard]] bool AnyTopBitSet16(int32_t count, const void* pixels);
/// True when any of count 32-bit values has a nonzero top byte.
[[nodiscard]] bool AnyAlphaSet32(int32_t count, const void* pixels);
/// Copies rows of width * bytesPerPixel bytes from rows every sourcePitch bytes into
/// consecutive rows.
void CopyPitchedRows(const uint8_t* source, uint8_t* target, int32_t width, int32_t rows,
                     int32_t bytesPerPixel, int32_t sourcePitch);

// ---- Family converters --------------------------------------------------------------------

/// Converts count pixels between two formats of given families; the source advances by
/// its BytesPerPixel and the target by its own.
using TConvertPixelRun = void (*)(int32_t count, const uint8_t* source, uint8_t* target,
                                  const TPalette32* sourcePalette, TPalette32* targetPalette,
                                  const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo);

void ConvertArgbToArgb(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                       const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertArgbToGray(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                       const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertArgbToFloat(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                        const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertArgbToIndexed(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                          const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertGrayToArgb(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                       const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertGrayToGray(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                       const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertGrayToFloat(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                        const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertGrayToIndexed(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                          const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertFloatToArgb(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                        const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertFloatToGray(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                        const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertFloatToFloat(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                         const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertFloatToIndexed(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                           const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertIndexedToArgb(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                          const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertIndexedToGray(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                          const TImageFormatInfo&, const TImageFormatInfo&);
void ConvertIndexedToFloat(int32_t, const uint8_t*, uint8_t*, const TPalette32*, TPalette32*,
                           const TImageFormatInfo&, const TImageFormatInfo&);

/// The converter for a pair of non-block formats; null when there is none (indexed to
/// indexed, or a block format).
[[nodiscard]] TConvertPixelRun FindConverter(const TImageFormatInfo& source, const TImageFormatInfo& target);

// ---- Block formats ------------------------------------------------------------------------

/// Converts an image from or to a block-compressed format (the source, the target or
/// both); false when the pair cannot be converted.
bool ConvertBlockImage(TImageData& image, TImageFormatId target);
/// Decodes every block of a block image into a buffer of its size in its DecodedFormat.
void DecompressBlocks(const TImageData& image, uint8_t* target, const TImageFormatInfo& sourceInfo);
/// Encodes a DecodedFormat buffer of the block image's size into the block image's pixels.
void CompressBlocks(TImageData& image, const uint8_t* source, const TImageFormatInfo& targetInfo);

/// Block codecs over (width div 4) x (height div 4) blocks; DXT formats decode to and
/// encode from A8R8G8B8, BTC from Gray8.
void DecodeDXT1(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);
void DecodeDXT3(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);
void DecodeDXT5(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);
void DecodeBTC(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);
void EncodeDXT1(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);
void EncodeDXT3(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);
void EncodeDXT5(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);
void EncodeBTC(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);

// ---- Resampling -------------------------------------------------------------------------

enum TResampleFilter : int32_t {
  FilterBox = 0,
  FilterTriangle = 1,
  FilterCosine = 2,
  FilterHermite = 3,
  FilterQuadratic = 4,
  FilterGaussian = 5,
  FilterBSpline = 6,
  FilterLanczos3 = 7,
  FilterMitchell = 8,
  FilterCatmullRom = 9,
};
inline constexpr int32_t FilterCount = 10;

using TFilterFunction = float (*)(float x);

/// One kernel of the filter table and its radius.
struct TFilterEntry {
  TFilterFunction Kernel;
  float Radius;
};
/// The ten kernels, indexed by TResampleFilter.
extern const TFilterEntry FilterTable[FilterCount];
/// The kernels' names in lower case ("box" .. "catmullrom"), indexed by TResampleFilter.
extern const char* const FilterNames[FilterCount];
/// The filter of a name in any case, or -1.
[[nodiscard]] int32_t FindFilterByName(std::string_view name);

/// One source coordinate and its weight.
struct TSourceTap {
  int32_t Index;
  float Weight;
};
using TCluster = std::vector<TSourceTap>;
/// One cluster per target coordinate of one axis, in target order.
using TMappingTable = std::vector<TCluster>;

/// The taps of each target coordinate of [targetStart, targetEnd) over the source range
/// [sourceStart, sourceEnd); empty when either range is empty.
[[nodiscard]] TMappingTable BuildMappingTable(int32_t targetStart, int32_t targetEnd, int32_t sourceStart,
                                              int32_t sourceEnd, TFilterFunction kernel, float radius);
/// Smallest and largest Index over all taps of a table.
void MappingRange(const TMappingTable& table, int32_t& lowest, int32_t& highest);

/// Nearest-neighbour copy of a source rectangle onto a target rectangle (same format).
void StretchNearest(const TImageData& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, TImageData& target,
                    int32_t dx, int32_t dy, int32_t dw, int32_t dh);
/// Filtered resampling with a kernel and radius (same format; not indexed, not block).
void ResampleRect(const TImageData& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, TImageData& target,
                  int32_t dx, int32_t dy, int32_t dw, int32_t dh, TFilterFunction kernel, float radius);
/// ResampleRect with a filter of the table.
void StretchFiltered(const TImageData& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, TImageData& target,
                     int32_t dx, int32_t dy, int32_t dw, int32_t dh, TResampleFilter filter);
/// Creates target at the new size and fills it with the whole source scaled by the filter
/// of OptionResampleFilter (0: nearest neighbour).
void ResampleImage(const TImageData& source, int32_t width, int32_t height, TImageData& target);

// ---- Colour quantization ------------------------------------------------------------------

/// Phases of QuantizePixels, run in this order.
enum TQuantizePhase : uint32_t {
  QuantizeClearHistogram = 1,
  QuantizeAddToHistogram = 2,
  QuantizeBuildPalette = 4,
  QuantizeMapPixels = 8,
  QuantizeAllPhases = 15,
};

/// Median-cut quantization of count pixels into at most colorCount palette entries
/// (clamped to 2..4096). Module-wide state: not re-entrant.
void QuantizePixels(int32_t count, const uint8_t* source, uint8_t* target, uint32_t phases,
                    TPalette32* targetPalette, uint8_t mask, int32_t colorCount,
                    const TImageFormatInfo& targetInfo, const TImageFormatInfo& sourceInfo);

}  // namespace imaging
