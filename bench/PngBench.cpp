// Speed of the PNG coder on 2048 x 2048 photo-like images: decoding and encoding RGB and
// RGBA at PreFilter 5 (Paeth rows) and compression level 5, and decoding an interlaced
// image, in megapixels per second. When the build finds libpng, the same work done by
// libpng over the same zlib runs next to it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingIO.h>
#include "ChunkCrc.h"
#include "ImagingNetworkGraphics.h"
#include "PngRows.h"
#include "ScopedSettings.h"
#include "Zlib.h"

#include <zlib.h>

#if defined(VELORN_HAVE_LIBPNG)
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#endif

namespace {

using namespace imaging;
using TBytes = std::vector<uint8_t>;
using imaging::testing::TStreamRoutines;

constexpr int32_t Side = 2048;
constexpr int32_t BenchPreFilter = 5;
constexpr int32_t BenchLevel = 5;

// Smooth shapes, gradients and a little sensor noise: rows that compress about as well
// as a photograph's.
TImageData PhotoLikeImage(TImageFormatId format, int32_t side = Side) {
  TImageData image;
  CreateImage(side, side, format, image);
  const int32_t bpp = FindFormatInfo(format)->BytesPerPixel;
  auto* bytes = static_cast<uint8_t*>(image.Pixels);
  uint32_t noise = 1;
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      uint8_t* pixel = bytes + (static_cast<size_t>(y) * side + static_cast<size_t>(x)) * static_cast<size_t>(bpp);
      const double fx = x / 97.0, fy = y / 131.0;
      const double base[4] = {128 + 90 * std::sin(fx + std::cos(fy)), 128 + 80 * std::cos(fx * 0.7 - fy),
                              128 + 70 * std::sin(fx * 0.3 + fy * 1.3), 200 + 50 * std::sin(fx * 0.1 + fy * 0.2)};
      for (int32_t c = 0; c < bpp; ++c) {
        noise = noise * 1103515245u + 12345u;
        const int value = static_cast<int>(base[c]) + static_cast<int>((noise >> 16) % 7) - 3;
        pixel[c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
  return image;
}

TPNGFileFormat& Png() {
  if (auto* format = dynamic_cast<TPNGFileFormat*>(FindFormatByExtension("png"))) return *format;
  static TPNGFileFormat format;
  return format;
}

TBytes EncodeWithUs(const TImageData& image) {
  TStreamRoutines routines;
  Png().PreFilter = BenchPreFilter;
  Png().CompressLevel = BenchLevel;
  TMemoryStream stream;
  Png().WriteImages(&stream, TDynImageDataArray{image}, 0);
  return TBytes(stream.Data(), stream.Data() + stream.GetSize());
}

void AppendBigEndian32(TBytes& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendChunk(TBytes& file, const char* type, const uint8_t* data, size_t size) {
  AppendBigEndian32(file, static_cast<uint32_t>(size));
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), data, data + size);
  AppendBigEndian32(file, ChunkCrc(type, data, size));
}

// An Adam7 version of an 8-bit colour image, every pass row Paeth-filtered. The writer
// never interlaces, so the benchmark builds its own.
TBytes InterlacedPng(const TImageData& image) {
  const int32_t bpp = FindFormatInfo(image.Format)->BytesPerPixel;
  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  const int32_t passes[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
  TBytes rows;
  for (const auto& pass : passes) {
    const int32_t width = (Side - pass[1] + pass[3] - 1) / pass[3];
    TBytes prior(static_cast<size_t>(width) * static_cast<size_t>(bpp), 0), row(prior.size()), out(prior.size());
    for (int32_t y = pass[0]; y < Side; y += pass[2]) {
      for (int32_t i = 0; i < width; ++i) {
        const uint8_t* source =
            pixels + (static_cast<size_t>(y) * Side + static_cast<size_t>(pass[1] + i * pass[3])) * size_t(bpp);
        uint8_t* target = row.data() + static_cast<size_t>(i) * size_t(bpp);
        std::memcpy(target, source, static_cast<size_t>(bpp));
        std::swap(target[0], target[2]);
      }
      png::FilterRow(png::FilterPaeth, row.data(), prior.data(), out.data(), static_cast<int32_t>(row.size()), bpp);
      rows.push_back(png::FilterPaeth);
      rows.insert(rows.end(), out.begin(), out.end());
      prior.swap(row);
    }
  }
  const TByteBlock data = CompressBuf(rows.data(), rows.size(), BenchLevel);
  TBytes file(PNGSignature, PNGSignature + NGSignatureSize);
  TBytes header;
  AppendBigEndian32(header, Side);
  AppendBigEndian32(header, Side);
  header.insert(header.end(), {8, uint8_t(bpp == 4 ? 6 : 2), 0, 0, 1});
  AppendChunk(file, "IHDR", header.data(), header.size());
  AppendChunk(file, "IDAT", data.Data(), static_cast<size_t>(data.Size()));
  AppendChunk(file, "IEND", nullptr, 0);
  return file;
}

void SetMegapixelRate(benchmark::State& state) {
  state.counters["MPix/s"] =
      benchmark::Counter(double(Side) * Side / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

TImageFormatId FormatOfArgument(const benchmark::State& state) { return state.range(0) == 4 ? A8R8G8B8 : R8G8B8; }

void BM_PngDecode(benchmark::State& state, bool interlaced) {
  InitImaging();
  TImageData image = PhotoLikeImage(FormatOfArgument(state));
  const TBytes file = interlaced ? InterlacedPng(image) : EncodeWithUs(image);
  ReleaseImage(image);
  TStreamRoutines routines;
  for (auto _ : state) {
    TMemoryStream stream(file.data(), static_cast<int32_t>(file.size()));
    TDynImageDataArray images;
    Png().ReadImages(&stream, images, true);
    benchmark::DoNotOptimize(images[0].Pixels);
    ReleaseImageArray(images);
  }
  SetMegapixelRate(state);
  state.counters["bytes"] = static_cast<double>(file.size());
}

void BM_PngEncode(benchmark::State& state) {
  InitImaging();
  TImageData image = PhotoLikeImage(FormatOfArgument(state));
  size_t size = 0;
  for (auto _ : state) size = EncodeWithUs(image).size();
  ReleaseImage(image);
  SetMegapixelRate(state);
  state.counters["bytes"] = static_cast<double>(size);
}

BENCHMARK_CAPTURE(BM_PngDecode, plain, false)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngDecode, interlaced, true)->Arg(3)->Unit(benchmark::kMillisecond);

// The main job's sources: 1024 x 1024 RGBA textures with Paeth on every row.
void BM_PngDecodeTexture(benchmark::State& state) {
  InitImaging();
  constexpr int32_t side = 1024;
  TImageData image = PhotoLikeImage(A8R8G8B8, side);
  const TBytes file = EncodeWithUs(image);
  ReleaseImage(image);
  TStreamRoutines routines;
  for (auto _ : state) {
    TMemoryStream stream(file.data(), static_cast<int32_t>(file.size()));
    TDynImageDataArray images;
    Png().ReadImages(&stream, images, true);
    benchmark::DoNotOptimize(images[0].Pixels);
    ReleaseImageArray(images);
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(side) * side / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Rows of 4 KB placed at fixed offsets in one page-aligned block, so that every build and
// every run measures the same layout. Where separately allocated rows land depends on what
// the process allocated before, and a row written a little behind the rows being read
// (their addresses alike in the low 12 bits) can stall the loads, so a figure could move
// with the allocation history instead of the code. The rows written sit half a page away
// from the rows read.
class TBenchRows {
 public:
  explicit TBenchRows(int32_t count) : Block(static_cast<size_t>(count) * SlotBytes + PageBytes) {}
  /// Row k of up to 4 KB, in slots of a page and a half: even k (the rows read) start a
  /// page, odd k (the rows written) start half a page in.
  [[nodiscard]] uint8_t* Row(int32_t k) {
    const auto address = reinterpret_cast<uintptr_t>(Block.data());
    const size_t start = ((address + PageBytes - 1) & ~uintptr_t(PageBytes - 1)) - address;
    return Block.data() + start + static_cast<size_t>(k) * SlotBytes;
  }

 private:
  static constexpr size_t PageBytes = 4096;
  static constexpr size_t SlotBytes = PageBytes + PageBytes / 2;
  TBytes Block;
};

// One row of 4096 bytes reconstructed over and over: filter type, filter distance.
void BM_ReconstructRow(benchmark::State& state) {
  InitImaging();  // chooses the vector level
  const auto type = static_cast<uint8_t>(state.range(0));
  const auto distance = static_cast<int32_t>(state.range(1));
  constexpr int32_t rowBytes = 4096;
  TBenchRows rows(4);
  uint8_t* raw = rows.Row(0);
  uint8_t* row = rows.Row(1);
  uint8_t* prior = rows.Row(2);
  uint32_t noise = 7;
  for (int32_t i = 0; i < rowBytes; ++i) {
    noise = noise * 1103515245u + 12345u;
    raw[i] = static_cast<uint8_t>(noise >> 16);
    prior[i] = static_cast<uint8_t>(noise >> 24);
  }
  for (auto _ : state) {
    png::ReconstructRow(type, raw, row, prior, rowBytes, distance);
    benchmark::DoNotOptimize(row);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rowBytes);
}

// Two Paeth rows of 4096 bytes reconstructed together, RGB or RGBA, as the decoder pairs them.
void BM_ReconstructPaethRows(benchmark::State& state) {
  InitImaging();
  const auto distance = static_cast<int32_t>(state.range(0));
  const int32_t rowBytes = 4096 / (4 * distance) * (4 * distance);
  TBenchRows rows(5);
  uint8_t* rawA = rows.Row(0);
  uint8_t* rowA = rows.Row(1);
  uint8_t* prior = rows.Row(2);
  uint8_t* rowB = rows.Row(3);
  uint8_t* rawB = rows.Row(4);
  uint32_t noise = 7;
  for (int32_t i = 0; i < rowBytes; ++i) {
    noise = noise * 1103515245u + 12345u;
    rawA[i] = static_cast<uint8_t>(noise >> 16);
    rawB[i] = static_cast<uint8_t>(noise >> 8);
    prior[i] = static_cast<uint8_t>(noise >> 24);
  }
  const png::TSampleOrder order{distance, 1, true};
  for (auto _ : state) {
    png::ReconstructPaethRows(rawA, rowA, prior, rawB, rowB, rowBytes, distance, order);
    benchmark::DoNotOptimize(rowB);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rowBytes * 2);
}

BENCHMARK(BM_PngDecodeTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReconstructPaethRows)->Arg(3)->Arg(4);
BENCHMARK(BM_ReconstructRow)->ArgsProduct({{1, 2, 3, 4}, {1, 2, 3, 4, 6, 8}});
BENCHMARK(BM_PngEncode)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// The floor of the save: zlib's deflate alone (level 5, default settings, one call with
// Z_FINISH) over the rows the writer stores for the same image, filtered beforehand.
void BM_PngEncodeZlibAlone(benchmark::State& state) {
  InitImaging();
  TImageData image = PhotoLikeImage(FormatOfArgument(state));
  const int32_t bpp = FindFormatInfo(image.Format)->BytesPerPixel;
  const size_t rowBytes = size_t(Side) * size_t(bpp);
  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  const TBytes zeroRow(rowBytes, 0);
  TBytes rows((rowBytes + 1) * Side);
  for (int32_t y = 0; y < Side; ++y) {
    uint8_t* out = rows.data() + size_t(y) * (rowBytes + 1);
    out[0] = png::FilterPaeth;
    const uint8_t* row = pixels + size_t(y) * rowBytes;
    png::FilterRow(png::FilterPaeth, row, y == 0 ? zeroRow.data() : row - rowBytes, out + 1,
                   static_cast<int32_t>(rowBytes), bpp);
    png::ExchangeSampleOrder(out + 1, Side, png::TSampleOrder{bpp, 1, true});
  }
  ReleaseImage(image);
  TBytes output(rows.size() + rows.size() / 10 + 4096);
  size_t size = 0;
  for (auto _ : state) {
    z_stream stream{};
    deflateInit(&stream, BenchLevel);
    stream.next_in = rows.data();
    stream.avail_in = static_cast<uInt>(rows.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, Z_FINISH);
    size = stream.total_out;
    deflateEnd(&stream);
  }
  SetMegapixelRate(state);
  state.counters["bytes"] = static_cast<double>(size);
}

// The adaptive filter choice (PreFilter 6): five filters and their measure on every row.
void BM_PngEncodeAdaptive(benchmark::State& state) {
  InitImaging();
  TImageData image = PhotoLikeImage(FormatOfArgument(state));
  size_t size = 0;
  for (auto _ : state) {
    TStreamRoutines routines;
    Png().PreFilter = 6;
    Png().CompressLevel = BenchLevel;
    TMemoryStream stream;
    Png().WriteImages(&stream, TDynImageDataArray{image}, 0);
    size = static_cast<size_t>(stream.GetSize());
  }
  Png().PreFilter = BenchPreFilter;
  ReleaseImage(image);
  SetMegapixelRate(state);
  state.counters["bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_PngEncodeZlibAlone)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeAdaptive)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

#if defined(VELORN_HAVE_LIBPNG)

// ---- The same work done by libpng ----------------------------------------------------------

struct TReadCursor {
  const TBytes* File;
  size_t Position;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* cursor = static_cast<TReadCursor*>(png_get_io_ptr(png));
  if (cursor->Position + length > cursor->File->size()) png_error(png, "read past the end");
  std::memcpy(data, cursor->File->data() + cursor->Position, length);
  cursor->Position += length;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<TBytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// Decodes into a new buffer in blue-first order, as the library's pixel formats hold it.
uint8_t* DecodeWithLibpng(const TBytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  uint8_t* pixels = nullptr;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png)) == 0) {
    TReadCursor cursor{&file, 0};
    png_set_read_fn(png, &cursor, ReadFromMemory);
    png_read_info(png, info);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels = static_cast<uint8_t*>(std::malloc(rowBytes * height));
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

TBytes EncodeWithLibpng(const TImageData& image) {
  TBytes out;
  const int32_t bpp = FindFormatInfo(image.Format)->BytesPerPixel;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(Side);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
    png_set_IHDR(png, info, Side, Side, 8, bpp == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Paeth on every row and the zlib settings of our writer: the same zlib work.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, BenchLevel);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int32_t y = 0; y < Side; ++y)
      rows[size_t(y)] = static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * Side * size_t(bpp);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_LibpngDecode(benchmark::State& state, bool interlaced) {
  InitImaging();
  TImageData image = PhotoLikeImage(FormatOfArgument(state));
  const TBytes file = interlaced ? InterlacedPng(image) : EncodeWithUs(image);
  ReleaseImage(image);
  for (auto _ : state) {
    uint8_t* pixels = DecodeWithLibpng(file);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  SetMegapixelRate(state);
}

void BM_LibpngEncode(benchmark::State& state) {
  InitImaging();
  TImageData image = PhotoLikeImage(FormatOfArgument(state));
  size_t size = 0;
  for (auto _ : state) size = EncodeWithLibpng(image).size();
  ReleaseImage(image);
  SetMegapixelRate(state);
  state.counters["bytes"] = static_cast<double>(size);
}

BENCHMARK_CAPTURE(BM_LibpngDecode, plain, false)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibpngDecode, interlaced, true)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngEncode)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
