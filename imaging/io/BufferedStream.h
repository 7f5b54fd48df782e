// TBufferedStream: a cache of one 16 KiB block over an open file, so that the formats'
// small reads and writes become block-sized file operations at block-aligned offsets.
#pragma once

#include <cstdint>
#include <memory>

#include <imaging/ImagingIO.h>
#include <imaging/ImagingUtility.h>

namespace imaging {

/// One block of a file held in memory. Positions and sizes are 32-bit: files of 2 GiB or
/// more are not supported, and position arithmetic wraps around at 32 bits. A block is
/// loaded lazily, when first touched after a seek, and written back when a read or write
/// crosses its end, a seek leaves it, or the stream is closed. The underlying stream stays
/// the caller's.
class TBufferedStream {
 public:
  /// Block size; a power of two, so that block starts are found by masking.
  static constexpr int32_t BufferSize = 16384;

  /// Takes the logical size from the stream (its low 32 bits); loads nothing yet.
  explicit TBufferedStream(TSeekableStream& stream);
  /// Flushes unless Close has run; a failure there is swallowed (destructors do not raise).
  ~TBufferedStream();
  TBufferedStream(const TBufferedStream&) = delete;
  TBufferedStream& operator=(const TBufferedStream&) = delete;

  /// Writes back a dirty block and leaves the underlying stream at the logical position.
  /// Raises the flush's error; runs once, later calls do nothing.
  void Close();

  /// Loads the block at BufferStart; raises when the seek fails or nothing is read.
  void ReadBuffer();
  /// Stores BytesInBuffer bytes of the block at BufferStart; raises on a short write.
  void WriteBuffer();
  /// Stores the block if it holds unwritten bytes.
  void Flush();

  /// Copies up to count bytes from the logical position; the count is cut at Size.
  int32_t Read(void* buffer, int32_t count);
  /// Copies count bytes to the logical position, growing Size; returns count.
  int32_t Write(const void* buffer, int32_t count);
  /// Moves the logical position (origin 0, 1 or 2); positions outside the file are
  /// accepted and fail only when their block is needed. Returns the new position.
  int32_t Seek(int32_t offset, int32_t origin);

  /// BufferStart + BufferPos.
  [[nodiscard]] int32_t GetPosition() const { return AddWrap32(BufferStart, BufferPos); }
  [[nodiscard]] int32_t GetSize() const { return Size; }
  [[nodiscard]] bool AtEnd() const { return GetPosition() == Size; }

  [[nodiscard]] int32_t GetBufferStart() const { return BufferStart; }
  [[nodiscard]] int32_t GetBufferPos() const { return BufferPos; }
  [[nodiscard]] int32_t GetBytesInBuffer() const { return BytesInBuffer; }
  [[nodiscard]] bool IsDirty() const { return Dirty; }
  [[nodiscard]] TSeekableStream& GetStream() const { return Stream; }

 private:
  std::unique_ptr<uint8_t[]> Buffer;
  /// File offset of the block; a multiple of BufferSize.
  int32_t BufferStart = 0;
  /// Position inside the block, 0 .. BufferSize - 1.
  int32_t BufferPos = 0;
  /// Valid bytes in Buffer; 0 while the block is not loaded.
  int32_t BytesInBuffer = 0;
  /// Logical file size, raised by writes.
  int32_t Size = 0;
  /// The block holds bytes not yet in the file.
  bool Dirty = false;
  TSeekableStream& Stream;
  bool Closed = false;
};

}  // namespace imaging
