// GIF LZW decoding and encoding of a 1024 x 1024 Index8 picture: the library's coder over
// the memory routines, next to giflib doing the same work from and to memory when the
// build found giflib.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingIO.h>
#include "GifLzw.h"

#ifdef VELORN_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using namespace imaging;

constexpr int32_t Side = 1024;
constexpr size_t PixelCount = size_t(Side) * Side;

// Smooth bands, flat patches and a dithered region, as in a quantized picture: the coder
// sees long strings and short ones.
const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> picture = [] {
    std::vector<uint8_t> pixels(PixelCount);
    uint32_t seed = 11;
    for (int32_t y = 0; y < Side; ++y) {
      for (int32_t x = 0; x < Side; ++x) {
        seed = seed * 1103515245u + 12345u;
        const bool patch = (x / 160 + y / 120) % 4 == 0;
        const bool dithered = x > Side / 2 && y > Side / 3;
        const int band = int(x / 9 + y / 13 + 20 * std::sin(x * 0.01) * std::cos(y * 0.013));
        const int value = patch ? 200 : dithered ? band + int(seed >> 30) : band;
        pixels[size_t(y) * Side + size_t(x)] = uint8_t(value);
      }
    }
    return pixels;
  }();
  return picture;
}

// The library's image data for the picture: the minimum code size and the sub-blocks.
const std::vector<uint8_t>& EncodedPicture() {
  static const std::vector<uint8_t> data = [] {
    InitImaging();
    TMemoryStream stream;
    gif::EncodeGifLzw(StreamBackend, &stream, Picture().data(), Picture().size());
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.GetSize());
  }();
  return data;
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] =
      benchmark::Counter(double(PixelCount) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Rows into one image buffer, as the reader puts them on a canvas.
class TImageRows final : public gif::TGifRowSink {
 public:
  explicit TImageRows(uint8_t* pixels) : pixels_(pixels) {}
  void StoreRow(int32_t y, const uint8_t* row) override { std::memcpy(pixels_ + size_t(y) * Side, row, Side); }

 private:
  uint8_t* pixels_;
};

// ---- The library's coder ----------------------------------------------------------------

void BM_GifLzwDecode(benchmark::State& state) {
  std::vector<uint8_t> data = EncodedPicture();
  std::vector<uint8_t> pixels(PixelCount);
  TImageRows rows(pixels.data());
  for (auto _ : state) {
    TMemoryIOBlock block{data.data(), 0, int32_t(data.size())};
    gif::DecodeGifLzw(MemoryBackend, &block, Side, Side, false, rows);
    benchmark::DoNotOptimize(pixels.data());
  }
  if (pixels != Picture()) state.SkipWithError("decoded pixels differ");
  SetRate(state);
}
BENCHMARK(BM_GifLzwDecode)->Unit(benchmark::kMillisecond);

void BM_GifLzwEncode(benchmark::State& state) {
  const std::vector<uint8_t>& picture = Picture();
  std::vector<uint8_t> target(EncodedPicture().size() + 4096);
  for (auto _ : state) {
    TMemoryIOBlock block{target.data(), 0, int32_t(target.size())};
    gif::EncodeGifLzw(MemoryBackend, &block, picture.data(), picture.size());
    benchmark::DoNotOptimize(block.Position);
  }
  state.counters["bytes"] = double(EncodedPicture().size());
  SetRate(state);
}
BENCHMARK(BM_GifLzwEncode)->Unit(benchmark::kMillisecond);

// ---- giflib directly ------------------------------------------------------------------------
// A whole file of one frame from and to memory: the header and the 256-entry table are
// a few hundred bytes next to a megapixel of codes.

#ifdef VELORN_HAVE_GIFLIB

struct TMemoryInput {
  const uint8_t* Data;
  size_t Size;
  size_t Position;
};

int ReadMemory(GifFileType* gif, GifByteType* bytes, int count) {
  auto* input = static_cast<TMemoryInput*>(gif->UserData);
  const size_t n = std::min(size_t(count), input->Size - input->Position);
  std::memcpy(bytes, input->Data + input->Position, n);
  input->Position += n;
  return int(n);
}

int WriteMemory(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* output = static_cast<std::vector<uint8_t>*>(gif->UserData);
  output->insert(output->end(), bytes, bytes + count);
  return count;
}

std::vector<GifColorType> GrayColors() {
  std::vector<GifColorType> colors(256);
  for (int i = 0; i < 256; ++i) colors[size_t(i)] = GifColorType{GifByteType(i), GifByteType(i), GifByteType(i)};
  return colors;
}

// giflib's file of the picture; false when giflib fails.
bool GiflibEncode(std::vector<uint8_t>& output) {
  output.clear();
  int error = 0;
  GifFileType* gif = EGifOpen(&output, WriteMemory, &error);
  static const std::vector<GifColorType> colors = GrayColors();
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  // giflib masks the pixels in place (a no-op for 8 bits), so it gets a copy made once.
  static std::vector<uint8_t> line = Picture();
  bool ok = gif != nullptr && EGifPutScreenDesc(gif, Side, Side, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, Side, Side, false, nullptr) == GIF_OK &&
            EGifPutLine(gif, line.data(), int(line.size())) == GIF_OK;
  if (gif != nullptr) ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  return ok;
}

void BM_GiflibDecode(benchmark::State& state) {
  std::vector<uint8_t> file;
  if (!GiflibEncode(file)) state.SkipWithError("giflib failed to encode");
  std::vector<uint8_t> pixels(PixelCount);
  for (auto _ : state) {
    TMemoryInput input{file.data(), file.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    const bool ok = gif != nullptr && DGifGetRecordType(gif, &record) == GIF_OK && record == IMAGE_DESC_RECORD_TYPE &&
                    DGifGetImageDesc(gif) == GIF_OK && DGifGetLine(gif, pixels.data(), int(PixelCount)) == GIF_OK;
    if (gif != nullptr) DGifCloseFile(gif, &error);
    if (!ok) state.SkipWithError("giflib failed to decode");
    benchmark::DoNotOptimize(pixels.data());
  }
  if (pixels != Picture()) state.SkipWithError("giflib's pixels differ");
  SetRate(state);
}
BENCHMARK(BM_GiflibDecode)->Unit(benchmark::kMillisecond);

void BM_GiflibEncode(benchmark::State& state) {
  std::vector<uint8_t> output;
  output.reserve(EncodedPicture().size() * 2);
  for (auto _ : state) {
    if (!GiflibEncode(output)) state.SkipWithError("giflib failed to encode");
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["bytes"] = double(output.size());
  SetRate(state);
}
BENCHMARK(BM_GiflibEncode)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
