// Image records and arrays owned for a scope: the library's records are plain structs whose
// buffers are freed only by ReleaseImage and ReleaseImageArray.
#pragma once

#include <imaging/Imaging.h>

namespace velorn {

/// An image record released when the scope ends, also while an error unwinds; a second
/// error from there would end the process, so the first one is the one reported.
struct THeldImage {
  imaging::TImageData Image{};

  THeldImage() = default;
  ~THeldImage() { ReleaseQuietly(); }
  THeldImage(const THeldImage&) = delete;
  THeldImage& operator=(const THeldImage&) = delete;

  /// Releases the image now; an error is raised like any other.
  void Release() { imaging::ReleaseImage(Image); }
  /// Releases the image now, for work whose failure must not end the run.
  void ReleaseQuietly() {
    try {
      imaging::ReleaseImage(Image);
    } catch (...) {
    }
  }
};

/// An image array (a mip chain) released when the scope ends, on every path.
struct THeldImageArray {
  imaging::TDynImageDataArray Images;

  THeldImageArray() = default;
  ~THeldImageArray() {
    try {
      imaging::ReleaseImageArray(Images);
    } catch (...) {
    }
  }
  THeldImageArray(const THeldImageArray&) = delete;
  THeldImageArray& operator=(const THeldImageArray&) = delete;

  /// Releases the images now; an error is raised like any other.
  void Release() { imaging::ReleaseImageArray(Images); }
};

}  // namespace velorn
