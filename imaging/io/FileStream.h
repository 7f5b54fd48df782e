// TFileStream: a seekable stream over a POSIX file descriptor, the file object under the
// file back-end's block cache.
#pragma once

#include <cstdint>
#include <string>

#include <imaging/ImagingIO.h>

namespace imaging {

/// An open file; the descriptor is closed with the object.
class TFileStream final : public TSeekableStream {
 public:
  enum class TMode { OpenForReading, CreateForWriting };

  /// OpenForReading opens an existing file read-only and raises EFileOpenError when it
  /// cannot; CreateForWriting creates or replaces the file with read and write access and
  /// raises EFileCreateError.
  TFileStream(const char* name, TMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t GetSize() override;
  int64_t GetPosition() override;
  void SetPosition(int64_t position) override;
  /// Returns the new position, or -1 for a bad origin or a position below 0.
  int64_t Seek(int32_t offset, int32_t origin) override;
  /// Moves up to count bytes, fewer only at the end of the file or on an error.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  /// The system's text for the error of the last seek, read or write that failed.
  [[nodiscard]] std::string FailureReason() const override;

 private:
  int fd_ = -1;
  /// errno of the last failed operation; 0 after one that succeeded.
  int error_ = 0;
};

}  // namespace imaging
