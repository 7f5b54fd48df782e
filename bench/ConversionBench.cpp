// Throughput of the family converters on a 1024 x 1024 photo-like image (smooth gradients
// plus noise), converting between two buffers prepared outside the timed loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "PhotoImages.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

namespace {

using namespace imaging;

// Times one converter call per iteration over a whole image. SourcePixels first turns the photo
// into the source format with the converter from A8R8G8B8, so a case depends on that converter as
// well as on the one it measures. The palette array handed to this first conversion as its target
// is handed to the timed call as its source, which keeps Index8 pixels together with their
// colours.
constexpr int32_t Side = 1024;
constexpr int32_t PixelCount = Side * Side;

std::vector<uint8_t> PhotoLikeArgb() {
  std::vector<uint8_t> pixels(size_t(PixelCount) * 4);
  testsupport::FillPhotoLike(pixels.data(), Side, Side, testsupport::TPhotoNoise::Light);
  return pixels;
}

/// Source pixels in the given format, made from the photo-like image by the converters.
std::vector<uint8_t> SourcePixels(const TImageFormatInfo& info, std::vector<TPalette32>& palette) {
  const TImageFormatInfo& argb = *FindFormatInfo(A8R8G8B8);
  std::vector<uint8_t> photo = PhotoLikeArgb();
  // No conversion is needed here, and the palette stays as the caller made it.
  if (info.Id == A8R8G8B8) return photo;
  std::vector<uint8_t> pixels(size_t(PixelCount) * size_t(info.BytesPerPixel));
  // The source palette is null because A8R8G8B8 pixels hold their colour directly.
  FindConverter(argb, info)(PixelCount, photo.data(), pixels.data(), nullptr, palette.data(), argb, info);
  return pixels;
}

void BM_Convert(benchmark::State& state, TImageFormatId from, TImageFormatId to) {
  InitImaging();
  const TImageFormatInfo& source = *FindFormatInfo(from);
  const TImageFormatInfo& target = *FindFormatInfo(to);
  // 256 entries cover each index an 8-bit pixel can hold.
  std::vector<TPalette32> sourcePalette(256), targetPalette(256);
  const std::vector<uint8_t> pixels = SourcePixels(source, sourcePalette);
  std::vector<uint8_t> converted(size_t(PixelCount) * size_t(target.BytesPerPixel));
  // Looked up once, so the search for the converter is not part of the time.
  const TConvertPixelRun convert = FindConverter(source, target);
  for (auto _ : state) {
    convert(PixelCount, pixels.data(), converted.data(), sourcePalette.data(), targetPalette.data(), source, target);
    benchmark::DoNotOptimize(converted.data());
    benchmark::ClobberMemory();
  }
  // The rate counts pixels and not bytes, so pairs with 3-byte and 16-byte pixels can be compared
  // directly.
  state.counters["MPix/s"] = benchmark::Counter(PixelCount / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_Convert, R8G8B8_to_A8R8G8B8, R8G8B8, A8R8G8B8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, A8R8G8B8_to_R8G8B8, A8R8G8B8, R8G8B8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, A8R8G8B8_to_Gray8, A8R8G8B8, Gray8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, Gray8_to_A8R8G8B8, Gray8, A8R8G8B8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, Index8_to_A8R8G8B8, Index8, A8R8G8B8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, A8R8G8B8_to_R5G6B5, A8R8G8B8, R5G6B5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, A16R16G16B16_to_A8R8G8B8, A16R16G16B16, A8R8G8B8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, A32R32G32B32F_to_A16R16G16B16F, A32R32G32B32F, A16R16G16B16F)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Convert, A32R32G32B32F_to_A8R8G8B8, A32R32G32B32F, A8R8G8B8)->Unit(benchmark::kMicrosecond);
// Through the median-cut quantizer.
BENCHMARK_CAPTURE(BM_Convert, A8R8G8B8_to_Index8, A8R8G8B8, Index8)->Unit(benchmark::kMillisecond);

}  // namespace
