// The run-length codecs of BMP pixel data: 8-bit and 4-bit decoding from a buffer in
// memory, and the 8-bit encoder that the Bitmap writer uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::bitmap {

/// The rows a decoder fills: one byte per pixel, Height rows of Width bytes each, whatever
/// pixel format the image has (so a decoder never writes past Width x Height bytes).
struct TRleTarget {
  uint8_t* Pixels = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  /// Line 0 of the data is the top row; otherwise it is the bottom row.
  bool TopDown = false;
};

/// Decodes 8-bit run-length data until its end, the end-of-bitmap code or the last line.
/// Codes that reach past a row's end or below the last line write nothing there.
void DecodeRle8(const uint8_t* data, size_t size, const TRleTarget& target);
/// The same codes with pairs of 4-bit indices, high nibble first.
void DecodeRle4(const uint8_t* data, size_t size, const TRleTarget& target);

/// The encoder hands its output over in blocks of this many bytes (the last one shorter).
inline constexpr int32_t Rle8BlockSize = 8192;

/// Receives the encoder's output blocks.
class TRleSink {
 public:
  virtual ~TRleSink() = default;
  virtual void Write(const uint8_t* bytes, int32_t count) = 0;
};

/// Encodes an 8-bit image (rows top to bottom, width bytes each) bottom row first: runs of
/// up to 255 equal pixels, literal stretches of 3 to 255 pixels padded to even length,
/// end-of-line after every row and end-of-bitmap after the last.
void EncodeRle8(const uint8_t* pixels, int32_t width, int32_t height, TRleSink& sink);

}  // namespace imaging::bitmap
