// Throughput of the Bitmap reader and writer on 2048 x 2048 images in memory: raw 32-bit
// A8R8G8B8 files and 8-bit run-length coded Index8 files, in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingIO.h>
#include "ImagingBitmap.h"

namespace {

using namespace imaging;

constexpr int32_t Side = 2048;
constexpr double PixelCount = double(Side) * Side;

TBitmapFileFormat& Bitmap() {
  static TBitmapFileFormat format;
  return format;
}

// A8R8G8B8 pixels that differ from their neighbours; Index8 pixels with the mix of flat
// areas, short runs and noisy stretches that palette images have.
TImageData BenchImage(TImageFormatId format) {
  TImageData image;
  CreateImage(Side, Side, format, image);
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  uint32_t noise = 12345;
  const auto next = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return noise >> 24;
  };
  if (format == Index8) {
    for (int32_t y = 0; y < Side; ++y) {
      uint8_t value = 0;
      for (int32_t x = 0; x < Side; ++x) {
        const bool noisy = (x / 256 + y / 64) % 3 == 0;
        if (noisy || next() < 24) value = static_cast<uint8_t>(next());
        pixels[size_t(y) * Side + size_t(x)] = value;
      }
    }
  } else {
    for (int32_t i = 0; i < image.Size; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + next());
  }
  return image;
}

// The Bitmap file of the image, written through the stream routines.
std::vector<uint8_t> EncodeToMemory(const TImageData& image, TMemoryStream& stream) {
  CurrentIORoutines = StreamBackend;
  stream.SetPosition(0);
  Bitmap().WriteImages(&stream, TDynImageDataArray{image}, 0);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.GetPosition());
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] =
      benchmark::Counter(double(state.iterations()) * PixelCount / 1e6, benchmark::Counter::kIsRate);
}

void BM_BitmapDecode(benchmark::State& state, TImageFormatId format, bool rle) {
  InitImaging();
  Bitmap().UseRLE = rle ? -1 : 0;
  TImageData image = BenchImage(format);
  TMemoryStream stream;
  std::vector<uint8_t> file = EncodeToMemory(image, stream);
  ReleaseImage(image);
  CurrentIORoutines = MemoryBackend;
  TDynImageDataArray images;
  for (auto _ : state) {
    TMemoryIOBlock block{file.data(), 0, static_cast<int32_t>(file.size())};
    Bitmap().ReadImages(&block, images, false);
    benchmark::DoNotOptimize(images[0].Pixels);
    ReleaseImageArray(images);
  }
  SetRate(state);
}

void BM_BitmapEncode(benchmark::State& state, TImageFormatId format, bool rle) {
  InitImaging();
  Bitmap().UseRLE = rle ? -1 : 0;
  TImageData image = BenchImage(format);
  TMemoryStream stream;
  EncodeToMemory(image, stream);  // the stream keeps its capacity from here on
  const TDynImageDataArray images{image};
  for (auto _ : state) {
    stream.SetPosition(0);
    Bitmap().WriteImages(&stream, images, 0);
    benchmark::DoNotOptimize(stream.Data());
  }
  ReleaseImage(image);
  SetRate(state);
}

BENCHMARK_CAPTURE(BM_BitmapDecode, RawA8R8G8B8, A8R8G8B8, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BitmapEncode, RawA8R8G8B8, A8R8G8B8, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BitmapDecode, Rle8Index8, Index8, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BitmapEncode, Rle8Index8, Index8, true)->Unit(benchmark::kMillisecond);

}  // namespace
