// The horizontal pass of the resampler's byte mode, written once over V, the vector
// operations of one target: ResamplerSimd.cpp sets each instruction set, opens that target's
// namespace, defines V and includes this file. Four target pixels go together when their tap
// counts match (they nearly always do); the others, and the pixels after the last four, go
// one at a time through FilterPixel.
//
// V provides FourPixels<B>(acc, taps, f0, f1, f2, f3, count): the four pixels whose taps
// start at taps[f0] to taps[f3], count taps each, summed in tap order, rounded and packed,
// pixel i in 32-bit lane i.

namespace {

template <int32_t B>
void HorizontalPass(const float* acc, uint8_t* target, const TFlatTaps& columns, int32_t channels) {
  const uint32_t mask = ChannelMask(channels);
  const uint32_t* first = columns.First;
  const size_t count = columns.Count;
  size_t c = 0;
  for (; c + 4 <= count; c += 4, target += 4 * B) {
    const uint32_t f0 = first[c], f1 = first[c + 1], f2 = first[c + 2], f3 = first[c + 3];
    const uint32_t taps = f1 - f0;
    if (f2 - f1 != taps || f3 - f2 != taps || first[c + 4] - f3 != taps) {
      for (size_t i = 0; i < 4; ++i) {
        const uint32_t bytes = FilterPixel<B>(acc, columns, c + i) & mask;
        std::memcpy(target + i * B, &bytes, B);
      }
      continue;
    }
    StoreFour<B>(target, V::template FourPixels<B>(acc, columns.Taps, f0, f1, f2, f3, taps), mask);
  }
  for (; c < count; ++c, target += B) {
    const uint32_t bytes = FilterPixel<B>(acc, columns, c) & mask;
    std::memcpy(target, &bytes, B);
  }
}

}  // namespace
