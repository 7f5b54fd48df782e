// The output buffer of one timed floor step. It is allocated inside the timed region, as
// the tool allocates its images, and released after the clock has stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <imaging/Imaging.h>

namespace floors {

/// Bytes a step produced: its own buffer, or an image the library loaded.
class TFloorOutput {
 public:
  TFloorOutput() = default;
  ~TFloorOutput() { Clear(); }
  TFloorOutput(const TFloorOutput&) = delete;
  TFloorOutput& operator=(const TFloorOutput&) = delete;

  /// An uninitialised buffer of `size` bytes (no clearing pass the decoders would not make).
  uint8_t* Allocate(size_t size) {
    Clear();
    owned_.reset(new uint8_t[size]);
    data_ = owned_.get();
    size_ = size;
    return owned_.get();
  }
  /// Takes over an image the library loaded; its pixels become the output.
  void Adopt(imaging::TImageData& image) {
    Clear();
    image_ = image;
    image = imaging::TImageData{};
    data_ = static_cast<const uint8_t*>(image_.Pixels);
    size_ = image_.Pixels != nullptr && image_.Size > 0 ? size_t(image_.Size) : 0;
  }
  /// Shortens the output to the bytes actually written.
  void SetSize(size_t size) {
    if (size < size_) size_ = size;
  }
  void Clear() {
    owned_.reset();
    imaging::ReleaseImage(image_);
    data_ = nullptr;
    size_ = 0;
  }

  [[nodiscard]] const uint8_t* Data() const { return data_; }
  [[nodiscard]] size_t Size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> owned_;
  imaging::TImageData image_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace floors
