// Helpers of the PNG tests: files in memory read and written through the stream routines,
// a chunk builder whose CRCs come from zlib, a chunk parser, fixtures and reference
// decodings, and the registered PNG format.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingIO.h>
#include "ImagingNetworkGraphics.h"
#include "ScopedSettings.h"

namespace imaging::testing {

using TBytes = std::vector<uint8_t>;

inline TBytes StreamBytes(TMemoryStream& stream) {
  const auto size = static_cast<size_t>(stream.GetSize());
  return size == 0 ? TBytes{} : TBytes(stream.Data(), stream.Data() + size);
}

inline void AppendBigEndian32(TBytes& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

inline uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

/// zlib's own CRC-32 of a chunk's type and data: an oracle independent of the code tested.
inline uint32_t ZlibChunkCrc(std::string_view type, const TBytes& data) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  return static_cast<uint32_t>(crc);
}

/// zlib's own deflate of a buffer.
inline TBytes ZlibCompress(const TBytes& data, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  TBytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(size);
  return out;
}

/// zlib's own inflate of a buffer whose inflated size is known.
inline TBytes ZlibInflate(const TBytes& data, size_t size) {
  TBytes out(size);
  uLongf got = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(out.data(), &got, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(got);
  return out;
}

/// Builds a file chunk by chunk.
class TChunkFile {
 public:
  explicit TChunkFile(const uint8_t* signature = PNGSignature) : bytes_(signature, signature + NGSignatureSize) {}

  TChunkFile& Chunk(std::string_view type, const TBytes& data) {
    AppendBigEndian32(bytes_, static_cast<uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), type.begin(), type.begin() + 4);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    AppendBigEndian32(bytes_, ZlibChunkCrc(type, data));
    return *this;
  }
  TChunkFile& Raw(const TBytes& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  /// A header claiming a length, without data behind it.
  TChunkFile& Header(std::string_view type, uint32_t length) {
    AppendBigEndian32(bytes_, length);
    bytes_.insert(bytes_.end(), type.begin(), type.begin() + 4);
    return *this;
  }
  TChunkFile& IHDR(uint32_t width, uint32_t height, uint8_t depth, uint8_t color, uint8_t interlace = 0,
                   uint8_t filter = 0) {
    TBytes data;
    AppendBigEndian32(data, width);
    AppendBigEndian32(data, height);
    data.insert(data.end(), {depth, color, 0, filter, interlace});
    return Chunk("IHDR", data);
  }
  TChunkFile& IEND() { return Chunk("IEND", {}); }

  [[nodiscard]] const TBytes& Bytes() const { return bytes_; }

 private:
  TBytes bytes_;
};

/// One chunk of a parsed file.
struct TParsedChunk {
  std::string Type;
  TBytes Data;
  uint32_t Crc = 0;
};

/// The chunks behind the 8-byte signature; fails the test on a malformed file.
inline std::vector<TParsedChunk> ParseChunks(const TBytes& file) {
  std::vector<TParsedChunk> chunks;
  size_t pos = NGSignatureSize;
  while (pos + 12 <= file.size()) {
    const uint32_t length = BigEndian32(&file[pos]);
    if (pos + 12 + length > file.size()) break;
    TParsedChunk chunk;
    chunk.Type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    chunk.Data.assign(file.begin() + static_cast<ptrdiff_t>(pos + 8),
                      file.begin() + static_cast<ptrdiff_t>(pos + 8 + length));
    chunk.Crc = BigEndian32(&file[pos + 8 + length]);
    chunks.push_back(std::move(chunk));
    pos += 12 + length;
  }
  EXPECT_EQ(pos, file.size()) << "the file does not end with a whole chunk";
  return chunks;
}

inline std::string FixturePath(std::string_view name) {
  return std::string(VELORN_TEST_DATA_DIR "/png/") + std::string(name);
}

inline TBytes ReadFixture(std::string_view name) {
  std::ifstream file(FixturePath(name), std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing fixture " << name;
  return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// The program's PNG format; registered here once when start-up did not register it.
inline TPNGFileFormat& PngFormat() {
  if (auto* format = dynamic_cast<TPNGFileFormat*>(FindFormatByExtension("png"))) return *format;
  InitNetworkGraphics();
  RegisterFileFormat<TPNGFileFormat>();
  return *dynamic_cast<TPNGFileFormat*>(FindFormatByExtension("png"));
}

/// Runs the PNG reader on bytes in memory; the image is empty when it returns false.
inline bool ReadPng(const TBytes& file, TImageData& image) {
  TStreamRoutines routines;
  TMemoryStream stream(file.data(), static_cast<int32_t>(file.size()));
  TDynImageDataArray images;
  const bool ok = PngFormat().ReadImages(&stream, images, true);
  ClearImage(image);
  if (ok && !images.empty()) {
    image = images[0];
    images.erase(images.begin());
  }
  ReleaseImageArray(images);
  return ok;
}

/// Runs the PNG writer on one image into bytes in memory.
inline TBytes WritePng(const TImageData& image) {
  TStreamRoutines routines;
  TMemoryStream stream;
  const TDynImageDataArray images{image};
  EXPECT_TRUE(PngFormat().WriteImages(&stream, images, 0));
  return StreamBytes(stream);
}

/// Sets an option for the scope and puts the old value back.
class TOptionValue {
 public:
  TOptionValue(int32_t id, int32_t value) : id_(id), saved_(GetImagingOption(id)) { SetImagingOption(id, value); }
  ~TOptionValue() { SetImagingOption(id_, saved_); }
  TOptionValue(const TOptionValue&) = delete;
  TOptionValue& operator=(const TOptionValue&) = delete;

 private:
  int32_t id_;
  int32_t saved_;
};

}  // namespace imaging::testing
