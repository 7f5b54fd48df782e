// The quick zlib decoder: a 64-bit bit buffer over the whole input, Huffman codes decoded
// through lookup tables, and word-wide match copies while both buffers have room. Every rule
// zlib enforces is checked, and anything zlib would refuse, or could not finish, makes the
// decoder give up so that the caller's zlib run reports it.
#include "Inflate.h"

#include <cstring>

#include "Adler32.h"
#include "KernelTable.h"

namespace imaging {

namespace {

// A table entry is 32 bits:
//   bits 0-7    bits the entry consumes: its code length plus the extra bits that follow
//   bits 8-11   the code length (before the extra bits), or the index bits of a sub-table
//   bits 12-15  the kind of entry; none for a length or a distance
//   bits 16-31  literal byte, length or distance base, symbol, or the offset of a sub-table
constexpr uint32_t LiteralFlag = 0x8000;
constexpr uint32_t EndOfBlockFlag = 0x4000;
constexpr uint32_t SubTableFlag = 0x2000;
// A symbol the format does not allow (lengths 286 and 287, distances 30 and 31) or a code
// that an incomplete code set leaves unused.
constexpr uint32_t InvalidFlag = 0x1000;

// Codes of up to these lengths are decoded in one lookup; longer ones go through a
// sub-table reached from the main table.
constexpr int LitLenRootBits = 11;
constexpr int DistRootBits = 9;
constexpr int CodeLengthBits = 7;  // the longest code of the code-length code
constexpr int MaxCodeLength = 15;

constexpr int LitLenSymbols = 288;
constexpr int DistSymbols = 32;
constexpr int CodeLengthSymbols = 19;
// A block declares at most this many of each (the two extra symbols of each kind only
// exist in the fixed codes).
constexpr int MaxLitLenCodes = 286;
constexpr int MaxDistCodes = 30;

// A sub-table under a prefix holds 2^d entries for a complete subtree of depth d, which
// has at least d + 1 codes; with d at most 4 (literal/length) or 6 (distance) these bound
// the sub-table space of any code set that passes the checks.
constexpr int LitLenTableSize = (1 << LitLenRootBits) + 1024;
constexpr int DistTableSize = (1 << DistRootBits) + 512;

constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which a dynamic block lists the lengths of the code-length code.
constexpr uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The entry of each symbol without its code length.
struct TSymbolEntries {
  uint32_t LitLen[LitLenSymbols];
  uint32_t Dist[DistSymbols];
  uint32_t CodeLength[CodeLengthSymbols];
  uint8_t Reversed[256];
};

constexpr TSymbolEntries MakeSymbolEntries() {
  TSymbolEntries entries{};
  for (int s = 0; s < LitLenSymbols; ++s) {
    if (s < 256)
      entries.LitLen[s] = uint32_t(s) << 16 | LiteralFlag;
    else if (s == 256)
      entries.LitLen[s] = EndOfBlockFlag;
    else if (s < 257 + 29)
      entries.LitLen[s] = uint32_t(LengthBase[s - 257]) << 16 | LengthExtra[s - 257];
    else
      entries.LitLen[s] = InvalidFlag;
  }
  for (int s = 0; s < DistSymbols; ++s)
    entries.Dist[s] = s < 30 ? (uint32_t(DistBase[s]) << 16 | DistExtra[s]) : InvalidFlag;
  for (int s = 0; s < CodeLengthSymbols; ++s) entries.CodeLength[s] = uint32_t(s) << 16;
  for (int b = 0; b < 256; ++b) {
    int reversed = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) reversed |= 0x80 >> i;
    entries.Reversed[b] = static_cast<uint8_t>(reversed);
  }
  return entries;
}

constexpr TSymbolEntries SymbolEntries = MakeSymbolEntries();

// Codes are stored first bit first, so a table is indexed by the code's bits reversed.
uint32_t ReverseCode(uint32_t code, int length) {
  const uint32_t reversed = uint32_t(SymbolEntries.Reversed[code & 0xFF]) << 8 | SymbolEntries.Reversed[code >> 8];
  return reversed >> (16 - length);
}

// How a table treats a code set that does not fill the code space.
enum class TIncomplete {
  Refused,              // the code-length code
  LoneCode,             // literal/length: one code of length 1 is allowed
  LoneCodeOrNone,       // distance: one code of length 1, or no code at all
};

// Fills a decoding table from the code lengths of count symbols. False for a set zlib
// refuses: over-subscribed, or incomplete beyond what the kind allows.
bool BuildTable(const uint8_t* lengths, int count, const uint32_t* symbolEntries, int rootBits, int tableSize,
                TIncomplete incomplete, uint32_t* table) {
  int counts[MaxCodeLength + 1] = {};
  for (int s = 0; s < count; ++s) ++counts[lengths[s]];
  int longest = MaxCodeLength;
  while (longest > 0 && counts[longest] == 0) --longest;
  const int rootSize = 1 << rootBits;
  if (longest == 0) {
    if (incomplete != TIncomplete::LoneCodeOrNone) return false;
    for (int i = 0; i < rootSize; ++i) table[i] = InvalidFlag;
    return true;
  }
  int left = 1;
  for (int length = 1; length <= MaxCodeLength; ++length) {
    left = (left << 1) - counts[length];
    if (left < 0) return false;
  }
  if (left > 0) {
    if (incomplete == TIncomplete::Refused || longest != 1) return false;
    for (int i = 0; i < rootSize; ++i) table[i] = InvalidFlag;
  }

  // Symbols ordered by code length, then by value: the order of their canonical codes.
  uint16_t sorted[LitLenSymbols];
  int offsets[MaxCodeLength + 2];
  offsets[1] = 0;
  for (int length = 1; length <= MaxCodeLength; ++length) offsets[length + 1] = offsets[length] + counts[length];
  for (int s = 0; s < count; ++s)
    if (lengths[s] != 0) sorted[offsets[lengths[s]]++] = static_cast<uint16_t>(s);

  // The codes longer than the root share sub-tables by their first rootBits bits, and the
  // codes under one prefix follow each other in canonical order, the longest last. The
  // first pass leaves the longest length under each such prefix in the main table; the
  // second pass reads it there when it opens the prefix's sub-table.
  uint32_t code = 0;
  int index = 0;
  for (int length = 1; length <= longest; ++length, code <<= 1)
    for (int k = 0; k < counts[length]; ++k, ++index, ++code)
      if (length > rootBits) table[ReverseCode(code >> (length - rootBits), rootBits)] = uint32_t(length);

  int nextSubTable = rootSize;
  uint32_t openPrefix = UINT32_MAX;
  int openSubTable = 0;
  code = 0;
  index = 0;
  for (int length = 1; length <= longest; ++length, code <<= 1) {
    for (int k = 0; k < counts[length]; ++k, ++index, ++code) {
      const uint32_t entry = symbolEntries[sorted[index]] + (uint32_t(length) << 8) + uint32_t(length);
      const uint32_t reversed = ReverseCode(code, length);
      if (length <= rootBits) {
        for (uint32_t i = reversed; i < uint32_t(rootSize); i += 1u << length) table[i] = entry;
        continue;
      }
      const uint32_t prefix = reversed & uint32_t(rootSize - 1);
      if (prefix != openPrefix) {
        const int subBits = int(table[prefix]) - rootBits;
        if (nextSubTable + (1 << subBits) > tableSize) return false;
        openPrefix = prefix;
        openSubTable = nextSubTable;
        nextSubTable += 1 << subBits;
        table[prefix] = uint32_t(openSubTable) << 16 | SubTableFlag | uint32_t(subBits) << 8;
      }
      const int subBits = int(table[prefix] >> 8 & 0xF);
      for (uint32_t i = reversed >> rootBits; i < (1u << subBits); i += 1u << (length - rootBits))
        table[openSubTable + int(i)] = entry;
    }
  }
  return true;
}

struct TCodeTables {
  uint32_t LitLen[LitLenTableSize];
  uint32_t Dist[DistTableSize];
};

// The tables of the fixed codes, built once.
const TCodeTables& FixedTables() {
  static const TCodeTables tables = [] {
    TCodeTables fixed;
    uint8_t lengths[LitLenSymbols];
    for (int s = 0; s < LitLenSymbols; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildTable(lengths, LitLenSymbols, SymbolEntries.LitLen, LitLenRootBits, LitLenTableSize, TIncomplete::Refused,
               fixed.LitLen);
    for (int s = 0; s < DistSymbols; ++s) lengths[s] = 5;
    BuildTable(lengths, DistSymbols, SymbolEntries.Dist, DistRootBits, DistTableSize, TIncomplete::Refused, fixed.Dist);
    return fixed;
  }();
  return tables;
}

[[gnu::always_inline]] inline uint64_t Load64(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The value of an entry's extra bits, which follow its code in the bit buffer. Length and
// distance entries have no kind bits, so bits 8-13 are the code length alone (and a shift
// by them needs no mask on x86).
[[gnu::always_inline]] inline uint32_t ExtraValue(uint64_t bits, uint32_t entry) {
  return static_cast<uint32_t>((bits & ((uint64_t(1) << (entry & 0xFF)) - 1)) >> (entry >> 8 & 63));
}

// The longest output one step of the fast loop writes: two literals and a match, whose
// copy may run on by up to a word.
constexpr size_t MaxMatchLength = 258;
constexpr size_t CopyWord = 16;
constexpr size_t FastOutputRoom = 2 + MaxMatchLength + CopyWord;
// Each step of the fast loop refills twice, each time loading 8 bytes and moving on by at
// most 7.
constexpr size_t FastInputRoom = 16;

// Copies a match while the output has room for the words that run past its end.
[[gnu::always_inline]] inline uint8_t* CopyMatchFast(uint8_t* out, size_t distance, size_t length) {
  uint8_t* const end = out + length;
  const uint8_t* source = out - distance;
  if (distance >= 16) {
    // Each word is read from bytes written before it.
    do {
      std::memcpy(out, source, 16);
      out += 16;
      source += 16;
    } while (out < end);
  } else if (distance >= 8) {
    do {
      std::memcpy(out, source, 8);
      out += 8;
      source += 8;
    } while (out < end);
  } else if (distance == 1) {
    const uint64_t run = source[0] * uint64_t(0x0101010101010101);
    do {
      std::memcpy(out, &run, 8);
      out += 8;
    } while (out < end);
  } else {
    // A short period repeats at every multiple of the distance: once the first bytes are
    // out one by one, words can be copied from the first multiple of at least 8 back.
    static constexpr uint8_t Periods[8] = {0, 0, 8, 9, 8, 10, 12, 14};
    const size_t period = Periods[distance];
    const size_t lead = period - distance;
    size_t i = 0;
    for (; i < lead; ++i) out[i] = source[i];
    for (; i < length; i += 8) std::memcpy(out + i, out + i - period, 8);
  }
  return end;
}

// Where the fast loop of a block stopped: near an end of either buffer, at the end of the
// block, or at something the decoder gives up on.
enum class TFastStop { BufferEnd, EndOfBlock, Failed };

struct TFastState {
  const uint8_t* In;
  uint8_t* Out;
  uint64_t Bits;
  uint32_t Count;
};

[[gnu::always_inline]] inline uint32_t SubTableEntry(const uint32_t* table, uint32_t entry, uint64_t bits, int rootBits) {
  return table[(entry >> 16) + ((bits >> rootBits) & ((1u << (entry >> 8 & 0xF)) - 1))];
}

// Decodes a Huffman block while both buffers have room: refills without bounds checks, up
// to three literals per refill, and matches copied a word at a time. The state lives in
// locals so that it stays in registers.
[[gnu::always_inline]] inline TFastStop FastLoopBody(TFastState& state, const uint32_t* litLen, const uint32_t* dist,
                                                     const uint8_t* inFastEnd, uint8_t* outStart, uint8_t* outFastEnd) {
  constexpr uint64_t LitLenMask = (1u << LitLenRootBits) - 1;
  constexpr uint64_t DistMask = (1u << DistRootBits) - 1;
  const uint8_t* in = state.In;
  uint8_t* out = state.Out;
  uint64_t bits = state.Bits;
  // Only the low byte of count is the number of bits held: a drop subtracts the whole
  // entry, whose low byte is the bits it consumes, and the rest of count is of no meaning.
  uint32_t count = state.Count;
  const auto refill = [&] {
    bits |= Load64(in) << (count & 63);
    in += 7 - ((count >> 3) & 7);
    count |= 56;
  };
  const auto drop = [&](uint32_t entry) {
    bits >>= entry & 63;
    count -= entry;
  };
  TFastStop stop = TFastStop::BufferEnd;
  while (in < inFastEnd && out < outFastEnd) {
    refill();
    uint32_t entry = litLen[bits & LitLenMask];
    if (entry & LiteralFlag) {
      drop(entry);
      *out++ = static_cast<uint8_t>(entry >> 16);
      entry = litLen[bits & LitLenMask];
      if (entry & LiteralFlag) {
        drop(entry);
        *out++ = static_cast<uint8_t>(entry >> 16);
        entry = litLen[bits & LitLenMask];
        if (entry & LiteralFlag) {
          drop(entry);
          *out++ = static_cast<uint8_t>(entry >> 16);
          continue;
        }
      }
      // A length and a distance with their extra bits take up to 48 bits. The entry stays
      // valid: a refill only adds bits above those held.
      refill();
    }
    if (entry & (SubTableFlag | EndOfBlockFlag | InvalidFlag)) {
      if (entry & SubTableFlag) {
        entry = SubTableEntry(litLen, entry, bits, LitLenRootBits);
        if (entry & LiteralFlag) {
          drop(entry);
          *out++ = static_cast<uint8_t>(entry >> 16);
          continue;
        }
      }
      if (entry & EndOfBlockFlag) {
        drop(entry);
        stop = TFastStop::EndOfBlock;
        break;
      }
      if (entry & InvalidFlag) {
        stop = TFastStop::Failed;
        break;
      }
    }
    const size_t length = (entry >> 16) + ExtraValue(bits, entry);
    drop(entry);
    entry = dist[bits & DistMask];
    if (entry & SubTableFlag) entry = SubTableEntry(dist, entry, bits, DistRootBits);
    if (entry & InvalidFlag) {
      stop = TFastStop::Failed;
      break;
    }
    const size_t distance = (entry >> 16) + ExtraValue(bits, entry);
    drop(entry);
    if (distance > static_cast<size_t>(out - outStart)) {
      stop = TFastStop::Failed;
      break;
    }
    out = CopyMatchFast(out, distance, length);
  }
  state = {in, out, bits, count & 0xFF};
  return stop;
}

TFastStop FastLoop(TFastState& state, const uint32_t* litLen, const uint32_t* dist, const uint8_t* inFastEnd,
                   uint8_t* outStart, uint8_t* outFastEnd) {
  return FastLoopBody(state, litLen, dist, inFastEnd, outStart, outFastEnd);
}

#if VELORN_X86_SIMD
// The same loop where the processor has BMI2 (every one with AVX2 that we know of, but it
// is asked apart; the kernel table says when to use it): shifts by a register and masks of the low bits in one instruction each.
__attribute__((target("bmi2"))) TFastStop FastLoopBmi2(TFastState& state, const uint32_t* litLen,
                                                       const uint32_t* dist, const uint8_t* inFastEnd,
                                                       uint8_t* outStart, uint8_t* outFastEnd) {
  return FastLoopBody(state, litLen, dist, inFastEnd, outStart, outFastEnd);
}
#endif

// The decoder's position in both buffers and its bit buffer. Bits of the bit buffer above
// Count are either zero or the next bits of the input. Past the end of the input the bit
// buffer is filled with zero bytes, counted in Phantom; a stream that consumes any of them
// is cut short.
class TInflater {
 public:
  TInflater(const uint8_t* input, size_t size, uint8_t* output, size_t capacity)
      : In(input), InEnd(input + size), InFastEnd(size > FastInputRoom ? InEnd - FastInputRoom : input),
        OutStart(output), Out(output), OutEnd(output + capacity),
        OutFastEnd(capacity > FastOutputRoom ? OutEnd - FastOutputRoom : output), AdlerDone(output) {}

  bool Run();
  [[nodiscard]] size_t Written() const { return static_cast<size_t>(Out - OutStart); }

 private:
  bool StoredBlock();
  bool DynamicTables();
  bool HuffmanBlock(const uint32_t* litLen, const uint32_t* dist);

  // Fills the bit buffer to at least 56 bits one byte at a time, with zero bytes past the
  // end of the input. False once bits past the end have been consumed.
  bool Refill() {
    if (Phantom * 8 > Count) return false;
    while (Count <= 55) {
      uint64_t byte = 0;
      if (In < InEnd)
        byte = *In++;
      else
        ++Phantom;
      Bits |= byte << Count;
      Count += 8;
    }
    return true;
  }
  void Drop(uint32_t count) {
    Bits >>= count;
    Count -= count;
  }
  void AlignToByte() { Drop(Count & 7); }
  // The input byte after the last bit consumed, at a byte boundary: the bit buffer is
  // emptied and the input position moved back over the whole bytes it held.
  bool ReleaseBits() {
    if (Phantom * 8 > Count) return false;
    In -= Count / 8 - Phantom;
    Bits = 0;
    Count = 0;
    Phantom = 0;
    return true;
  }

  const uint8_t* In;
  const uint8_t* const InEnd;
  const uint8_t* const InFastEnd;
  uint8_t* const OutStart;
  uint8_t* Out;
  uint8_t* const OutEnd;
  uint8_t* const OutFastEnd;
  uint64_t Bits = 0;
  uint32_t Count = 0;
  uint32_t Phantom = 0;
  // The check value of the output up to AdlerDone, brought up to date after each block
  // while its bytes are still in the cache.
  uint32_t Adler = 1;
  const uint8_t* AdlerDone;

  // Room for the tables of a dynamic block and the code lengths they are built from.
  TCodeTables Tables;
  uint8_t Lengths[MaxLitLenCodes + MaxDistCodes];
};

bool TInflater::Run() {
  bool last = false;
  while (!last) {
    if (!Refill()) return false;
    last = (Bits & 1) != 0;
    const auto type = static_cast<uint32_t>(Bits >> 1 & 3);
    Drop(3);
    switch (type) {
      case 0:
        if (!StoredBlock()) return false;
        break;
      case 1:
        if (!HuffmanBlock(FixedTables().LitLen, FixedTables().Dist)) return false;
        break;
      case 2:
        if (!DynamicTables() || !HuffmanBlock(Tables.LitLen, Tables.Dist)) return false;
        break;
      default:
        return false;
    }
    Adler = Adler32(Adler, AdlerDone, static_cast<size_t>(Out - AdlerDone));
    AdlerDone = Out;
  }
  // The Adler-32 of the data follows at the next byte, most significant byte first.
  AlignToByte();
  if (!ReleaseBits() || InEnd - In < 4) return false;
  const uint32_t stored = uint32_t(In[0]) << 24 | uint32_t(In[1]) << 16 | uint32_t(In[2]) << 8 | In[3];
  return stored == Adler;
}

bool TInflater::StoredBlock() {
  AlignToByte();
  if (!Refill()) return false;
  const auto length = static_cast<uint32_t>(Bits & 0xFFFF);
  const auto complement = static_cast<uint32_t>(Bits >> 16 & 0xFFFF);
  Drop(32);
  if (length != (~complement & 0xFFFF) || !ReleaseBits()) return false;
  if (length > static_cast<size_t>(InEnd - In) || length > static_cast<size_t>(OutEnd - Out)) return false;
  if (length == 0) return true;  // a flush point; the output may be empty and have no address
  std::memcpy(Out, In, length);
  In += length;
  Out += length;
  return true;
}

bool TInflater::DynamicTables() {
  if (!Refill()) return false;
  const int litLenCodes = int(Bits & 31) + 257;
  const int distCodes = int(Bits >> 5 & 31) + 1;
  const int codeLengthCodes = int(Bits >> 10 & 15) + 4;
  Drop(14);
  if (litLenCodes > MaxLitLenCodes || distCodes > MaxDistCodes) return false;

  uint8_t codeLengthLengths[CodeLengthSymbols] = {};
  for (int i = 0; i < codeLengthCodes; ++i) {
    if (!Refill()) return false;
    codeLengthLengths[CodeLengthOrder[i]] = static_cast<uint8_t>(Bits & 7);
    Drop(3);
  }
  uint32_t codeLengthTable[1 << CodeLengthBits];
  if (!BuildTable(codeLengthLengths, CodeLengthSymbols, SymbolEntries.CodeLength, CodeLengthBits, 1 << CodeLengthBits,
                  TIncomplete::Refused, codeLengthTable))
    return false;

  const int total = litLenCodes + distCodes;
  int i = 0;
  while (i < total) {
    if (!Refill()) return false;
    const uint32_t entry = codeLengthTable[Bits & ((1u << CodeLengthBits) - 1)];
    Drop(entry & 0xFF);
    const uint32_t symbol = entry >> 16;
    if (symbol < 16) {
      Lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat;
    if (symbol == 16) {
      // Repeats the length before, so it cannot come first.
      if (i == 0) return false;
      value = Lengths[i - 1];
      repeat = 3 + int(Bits & 3);
      Drop(2);
    } else if (symbol == 17) {
      repeat = 3 + int(Bits & 7);
      Drop(3);
    } else {
      repeat = 11 + int(Bits & 127);
      Drop(7);
    }
    if (repeat > total - i) return false;
    std::memset(Lengths + i, value, static_cast<size_t>(repeat));
    i += repeat;
  }
  // A block without an end-of-block code could never end.
  if (Lengths[256] == 0) return false;
  return BuildTable(Lengths, litLenCodes, SymbolEntries.LitLen, LitLenRootBits, LitLenTableSize, TIncomplete::LoneCode,
                    Tables.LitLen) &&
         BuildTable(Lengths + litLenCodes, distCodes, SymbolEntries.Dist, DistRootBits, DistTableSize,
                    TIncomplete::LoneCodeOrNone, Tables.Dist);
}

bool TInflater::HuffmanBlock(const uint32_t* litLen, const uint32_t* dist) {
  constexpr uint64_t LitLenMask = (1u << LitLenRootBits) - 1;
  constexpr uint64_t DistMask = (1u << DistRootBits) - 1;

  // While both buffers have room.
  {
    TFastState state{In, Out, Bits, Count};
#if VELORN_X86_SIMD
    const TFastStop stop = Kernels().InflateBmi2
                               ? FastLoopBmi2(state, litLen, dist, InFastEnd, OutStart, OutFastEnd)
                               : FastLoop(state, litLen, dist, InFastEnd, OutStart, OutFastEnd);
#else
    const TFastStop stop = FastLoop(state, litLen, dist, InFastEnd, OutStart, OutFastEnd);
#endif
    In = state.In;
    Out = state.Out;
    Bits = state.Bits;
    Count = state.Count;
    if (stop == TFastStop::Failed) return false;
    if (stop == TFastStop::EndOfBlock) return true;
  }

  // Near either end: every refill and every write checked.
  for (;;) {
    if (!Refill()) return false;
    uint32_t entry = litLen[Bits & LitLenMask];
    if (entry & SubTableFlag) entry = SubTableEntry(litLen, entry, Bits, LitLenRootBits);
    if (entry & LiteralFlag) {
      if (Out == OutEnd) return false;
      Drop(entry & 0xFF);
      *Out++ = static_cast<uint8_t>(entry >> 16);
      continue;
    }
    if (entry & EndOfBlockFlag) {
      Drop(entry & 0xFF);
      return true;
    }
    if (entry & InvalidFlag) return false;
    const size_t length = (entry >> 16) + ExtraValue(Bits, entry);
    Drop(entry & 0xFF);
    // 56 bits hold a length and a distance with their extra bits.
    entry = dist[Bits & DistMask];
    if (entry & SubTableFlag) entry = SubTableEntry(dist, entry, Bits, DistRootBits);
    if (entry & InvalidFlag) return false;
    const size_t distance = (entry >> 16) + ExtraValue(Bits, entry);
    Drop(entry & 0xFF);
    if (distance > static_cast<size_t>(Out - OutStart) || length > static_cast<size_t>(OutEnd - Out)) return false;
    const uint8_t* source = Out - distance;
    for (size_t i = 0; i < length; ++i) Out[i] = source[i];
    Out += length;
  }
}

// The compression method of a zlib header that names deflate.
constexpr uint32_t DeflateMethod = 8;

}  // namespace

std::optional<size_t> TryInflate(const uint8_t* input, size_t size, uint8_t* output, size_t capacity) {
  // The header: deflate with a window of at most 32 KiB, a check value that makes the
  // two bytes a multiple of 31, and no preset dictionary.
  if (size < 2 || capacity > UINT32_MAX) return std::nullopt;
  const uint32_t method = input[0], flags = input[1];
  if ((method << 8 | flags) % 31 != 0 || (method & 15) != DeflateMethod || (method >> 4) > 7 || (flags & 0x20) != 0)
    return std::nullopt;
  TInflater inflater(input + 2, size - 2, output, capacity);
  if (!inflater.Run()) return std::nullopt;
  return inflater.Written();
}

}  // namespace imaging
