// The LZW coder of GIF image data: codes of 3 to 12 bits packed from the least
// significant bit, carried in sub-blocks of up to 255 bytes that a zero-size sub-block
// ends. The decoder hands over rows; the encoder takes 8-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include <imaging/ImagingIO.h>

namespace imaging::gif {

/// The one message of every fault in image data.

/// The code width never grows beyond 12 bits, so a table holds 4096 codes.
inline constexpr int32_t LzwMaxCodeBits = 12;
inline constexpr int32_t LzwTableSize = 1 << LzwMaxCodeBits;
/// The minimum code sizes the decoder accepts.
inline constexpr int32_t LzwMinCodeSizeLow = 2;
inline constexpr int32_t LzwMinCodeSizeHigh = 9;
/// The largest data size of one sub-block.
inline constexpr int32_t LzwSubBlockSize = 255;

/// Receives each row of a frame as the decoder completes it.
class TGifRowSink {
 public:
  virtual ~TGifRowSink() = default;
  /// Row y of the frame (0 is the top), width bytes.
  virtual void StoreRow(int32_t y, const uint8_t* pixels) = 0;
};

/// Reads the minimum code size byte and the sub-blocks at the handle and decodes a frame
/// of width x height pixels; interlaced frames deliver their rows in the order of the four
/// passes (rows 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...). Every row is delivered once;
/// pixels that an early end code leaves undecoded are 0. Stops after the end code, or
/// after the first code that follows the last row, leaving the handle after the sub-block
/// that held it. Raises EImagingError with messages::GifLzwDecodingError for a minimum code size outside
/// 2..9, a code chain through an undefined entry or longer than the table, and data that
/// ends (a zero-size sub-block or the end of the input) while a code is still to be read.
void DecodeGifLzw(const TIORoutines& io, TIOHandle handle, int32_t width, int32_t height, bool interlaced,
                  TGifRowSink& sink);

/// Writes the minimum code size 8, the codes of count pixels in sub-blocks of 255 bytes
/// (the last one shorter) and the zero-size sub-block.
void EncodeGifLzw(const TIORoutines& io, TIOHandle handle, const uint8_t* pixels, size_t count);

}  // namespace imaging::gif
