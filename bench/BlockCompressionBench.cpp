// Throughput of the block encoders and decoders on a 1024 x 1024 photo-like image (smooth
// gradients plus noise); BTC works on the image's Gray8 conversion. The encoders run at each
// vector level (the argument "level": 0 scalar, 1 SSE2, 2 SSE4.1, 3 AVX2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "PhotoImages.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

namespace {

using namespace imaging;

// Each case builds its pixels once, sizes the block buffer with the format's own DataSize and
// repeats just the codec call, so synthesis and conversion stay out of the rate. BM_Encode runs
// its encoder under a TLevelScope, because the vector level is state that outlives a single
// benchmark; BM_Decode encodes once up front to have valid blocks to read. Both call InitImaging
// before they look up a format or converter.
constexpr int32_t Side = 1024;
constexpr int32_t PixelCount = Side * Side;

using TCodec = void (*)(const uint8_t* source, uint8_t* target, int32_t width, int32_t height);

std::vector<uint8_t> PhotoLikeArgb() {
  std::vector<uint8_t> pixels(size_t(PixelCount) * 4);
  testsupport::FillPhotoLike(pixels.data(), Side, Side, testsupport::TPhotoNoise::Heavy);
  return pixels;
}

/// The photo-like image in the decoded format of a block format.
std::vector<uint8_t> DecodedSource(TImageFormatId blockFormat) {
  std::vector<uint8_t> argb = PhotoLikeArgb();
  // Formats that decode to A8R8G8B8 take the photo as it is. The path below allocates one byte per
  // pixel, so it fits only block formats that decode to Gray8.
  if (FindFormatInfo(blockFormat)->DecodedFormat == A8R8G8B8) return argb;
  const TImageFormatInfo& source = *FindFormatInfo(A8R8G8B8);
  const TImageFormatInfo& gray = *FindFormatInfo(Gray8);
  std::vector<uint8_t> pixels(PixelCount);
  FindConverter(source, gray)(PixelCount, argb.data(), pixels.data(), nullptr, nullptr, source, gray);
  return pixels;
}

void SetRate(benchmark::State& state) {
  // The counter is multiplied by the iteration count and divided by the measured time, so it holds
  // the work of one iteration: 1048576 / 1e6 = 1.048576 megapixels.
  state.counters["MPix/s"] = benchmark::Counter(PixelCount / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

/// Sets a vector level for the lifetime of a benchmark and restores the one before.
class TLevelScope {
 public:
  // The initializer saves the active level before the body replaces it; the other order would
  // restore the wrong one.
  explicit TLevelScope(TSimdLevel level) : Saved(ActiveSimdLevel()) { SetSimdLevel(level); }
  ~TLevelScope() { SetSimdLevel(Saved); }
  // A copy would restore the level a second time when it is destroyed.
  TLevelScope(const TLevelScope&) = delete;
  TLevelScope& operator=(const TLevelScope&) = delete;

 private:
  TSimdLevel Saved;
};

void BM_Encode(benchmark::State& state, TImageFormatId format, TCodec encode) {
  InitImaging();
  const auto level = static_cast<TSimdLevel>(state.range(0));
  // Tested before the scope exists, so a level above the detected one is never set.
  if (static_cast<int32_t>(level) > static_cast<int32_t>(DetectedSimdLevel())) {
    state.SkipWithError("this processor lacks the vector level");
    return;
  }
  const TLevelScope scope(level);
  const std::vector<uint8_t> pixels = DecodedSource(format);
  // For DXT1 this is 256 x 256 blocks of 8 bytes, 524288 bytes.
  std::vector<uint8_t> blocks(size_t(FindFormatInfo(format)->DataSize(format, Side, Side)));
  for (auto _ : state) {
    encode(pixels.data(), blocks.data(), Side, Side);
    benchmark::DoNotOptimize(blocks.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_Decode(benchmark::State& state, TImageFormatId format, TCodec encode, TCodec decode) {
  InitImaging();
  const std::vector<uint8_t> pixels = DecodedSource(format);
  std::vector<uint8_t> blocks(size_t(FindFormatInfo(format)->DataSize(format, Side, Side)));
  encode(pixels.data(), blocks.data(), Side, Side);
  std::vector<uint8_t> decoded(pixels.size());
  for (auto _ : state) {
    decode(blocks.data(), decoded.data(), Side, Side);
    benchmark::DoNotOptimize(decoded.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

// DenseRange(0, 3) registers four runs, for levels 0, 1, 2 and 3.
BENCHMARK_CAPTURE(BM_Encode, DXT1, DXT1, EncodeDXT1)->ArgName("level")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, DXT3, DXT3, EncodeDXT3)->ArgName("level")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, DXT5, DXT5, EncodeDXT5)->ArgName("level")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, BTC, BTC, EncodeBTC)->ArgName("level")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, DXT1, DXT1, EncodeDXT1, DecodeDXT1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, DXT3, DXT3, EncodeDXT3, DecodeDXT3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, DXT5, DXT5, EncodeDXT5, DecodeDXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, BTC, BTC, EncodeBTC, DecodeBTC)->Unit(benchmark::kMillisecond);

}  // namespace
