// JPEG decoding and encoding of a 2048 x 2048 photo-like picture at quality 90, baseline
// and progressive: the library's coder over the memory routines next to the same work
// done directly on libjpeg with its own memory source and destination.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

#include <imaging/Imaging.h>
#include <imaging/ImagingIO.h>
#include "ImagingJpeg.h"

namespace {

using namespace imaging;

// Makes one synthetic photo, encodes it once per coding and compares two coders on the same pixels
// and the same compressed bytes. Photo and EncodedPhoto cache their results in function statics,
// so the cost falls on the first caller, before its timed loop. The library cases create a fresh
// memory block in each iteration, while the libjpeg cases keep one codec object and set it up
// again for each picture. Anything that goes wrong inside libjpeg ends the process through
// AbortOnError.
constexpr int32_t Side = 2048;
constexpr double PixelCount = double(Side) * Side;
constexpr int Quality = 90;

// Smooth shading, a few hard edges and fine grain, so that the coder sees both flat
// blocks and busy ones, as in a photograph.
const TImageData& Photo() {
  static const TImageData photo = [] {
    // Must come before CreateImage, since the first call to Photo may be the first use of the
    // library.
    InitImaging();
    TImageData image;
    CreateImage(Side, Side, R8G8B8, image);
    auto* pixel = static_cast<uint8_t*>(image.Pixels);
    uint32_t seed = 7;
    for (int32_t y = 0; y < Side; ++y) {
      for (int32_t x = 0; x < Side; ++x, pixel += 3) {
        // Unsigned arithmetic wraps, so the sequence, and with it the picture, is the same on
        // every run.
        seed = seed * 1103515245u + 12345u;
        // The top four bits give 0 to 15, so the grain runs from -8 to 7.
        const int grain = int(seed >> 28) - 8;
        const double wave = 60 * std::sin(x * 0.011) * std::cos(y * 0.007);
        // Cells of 300 x 220 pixels, one diagonal in three marked: x = 650, y = 250 gives 2 + 1 =
        // 3, a patch. The jumps of +60 and -80 at its border are the hard edges.
        const bool patch = (x / 300 + y / 220) % 3 == 0;
        pixel[0] = uint8_t(std::clamp(int(90 + wave + x / 40 + grain), 0, 255));
        pixel[1] = uint8_t(std::clamp(int(120 - wave + (patch ? 60 : 0) + grain), 0, 255));
        pixel[2] = uint8_t(std::clamp(int(150 + y / 30 - (patch ? 80 : 0) + grain), 0, 255));
      }
    }
    return image;
  }();
  return photo;
}

std::vector<uint8_t> Encoded(bool progressive) {
  // The picture first: it starts the library, which fills the routine tables.
  const TDynImageDataArray images{Photo()};
  TCustomIOJpegFileFormat format;
  format.SetCustomIORoutines(StreamBackend);
  format.Quality = Quality;
  format.Progressive = progressive;
  TMemoryStream stream;
  // The parameter is a path for the file back-end; the stream back-end gets the address of the
  // stream through it, hence the cast.
  format.WriteImages(StreamBackend.OpenForWriting(reinterpret_cast<const char*>(&stream)), images, 0);
  // The bytes are copied out because the stream ends with this function.
  return {stream.Data(), stream.Data() + stream.GetSize()};
}

const std::vector<uint8_t>& EncodedPhoto(bool progressive) {
  // Both codings are made on the first call, whichever one was asked for.
  static const std::vector<uint8_t> baseline = Encoded(false);
  static const std::vector<uint8_t> progressiveData = Encoded(true);
  return progressive ? progressiveData : baseline;
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(PixelCount / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- The library's coder ----------------------------------------------------------------

void BM_JpegDecode(benchmark::State& state, bool progressive) {
  std::vector<uint8_t> data = EncodedPhoto(progressive);
  TCustomIOJpegFileFormat format;
  format.SetCustomIORoutines(MemoryBackend);
  for (auto _ : state) {
    // A new block puts the position back to 0, so each iteration reads the file from its start.
    TMemoryIOBlock block{data.data(), 0, int32_t(data.size())};
    TDynImageDataArray images;
    if (!format.ReadImages(&block, images, true)) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(images[0].Pixels);
    // Released inside the loop, so allocating the image counts here as the pixel vector does in
    // BM_LibjpegDecode.
    ReleaseImageArray(images);
  }
  SetRate(state);
}

void BM_JpegEncode(benchmark::State& state, bool progressive) {
  const TDynImageDataArray images{Photo()};  // starts the library
  TCustomIOJpegFileFormat format;
  format.SetCustomIORoutines(MemoryBackend);
  format.Quality = Quality;
  format.Progressive = progressive;
  // The block cannot grow past the size it is given, so the target must hold the whole file. Twice
  // the raw 12582912 bytes leaves wide room.
  std::vector<uint8_t> target(size_t(Photo().Size) * 2);
  for (auto _ : state) {
    TMemoryIOBlock block{target.data(), 0, int32_t(target.size())};
    if (!format.WriteImages(&block, images, 0)) state.SkipWithError("encoding failed");
    benchmark::DoNotOptimize(block.Position);
  }
  SetRate(state);
}

// ---- libjpeg directly -----------------------------------------------------------------------
// The same output: blue-first rows of a freshly allocated image, the same quality and
// coding; libjpeg is handed every row at once.

[[noreturn]] void AbortOnError(j_common_ptr info) {
  (*info->err->output_message)(info);
  // libjpeg requires that error_exit does not return to its caller.
  std::abort();
}

void BM_LibjpegDecode(benchmark::State& state, bool progressive) {
  const std::vector<uint8_t>& data = EncodedPhoto(progressive);
  jpeg_error_mgr error;
  jpeg_decompress_struct info;
  // jpeg_std_error fills in the whole handler table, so the override has to follow it. Both
  // precede the create call, which can already report errors.
  info.err = jpeg_std_error(&error);
  error.error_exit = AbortOnError;
  jpeg_create_decompress(&info);
  std::vector<JSAMPROW> rows(Side);
  for (auto _ : state) {
    // jpeg_finish_decompress leaves the object idle but usable, so each iteration only attaches
    // the source and reads the header again.
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header sets a default output format, so this must come after it and before
    // jpeg_start_decompress.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    // The output dimensions are final once decompression has started.
    std::vector<uint8_t> pixels(size_t(info.output_width) * info.output_height * 3);
    for (JDIMENSION y = 0; y < info.output_height; ++y) rows[y] = pixels.data() + size_t(y) * info.output_width * 3;
    // One call may deliver fewer rows than requested, so the loop carries on from output_scanline.
    while (info.output_scanline < info.output_height)
      jpeg_read_scanlines(&info, rows.data() + info.output_scanline, info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
  }
  jpeg_destroy_decompress(&info);
  SetRate(state);
}

void BM_LibjpegEncode(benchmark::State& state, bool progressive) {
  const TImageData& photo = Photo();
  jpeg_error_mgr error;
  jpeg_compress_struct info;
  info.err = jpeg_std_error(&error);
  error.error_exit = AbortOnError;
  jpeg_create_compress(&info);
  std::vector<JSAMPROW> rows(Side);
  // The rows are packed without padding, 6144 bytes each, and the pointers serve all iterations.
  for (int32_t y = 0; y < Side; ++y) rows[size_t(y)] = static_cast<JSAMPLE*>(photo.Pixels) + size_t(y) * Side * 3;
  std::vector<uint8_t> target(size_t(photo.Size) * 2);
  for (auto _ : state) {
    // Set anew each time, because libjpeg overwrites both variables with the final buffer and
    // length.
    unsigned char* buffer = target.data();
    unsigned long size = static_cast<unsigned long>(target.size());
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = Side;
    info.image_height = Side;
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    // The defaults depend on in_color_space and reset the quality and the scan script, so the
    // input fields come before this call and the other settings after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, Quality, TRUE);
    jpeg_set_colorspace(&info, JCS_YCbCr);
    // The scan script is derived from the JPEG colour space, so that has to be set first.
    if (progressive) jpeg_simple_progression(&info);
    // TRUE writes all tables into each file, which keeps every output complete although the object
    // is reused.
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
      jpeg_write_scanlines(&info, rows.data() + info.next_scanline, info.image_height - info.next_scanline);
    jpeg_finish_compress(&info);
    benchmark::DoNotOptimize(size);
    // If the output outgrows the target, libjpeg allocates a larger buffer with malloc that the
    // caller must free; the target itself belongs to the vector.
    if (buffer != target.data()) std::free(buffer);
  }
  jpeg_destroy_compress(&info);
  SetRate(state);
}

}  // namespace

// Each library case is followed by its libjpeg counterpart, so the results read in pairs.
BENCHMARK_CAPTURE(BM_JpegDecode, Baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegDecode, Baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegDecode, Progressive, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegDecode, Progressive, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegEncode, Baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegEncode, Baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegEncode, Progressive, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegEncode, Progressive, true)->Unit(benchmark::kMillisecond);
