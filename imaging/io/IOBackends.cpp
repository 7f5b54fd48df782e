// The three built-in routine tables (files, caller streams, caller memory blocks) and the
// tables in force for the file routines and for the current operation.
#include <algorithm>
#include <cstring>
#include <memory>

#include <imaging/ImagingIO.h>
#include <imaging/ImagingUtility.h>
#include "BufferedStream.h"
#include "FileStream.h"
#include "LibraryState.h"

namespace imaging {

TIORoutines FileBackend;
TIORoutines ActiveFileBackend;
TIORoutines StreamBackend;
TIORoutines MemoryBackend;
TIORoutines CurrentIORoutines;

namespace {

// ---- Files: a TFileStream under a TBufferedStream; the handle is the TBufferedStream.

TBufferedStream& Buffered(TIOHandle handle) { return *static_cast<TBufferedStream*>(handle); }

TIOHandle OpenFile(const char* name, TFileStream::TMode mode) {
  auto file = std::make_unique<TFileStream>(name, mode);
  auto* buffered = new TBufferedStream(*file);
  file.release();
  return buffered;
}

TIOHandle FileOpenForReading(const char* name) { return OpenFile(name, TFileStream::TMode::OpenForReading); }
TIOHandle FileOpenForWriting(const char* name) { return OpenFile(name, TFileStream::TMode::CreateForWriting); }

void FileClose(TIOHandle handle) {
  // Both objects and the descriptor are freed also when the final flush raises; the
  // cache goes first, then the file under it.
  const std::unique_ptr<TSeekableStream> file(&Buffered(handle).GetStream());
  const std::unique_ptr<TBufferedStream> buffered(&Buffered(handle));
  buffered->Close();
}

bool FileAtEnd(TIOHandle handle) { return Buffered(handle).AtEnd(); }
int32_t FileSeek(TIOHandle handle, int32_t offset, int32_t origin) { return Buffered(handle).Seek(offset, origin); }
int32_t FileTell(TIOHandle handle) { return Buffered(handle).GetPosition(); }
int32_t FileRead(TIOHandle handle, void* buffer, int32_t count) { return Buffered(handle).Read(buffer, count); }
int32_t FileWrite(TIOHandle handle, const void* buffer, int32_t count) {
  return Buffered(handle).Write(buffer, count);
}

// ---- Caller streams: the handle is the caller's TSeekableStream, which it keeps owning.

TSeekableStream& Stream(TIOHandle handle) { return *static_cast<TSeekableStream*>(handle); }

TIOHandle StreamOpen(const char* stream) { return const_cast<char*>(stream); }
void StreamClose(TIOHandle) {}
bool StreamAtEnd(TIOHandle handle) { return Stream(handle).GetSize() == Stream(handle).GetPosition(); }
int32_t StreamSeek(TIOHandle handle, int32_t offset, int32_t origin) {
  return static_cast<int32_t>(Stream(handle).Seek(offset, origin));
}
int32_t StreamTell(TIOHandle handle) { return static_cast<int32_t>(Stream(handle).GetPosition()); }
int32_t StreamRead(TIOHandle handle, void* buffer, int32_t count) { return Stream(handle).Read(buffer, count); }
int32_t StreamWrite(TIOHandle handle, const void* buffer, int32_t count) {
  return Stream(handle).Write(buffer, count);
}

// ---- Caller memory: the handle is the caller's TMemoryIOBlock; the block never grows.

TMemoryIOBlock& Block(TIOHandle handle) { return *static_cast<TMemoryIOBlock*>(handle); }

// The bytes from Position on that a transfer of count may touch. Seeks do not clamp, so
// a Position below 0 gives nothing rather than bytes before Data.
int32_t MemoryCut(const TMemoryIOBlock& block, int32_t count) {
  if (count <= 0 || block.Position < 0) return 0;
  const int64_t left = static_cast<int64_t>(block.Size) - block.Position;
  return static_cast<int32_t>(std::clamp<int64_t>(left, 0, count));
}

TIOHandle MemoryOpen(const char* block) { return const_cast<char*>(block); }
void MemoryClose(TIOHandle) {}
bool MemoryAtEnd(TIOHandle handle) { return Block(handle).Position == Block(handle).Size; }
int32_t MemorySeek(TIOHandle handle, int32_t offset, int32_t origin) {
  TMemoryIOBlock& block = Block(handle);
  switch (origin) {
    case FromBeginning: block.Position = offset; break;
    case FromCurrent: block.Position = AddWrap32(block.Position, offset); break;
    case FromEnd: block.Position = AddWrap32(block.Size, offset); break;
    default: break;
  }
  return block.Position;
}
int32_t MemoryTell(TIOHandle handle) { return Block(handle).Position; }
int32_t MemoryRead(TIOHandle handle, void* buffer, int32_t count) {
  TMemoryIOBlock& block = Block(handle);
  const int32_t moved = MemoryCut(block, count);
  if (moved > 0) std::memcpy(buffer, block.Data + block.Position, static_cast<size_t>(moved));
  block.Position += moved;
  return moved;
}
int32_t MemoryWrite(TIOHandle handle, const void* buffer, int32_t count) {
  TMemoryIOBlock& block = Block(handle);
  const int32_t moved = MemoryCut(block, count);
  if (moved > 0) std::memcpy(block.Data + block.Position, buffer, static_cast<size_t>(moved));
  block.Position += moved;
  return moved;
}

}  // namespace

void InitIOBackends() {
  FileBackend = {FileOpenForReading, FileOpenForWriting, FileClose, FileAtEnd,
                 FileSeek,           FileTell,           FileRead,  FileWrite};
  StreamBackend = {StreamOpen, StreamOpen, StreamClose, StreamAtEnd,
                   StreamSeek, StreamTell, StreamRead,  StreamWrite};
  MemoryBackend = {MemoryOpen, MemoryOpen, MemoryClose, MemoryAtEnd,
                   MemorySeek, MemoryTell, MemoryRead,  MemoryWrite};
  ResetFileBackend();
}

void ResetFileBackend() { ActiveFileBackend = FileBackend; }

void UseFileBackend() {
  RequireImagingStarted();
  CurrentIORoutines = ActiveFileBackend;
}

void FetchIORoutines(TIORoutines& routines) { routines = CurrentIORoutines; }

}  // namespace imaging
