// Loading and saving whole image files held in memory: the same pipelines as the entry points
// by name, over the memory routines for reading and a growing memory stream for writing.
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "LibraryState.h"
#include "Messages.h"

namespace imaging {

namespace {

std::string FirstExtension(const TImageFileFormat& format) {
  return format.ExtensionList.empty() ? std::string() : format.ExtensionList.front();
}

}  // namespace

bool LoadImageFromMemory(const void* data, int32_t size, TImageData& image) {
  RequireImagingStarted();
  if (data == nullptr || size < 0) return false;
  // The memory routines only read the block.
  TMemoryIOBlock block{static_cast<uint8_t*>(const_cast<void*>(data)), 0, size};
  CurrentIORoutines = MemoryBackend;
  TImageFileFormat* format = nullptr;
  for (const auto& candidate : FileFormats())
    if (candidate->DetectFormat(&block)) {
      format = candidate.get();
      break;
    }
  if (format == nullptr || !format->LoadEnabled) return false;
  ReleaseImage(image);
  TDynImageDataArray images;
  try {
    const TLoadMemoryScope memory;
    const bool ok = format->BeginLoad(&block, images) && format->ReadImages(&block, images, true);
    if (!format->FinishLoad(images, ok)) return false;
  } catch (...) {
    ReleaseImageArray(images);
    RaiseImagingError(messages::LoadImagesFromMemoryFailed, {FirstExtension(*format)});
  }
  // The record takes over image 0; the others are released.
  image = images.front();
  ClearImage(images.front());
  ReleaseImageArray(images);
  return true;
}

bool SaveImagesToMemory(std::string_view extension, const TDynImageDataArray& images, std::vector<uint8_t>& bytes) {
  TImageFileFormat* format = FindFormatByExtension(extension);
  if (format == nullptr || !format->SaveEnabled || !AreImagesValid(images)) return false;
  // A multi-image format stores every image, a single-image format the first.
  int32_t index = format->MultiImage ? -1 : 0;
  const auto count = static_cast<int32_t>(images.size());
  format->CheckFileLimit(images, 0, index < 0 ? count - 1 : 0);
  TMemoryStream stream;
  TSeekableStream* handle = &stream;
  bool ok = false;
  try {
    CurrentIORoutines = StreamBackend;
    ok = format->BeginSave(handle, images, index) && format->WriteImages(handle, images, index);
  } catch (...) {
    RaiseImagingError(messages::SaveImagesToMemoryFailed, {FirstExtension(*format)});
  }
  if (!ok) return false;
  bytes.assign(stream.Data(), stream.Data() + stream.GetSize());
  return true;
}

}  // namespace imaging
