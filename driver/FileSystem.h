// The driver's few file-system operations: existence tests, deletion and a reader that
// reads exact byte counts from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velorn {

/// True when name is an existing regular file (a directory is not a file here).
[[nodiscard]] bool FileExists(const std::string& name);

/// Deletes a file; false when it could not be deleted.
bool DeleteFile(const std::string& name);

/// A file opened for reading (others may read it too), closed when the reader goes away.
class TFileReader {
 public:
  /// Opens name; raises imaging::EInOutError with the system's reason when it cannot.
  explicit TFileReader(const std::string& name);
  ~TFileReader();
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  /// Size of the file in bytes, taken when it was opened.
  [[nodiscard]] uint64_t Size() const { return size_; }
  /// Bytes between the read position and the end of the file.
  [[nodiscard]] uint64_t BytesLeft() const { return size_ - position_; }

  /// Raises imaging::EInOutError "Read beyond end of file" unless at least count bytes
  /// are left; lets a caller check a size read from the file before allocating for it.
  void RequireBytesLeft(uint64_t count) const;

  /// Reads exactly count bytes into buffer. Raises imaging::EInOutError "Read beyond end
  /// of file" when the file holds fewer, or with the system's reason when a read fails.
  void ReadExact(void* buffer, size_t count);

 private:
  int descriptor_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace velorn
