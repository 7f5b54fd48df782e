// A full mip chain of a 1024 x 1024 photo-like A8R8G8B8 image with the default triangle
// filter, with Lanczos3 and with nearest-neighbour sampling, at the vector level in force and
// at each level of this machine.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "PhotoImages.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

namespace {

using namespace imaging;

constexpr int32_t Side = 1024;

void FillPhotoLike(TImageData& image) {
  testsupport::FillPhotoLike(static_cast<uint8_t*>(image.Pixels), Side, Side, testsupport::TPhotoNoise::Light);
}

/// Builds the chain once per iteration with the filter, the option restored after.
void RunMipChains(benchmark::State& state, int32_t filter) {
  const int32_t saved = GetImagingOption(OptionResampleFilter);
  SetImagingOption(OptionResampleFilter, filter);
  TImageData image{};
  CreateImage(Side, Side, A8R8G8B8, image);
  FillPhotoLike(image);
  TDynImageDataArray chain;
  for (auto _ : state) {
    BuildMipChain(image, 0, chain);
    benchmark::DoNotOptimize(chain.back().Pixels);
    benchmark::ClobberMemory();
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(Side) * Side / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  ReleaseImageArray(chain);
  ReleaseImage(image);
  SetImagingOption(OptionResampleFilter, saved);
}

void BM_MipChain(benchmark::State& state, int32_t filter) {
  InitImaging();
  RunMipChains(state, filter);
}

/// The chains at one vector level; skipped when the processor lacks it.
void BM_MipChainAtLevel(benchmark::State& state, int32_t filter, TSimdLevel level) {
  InitImaging();
  if (static_cast<int32_t>(level) > static_cast<int32_t>(DetectedSimdLevel())) {
    state.SkipWithError("the processor lacks this vector level");
    return;
  }
  const TSimdLevel saved = ActiveSimdLevel();
  SetSimdLevel(level);
  RunMipChains(state, filter);
  SetSimdLevel(saved);
}

BENCHMARK_CAPTURE(BM_MipChain, Triangle, int32_t(FilterTriangle))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MipChain, Lanczos3, int32_t(FilterLanczos3))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MipChain, Nearest, int32_t(0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MipChainAtLevel, Triangle/scalar, int32_t(FilterTriangle), TSimdLevel::Scalar)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MipChainAtLevel, Triangle/sse2, int32_t(FilterTriangle), TSimdLevel::Sse2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MipChainAtLevel, Triangle/sse4.1, int32_t(FilterTriangle), TSimdLevel::Sse41)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MipChainAtLevel, Triangle/avx2, int32_t(FilterTriangle), TSimdLevel::Avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MipChainAtLevel, Lanczos3/scalar, int32_t(FilterLanczos3), TSimdLevel::Scalar)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MipChainAtLevel, Lanczos3/sse2, int32_t(FilterLanczos3), TSimdLevel::Sse2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MipChainAtLevel, Lanczos3/avx2, int32_t(FilterLanczos3), TSimdLevel::Avx2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
