// The shared parts of the fuzz targets: start-up, the in-memory load, the conversion of
// what was loaded, and the per-process input file.
#include "FuzzSupport.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include <imaging/ImagingErrors.h>
#include <imaging/ImagingIO.h>

namespace velorn::fuzz {

namespace {

// Converting a 1 MiB image takes a few milliseconds under the sanitizers; larger images
// add time without reaching other code.
constexpr int64_t ExercisedBytesPerInput = int64_t(1) << 20;
// Block compression and quantization take longer per pixel: they get smaller images.
constexpr int64_t EncodedBytesPerInput = int64_t(64) << 10;

// Target formats of every family, the block formats and Index8 (the quantizer) included.
constexpr imaging::TImageFormatId TargetFormats[] = {
    imaging::Index8, imaging::Gray8,    imaging::A16Gray16,    imaging::R5G6B5, imaging::A4R4G4B4,
    imaging::R8G8B8, imaging::X8R8G8B8, imaging::A16B16G16R16, imaging::R16F,   imaging::A32B32G32R32F,
    imaging::DXT1,   imaging::DXT3,     imaging::DXT5,         imaging::BTC,
};

// Releases the images of one input on every path.
class TImagesGuard {
 public:
  explicit TImagesGuard(imaging::TDynImageDataArray& images) : images_(images) {}
  ~TImagesGuard() { imaging::ReleaseImageArray(images_); }
  TImagesGuard(const TImagesGuard&) = delete;
  TImagesGuard& operator=(const TImagesGuard&) = delete;

 private:
  imaging::TDynImageDataArray& images_;
};

}  // namespace

void StartImaging() {
  imaging::InitImaging();
  imaging::SetLoadMemoryLimit(FuzzLoadMemoryLimit);
}

void ReadWithFormat(imaging::TImageFileFormat& format, const uint8_t* data, size_t size) {
  imaging::TMemoryIOBlock block;
  // The readers only read; the memory back-end writes only when asked to.
  block.Data = const_cast<uint8_t*>(data);
  block.Size = static_cast<int32_t>(std::min<size_t>(size, INT_MAX));
  imaging::CurrentIORoutines = imaging::MemoryBackend;
  imaging::TDynImageDataArray images;
  const TImagesGuard release(images);
  try {
    const imaging::TLoadMemoryScope memory;
    if (!format.DetectFormat(&block)) return;
    const bool ok = format.BeginLoad(&block, images) && format.ReadImages(&block, images, false);
    if (!format.FinishLoad(images, ok)) return;
  } catch (const imaging::EError&) {
    return;
  }
  ExerciseImages(images, size);
}

void ExerciseImages(imaging::TDynImageDataArray& images, size_t seed) {
  int64_t budget = ExercisedBytesPerInput;
  int64_t encodeBudget = EncodedBytesPerInput;
  const imaging::TImageFormatId target = TargetFormats[seed % std::size(TargetFormats)];
  for (imaging::TImageData& image : images) {
    if (image.Size > budget) break;
    budget -= image.Size;
    try {
      imaging::ConvertImageFormat(image, imaging::A8R8G8B8);
      if (image.Size > encodeBudget) continue;
      encodeBudget -= image.Size;
      imaging::ConvertImageFormat(image, target);
    } catch (const imaging::EError&) {
    }
  }
}

TInputFile::TInputFile(const std::string& name) {
  std::error_code error;
  std::filesystem::path directory = "/dev/shm";
  if (!std::filesystem::is_directory(directory, error) || ::access(directory.c_str(), W_OK) != 0)
    directory = std::filesystem::temp_directory_path();
  // Parallel fuzzing processes each need their own file.
  path_ = (directory / ("velorn-fuzz-" + std::to_string(::getpid()) + "-" + name)).string();
}

TInputFile::~TInputFile() { std::remove(path_.c_str()); }

void TInputFile::Write(const uint8_t* data, size_t size) const {
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  if (file == nullptr) std::abort();
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) std::abort();
}

}  // namespace velorn::fuzz
