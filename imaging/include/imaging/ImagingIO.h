// The I/O layer: one table of eight routines over an opaque handle, with back-ends for
// files (through a 16 KiB block cache), caller streams and caller memory blocks.
#pragma once

#include <cstdint>
#include <string>

#include "ImagingExport.h"

namespace imaging IMAGING_API {

/// Opaque handle: a TBufferedStream for files, the caller's TSeekableStream for streams,
/// the caller's TMemoryIOBlock for memory.
using TIOHandle = void*;

enum TIOSeekOrigin : int32_t { FromBeginning = 0, FromCurrent = 1, FromEnd = 2 };

/// The routine table every format reads and writes through; copied whole.
struct TIORoutines {
  /// File name for files; the stream or memory block itself for the other back-ends.
  TIOHandle (*OpenForReading)(const char* name);
  TIOHandle (*OpenForWriting)(const char* name);
  void (*Close)(TIOHandle handle);
  bool (*AtEnd)(TIOHandle handle);
  int32_t (*Seek)(TIOHandle handle, int32_t offset, int32_t origin);
  int32_t (*Tell)(TIOHandle handle);
  int32_t (*Read)(TIOHandle handle, void* buffer, int32_t count);
  int32_t (*Write)(TIOHandle handle, const void* buffer, int32_t count);
};

/// A caller's memory block; it never grows.
struct TMemoryIOBlock {
  uint8_t* Data = nullptr;
  int32_t Position = 0;
  int32_t Size = 0;
};

/// A seekable stream of bytes: the caller's object behind StreamBackend, and the file
/// object under TBufferedStream.
class TSeekableStream {
 public:
  virtual ~TSeekableStream() = default;
  [[nodiscard]] virtual int64_t GetSize() = 0;
  [[nodiscard]] virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t position) = 0;
  /// Returns the new position, or -1 when it cannot be reached.
  virtual int64_t Seek(int32_t offset, int32_t origin) = 0;
  /// Return the number of bytes moved.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  /// The system's reason for the last operation that came short (an fstat, seek, read or
  /// write error), for messages; empty when the stream knows none.
  [[nodiscard]] virtual std::string FailureReason() const { return {}; }
};

/// A growable in-memory stream, for coders that run on memory (JNG's embedded images).
class TMemoryStream final : public TSeekableStream {
 public:
  TMemoryStream() = default;
  TMemoryStream(const void* data, int32_t size);
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t GetSize() override { return size_; }
  int64_t GetPosition() override { return position_; }
  void SetPosition(int64_t position) override { position_ = position; }
  int64_t Seek(int32_t offset, int32_t origin) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;

  [[nodiscard]] const uint8_t* Data() const { return data_; }
  void Clear();
  /// Write of count bytes at the position whose values the caller fills in afterwards:
  /// returns where they go (null for a count Write would not take, nothing changed).
  /// Lets a reader put data straight into the stream without a buffer in between.
  [[nodiscard]] uint8_t* WriteSpace(int32_t count);

 private:
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
};

extern TIORoutines FileBackend;
extern TIORoutines ActiveFileBackend;
extern TIORoutines StreamBackend;
extern TIORoutines MemoryBackend;
/// The routines in force for the current load, save or detection.
extern TIORoutines CurrentIORoutines;

/// Fills the three built-in tables and resets the active file routines.
void InitIOBackends();
/// Copies FileBackend into ActiveFileBackend.
void ResetFileBackend();
/// Copies ActiveFileBackend into CurrentIORoutines.
void UseFileBackend();
/// Gives a format its own copy of the routines in force.
void FetchIORoutines(TIORoutines& routines);

}  // namespace imaging
