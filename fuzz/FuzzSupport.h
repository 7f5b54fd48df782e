// What the fuzz targets share: library start-up for a fuzzing process, a reader run on an
// input held in memory the way a load runs it, the next step a loaded image meets, and a
// temporary file for the targets that need a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>

#include "RegisteredFormats.h"

namespace velorn::fuzz {

/// The load cap of a fuzzing process. Headers may claim images of up to the default cap
/// with a few bytes, and readers touch every byte they create (row flips, alpha scans);
/// this keeps each input far below a second and the process under 512 MiB, while every
/// code path stays reachable with images of up to 2048 x 2048 x 4 bytes.
inline constexpr int64_t FuzzLoadMemoryLimit = int64_t(16) << 20;

/// Starts the library (file routines, formats, pixel format table, options) and sets the
/// fuzzing load cap. Each target calls it once, behind a static guard.
void StartImaging();

/// The registered instance of a format class (so that its option cells are the bound ones).
template <typename TFormat>
imaging::TImageFileFormat& RegisteredFormat() {
  if (TFormat* format = imaging::testsupport::FindRegisteredFormat<TFormat>()) return *format;
  std::abort();
}

/// Starts the library and finds a format: the body of each reader target's static guard.
template <typename TFormat>
imaging::TImageFileFormat& StartWithFormat() {
  StartImaging();
  return RegisteredFormat<TFormat>();
}

/// Runs one format on the input through the memory back-end, as LoadFileImages does on a
/// file: detection, BeginLoad, ReadImages for every image, FinishLoad, all under the load
/// cap; then ExerciseImages. The library's own errors are a clean end; any other exception
/// escapes to the fuzzer as a finding.
void ReadWithFormat(imaging::TImageFileFormat& format, const uint8_t* data, size_t size);

/// Converts loaded images to A8R8G8B8 and then on to one of the target formats an entry may
/// ask for (picked by seed), up to a bounded number of bytes per input so that large images
/// do not slow the run.
void ExerciseImages(imaging::TDynImageDataArray& images, size_t seed);

/// A file of this process in a temporary directory (memory-backed when the system has
/// one), rewritten with each input and removed when the process ends normally.
class TInputFile {
 public:
  explicit TInputFile(const std::string& name);
  ~TInputFile();
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  /// Replaces the contents of the file; aborts when it cannot be written.
  void Write(const uint8_t* data, size_t size) const;
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velorn::fuzz
