// The vector forms of row reconstruction behind ReconstructRow and ReconstructRowInOrder,
// and the pixel shuffles they fold in: the ways a decoded pixel's bytes move from PNG order
// to memory order.
#pragma once

#include <cstdint>

#include "PngRows.h"
#include "Simd.h"

namespace imaging::png {

/// The memory order of a reconstructed pixel, as moves of its bytes.
enum class TPixelShuffle : uint8_t {
  None,           ///< the bytes stay
  SwapRedBlue8,   ///< bytes 0 and 2 trade places (3- and 4-byte pixels)
  Swap16,         ///< the two bytes of every 16-bit sample trade places
  SwapRedBlue16,  ///< Swap16, then 16-bit samples 0 and 2 trade places (6- and 8-byte pixels)
  Other,          ///< none of these: only the plain form applies it
};

/// The shuffle that ExchangeSampleOrder makes of a pixel of distance bytes.
[[nodiscard]] TPixelShuffle PixelShuffleOf(const TSampleOrder& order, int32_t distance);

#if VELORN_X86_SIMD
// The vector forms (one body, PngReconstructBody.inl, for both targets). Each returns what
// the plain form returns and writes its bytes; rowBytes must hold whole pixels unless the
// shuffle is None, and distance must be 1, 2, 3, 4, 6 or 8 (the callers send every other
// row to the plain form).
namespace sse2 {
bool ReconstructRow(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t rowBytes,
                    int32_t distance, TPixelShuffle shuffle);
}  // namespace sse2
/// The SSE2 forms with a Paeth of SSSE3 and SSE4.1 instructions, and ReconstructPaethRows
/// for distances 3 and 4 (false, writing nothing, for others).
namespace sse41 {
bool ReconstructRow(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t rowBytes,
                    int32_t distance, TPixelShuffle shuffle);
bool ReconstructPaethRows(const uint8_t* rawA, uint8_t* rowA, const uint8_t* priorA, const uint8_t* rawB,
                          uint8_t* rowB, int32_t rowBytes, int32_t distance, TPixelShuffle shuffle);
}  // namespace sse41
#endif

}  // namespace imaging::png
