// The registry of file format instances, its lookups by extension, by file name and by
// content, and the public load and save entry points.
#include <algorithm>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "LibraryState.h"
#include "OpenedHandle.h"

namespace imaging {

namespace {

using TFormatList = std::vector<std::unique_ptr<TImageFileFormat>>;

// Registration order is the search order of every lookup.
TFormatList& Registry() {
  static TFormatList formats;
  return formats;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return fold(x) == fold(y);
         });
}

// Releases what is left of a local image array on every path out of an entry point.
class TImageArrayGuard {
 public:
  explicit TImageArrayGuard(TDynImageDataArray& images) : images_(images) {}
  ~TImageArrayGuard() { ReleaseImageArray(images_); }
  TImageArrayGuard(const TImageArrayGuard&) = delete;
  TImageArrayGuard& operator=(const TImageArrayGuard&) = delete;

 private:
  TDynImageDataArray& images_;
};

}  // namespace

// ---- The registry -------------------------------------------------------------------------

void RegisterFileFormat(std::unique_ptr<TImageFileFormat> format) {
  if (format != nullptr) Registry().push_back(std::move(format));
}

const std::vector<std::unique_ptr<TImageFileFormat>>& FileFormats() {
  RequireImagingStarted();
  return Registry();
}

std::unique_ptr<TImageFileFormat> UnregisterFileFormat(const TImageFileFormat* format) {
  TFormatList& formats = Registry();
  const auto found =
      std::find_if(formats.begin(), formats.end(), [&](const auto& entry) { return entry.get() == format; });
  if (format == nullptr || found == formats.end()) return nullptr;
  std::unique_ptr<TImageFileFormat> taken = std::move(*found);
  formats.erase(found);
  return taken;
}

void ReleaseFileFormats() {
  TFormatList& formats = Registry();
  for (auto& format : formats) format.reset();
  formats.clear();
  formats.shrink_to_fit();
}

// ---- Lookups ------------------------------------------------------------------------------

TImageFileFormat* FindFormatByExtension(std::string_view extension) {
  RequireImagingStarted();
  if (extension.empty()) return nullptr;
  for (const auto& format : Registry())
    for (const std::string& listed : format->ExtensionList)
      if (SameTextIgnoringCase(listed, extension)) return format.get();
  return nullptr;
}

TImageFileFormat* FindFormatByFileName(std::string_view fileName) {
  RequireImagingStarted();
  for (const auto& format : Registry())
    if (format->MatchesFileName(fileName)) return format.get();
  return nullptr;
}

std::string DetectFileFormat(const std::string& fileName) {
  const auto firstExtension = [](const TImageFileFormat& format) {
    return format.ExtensionList.empty() ? std::string() : format.ExtensionList.front();
  };
  RequireImagingStarted();
  // A file that cannot be opened or read is simply not recognised.
  try {
    UseFileBackend();
    const TOpenedHandle file = TOpenedHandle::ForReading(fileName);
    // The contents decide; the name only gives precedence to the formats it matches.
    for (const auto& format : Registry())
      if (format->MatchesFileName(fileName) && format->DetectFormat(file.Handle())) return firstExtension(*format);
    for (const auto& format : Registry())
      if (format->DetectFormat(file.Handle())) return firstExtension(*format);
  } catch (...) {
  }
  return {};
}

// ---- Entry points -------------------------------------------------------------------------

bool LoadImageFile(const std::string& fileName, TImageData& image) {
  TImageFileFormat* format = FindFormatByExtension(DetectFileFormat(fileName));
  if (format == nullptr) return false;
  ReleaseImage(image);
  TDynImageDataArray images;
  const TImageArrayGuard releaseRest(images);
  if (!format->LoadFileImages(fileName, images, true) || images.empty()) return false;
  // The record takes over image 0; the guard releases the others.
  image = images.front();
  ClearImage(images.front());
  return true;
}

bool SaveImageFile(const std::string& fileName, const TImageData& image) {
  TImageFileFormat* format = FindFormatByFileName(fileName);
  if (format == nullptr) return false;
  // A shallow copy: the caller keeps the buffers.
  const TDynImageDataArray images{image};
  return format->SaveFileImages(fileName, images, true);
}

bool SaveImageFileMulti(const std::string& fileName, const TDynImageDataArray& images) {
  TImageFileFormat* format = FindFormatByFileName(fileName);
  if (format == nullptr) return false;
  return format->SaveFileImages(fileName, images, false);
}

}  // namespace imaging
