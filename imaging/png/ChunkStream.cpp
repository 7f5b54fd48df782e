// The chunk loader and saver: reading a whole file chunk by chunk into frames, and
// writing frames back as chunks with their CRCs.
#include "ChunkStream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ChunkCrc.h"
#include <imaging/Imaging.h>
#include "ImagingNetworkGraphics.h"
#include "Messages.h"

namespace imaging {

namespace {

// A chunk's length field is unsigned, but lengths from 2^31 on are not valid PNG and do
// not fit the 32-bit counts of the I/O layer.
constexpr uint32_t MaxChunkLength = INT32_MAX;
constexpr int32_t ChunkHeaderSize = 8;
constexpr int32_t ChunkCrcSize = 4;

bool IsType(const char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

uint32_t ReadBigEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

void WriteBigEndian32(uint32_t value, uint8_t* bytes) {
  bytes[0] = uint8_t(value >> 24);
  bytes[1] = uint8_t(value >> 16);
  bytes[2] = uint8_t(value >> 8);
  bytes[3] = uint8_t(value);
}

[[noreturn]] void RaiseChunkError(const char* type) {
  RaiseImagingError(messages::ChunkDataError, {std::string(type, 4)});
}

struct TChunkHeader {
  uint32_t Length = 0;
  char Type[4] = {};
};

// Reads chunks from a handle, every length checked against what the file still holds
// before anything is allocated or skipped.
class TChunkReader {
 public:
  TChunkReader(const TIORoutines& io, TIOHandle handle) : io_(io), handle_(handle) {
    const int32_t start = io_.Tell(handle_);
    end_ = std::max(io_.Seek(handle_, 0, FromEnd), start);
    io_.Seek(handle_, start, FromBeginning);
  }

  int32_t Read(void* buffer, int32_t count) { return io_.Read(handle_, buffer, count); }
  bool AtEnd() { return io_.AtEnd(handle_); }

  // False when the data ends inside the 8 header bytes: the file ends there.
  bool ReadHeader(TChunkHeader& header) {
    uint8_t bytes[ChunkHeaderSize];
    if (Read(bytes, ChunkHeaderSize) != ChunkHeaderSize) return false;
    header.Length = ReadBigEndian32(bytes);
    std::memcpy(header.Type, bytes + 4, 4);
    return true;
  }

  // The chunk's data into the one buffer that serves every chunk, then its CRC, which is
  // not checked.
  void ReadData(const TChunkHeader& header, std::vector<uint8_t>& data) {
    if (header.Length > MaxChunkLength || int64_t(header.Length) > BytesLeft()) RaiseChunkError(header.Type);
    const auto length = static_cast<int32_t>(header.Length);
    data.resize(static_cast<size_t>(length));
    if (length > 0 && Read(data.data(), length) != length) RaiseChunkError(header.Type);
    uint8_t crc[ChunkCrcSize];
    Read(crc, ChunkCrcSize);
  }

  // The chunk's data appended straight to a stream, then its CRC, which is not checked.
  void AppendData(const TChunkHeader& header, TMemoryStream& stream) {
    if (header.Length > MaxChunkLength || int64_t(header.Length) > BytesLeft()) RaiseChunkError(header.Type);
    const auto length = static_cast<int32_t>(header.Length);
    if (length > 0) {
      uint8_t* space = stream.WriteSpace(length);
      if (space == nullptr || Read(space, length) != length) RaiseChunkError(header.Type);
    }
    uint8_t crc[ChunkCrcSize];
    Read(crc, ChunkCrcSize);
  }

  // Skips data and CRC; a chunk that runs past the end takes the rest of the file.
  void Skip(const TChunkHeader& header) {
    if (header.Length > MaxChunkLength) RaiseChunkError(header.Type);
    const int64_t skip = std::min<int64_t>(int64_t(header.Length) + ChunkCrcSize, BytesLeft());
    io_.Seek(handle_, static_cast<int32_t>(skip), FromCurrent);
  }

 private:
  int64_t BytesLeft() { return std::max<int64_t>(int64_t(end_) - io_.Tell(handle_), 0); }

  const TIORoutines& io_;
  TIOHandle handle_;
  int32_t end_ = 0;
};

// Takes a header chunk's record; a chunk shorter than the record cannot be a header.
template <typename TRecord>
void TakeRecord(const TChunkHeader& header, const std::vector<uint8_t>& data, TRecord& record) {
  if (data.size() < sizeof(TRecord)) RaiseChunkError(header.Type);
  std::memcpy(&record, data.data(), sizeof(TRecord));
}

// A chunk copied into a frame or kept as the global one: its bytes and its count (whole
// palette entries, or bytes).
struct TChunkCopy {
  std::vector<uint8_t>& Data;
  int32_t& Count;
};

// The rule shared by "PLTE" and "tRNS": before any frame the chunk is the global one;
// in a frame the first one counts, and an empty one stands for the global data.
void TakeFrameOrGlobal(const std::vector<uint8_t>& data, int32_t unit, const TChunkCopy* frame,
                       const TChunkCopy& global) {
  if (frame == nullptr) {
    global.Data = data;
    global.Count = static_cast<int32_t>(data.size()) / unit;
    return;
  }
  if (!frame->Data.empty()) return;
  if (data.empty() && !global.Data.empty()) {
    frame->Data.assign(global.Data.begin(), global.Data.begin() + int64_t(global.Count) * unit);
    frame->Count = global.Count;
    return;
  }
  frame->Data = data;
  frame->Count = static_cast<int32_t>(data.size()) / unit;
}

// Writes one chunk: length and type, data, then the CRC over type and data.
void WriteChunk(const TIORoutines& io, TIOHandle handle, const char* type, const void* data, int32_t length) {
  uint8_t header[ChunkHeaderSize];
  WriteBigEndian32(static_cast<uint32_t>(length), header);
  std::memcpy(header + 4, type, 4);
  io.Write(handle, header, ChunkHeaderSize);
  if (length > 0) io.Write(handle, data, length);
  uint8_t crc[ChunkCrcSize];
  WriteBigEndian32(ChunkCrc(type, data, static_cast<size_t>(length)), crc);
  io.Write(handle, crc, ChunkCrcSize);
}

// A TMemoryStream never grows beyond signed 32 bits.
void WriteStreamChunk(const TIORoutines& io, TIOHandle handle, const char* type, TMemoryStream& stream) {
  WriteChunk(io, handle, type, stream.Data(), static_cast<int32_t>(stream.GetSize()));
}

// A raw chunk of a frame: at most the bytes the buffer holds.
void WriteBufferChunk(const TIORoutines& io, TIOHandle handle, const char* type, const std::vector<uint8_t>& data,
                      int64_t length) {
  WriteChunk(io, handle, type, data.data(),
             static_cast<int32_t>(std::clamp<int64_t>(length, 0, static_cast<int64_t>(data.size()))));
}

}  // namespace

// ---- TNGFileHandler -------------------------------------------------------------------------

void TNGFileHandler::Clear() {
  Frames.clear();
  GlobalPaletteData.clear();
  GlobalPaletteData.shrink_to_fit();
  GlobalPaletteEntries = 0;
  GlobalTransparencyData.clear();
  GlobalTransparencyData.shrink_to_fit();
  GlobalTransparencySize = 0;
}

TFrameInfo& TNGFileHandler::AddFrameInfo() { return *Frames.emplace_back(std::make_unique<TFrameInfo>()); }

TFrameInfo* TNGFileHandler::GetLastFrame() { return Frames.empty() ? nullptr : Frames.back().get(); }

// ---- TNGFileLoader --------------------------------------------------------------------------

bool TNGFileLoader::LoadFile(TIOHandle handle) {
  Clear();
  TIORoutines io;
  FetchIORoutines(io);
  TChunkReader reader(io, handle);

  uint8_t signature[NGSignatureSize];
  if (reader.Read(signature, NGSignatureSize) != NGSignatureSize) return false;
  if (std::memcmp(signature, PNGSignature, NGSignatureSize) == 0)
    FileType = ftPNG;
  else if (std::memcmp(signature, MNGSignature, NGSignatureSize) == 0)
    FileType = ftMNG;
  else if (std::memcmp(signature, JNGSignature, NGSignatureSize) == 0)
    FileType = ftJNG;
  else
    return false;

  std::vector<uint8_t> data;
  TChunkHeader header;
  MHDR = TMHDR{};
  if (FileType == ftMNG) {
    // The first chunk of an MNG file is taken as its header, whatever its type.
    if (!reader.ReadHeader(header)) return true;
    reader.ReadData(header, data);
    uint8_t record[sizeof(TMHDR)];
    TakeRecord(header, data, record);
    uint32_t fields[7];
    for (int i = 0; i < 7; ++i) fields[i] = ReadBigEndian32(record + 4 * i);
    std::memcpy(&MHDR, fields, sizeof MHDR);
  }

  while (reader.ReadHeader(header)) {
    const char* type = header.Type;
    TFrameInfo* frame = GetLastFrame();
    if (IsType(type, "IHDR")) {
      reader.ReadData(header, data);
      TFrameInfo& added = AddFrameInfo();
      added.IsJNG = false;
      TakeRecord(header, data, added.IHDR);
    } else if (IsType(type, "JHDR")) {
      reader.ReadData(header, data);
      TFrameInfo& added = AddFrameInfo();
      added.IsJNG = true;
      TakeRecord(header, data, added.JHDR);
    } else if (IsType(type, "IDAT") || IsType(type, "JDAT") || IsType(type, "JDAA")) {
      // Compressed data before any header has no image to belong to.
      if (frame == nullptr) {
        reader.Skip(header);
      } else {
        TMemoryStream& stream = IsType(type, "IDAT")   ? frame->IDATMemory
                                : IsType(type, "JDAT") ? frame->JDATMemory
                                                       : frame->JDAAMemory;
        reader.AppendData(header, stream);
      }
    } else if (IsType(type, "PLTE") || IsType(type, "tRNS")) {
      reader.ReadData(header, data);
      const bool palette = IsType(type, "PLTE");
      const int32_t unit = palette ? 3 : 1;
      const TChunkCopy global = palette ? TChunkCopy{GlobalPaletteData, GlobalPaletteEntries}
                                        : TChunkCopy{GlobalTransparencyData, GlobalTransparencySize};
      if (frame == nullptr) {
        TakeFrameOrGlobal(data, unit, nullptr, global);
      } else {
        const TChunkCopy local = palette ? TChunkCopy{frame->PaletteData, frame->PaletteEntries}
                                         : TChunkCopy{frame->TransparencyData, frame->TransparencySize};
        TakeFrameOrGlobal(data, unit, &local, global);
      }
    } else if (IsType(type, "bKGD")) {
      if (frame == nullptr) {
        reader.Skip(header);
      } else {
        reader.ReadData(header, data);
        if (frame->BackgroundData.empty()) {
          frame->BackgroundData = data;
          frame->BackgroundSize = static_cast<int32_t>(data.size());
        }
      }
    } else {
      reader.Skip(header);
    }

    if (reader.AtEnd() || IsType(type, "MEND")) break;
    if (IsType(type, "IEND") && FileType != ftMNG) break;
  }
  return true;
}

// ---- TNGFileSaver ---------------------------------------------------------------------------

void TNGFileSaver::SetFileOptions(const TNetworkGraphicsFileFormat& format) {
  PreFilter = format.PreFilter;
  CompressLevel = format.CompressLevel;
  LossyAlpha = format.LossyAlpha != 0;
  Quality = format.Quality;
  Progressive = format.Progressive != 0;
}

void TNGFileSaver::AddImageFrame(const TImageData& image, bool jng) {
  if (jng)
    AddJNGFrame(image);
  else
    AddPNGFrame(image);
}

void TNGFileSaver::SaveFile(TIOHandle handle) {
  TIORoutines io;
  FetchIORoutines(io);
  const uint8_t* signature = FileType == ftMNG ? MNGSignature : FileType == ftJNG ? JNGSignature : PNGSignature;
  io.Write(handle, signature, NGSignatureSize);

  if (FileType == ftMNG) {
    const uint32_t fields[7] = {MHDR.FrameWidth,        MHDR.FrameHeight,       MHDR.TicksPerSecond,
                                MHDR.NominalLayerCount, MHDR.NominalFrameCount, MHDR.NominalPlayTime,
                                MHDR.SimplicityProfile};
    uint8_t record[sizeof(TMHDR)];
    for (int i = 0; i < 7; ++i) WriteBigEndian32(fields[i], record + 4 * i);
    WriteChunk(io, handle, "MHDR", record, sizeof record);
  }

  for (const auto& frame : Frames) {
    if (frame->IsJNG) {
      WriteChunk(io, handle, "JHDR", &frame->JHDR, sizeof(TJHDR));
      WriteStreamChunk(io, handle, "JDAT", frame->JDATMemory);
      if (frame->JHDR.AlphaSampleDepth > 0) {
        if (frame->JHDR.AlphaCompression == 0)
          WriteStreamChunk(io, handle, "IDAT", frame->IDATMemory);
        else
          WriteStreamChunk(io, handle, "JDAA", frame->JDAAMemory);
      }
    } else {
      WriteChunk(io, handle, "IHDR", &frame->IHDR, sizeof(TIHDR));
      if (!frame->PaletteData.empty())
        WriteBufferChunk(io, handle, "PLTE", frame->PaletteData, int64_t(frame->PaletteEntries) * 3);
      if (!frame->TransparencyData.empty())
        WriteBufferChunk(io, handle, "tRNS", frame->TransparencyData, frame->TransparencySize);
      WriteStreamChunk(io, handle, "IDAT", frame->IDATMemory);
    }
    WriteChunk(io, handle, "IEND", nullptr, 0);
  }

  if (FileType == ftMNG) WriteChunk(io, handle, "MEND", nullptr, 0);
}

}  // namespace imaging
