// PNG chunk walking for the zlib floors: every length is checked against the bytes left
// before it is used.
#include "PngStream.h"

#include <array>
#include <cstring>
#include <limits>

#include <imaging/ImagingErrors.h>

namespace floors {

namespace {

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t ChunkFrameBytes = 12;  // length, type and CRC around the data
constexpr size_t HeaderBytes = 13;
// A chunk's length field is limited to 2^31 - 1 by the format.
constexpr uint32_t MaxChunkLength = 0x7FFFFFFFu;
constexpr uint64_t MaxFilteredSize = std::numeric_limits<uint32_t>::max();

struct TColorType {
  uint8_t Type;
  uint8_t Channels;
  uint8_t DepthMask;  // bit n set: bit depth 2^n is allowed
};
constexpr TColorType ColorTypes[] = {
    {0, 1, 0x1F},  // gray: 1, 2, 4, 8, 16
    {2, 3, 0x18},  // RGB: 8, 16
    {3, 1, 0x0F},  // palette: 1, 2, 4, 8
    {4, 2, 0x18},  // gray and alpha: 8, 16
    {6, 4, 0x18},  // RGBA: 8, 16
};

// Adam7: first row, first column, row step and column step of each pass.
constexpr std::array<std::array<uint32_t, 4>, 7> Adam7Passes = {{
    {0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4}, {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1},
}};

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

const TColorType* FindColorType(uint8_t type) {
  for (const TColorType& row : ColorTypes)
    if (row.Type == type) return &row;
  return nullptr;
}

int DepthBit(uint8_t depth) {
  for (int bit = 0; bit < 5; ++bit)
    if (depth == (1 << bit)) return bit;
  return -1;
}

void ReadHeader(const uint8_t* data, TPngStream& stream) {
  stream.Width = BigEndian32(data);
  stream.Height = BigEndian32(data + 4);
  stream.BitDepth = data[8];
  stream.ColorType = data[9];
  stream.Interlaced = data[12] == 1;
  const TColorType* type = FindColorType(stream.ColorType);
  const int bit = DepthBit(stream.BitDepth);
  if (stream.Width == 0 || stream.Height == 0 || stream.Width > MaxChunkLength || stream.Height > MaxChunkLength ||
      type == nullptr || bit < 0 || (type->DepthMask >> bit & 1) == 0 || data[12] > 1)
    throw imaging::EError("PNG header holds values the format does not have");
}

[[noreturn]] void RaiseTooLarge() { throw imaging::EError("PNG rows exceed the 4 GiB one zlib call can fill"); }

// Filter byte plus packed samples of each of `rows` rows of `width` pixels. Width and
// height are below 2^31 and a pixel holds at most 64 bits, so only the product can wrap.
uint64_t PassSize(uint64_t width, uint64_t rows, const TPngStream& stream) {
  if (width == 0 || rows == 0) return 0;
  const uint64_t bitsPerPixel = uint64_t(FindColorType(stream.ColorType)->Channels) * stream.BitDepth;
  const uint64_t rowSize = 1 + (width * bitsPerPixel + 7) / 8;
  if (rowSize > MaxFilteredSize / rows) RaiseTooLarge();
  return rows * rowSize;
}

}  // namespace

void ParsePngStream(const uint8_t* data, size_t size, TPngStream& stream) {
  if (size < sizeof Signature || std::memcmp(data, Signature, sizeof Signature) != 0)
    throw imaging::EError("not a PNG file");
  stream.Idat.clear();
  bool haveHeader = false;
  size_t position = sizeof Signature;
  while (true) {
    if (size - position < ChunkFrameBytes) throw imaging::EError("PNG file ends before its IEND chunk");
    const uint32_t length = BigEndian32(data + position);
    const uint8_t* type = data + position + 4;
    if (length > MaxChunkLength || length > size - position - ChunkFrameBytes)
      throw imaging::EError("PNG chunk runs past the end of the file");
    const uint8_t* body = type + 4;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (length != HeaderBytes) throw imaging::EError("PNG header chunk has the wrong length");
      ReadHeader(body, stream);
      haveHeader = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      stream.Idat.insert(stream.Idat.end(), body, body + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    position += ChunkFrameBytes + length;
  }
  if (!haveHeader) throw imaging::EError("PNG file has no header chunk");
}

size_t FilteredSize(const TPngStream& stream) {
  uint64_t total = 0;
  if (!stream.Interlaced) {
    total = PassSize(stream.Width, stream.Height, stream);
  } else {
    for (const auto& [row, column, rowStep, columnStep] : Adam7Passes) {
      const uint64_t width = stream.Width > column ? (stream.Width - column + columnStep - 1) / columnStep : 0;
      const uint64_t rows = stream.Height > row ? (stream.Height - row + rowStep - 1) / rowStep : 0;
      total += PassSize(width, rows, stream);
    }
  }
  // Each of the (at most seven) terms is below 2^32, so the sum does not wrap.
  if (total > MaxFilteredSize) RaiseTooLarge();
  return static_cast<size_t>(total);
}

}  // namespace floors
