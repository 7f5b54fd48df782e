// Decoding and encoding speed of the Targa format for a 2048 x 2048 A8R8G8B8 image, raw and
// run-length-encoded, in memory, reported in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingIO.h>
#include "ImagingTarga.h"

namespace {

using namespace imaging;

constexpr int32_t Side = 2048;
constexpr double MegaPixels = double(Side) * Side / 1e6;

TTargaFileFormat& Targa() {
  InitImaging();
  static TTargaFileFormat format;
  return format;
}

// Texture-like content: runs of 1 to 16 equal pixels in varying colours, so that the
// encoder emits both kinds of packet.
TImageData MakeImage() {
  InitImaging();
  TImageData image;
  CreateImage(Side, Side, A8R8G8B8, image);
  auto* pixels = static_cast<uint32_t*>(image.Pixels);
  uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (size_t i = 0; i < size_t(Side) * Side;) {
    const uint32_t color = next();
    const size_t run = (next() >> 28) + 1;
    for (size_t k = 0; k < run && i < size_t(Side) * Side; ++k) pixels[i++] = color;
  }
  return image;
}

// Shown as MPix=<megapixels>/s.
void SetRate(benchmark::State& state) {
  state.counters["MPix"] = benchmark::Counter(MegaPixels, benchmark::Counter::kIsIterationInvariantRate);
}

// A memory block big enough for the worst case of either encoding.
std::vector<uint8_t> EncodeBuffer() { return std::vector<uint8_t>(18 + size_t(Side) * Side * 5); }

int32_t Encode(const TImageData& image, std::vector<uint8_t>& buffer, bool rle) {
  TTargaFileFormat& targa = Targa();
  targa.UseRLE = rle ? 1 : 0;
  CurrentIORoutines = MemoryBackend;
  TMemoryIOBlock block{buffer.data(), 0, static_cast<int32_t>(buffer.size())};
  const TDynImageDataArray images = {image};
  targa.WriteImages(&block, images, 0);
  return block.Position;
}

void BM_TargaEncode(benchmark::State& state) {
  const bool rle = state.range(0) != 0;
  TImageData image = MakeImage();
  std::vector<uint8_t> buffer = EncodeBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(Encode(image, buffer, rle));
  SetRate(state);
  ReleaseImage(image);
}

void BM_TargaDecode(benchmark::State& state) {
  const bool rle = state.range(0) != 0;
  TImageData image = MakeImage();
  std::vector<uint8_t> file = EncodeBuffer();
  file.resize(size_t(Encode(image, file, rle)));
  ReleaseImage(image);
  TTargaFileFormat& targa = Targa();
  CurrentIORoutines = MemoryBackend;
  for (auto _ : state) {
    TMemoryIOBlock block{file.data(), 0, static_cast<int32_t>(file.size())};
    TDynImageDataArray images;
    benchmark::DoNotOptimize(targa.DetectFormat(&block) && targa.ReadImages(&block, images, true));
    ReleaseImageArray(images);
  }
  SetRate(state);
}

BENCHMARK(BM_TargaEncode)->ArgName("rle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaDecode)->ArgName("rle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
