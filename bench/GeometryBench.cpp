// Throughput of ScaleImage: a 1024 x 1024 A8R8G8B8 image reduced to 768 x 768 with the
// Catmull-Rom filter, counted in target pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <imaging/Imaging.h>

namespace {

using namespace imaging;

constexpr int32_t SourceSide = 1024;
constexpr int32_t TargetSide = 768;

// Smooth gradients with a little noise in every channel, alpha included.
void FillPhotoLike(TImageData& image) {
  auto* p = static_cast<uint8_t*>(image.Pixels);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x, p += 4) {
      noise = noise * 1664525u + 1013904223u;
      const auto jitter = int32_t(noise >> 29) - 4;
      const auto clamp = [](int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
      p[0] = clamp(x / 4 + jitter);
      p[1] = clamp(y / 4 - jitter);
      p[2] = clamp((x + y) / 8 + jitter);
      p[3] = clamp(255 - y / 8);
    }
}

void BM_ScaleImageCatmullRom(benchmark::State& state) {
  InitImaging();
  TImageData source{};
  CreateImage(SourceSide, SourceSide, A8R8G8B8, source);
  FillPhotoLike(source);
  TImageData work{};
  for (auto _ : state) {
    // ScaleImage replaces the image, so each run starts from a fresh copy.
    state.PauseTiming();
    DuplicateImage(source, work);
    state.ResumeTiming();
    ScaleImage(work, TargetSide, TargetSide, 2);
    benchmark::DoNotOptimize(work.Pixels);
    benchmark::ClobberMemory();
  }
  ReleaseImage(work);
  ReleaseImage(source);
  state.counters["MPix/s"] =
      benchmark::Counter(double(TargetSide) * TargetSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ScaleImageCatmullRom)->Unit(benchmark::kMillisecond);

}  // namespace
