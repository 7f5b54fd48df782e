// The Adler-32 check value of zlib streams, through the kernel table of the level in force.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

/// The Adler-32 of data continued from adler (1 starts a new sum): the value zlib's
/// adler32() gives, at every vector level.
[[nodiscard]] uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);

}  // namespace imaging
