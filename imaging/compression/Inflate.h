// The quick decoder of whole zlib streams held in memory. It takes only the streams that
// zlib itself decodes completely, and leaves every other case to zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace imaging {

/// Decodes the zlib stream at the start of input into output and returns the count of
/// bytes it holds, when the stream is complete and sound in every part (header, blocks,
/// code sets, distances, Adler-32) and its data fits in capacity; bytes after the
/// Adler-32 are ignored, as zlib ignores them. Returns nothing in every other case (damage,
/// input that ends early, data beyond capacity, a preset dictionary), having written bytes
/// of no meaning to output but never past capacity: the caller then runs zlib, whose
/// results and errors are the ones that count.
[[nodiscard]] std::optional<size_t> TryInflate(const uint8_t* input, size_t size, uint8_t* output, size_t capacity);

}  // namespace imaging
