// The run-length codecs of BMP pixel data. Both decoders share one walker over the
// two-byte codes; they differ only in how a run or a literal stretch becomes pixels.
#include "BitmapRle.h"

#include <algorithm>
#include <cstring>

namespace imaging::bitmap {

namespace {

// Second bytes of the escape codes that follow a zero count.
constexpr uint8_t EndOfLine = 0;
constexpr uint8_t EndOfBitmap = 1;
constexpr uint8_t Delta = 2;

// 8-bit data: a run repeats one index; a literal stretch holds one index per byte.
struct TRle8Pixels {
  static size_t LiteralBytes(uint32_t count) { return count; }

  static void Run(uint8_t* row, int32_t x, int32_t count, uint8_t value) {
    std::memset(row + x, value, static_cast<size_t>(count));
  }
  static void Literal(uint8_t* row, int32_t x, int32_t count, const uint8_t* source, size_t available) {
    const auto copied = std::min(static_cast<size_t>(count), available);
    std::memcpy(row + x, source, copied);
  }
};

// 4-bit data: a run alternates the high and the low nibble of its byte; a literal stretch
// takes two indices from each byte, high nibble first.
struct TRle4Pixels {
  static size_t LiteralBytes(uint32_t count) { return (count + 1) / 2; }

  static void Run(uint8_t* row, int32_t x, int32_t count, uint8_t value) {
    const uint8_t nibbles[2] = {static_cast<uint8_t>(value >> 4), static_cast<uint8_t>(value & 0x0F)};
    for (int32_t i = 0; i < count; ++i) row[x + i] = nibbles[i & 1];
  }
  static void Literal(uint8_t* row, int32_t x, int32_t count, const uint8_t* source, size_t available) {
    const auto pixels = static_cast<int32_t>(std::min(static_cast<size_t>(count), available * 2));
    for (int32_t i = 0; i < pixels; ++i) {
      const uint8_t byte = source[i / 2];
      row[x + i] = (i & 1) != 0 ? byte & 0x0F : byte >> 4;
    }
  }
};

// Walks the codes. x never passes the row end (anything there writes nothing) and the
// line counter is wide enough for any number of deltas, so neither can overflow.
template <typename TPixels>
void DecodeRle(const uint8_t* data, size_t size, const TRleTarget& target) {
  const int32_t width = target.Width;
  const int64_t height = target.Height;
  if (width <= 0 || height <= 0) return;
  size_t pos = 0;
  int64_t line = 0;
  int32_t x = 0;
  while (line < height && size - pos >= 2) {
    const uint8_t count = data[pos];
    const uint8_t value = data[pos + 1];
    pos += 2;
    const int64_t row = target.TopDown ? line : height - 1 - line;
    uint8_t* rowPixels = target.Pixels + row * width;
    const int32_t room = width - x;
    if (count > 0) {
      TPixels::Run(rowPixels, x, std::min<int32_t>(count, room), value);
      x += std::min<int32_t>(count, room);
      continue;
    }
    switch (value) {
      case EndOfLine:
        ++line;
        x = 0;
        break;
      case EndOfBitmap:
        return;
      case Delta:
        if (size - pos < 2) return;
        x += std::min<int32_t>(data[pos], width - x);
        line += data[pos + 1];
        pos += 2;
        break;
      default: {
        // A literal stretch is stored padded to a whole 16-bit word.
        const size_t bytes = TPixels::LiteralBytes(value);
        const size_t available = std::min(bytes, size - pos);
        TPixels::Literal(rowPixels, x, std::min<int32_t>(value, room), data + pos, available);
        x += std::min<int32_t>(value, room);
        pos += std::min(bytes + (bytes & 1), size - pos);
        break;
      }
    }
  }
}

// Collects output bytes and hands them to the sink a full block at a time.
class TBlockWriter {
 public:
  explicit TBlockWriter(TRleSink& sink) : sink_(sink) {}

  void Put(uint8_t byte) {
    block_[count_++] = byte;
    if (count_ == Rle8BlockSize) Flush();
  }
  void Put(const uint8_t* bytes, int32_t count) {
    while (count > 0) {
      const int32_t piece = std::min(count, Rle8BlockSize - count_);
      std::memcpy(block_ + count_, bytes, static_cast<size_t>(piece));
      count_ += piece;
      bytes += piece;
      count -= piece;
      if (count_ == Rle8BlockSize) Flush();
    }
  }
  void Flush() {
    if (count_ > 0) sink_.Write(block_, count_);
    count_ = 0;
  }

 private:
  TRleSink& sink_;
  uint8_t block_[Rle8BlockSize];
  int32_t count_ = 0;
};

constexpr int32_t MaxCodeCount = 255;

}  // namespace

void DecodeRle8(const uint8_t* data, size_t size, const TRleTarget& target) {
  DecodeRle<TRle8Pixels>(data, size, target);
}

void DecodeRle4(const uint8_t* data, size_t size, const TRleTarget& target) {
  DecodeRle<TRle4Pixels>(data, size, target);
}

void EncodeRle8(const uint8_t* pixels, int32_t width, int32_t height, TRleSink& sink) {
  TBlockWriter out(sink);
  for (int32_t y = height - 1; y >= 0; --y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    int32_t x = 0;
    while (x < width) {
      const uint8_t value = row[x];
      const int32_t limit = std::min(MaxCodeCount, width - x);
      int32_t run = 1;
      while (run < limit && row[x + run] == value) ++run;
      if (run == 1) {
        // A literal stretch ends before the first pixel that equals its successor; the
        // row's last pixel has none and always belongs to it.
        int32_t literal = 1;
        while (literal < limit && (x + literal == width - 1 || row[x + literal] != row[x + literal + 1]))
          ++literal;
        if (literal > 2) {
          out.Put(0);
          out.Put(static_cast<uint8_t>(literal));
          out.Put(row + x, literal);
          if ((literal & 1) != 0) out.Put(0);
          x += literal;
          continue;
        }
      }
      out.Put(static_cast<uint8_t>(run));
      out.Put(value);
      x += run;
    }
    out.Put(0);
    out.Put(EndOfLine);
  }
  out.Put(0);
  out.Put(EndOfBitmap);
  out.Flush();
}

}  // namespace imaging::bitmap
