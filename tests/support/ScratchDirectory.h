// Helpers of the I/O tests: the scratch directory and whole-file reads and writes that all
// tests share, and a byte pattern that differs between blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TestFiles.h"

namespace imaging::testing {

/// Bytes whose value depends on the position with a period of 64 KiB, so that data from
/// the wrong block or offset shows.
inline std::vector<uint8_t> Pattern(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
  return bytes;
}

}  // namespace imaging::testing
