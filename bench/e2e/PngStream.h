// The parts of a PNG file the zlib floors need: the header fields and the concatenated
// IDAT data, whose inflated size (the filtered rows) follows from the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace floors {

/// The header of a PNG and its IDAT chunks joined into one zlib stream.
struct TPngStream {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  bool Interlaced = false;
  std::vector<uint8_t> Idat;
};

/// Walks the chunks of a whole PNG file up to IEND. Raises imaging::EError for a file that
/// is not a PNG, a chunk that runs past the end, or a header with values PNG does not have.
void ParsePngStream(const uint8_t* data, size_t size, TPngStream& stream);

/// The bytes inflating the IDAT data gives: a filter byte and the packed samples of every
/// row (of every pass for an interlaced image). Raises imaging::EError above 4 GiB, which
/// zlib's 32-bit counters cannot address in one call.
[[nodiscard]] size_t FilteredSize(const TPngStream& stream);

}  // namespace floors
