// The block cache over a file: lazy block loads, write-back of dirty blocks, and reads
// and writes that cross block boundaries.
#include "BufferedStream.h"

#include <algorithm>
#include <cstring>

#include <imaging/ImagingErrors.h>
#include "Messages.h"

namespace imaging {

namespace {

// The general errors of the cache; they are raised as plain EError.

/// The cache's message followed by the system's reason, when the stream gives one ("No
/// space left on device", "File too large"): a full disk and a bad sector need different
/// remedies.
[[noreturn]] void RaiseStreamError(const char* message, const TSeekableStream& stream) {
  const std::string reason = stream.FailureReason();
  if (reason.empty()) throw EError(message);
  throw EError(std::string(message) + messages::StreamReasonJoiner + reason);
}

}  // namespace

TBufferedStream::TBufferedStream(TSeekableStream& stream)
    : Buffer(new uint8_t[BufferSize]()), Size(static_cast<int32_t>(stream.GetSize())), Stream(stream) {}

TBufferedStream::~TBufferedStream() {
  try {
    Close();
  } catch (...) {
    // A stream destroyed without Close is being abandoned, as a rule while another error
    // unwinds; that error is the one to report.
  }
}

void TBufferedStream::Close() {
  if (Closed) return;
  // Marked first so that a failed flush is not retried by the destructor.
  Closed = true;
  Flush();
  Stream.SetPosition(GetPosition());
}

void TBufferedStream::ReadBuffer() {
  if (Stream.Seek(BufferStart, FromBeginning) == -1) RaiseStreamError(messages::StreamReadSeekFailed, Stream);
  BytesInBuffer = Stream.Read(Buffer.get(), BufferSize);
  if (BytesInBuffer <= 0) {
    BytesInBuffer = 0;
    RaiseStreamError(messages::StreamReadFailed, Stream);
  }
}

void TBufferedStream::WriteBuffer() {
  if (Stream.Seek(BufferStart, FromBeginning) == -1) RaiseStreamError(messages::StreamWriteSeekFailed, Stream);
  if (Stream.Write(Buffer.get(), BytesInBuffer) < BytesInBuffer) RaiseStreamError(messages::StreamWriteFailed, Stream);
}

void TBufferedStream::Flush() {
  if (!Dirty) return;
  WriteBuffer();
  Dirty = false;
}

int32_t TBufferedStream::Read(void* buffer, int32_t count) {
  const int64_t position = GetPosition();
  if (position + count > Size) count = static_cast<int32_t>(Size - position);
  if (count <= 0) return 0;

  auto* destination = static_cast<uint8_t*>(buffer);
  if (BytesInBuffer == 0) ReadBuffer();
  // The block may hold fewer bytes than Size promises when the file shrank under us.
  int32_t piece = std::clamp(BytesInBuffer - BufferPos, 0, count);
  std::memcpy(destination, Buffer.get() + BufferPos, static_cast<size_t>(piece));
  int32_t remaining = count - piece;
  while (remaining > 0) {
    Flush();
    BufferStart = AddWrap32(BufferStart, BufferSize);
    BufferPos = 0;
    ReadBuffer();
    destination += piece;
    piece = std::min(remaining, BytesInBuffer);
    std::memcpy(destination, Buffer.get(), static_cast<size_t>(piece));
    remaining -= piece;
  }

  BufferPos += piece;
  if (BufferPos == BufferSize) {
    Flush();
    BufferStart = AddWrap32(BufferStart, BufferSize);
    BufferPos = 0;
    BytesInBuffer = 0;
  }
  return count;
}

int32_t TBufferedStream::Write(const void* buffer, int32_t count) {
  if (count < 0) return 0;

  const auto* source = static_cast<const uint8_t*>(buffer);
  // An existing block is read first, so that a partial write keeps the rest of it.
  if (BytesInBuffer == 0 && Size > BufferStart) ReadBuffer();
  // Bytes skipped by a seek past the valid part of the block become zeros, as in a file
  // hole, instead of whatever an earlier block left in the buffer.
  if (BufferPos > BytesInBuffer)
    std::memset(Buffer.get() + BytesInBuffer, 0, static_cast<size_t>(BufferPos - BytesInBuffer));

  int32_t piece = std::min(count, BufferSize - BufferPos);
  std::memcpy(Buffer.get() + BufferPos, source, static_cast<size_t>(piece));
  Dirty = true;
  int32_t remaining = count - piece;
  while (remaining > 0) {
    BytesInBuffer = BufferSize;
    WriteBuffer();
    BufferStart = AddWrap32(BufferStart, BufferSize);
    BufferPos = 0;
    BytesInBuffer = 0;
    if (Size > BufferStart) ReadBuffer();
    source += piece;
    piece = std::min(remaining, BufferSize);
    std::memcpy(Buffer.get(), source, static_cast<size_t>(piece));
    remaining -= piece;
  }

  BufferPos += piece;
  BytesInBuffer = std::max(BytesInBuffer, BufferPos);
  Size = std::max(Size, AddWrap32(BufferStart, BytesInBuffer));
  if (BufferPos == BufferSize) {
    WriteBuffer();
    Dirty = false;
    BufferStart = AddWrap32(BufferStart, BufferSize);
    BufferPos = 0;
    BytesInBuffer = 0;
  }
  return count;
}

int32_t TBufferedStream::Seek(int32_t offset, int32_t origin) {
  int32_t position = 0;
  switch (origin) {
    case FromBeginning: position = offset; break;
    case FromCurrent: position = AddWrap32(GetPosition(), offset); break;
    case FromEnd: position = AddWrap32(Size, offset); break;
    default: throw EError(messages::StreamInvalidOrigin);
  }
  // Two's complement masking: negative positions get the block below them.
  const int32_t blockStart = position & ~(BufferSize - 1);
  if (blockStart != BufferStart) {
    Flush();
    BufferStart = blockStart;
    BytesInBuffer = 0;
  }
  BufferPos = position - blockStart;
  return position;
}

}  // namespace imaging
