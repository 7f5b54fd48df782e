// Quantizing a 1024 x 1024 photo-like A8R8G8B8 image (smooth gradients plus noise, so
// hundreds of thousands of distinct colours) to Index8 through the converter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

namespace {

// The ramps in MakePhotoImage are fitted to this side: at x = y = 1023 the first channel reaches
// (3069 + 1023) / 16 = 255, and the third falls to 255 - 199 = 56.
constexpr int Side = 1024;

std::vector<imaging::TPixel32> MakePhotoImage() {
  std::vector<imaging::TPixel32> pixels;
  pixels.reserve(size_t(Side) * Side);
  // The seed is fixed, so repeated runs of one build quantize the same pixels and their times can
  // be compared.
  std::mt19937 random(3);
  std::uniform_int_distribution<int> noise(-10, 10);
  // Clamping comes before the narrowing to a byte: 255 + 10 = 265 would otherwise wrap to 9 and
  // put a dark speck in a bright area.
  auto channel = [&](int v) { return uint8_t(std::clamp(v + noise(random), 0, 255)); };
  for (int y = 0; y < Side; ++y)
    for (int x = 0; x < Side; ++x)
      pixels.push_back({channel((x * 3 + y) / 16), channel(y * 255 / Side), channel(255 - x * 200 / Side),
                        channel(224 + x / 40)});
  return pixels;
}

void BM_QuantizeArgbToIndex8(benchmark::State& state) {
  imaging::InitImaging();
  const std::vector<imaging::TPixel32> pixels = MakePhotoImage();
  // Both outputs are allocated before the timed loop and overwritten by each iteration, so
  // allocation stays out of the measured time.
  std::vector<uint8_t> indices(pixels.size());
  std::vector<imaging::TPalette32> palette(256);
  const imaging::TImageFormatInfo& source = *imaging::FindFormatInfo(imaging::A8R8G8B8);
  const imaging::TImageFormatInfo& target = *imaging::FindFormatInfo(imaging::Index8);
  for (auto _ : state) {
    imaging::ConvertArgbToIndexed(int32_t(pixels.size()), reinterpret_cast<const uint8_t*>(pixels.data()),
                                  indices.data(), nullptr, palette.data(), source, target);
    benchmark::DoNotOptimize(indices.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(pixels.size()));
}
BENCHMARK(BM_QuantizeArgbToIndex8)->Unit(benchmark::kMillisecond);

}  // namespace
