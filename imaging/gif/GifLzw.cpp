// The LZW decoder and encoder of GIF image data, with the bit packing of codes into
// sub-blocks and the row order of interlaced frames.
#include "GifLzw.h"

#include <algorithm>
#include <memory>

#include <imaging/Imaging.h>
#include "Messages.h"

namespace imaging::gif {

namespace {

// ---- Decoding -------------------------------------------------------------------------------

// Codes come from the bits of consecutive sub-blocks, least significant bit first; a code
// may straddle two sub-blocks.
class TCodeReader {
 public:
  TCodeReader(const TIORoutines& io, TIOHandle handle) : io_(io), handle_(handle) {}

  /// The next code of the given width; false once the data has ended.
  bool Next(int32_t width, int32_t& code) {
    while (count_ < width) {
      if (position_ == length_ && !Refill()) return false;
      bits_ |= uint32_t(block_[position_++]) << count_;
      count_ += 8;
    }
    code = static_cast<int32_t>(bits_ & ((1u << width) - 1));
    bits_ >>= width;
    count_ -= width;
    return true;
  }

 private:
  // A zero-size sub-block and the end of the input both end the data; a sub-block cut
  // short by the end of the input still gives the bytes it has.
  bool Refill() {
    if (ended_) return false;
    uint8_t size = 0;
    const int32_t read = io_.Read(handle_, &size, 1) == 1 && size > 0 ? io_.Read(handle_, block_, size) : 0;
    if (read <= 0) {
      ended_ = true;
      return false;
    }
    length_ = read;
    position_ = 0;
    return true;
  }

  const TIORoutines& io_;
  TIOHandle handle_;
  uint8_t block_[LzwSubBlockSize];
  int32_t length_ = 0;
  int32_t position_ = 0;
  uint32_t bits_ = 0;  // at most 7 + 12 bits are held
  int32_t count_ = 0;
  bool ended_ = false;
};

struct TPass {
  int32_t FirstRow;
  int32_t Step;
};
constexpr TPass InterlacedPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
constexpr TPass SequentialPasses[] = {{0, 1}};

// Collects pixels into the current row and hands each full row to the sink; pixels after
// the last row are dropped.
class TRowOutput {
 public:
  TRowOutput(int32_t width, int32_t height, bool interlaced, TGifRowSink& sink, uint8_t* row)
      : width_(width),
        height_(height),
        passes_(interlaced ? InterlacedPasses : SequentialPasses),
        passCount_(interlaced ? int32_t(std::size(InterlacedPasses)) : 1),
        sink_(sink),
        row_(row),
        done_(width <= 0 || height <= 0) {}

  [[nodiscard]] bool Done() const { return done_; }

  void Put(uint8_t pixel) {
    if (done_) return;
    row_[x_++] = pixel;
    if (x_ == width_) EndRow();
  }

  /// Writes stack[count - 1] first and stack[0] last.
  void PutReversed(const uint8_t* stack, int32_t count) {
    while (count > 0 && !done_) {
      const int32_t n = std::min(count, width_ - x_);
      uint8_t* out = row_ + x_;
      const uint8_t* in = stack + count;
      for (int32_t i = 0; i < n; ++i) out[i] = *--in;
      count -= n;
      x_ += n;
      if (x_ == width_) EndRow();
    }
  }

  /// Delivers the rest of the current row and every row not reached yet with index 0: a
  /// frame whose data ends early holds zeros where it was not decoded.
  void FillRemaining() {
    if (done_) return;
    std::fill(row_ + x_, row_ + width_, uint8_t(0));
    EndRow();
    std::fill(row_, row_ + width_, uint8_t(0));
    while (!done_) EndRow();
  }

 private:
  void EndRow() {
    sink_.StoreRow(y_, row_);
    x_ = 0;
    y_ += passes_[pass_].Step;
    // A pass whose first row lies below the frame has no rows.
    while (y_ >= height_) {
      if (++pass_ == passCount_) {
        done_ = true;
        return;
      }
      y_ = passes_[pass_].FirstRow;
    }
  }

  const int32_t width_;
  const int32_t height_;
  const TPass* passes_;
  const int32_t passCount_;
  TGifRowSink& sink_;
  uint8_t* row_;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t pass_ = 0;
  bool done_;
};

// The string table: each code beyond the end code is a shorter string (its prefix code)
// followed by one character. The stack holds a string backwards while it is unwound; the
// longest string any table can hold fits in it.
struct TDecoderTables {
  uint16_t Prefix[LzwTableSize];
  uint8_t Suffix[LzwTableSize];
  uint8_t Stack[LzwTableSize + 1];
};

[[noreturn]] void FailDecoding() { RaiseImagingError(messages::GifLzwDecodingError); }

// ---- Encoding -------------------------------------------------------------------------------

// Packs codes least significant bit first and writes each 255 bytes as a sub-block; the
// size byte sits in front of the data so that a sub-block goes out in one write.
class TCodeWriter {
 public:
  TCodeWriter(const TIORoutines& io, TIOHandle handle) : io_(io), handle_(handle) {}

  void Put(int32_t code, int32_t width) {
    bits_ |= uint32_t(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      block_[1 + length_++] = static_cast<uint8_t>(bits_);
      bits_ >>= 8;
      count_ -= 8;
      if (length_ == LzwSubBlockSize) WriteBlock();
    }
  }

  /// Writes the last bits rounded up to a whole byte and the zero-size sub-block.
  void Finish() {
    if (count_ > 0) {
      block_[1 + length_++] = static_cast<uint8_t>(bits_);
      bits_ = 0;
      count_ = 0;
    }
    if (length_ > 0) WriteBlock();
    const uint8_t terminator = 0;
    io_.Write(handle_, &terminator, 1);
  }

 private:
  void WriteBlock() {
    block_[0] = static_cast<uint8_t>(length_);
    io_.Write(handle_, block_, length_ + 1);
    length_ = 0;
  }

  const TIORoutines& io_;
  TIOHandle handle_;
  uint8_t block_[1 + LzwSubBlockSize];
  int32_t length_ = 0;
  uint32_t bits_ = 0;  // at most 7 + 12 bits are held
  int32_t count_ = 0;
};

constexpr int32_t EncoderCodeBits = 8;
constexpr int32_t EncoderClearCode = 1 << EncoderCodeBits;
constexpr int32_t EncoderEndCode = EncoderClearCode + 1;
// The table starts again before its last two codes are taken, so that no code needs
// more than 12 bits.
constexpr int32_t EncoderResetCode = LzwTableSize - 2;
// A prime well above the 3838 strings a table holds between resets keeps probe runs short.
constexpr uint32_t HashSlotCount = 17777;

// The string table of the encoder: slots of an open-addressing hash table refer to codes
// (0 marks an empty slot: no string has a code that low), and each code's string is its
// prefix code followed by one character.
struct TEncoderTables {
  uint16_t Slots[HashSlotCount];
  uint16_t Prefix[LzwTableSize];
  uint8_t Character[LzwTableSize];
};

// The hash of a one-character string, and of a string of hash h extended by c as its
// k-th character. Strings are told apart by their prefix and character, never by the
// hash, so the codes written do not depend on it.
uint32_t SingleCharacterHash(uint8_t c) { return (uint32_t(c) + 3) * 301; }
uint32_t ExtendedHash(uint32_t h, uint8_t c, int32_t k) {
  return static_cast<uint32_t>((uint64_t(c) + uint64_t(k) + 4) * h % HashSlotCount);
}

}  // namespace

void DecodeGifLzw(const TIORoutines& io, TIOHandle handle, int32_t width, int32_t height, bool interlaced,
                  TGifRowSink& sink) {
  uint8_t minCodeSize = 0;
  if (io.Read(handle, &minCodeSize, 1) != 1) minCodeSize = 0;
  const int32_t rootBits = minCodeSize;
  if (rootBits < LzwMinCodeSizeLow || rootBits > LzwMinCodeSizeHigh) FailDecoding();

  const int32_t clearCode = 1 << rootBits;
  const int32_t endCode = clearCode + 1;
  const int32_t firstFreeCode = clearCode + 2;
  const auto rootMask = static_cast<uint32_t>(clearCode - 1);

  const auto tables = std::make_unique<TDecoderTables>();
  const auto row = std::make_unique_for_overwrite<uint8_t[]>(size_t(std::max(width, 1)));
  uint16_t* const prefix = tables->Prefix;
  uint8_t* const suffix = tables->Suffix;
  uint8_t* const stack = tables->Stack;
  constexpr int32_t StackSize = int32_t(sizeof tables->Stack);

  TCodeReader reader(io, handle);
  TRowOutput output(width, height, interlaced, sink, row.get());
  int32_t codeBits = rootBits + 1;
  int32_t limit = 1 << codeBits;
  int32_t nextCode = firstFreeCode;
  bool tableFull = false;
  // No string precedes the first code unless a clear code came before it.
  int32_t previous = -1;
  uint8_t first = 0;
  int32_t code = 0;
  for (;;) {
    if (!reader.Next(codeBits, code)) FailDecoding();
    if (code == endCode || output.Done()) break;

    if (code == clearCode) {
      codeBits = rootBits + 1;
      limit = 1 << codeBits;
      nextCode = firstFreeCode;
      tableFull = false;
      if (!reader.Next(codeBits, code)) FailDecoding();
      first = static_cast<uint8_t>(uint32_t(code) & rootMask);
      output.Put(first);
      previous = code;
      continue;
    }

    int32_t depth = 0;
    int32_t current = code;
    if (code >= nextCode) {
      // The code being defined right now: the previous string and its own first character.
      if (previous < 0) FailDecoding();
      stack[depth++] = first;
      current = previous;
    }
    while (current >= clearCode) {
      // The clear and end codes and codes not defined yet hold no string; a chain that
      // would not fit the stack can only be a loop.
      if (current < firstFreeCode || current >= nextCode || depth == StackSize - 1) FailDecoding();
      stack[depth++] = suffix[current];
      current = prefix[current];
    }
    first = static_cast<uint8_t>(current);
    stack[depth++] = first;
    output.PutReversed(stack, depth);

    if (!tableFull && previous >= 0) {
      prefix[nextCode] = static_cast<uint16_t>(previous);
      suffix[nextCode] = first;
      if (++nextCode == limit) {
        if (codeBits < LzwMaxCodeBits) {
          ++codeBits;
          limit <<= 1;
        } else {
          tableFull = true;
        }
      }
    }
    previous = code;
  }
  output.FillRemaining();
}

void EncodeGifLzw(const TIORoutines& io, TIOHandle handle, const uint8_t* pixels, size_t count) {
  const uint8_t minCodeSize = EncoderCodeBits;
  io.Write(handle, &minCodeSize, 1);

  const auto tables = std::make_unique<TEncoderTables>();
  uint16_t* const slots = tables->Slots;
  uint16_t* const prefix = tables->Prefix;
  uint8_t* const character = tables->Character;

  TCodeWriter writer(io, handle);
  int32_t lastCode = EncoderEndCode;
  int32_t codeBits = EncoderCodeBits + 1;
  int32_t limit = 1 << codeBits;
  writer.Put(EncoderClearCode, codeBits);

  // The current string: its code (-1 while empty), its hash and its length.
  int32_t current = -1;
  uint32_t currentHash = 0;
  int32_t currentLength = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = pixels[i];
    if (current < 0) {
      current = c;
      currentHash = SingleCharacterHash(c);
      currentLength = 1;
      continue;
    }
    const uint32_t hash = ExtendedHash(currentHash, c, currentLength + 1);
    uint32_t slot = hash;
    // The table never holds more strings than it has slots, so an empty slot ends the probe.
    while (slots[slot] != 0 && (prefix[slots[slot]] != current || character[slots[slot]] != c))
      if (++slot == HashSlotCount) slot = 0;
    if (slots[slot] != 0) {
      current = slots[slot];
      currentHash = hash;
      ++currentLength;
      continue;
    }

    writer.Put(current, codeBits);
    const int32_t code = ++lastCode;
    prefix[code] = static_cast<uint16_t>(current);
    character[code] = c;
    slots[slot] = static_cast<uint16_t>(code);
    current = c;
    currentHash = SingleCharacterHash(c);
    currentLength = 1;
    if (code == limit) {
      limit <<= 1;
      ++codeBits;
    } else if (code >= EncoderResetCode) {
      writer.Put(current, codeBits);
      writer.Put(EncoderClearCode, codeBits);
      current = -1;
      std::fill(slots, slots + HashSlotCount, uint16_t(0));
      lastCode = EncoderEndCode;
      codeBits = EncoderCodeBits + 1;
      limit = 1 << codeBits;
    }
  }
  if (current >= 0) writer.Put(current, codeBits);
  // A decoder defines one more code when it reads the last string; when that code takes
  // the last one of the current width it reads the end code a bit wider.
  const bool decoderWidens = current >= 0 && lastCode + 1 == limit && codeBits < LzwMaxCodeBits;
  writer.Put(EncoderEndCode, decoderWidens ? codeBits + 1 : codeBits);
  writer.Finish();
}

}  // namespace imaging::gif
