// The Targa run-length codec: packets of one header byte followed by raw pixels (header
// below 0x80, header + 1 pixels) or by one pixel repeated header - 127 times.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

/// The most pixels one packet holds.
inline constexpr int32_t TargaMaxPacketPixels = 128;

/// The most bytes any well-formed packet stream spends on one pixel: a packet of a single
/// pixel costs its header byte and the pixel.
[[nodiscard]] constexpr size_t TargaRleBytesPerPixelBound(int32_t bytesPerPixel) {
  return static_cast<size_t>(bytesPerPixel) + 1;
}

/// Decodes packets from source (sourceSize bytes) into pixelCount pixels of bytesPerPixel
/// (1 to 4) bytes at target; packets may cross rows. A packet that reaches past the last
/// pixel is cut there; pixels the source does not reach are left as they are. Returns the
/// number of source bytes consumed.
size_t DecodeTargaRle(const uint8_t* source, size_t sourceSize, uint8_t* target, size_t pixelCount,
                      int32_t bytesPerPixel);

/// Encodes one row of width pixels of bytesPerPixel (1 to 4) bytes; no packet crosses
/// the row end. target must hold width * TargaRleBytesPerPixelBound(bytesPerPixel) bytes.
/// Returns the number of bytes written.
size_t EncodeTargaRleRow(const uint8_t* row, int32_t width, int32_t bytesPerPixel, uint8_t* target);

}  // namespace imaging
