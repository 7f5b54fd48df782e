// The zlib halves of the floors: one inflate of a whole PNG's IDAT data into a buffer of
// the known size, and one deflate of filtered rows as a PNG writer would make it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace floors {

/// The compression level of the PNG-writing jobs.
inline constexpr int DeflateLevel = 5;

/// Inflates one complete zlib stream in a single Z_FINISH call into `target`, which must be
/// filled exactly. Raises imaging::EError when the stream is damaged, longer or shorter.
void InflateExactly(const uint8_t* source, size_t sourceSize, uint8_t* target, size_t targetSize);

/// The most bytes DeflateOnce can write for `size` input bytes.
[[nodiscard]] size_t DeflateCapacity(size_t size);

/// Deflates `size` bytes with deflateInit's default settings at `level` in a single Z_FINISH
/// call into `target` (at least DeflateCapacity bytes); returns the bytes written.
size_t DeflateOnce(const uint8_t* source, size_t size, int level, uint8_t* target, size_t targetSize);

}  // namespace floors
