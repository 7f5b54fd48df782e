// The PNG image coder: one frame's "IHDR" and gathered "IDAT" data to pixels and back,
// and the frame's "PLTE", "tRNS" and "bKGD" data applied to a decoded image.
#pragma once

#include <cstdint>

#include "ChunkStream.h"
#include <imaging/ImagingTypes.h>

namespace imaging {

/// Deflate's densest coding: a 258-byte match in two bits, 1032 bytes out of every byte in.
inline constexpr int64_t MaxDeflateRatio = 1032;

/// Whether compressed bytes of zlib data can inflate to inflated bytes at all: a header
/// that claims more than its data can code is refused before a buffer is sized from it.
[[nodiscard]] constexpr bool DeflateCanHold(int64_t compressed, int64_t inflated) {
  return inflated <= MaxDeflateRatio * compressed;
}

/// One row of the "IHDR" colour type and bit depth pairs that load: the pixel format
/// they decode to and the samples of one pixel.
struct TPngLoadFormat {
  uint8_t ColorType;
  uint8_t BitDepth;
  TImageFormatId Format;
  int32_t Channels;
};

inline constexpr TPngLoadFormat PngLoadFormats[] = {
    {0, 1, Gray8, 1},
    {0, 2, Gray8, 1},
    {0, 4, Gray8, 1},
    {0, 8, Gray8, 1},
    {0, 16, Gray16, 1},
    {2, 8, R8G8B8, 3},
    {2, 16, R16G16B16, 3},
    {3, 1, Index8, 1},
    {3, 2, Index8, 1},
    {3, 4, Index8, 1},
    {3, 8, Index8, 1},
    {4, 8, A8Gray8, 2},
    {4, 16, A16Gray16, 2},
    {6, 8, A8R8G8B8, 4},
    {6, 16, A16R16G16B16, 4},
};

/// The row of a colour type and bit depth, or null when the pair does not load.
[[nodiscard]] const TPngLoadFormat* FindPngLoadFormat(uint8_t colorType, uint8_t bitDepth);

/// The "IHDR" colour type and bit depth that a savable pixel format is written with.
void PngHeaderOfFormat(const TImageFormatInfo& info, uint8_t& colorType, uint8_t& bitDepth);

/// The MNG intrapixel differencing filter method: green is subtracted from red and blue.
inline constexpr uint8_t PngIntrapixelFilterMethod = 64;

/// Decodes the frame's image data into the empty image (Width, Height, Format, Size,
/// Pixels; no palette). A header whose colour type and bit depth do not load, or whose
/// sizes do not fit in 32 bits, leaves the image empty. Inflated data shorter than the
/// rows need leaves the missing rows zero; inflation stops once every row is there.
/// Raises EDecompressionError for damaged or missing zlib data.
void DecodePNGData(const TIHDR& header, TMemoryStream& data, TImageData& image);

/// Applies a decoded frame's "tRNS", "bKGD" and "PLTE" data: the palette of indexed
/// images (opaque white beyond "PLTE", alpha from "tRNS"), and a colour key, which gives
/// the image an alpha channel with the key's pixels replaced by the background.
void FinishFrameImage(const TFrameInfo& frame, TImageData& image);

/// Filters the pixel rows by the PreFilter rule (0-4 that filter on every row; 5 Paeth
/// for RGB and RGBA, None otherwise; 6 adaptive for bit depths from 8 that are not
/// palette images; anything else as 5), compresses them at the level and appends the
/// zlib stream to the target. The header's width and height are in host order.
void EncodePNGData(const TIHDR& header, const void* pixels, const TImageFormatInfo& info, TMemoryStream& target,
                   int32_t preFilter, int32_t compressLevel);

/// The filter type of each row that EncodePNGData writes for the header and PreFilter,
/// or -1 when the row is chosen adaptively.
[[nodiscard]] int32_t FixedPngFilter(const TIHDR& header, int32_t preFilter);

}  // namespace imaging
