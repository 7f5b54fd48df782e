// The plain forms of the resampler's byte-mode row kernels: the reference that the vector
// forms are held to, and the form used at the scalar level.
#include "ResamplerKernels.h"

#include <algorithm>

namespace imaging::resampling {

namespace {

/// ClampToByte(RoundHalfEven(v)) without a library call: clamping first gives the same
/// byte for every value (not-a-number included, which becomes 0), and below 2^23 adding
/// and taking away 2^23 rounds a float to the nearest integer, ties to even.
[[nodiscard]] inline uint8_t RoundToByte(float v) {
  constexpr float RoundingBias = 8388608.0f;  // 2^23: the spacing of floats there is 1
  v = v > 0.0f ? v : 0.0f;
  v = v < 255.0f ? v : 255.0f;
  return static_cast<uint8_t>((v + RoundingBias) - RoundingBias);
}

void VerticalPassPlain(float* acc, size_t count, const uint8_t* const* rows, const float* weights, size_t taps) {
  std::fill(acc, acc + count, 0.0f);
  for (size_t t = 0; t < taps; ++t) {
    const uint8_t* source = rows[t];
    const float w = weights[t];
    for (size_t k = 0; k < count; ++k) acc[k] += w * static_cast<float>(source[k]);
  }
}

template <int32_t B>
void HorizontalPassPlain(const float* acc, uint8_t* target, const TFlatTaps& columns, int32_t channels) {
  // Held in locals: the byte stores below could otherwise alias the tables.
  const uint32_t* first = columns.First;
  const TFlatTap* taps = columns.Taps;
  const size_t count = columns.Count;
  for (size_t c = 0; c < count; ++c, target += B) {
    float sum[B] = {};
    for (uint32_t t = first[c], end = first[c + 1]; t < end; ++t) {
      const float* pixel = acc + taps[t].Offset;
      const float w = taps[t].Weight;
      for (int32_t ch = 0; ch < B; ++ch) sum[ch] += w * pixel[ch];
    }
    for (int32_t ch = 0; ch < B; ++ch) target[ch] = ch < channels ? RoundToByte(sum[ch]) : uint8_t(0);
  }
}

}  // namespace

TByteKernels PlainByteKernels() {
  return {VerticalPassPlain,
          {nullptr, HorizontalPassPlain<1>, HorizontalPassPlain<2>, HorizontalPassPlain<3>, HorizontalPassPlain<4>}};
}

}  // namespace imaging::resampling
