// The tool's main job end to end: a 1024 x 1024 RGBA texture to a DDS file with its full mip
// chain in DXT5, DXT1 or uncompressed, in milliseconds per texture, with the share of each
// step. The source is read from a PNG file when that format is registered, else from a Targa
// file, else taken from memory (the "source" label says which).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "PhotoImages.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include "ImagingDds.h"

namespace {

using namespace imaging;
using TClock = std::chrono::steady_clock;

constexpr int32_t Side = 1024;

TImageData PhotoLikeImage() {
  TImageData image;
  CreateImage(Side, Side, A8R8G8B8, image);
  testsupport::FillPhotoLike(static_cast<uint8_t*>(image.Pixels), Side, Side, testsupport::TPhotoNoise::Heavy);
  return image;
}

/// A scratch directory holding the source file and the target, removed afterwards.
class TScratch {
 public:
  TScratch() : path_(std::filesystem::temp_directory_path() / ("imaging-dds-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  [[nodiscard]] std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

double MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

void BM_TextureToDds(benchmark::State& state, TImageFormatId target) {
  InitImaging();
  SetImagingOption(OptionDDSSaveCubeMap, 0);
  SetImagingOption(OptionDDSSaveVolume, 0);
  TScratch scratch;
  TImageData source = PhotoLikeImage();
  std::string sourceFile;
  for (const char* extension : {"png", "tga"})
    if (FindFormatByExtension(extension) != nullptr) {
      sourceFile = scratch.File(std::string("source.") + extension);
      if (!SaveImageFile(sourceFile, source)) sourceFile.clear();
      if (!sourceFile.empty()) break;
    }
  state.SetLabel(sourceFile.empty() ? "source: memory" : "source: " + sourceFile.substr(sourceFile.rfind('.') + 1));
  const std::string targetFile = scratch.File("target.dds");

  double load = 0, mips = 0, blocks = 0, write = 0;
  for (auto _ : state) {
    TClock::time_point start = TClock::now();
    TImageData image;
    if (sourceFile.empty())
      DuplicateImage(source, image);
    else
      LoadImageFile(sourceFile, image);
    load += MillisecondsSince(start);

    start = TClock::now();
    TDynImageDataArray chain;
    BuildMipChain(image, 0, chain);
    SetImagingOption(OptionDDSSaveMipMapCount, int32_t(chain.size()));
    mips += MillisecondsSince(start);

    start = TClock::now();
    if (FindFormatInfo(target)->IsBlockCompressed)
      for (TImageData& level : chain) ConvertImageFormat(level, target);
    blocks += MillisecondsSince(start);

    start = TClock::now();
    if (!SaveImageFileMulti(targetFile, chain)) state.SkipWithError("the DDS file was not written");
    write += MillisecondsSince(start);

    ReleaseImageArray(chain);
    ReleaseImage(image);
  }
  ReleaseImage(source);
  const double total = load + mips + blocks + write;
  if (total > 0) {
    state.counters["load%"] = 100 * load / total;
    state.counters["mips%"] = 100 * mips / total;
    state.counters["blocks%"] = 100 * blocks / total;
    state.counters["write%"] = 100 * write / total;
  }
}

BENCHMARK_CAPTURE(BM_TextureToDds, DXT5, DXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureToDds, DXT1, DXT1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureToDds, A8R8G8B8, A8R8G8B8)->Unit(benchmark::kMillisecond);

}  // namespace
