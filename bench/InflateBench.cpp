// Speed of inflating the image data of a 1024 x 1024 RGBA PNG (every row Paeth-filtered,
// deflated at level 5): zlib's inflate alone next to InflateInto, on photo-like content and
// on a smooth image, in megabytes of output per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <imaging/Imaging.h>
#include "Zlib.h"

namespace {

using namespace imaging;
using TBytes = std::vector<uint8_t>;

// Builds PNG-style filtered rows, compresses them once and then inflates the same stream with each
// decoder into a buffer of exactly the inflated size. StreamOf owns the noisy and the smooth
// stream and makes both on its first call, ahead of the timed loops. Both benchmarks take their
// input from it, so their rates and ratios refer to identical bytes.
constexpr int32_t Side = 1024;
constexpr int32_t Channels = 4;
constexpr int32_t RowBytes = Side * Channels;
constexpr int32_t Level = 5;

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 50, b = 60, c =
// 52 the estimate is 58, the distances are 8, 2 and 6, and the result is b, 60.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The inflated image data: each row its filter type byte and the Paeth differences.
TBytes FilteredRows(bool noisy) {
  TBytes pixels(size_t(RowBytes) * Side);
  uint32_t noise = 1;
  for (int32_t y = 0; y < Side; ++y)
    for (int32_t x = 0; x < Side; ++x) {
      const double fx = x / 97.0, fy = y / 131.0;
      const double base[4] = {128 + 90 * std::sin(fx + std::cos(fy)), 128 + 80 * std::cos(fx * 0.7 - fy),
                              128 + 70 * std::sin(fx * 0.3 + fy * 1.3), 200 + 50 * std::sin(fx * 0.1 + fy * 0.2)};
      for (int32_t c = 0; c < Channels; ++c) {
        noise = noise * 1103515245u + 12345u;
        // The grain lies between -3 and 3. It comes from the upper bits because the low bits of
        // such a generator repeat after short periods.
        const int value = static_cast<int>(base[c]) + (noisy ? static_cast<int>((noise >> 16) % 7) - 3 : 0);
        pixels[size_t(y) * RowBytes + size_t(x) * Channels + size_t(c)] =
            static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
  TBytes rows;
  rows.reserve(size_t(RowBytes + 1) * Side);
  for (int32_t y = 0; y < Side; ++y) {
    const uint8_t* row = pixels.data() + size_t(y) * RowBytes;
    const uint8_t* prior = y > 0 ? row - RowBytes : nullptr;
    // 4 is PNG's filter type for Paeth. With this byte a row takes 4097 bytes.
    rows.push_back(4);
    for (int32_t i = 0; i < RowBytes; ++i) {
      // The neighbours are the same channel one pixel to the left, the byte above and the one
      // above left; those outside the image count as 0. They are read from the unfiltered pixels,
      // since a PNG decoder predicts from rows it has already restored.
      const int a = i >= Channels ? row[i - Channels] : 0, b = prior ? prior[i] : 0,
                c = prior && i >= Channels ? prior[i - Channels] : 0;
      // The difference wraps modulo 256: 10 predicted as 12 is stored as 254, and adding 12 back
      // gives 10 again.
      rows.push_back(static_cast<uint8_t>(row[i] - Paeth(a, b, c)));
    }
  }
  return rows;
}

struct TStream {
  TBytes Compressed;
  size_t InflatedSize;
};

const TStream& StreamOf(bool noisy) {
  static const auto make = [](bool withNoise) {
    const TBytes rows = FilteredRows(withNoise);
    const TByteBlock packed = CompressBuf(rows.data(), rows.size(), Level);
    return TStream{TBytes(packed.Data(), packed.Data() + packed.Size()), rows.size()};
  };
  static const TStream photo = make(true), smooth = make(false);
  return noisy ? photo : smooth;
}

void SetRate(benchmark::State& state, const TStream& stream) {
  state.counters["MB/s"] =
      benchmark::Counter(double(stream.InflatedSize) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  // Compressed size over inflated size, so a smaller number means tighter packing.
  state.counters["ratio"] = double(stream.Compressed.size()) / double(stream.InflatedSize);
}

void BM_InflateZlib(benchmark::State& state, bool noisy) {
  const TStream& stream = StreamOf(noisy);
  TBytes output(stream.InflatedSize);
  for (auto _ : state) {
    // The zeroed struct selects zlib's default allocator, which inflateInit expects to be settled.
    // Setup and teardown are inside the loop and count towards the time.
    z_stream z{};
    inflateInit(&z);
    // zlib declares next_in without const by default, though inflate only reads from it.
    z.next_in = const_cast<Bytef*>(stream.Compressed.data());
    z.avail_in = static_cast<uInt>(stream.Compressed.size());
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    // All input and all output space are supplied at once, so a complete stream must finish in
    // this single call.
    if (inflate(&z, Z_NO_FLUSH) != Z_STREAM_END) state.SkipWithError("zlib did not finish the stream");
    inflateEnd(&z);
    benchmark::DoNotOptimize(output.data());
  }
  SetRate(state, stream);
}

void BM_InflateInto(benchmark::State& state, bool noisy) {
  InitImaging();  // picks the vector level as the tool does
  const TStream& stream = StreamOf(noisy);
  TBytes output(stream.InflatedSize);
  for (auto _ : state) {
    const int64_t written = InflateInto(stream.Compressed.data(), static_cast<int32_t>(stream.Compressed.size()),
                                        output.data(), static_cast<int32_t>(output.size()));
    benchmark::DoNotOptimize(written);
    benchmark::DoNotOptimize(output.data());
  }
  SetRate(state, stream);
}

BENCHMARK_CAPTURE(BM_InflateZlib, photo, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InflateInto, photo, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InflateZlib, smooth, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InflateInto, smooth, false)->Unit(benchmark::kMillisecond);

}  // namespace
