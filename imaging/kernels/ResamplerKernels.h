// The row kernels of the filtered resampler's byte mode: the vertical pass that sums source
// rows into a row of float accumulators, and the horizontal pass that sums accumulators into
// the pixels of one target row. Each comes in a plain form and in vector forms that give the
// same bytes: every output value is summed from zero in tap order with the same single-precision
// products and additions; the vector forms only work on several values side by side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Simd.h"

namespace imaging::resampling {

/// One tap of the horizontal pass: where its pixel starts in the accumulator row (in
/// floats) and its weight.
struct TFlatTap {
  int32_t Offset;
  float Weight;
};

/// The taps of one axis laid out flat: target coordinate i takes Taps[First[i]] to
/// Taps[First[i + 1] - 1].
struct TFlatTaps {
  const uint32_t* First;
  const TFlatTap* Taps;
  size_t Count;  ///< target coordinates
};

/// Floats the accumulator row holds past its last pixel, zero: a vector form may read a
/// whole group of four floats for the last pixel of a 3-byte row.
inline constexpr size_t AccumulatorPadding = 4;

/// acc[k] = 0 + weights[0] * rows[0][k] + weights[1] * rows[1][k] + ... for k < count,
/// added in tap order.
using TVerticalPass = void (*)(float* acc, size_t count, const uint8_t* const* rows, const float* weights,
                               size_t taps);
/// The target row of B-byte pixels from the accumulator row: channel ch of pixel c is
/// ClampToByte(RoundHalfEven(sum over c's taps of weight * acc[offset + ch])) for ch below
/// channels; the bytes from channels to B - 1 are written 0.
using THorizontalPass = void (*)(const float* acc, uint8_t* target, const TFlatTaps& columns, int32_t channels);

/// The kernels of one vector level; a null entry leaves the form of the level below.
struct TByteKernels {
  TVerticalPass Vertical;
  THorizontalPass Horizontal[5];  ///< indexed by bytes per pixel, 1 to 4
};

[[nodiscard]] TByteKernels PlainByteKernels();
#if VELORN_X86_SIMD
namespace sse2 {
[[nodiscard]] TByteKernels ByteKernels();
}  // namespace sse2
namespace avx2 {
[[nodiscard]] TByteKernels ByteKernels();
}  // namespace avx2
#endif

}  // namespace imaging::resampling
