// The CRC-32 that closes every PNG, MNG and JNG chunk: reflected polynomial 0xEDB88320,
// register preset to all ones and complemented at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

/// Register value a chunk CRC starts from.
inline constexpr uint32_t ChunkCrcStart = 0xFFFFFFFFu;

/// Runs the CRC register over more bytes; complement the register to get the CRC.
[[nodiscard]] uint32_t UpdateChunkCrc(uint32_t crc, const void* data, size_t size);

/// The CRC of one chunk: over its four type bytes and then its data.
[[nodiscard]] uint32_t ChunkCrc(const char type[4], const void* data, size_t size);

}  // namespace imaging
