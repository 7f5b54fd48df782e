// The quick zlib decoder held against zlib itself: streams of every level, strategy and
// flush pattern decode on the quick path to zlib's bytes; hand-made streams at each rule of
// the format; and thousands of damaged streams where InflateInto and DecompressBuf give
// exactly zlib's outcome, while the quick decoder finishes exactly the streams zlib finishes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestSimd.h"
#include "Adler32.h"
#include "Inflate.h"
#include "Zlib.h"

using namespace imaging;

namespace {

using TBytes = std::vector<uint8_t>;

// ---- zlib as the oracle ---------------------------------------------------------------------

// What an inflate gave: the error ("class: message"), or the count, the bytes up to it and
// whether zlib saw the end of the stream.
struct TOutcome {
  // Empty means success. On failure it is the sole field set; Count stays -1 and Bytes stays
  // empty.
  std::string Error;
  int64_t Count = -1;
  TBytes Bytes;
  // Set by the zlib helpers alone. InflateInto and DecompressBuf don't report it here, so outcomes
  // built by OutcomeOf keep false.
  bool Ended = false;
};

// Ended is left out because only zlib's side fills it. Comparing it would make each finished
// stream differ from our outcome for the same bytes.
bool operator==(const TOutcome& a, const TOutcome& b) {
  return a.Error == b.Error && a.Count == b.Count && a.Bytes == b.Bytes;
}

// Prints the count but not the bytes, so two outcomes that differ only in content look alike in a
// failure message.
std::ostream& operator<<(std::ostream& stream, const TOutcome& outcome) {
  if (!outcome.Error.empty()) return stream << outcome.Error;
  return stream << outcome.Count << " bytes";
}

// Uses the same "class: message" form that OutcomeOf builds from an exception, so both sides
// compare as plain strings. Z_DATA_ERROR, for example, gives "EDecompressionError: zlib: data
// error".
std::string ZlibErrorText(int code) { return std::string("EDecompressionError: zlib: ") + zError(code); }

// zlib's inflate into a buffer of capacity bytes, stopping when it is full.
TOutcome ZlibInflateInto(const TBytes& input, int32_t capacity) {
  TBytes output(static_cast<size_t>(capacity));
  // Zeroing leaves the allocator fields null, which makes inflateInit use zlib's own allocation
  // functions.
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  EXPECT_EQ(inflateInit(&stream), Z_OK);
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(capacity);
  TOutcome outcome;
  int result;
  // A stream cut short ends in an error here, not in an endless loop: once the input is used up, a
  // call that makes no progress returns Z_BUF_ERROR, which is negative.
  while ((result = inflate(&stream, Z_NO_FLUSH)) != Z_STREAM_END) {
    // Z_NEED_DICT is positive, so the sign test alone would miss it, and the loop would repeat the
    // same answer for ever.
    if (result < 0 || result == Z_NEED_DICT) {
      outcome.Error = ZlibErrorText(result);
      inflateEnd(&stream);
      return outcome;
    }
    // Tested after the error check, so a fault found in the call that fills the buffer still
    // counts as an error. A full buffer without a fault is a success with Ended false, even if the
    // stream has more data or lacks its trailer.
    if (stream.avail_out == 0) break;
  }
  outcome.Ended = result == Z_STREAM_END;
  outcome.Count = static_cast<int64_t>(stream.total_out);
  outcome.Bytes.assign(output.begin(), output.begin() + static_cast<ptrdiff_t>(outcome.Count));
  inflateEnd(&stream);
  return outcome;
}

// zlib's inflate into a block that starts at the hint and grows by the input size rounded
// up to 256 bytes, stopping at the limit when there is one.
TOutcome ZlibDecompress(const TBytes& input, int32_t hint, int32_t limit) {
  const auto size = static_cast<int64_t>(input.size());
  // An input of 300 bytes gives steps of 512. An empty input would round to 0, so the minimum of
  // 256 keeps the first block and its growth from being empty.
  const int64_t step = std::max<int64_t>((size + 255) / 256 * 256, 256);
  int64_t capacity = hint > 0 ? hint : step;
  if (limit > 0) capacity = std::min<int64_t>(capacity, limit);
  TBytes output(static_cast<size_t>(capacity));
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  EXPECT_EQ(inflateInit(&stream), Z_OK);
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  TOutcome outcome;
  int result;
  while ((result = inflate(&stream, Z_NO_FLUSH)) != Z_STREAM_END) {
    if (result < 0 || result == Z_NEED_DICT) {
      outcome.Error = ZlibErrorText(result);
      inflateEnd(&stream);
      return outcome;
    }
    // With room left there is nothing to grow. The next call either goes on or reports Z_BUF_ERROR
    // because the input has run out.
    if (stream.avail_out != 0) continue;
    const auto done = static_cast<int64_t>(stream.total_out);
    // Reaching the limit is a success with the bytes so far, not an error, just as a full buffer
    // is in ZlibInflateInto.
    if (limit > 0 && done >= limit) break;
    int64_t grown = done + step;
    if (limit > 0) grown = std::min<int64_t>(grown, limit);
    output.resize(static_cast<size_t>(grown));
    // The resize may have moved the block, so the output pointer is worked out again from the
    // bytes already done.
    stream.next_out = output.data() + done;
    stream.avail_out = static_cast<uInt>(grown - done);
  }
  outcome.Ended = result == Z_STREAM_END;
  outcome.Count = static_cast<int64_t>(stream.total_out);
  outcome.Bytes.assign(output.begin(), output.begin() + static_cast<ptrdiff_t>(outcome.Count));
  inflateEnd(&stream);
  return outcome;
}

// Runs a callable that fills in the outcome and turns a thrown EError into its text. Exceptions of
// other types pass through and fail the test.
template <typename TRun>
TOutcome OutcomeOf(TRun run) {
  TOutcome outcome;
  try {
    run(outcome);
  } catch (const EError& error) {
    // Starts again from an empty outcome, so that anything the callable had set before throwing
    // doesn't stay beside the error.
    outcome = TOutcome{};
    outcome.Error = std::string(error.ClassName()) + ": " + error.Message();
  }
  return outcome;
}

TOutcome OurInflateInto(const TBytes& input, int32_t capacity) {
  return OutcomeOf([&](TOutcome& outcome) {
    // Exactly the capacity, so that the sanitizers see a write past it.
    TBytes output(static_cast<size_t>(capacity));
    // The bytes are copied out because the buffer ends with the lambda. If InflateInto throws,
    // neither field is set.
    outcome.Count = InflateInto(input.data(), static_cast<int32_t>(input.size()), output.data(), capacity);
    outcome.Bytes.assign(output.begin(), output.begin() + static_cast<ptrdiff_t>(outcome.Count));
  });
}

// The counterpart of ZlibDecompress, called with the same hint and limit, where a limit of 0 means
// none.
TOutcome OurDecompress(const TBytes& input, int32_t hint, int32_t limit) {
  return OutcomeOf([&](TOutcome& outcome) {
    const TByteBlock block = DecompressBuf(input.data(), static_cast<int32_t>(input.size()), hint, limit);
    outcome.Count = block.Size();
    outcome.Bytes.assign(block.Data(), block.Data() + block.Size());
  });
}

// The quick decoder alone, into a buffer of exactly the capacity.
std::optional<TBytes> QuickInflate(const TBytes& input, size_t capacity) {
  // An empty result says only that the quick decoder didn't finish the stream within this
  // capacity, with no reason given. An empty vector is a finished stream of no bytes.
  TBytes output(capacity);
  const std::optional<size_t> written = TryInflate(input.data(), input.size(), output.data(), capacity);
  if (!written) return std::nullopt;
  output.resize(*written);
  return output;
}

// ---- Streams to decode ----------------------------------------------------------------------

TBytes RandomBytes(size_t size, uint32_t seed) {
  // A fixed seed gives the same bytes on every run, so a failing case can be repeated. Periodic
  // relies on this too: an equal seed and length give an equal pattern.
  std::mt19937 random(seed);
  TBytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Words from a small vocabulary: matches of many lengths and distances.
TBytes TextLike(size_t size, uint32_t seed) {
  static const char* const words[] = {"texture ", "mip ", "level ", "alpha ", "channel ", "block ", "the ",
                                      "of ", "compressed ", "surface ", "\n", "pixel ", "a ", "filter "};
  std::mt19937 random(seed);
  TBytes bytes;
  // The last word may run past the size and is then cut by the resize below.
  while (bytes.size() < size) {
    const char* word = words[random() % std::size(words)];
    bytes.insert(bytes.end(), word, word + std::strlen(word));
  }
  bytes.resize(size);
  return bytes;
}

// Runs that repeat a random pattern of one period: long matches at that distance.
TBytes Periodic(size_t size, size_t period, uint32_t seed) {
  const TBytes pattern = RandomBytes(period, seed);
  TBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = pattern[i % period];
  return bytes;
}

// Rows of a smooth image after a Paeth-like difference: small values with sensor noise,
// the bytes of a PNG image's data.
TBytes FilteredRows(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  TBytes bytes(size);
  // Each row is one filter byte of value 4 and 4096 data bytes. A data byte is -3 to 3, plus 1
  // except where i % 4 is 3, stored modulo 256: -3 becomes 253.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = i % 4097 == 0 ? 4 : static_cast<uint8_t>(int(random() % 7) - 3 + int(i % 4 == 3 ? 0 : 1));
  return bytes;
}

// The tests fill this by position, as in {9, Z_HUFFMAN_ONLY}, so the order of the fields matters.
struct TDeflateSettings {
  int Level = 6;
  int Strategy = Z_DEFAULT_STRATEGY;
  size_t ChunkSize = 0;  // 0: the whole input in one call
  int Flush = Z_NO_FLUSH;  // after each chunk
};

// zlib's deflate, fed in chunks with a flush after each when asked.
TBytes Deflate(const TBytes& data, const TDeflateSettings& settings) {
  z_stream stream{};
  // 15 window bits ask for a 32 KiB window with the zlib header and Adler-32 around the data.
  EXPECT_EQ(deflateInit2(&stream, settings.Level, Z_DEFLATED, 15, 8, settings.Strategy), Z_OK);
  // deflateBound doesn't allow for flushes, so each chunk gets 16 bytes more. The room must
  // suffice because each chunk is given to deflate in a single call: 60000 bytes in chunks of 7
  // add 8571 * 16 bytes.
  TBytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64 +
             (settings.ChunkSize ? data.size() / settings.ChunkSize * 16 : 0));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  size_t done = 0;
  // The body runs at least once, so empty data still gets its Z_FINISH call and becomes a complete
  // stream.
  do {
    const size_t chunk = settings.ChunkSize ? std::min(settings.ChunkSize, data.size() - done) : data.size() - done;
    stream.next_in = const_cast<Bytef*>(data.data() + done);
    stream.avail_in = static_cast<uInt>(chunk);
    done += chunk;
    // The last chunk finishes the stream whatever flush was asked for.
    const int flush = done == data.size() ? Z_FINISH : settings.Flush;
    const int result = deflate(&stream, flush);
    EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END);
  } while (done < data.size());
  // deflateEnd returns Z_DATA_ERROR when the stream was not finished, so this also proves that the
  // final call wrote everything.
  EXPECT_EQ(deflateEnd(&stream), Z_OK);
  out.resize(stream.total_out);
  return out;
}

// Checks one valid stream of data: the quick path takes it at every capacity that holds
// the data, and InflateInto gives zlib's outcome around the exact size.
void ExpectQuickAndExact(const TBytes& stream, const TBytes& data) {
  // The assertions in this helper leave only the helper, so a calling loop goes on with its next
  // stream.
  const std::optional<TBytes> quick = QuickInflate(stream, data.size());
  ASSERT_TRUE(quick.has_value()) << "a valid stream left the quick path";
  ASSERT_TRUE(*quick == data);
  EXPECT_TRUE(QuickInflate(stream, data.size() + 1).has_value());
  if (!data.empty()) {
    // One byte too few must make the quick decoder give up; it may not return a partial result as
    // finished.
    EXPECT_FALSE(QuickInflate(stream, data.size() - 1).has_value());
  }
  for (const size_t capacity : {data.size() - 1, data.size(), data.size() + 1}) {
    // For empty data, size() - 1 wraps to the largest size_t and is dropped here, as is a capacity
    // of 0. That leaves capacity 1 as the one tried.
    if (capacity < 1 || capacity > size_t(INT32_MAX)) continue;
    const auto c = static_cast<int32_t>(capacity);
    EXPECT_EQ(OurInflateInto(stream, c), ZlibInflateInto(stream, c)) << "capacity " << capacity;
  }
}

// ---- Hand-made streams ----------------------------------------------------------------------

// Writes bits first bit first, and Huffman codes most significant bit first.
class TBitWriter {
 public:
  // Used for header fields and extra bits: Bits(2, 2) writes 0, then 1.
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  // Marks the current byte as full. Its unused high bits stay 0 and the next bit opens a new byte.
  void AlignToByte() { used_ = 8; }
  // Leaves used_ at 8, so bits written after whole bytes start in a byte of their own.
  void Byte(uint8_t value) {
    AlignToByte();
    bytes_.push_back(value);
  }
  [[nodiscard]] const TBytes& Bytes() const { return bytes_; }

 private:
  // Fills a byte from its lowest bit up: the bits 1, 1, 0 in a new byte give 0x03.
  void Bit(uint32_t bit) {
    if (used_ == 8) {
      bytes_.push_back(0);
      used_ = 0;
    }
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | bit << used_++);
  }
  TBytes bytes_;
  // Starting at 8 makes the first bit open a byte, so bytes_.back() is never asked of an empty
  // vector.
  int used_ = 8;
};

// The canonical codes of a set of code lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  // Lengths must lie in 0 to 15. Sets that are incomplete or over-subscribed are not rejected,
  // since the tests need to write such streams.
  int counts[16] = {};
  for (const int length : lengths) ++counts[length];
  // Symbols of length 0 have no code. Counting them would shift the first code of every length.
  counts[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  // The first code of a length follows the last one of the length before, with a bit appended. For
  // the lengths {1, 2, 2}, next[1] is 0 and next[2] is (0 + 1) << 1 = 2, which gives the codes 0,
  // 10 and 11.
  for (int length = 1; length < 16; ++length) {
    code = (code + uint32_t(counts[length - 1])) << 1;
    next[length] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

// One piece of a block body: a literal, a match, the end, a bare symbol's code, or raw bits.
struct TItem {
  // Symbol writes a literal/length code with nothing after it, so a test can follow a length code
  // with a distance code or bits of its own choice. DistSymbol does the same for distance codes.
  enum { Literal, Match, End, Symbol, DistSymbol, Raw } Kind;
  uint32_t A = 0;  // literal byte, match length, symbol or raw bits
  uint32_t B = 0;  // match distance or raw bit count
};
TItem Lit(uint8_t byte) { return {TItem::Literal, byte, 0}; }
TItem Match(uint32_t length, uint32_t distance) { return {TItem::Match, length, distance}; }
TItem End() { return {TItem::End, 0, 0}; }
TItem Symbol(uint32_t symbol) { return {TItem::Symbol, symbol, 0}; }
TItem DistSymbol(uint32_t symbol) { return {TItem::DistSymbol, symbol, 0}; }
TItem Raw(uint32_t bits, uint32_t count) { return {TItem::Raw, bits, count}; }

// Entry i belongs to length symbol 257 + i: the shortest length it stands for, with the number of
// extra bits added to it in LengthExtras. Length 258 has its own last entry without extra bits.
constexpr uint32_t LengthBases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int LengthExtras[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol, with the extra bit counts in DistExtras. The last entry reaches
// 24577 + 8191 = 32768.
constexpr uint32_t DistBases[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int DistExtras[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A symbol whose length is 0 writes no bits at all. The case of a distance without a distance code
// depends on this. Each symbol used must still lie inside its vector of lengths.
void WriteBody(TBitWriter& writer, const std::vector<int>& litLen, const std::vector<int>& dist,
               const std::vector<TItem>& body) {
  const std::vector<uint32_t> litCodes = CanonicalCodes(litLen), distCodes = CanonicalCodes(dist);
  for (const TItem& item : body) {
    switch (item.Kind) {
      case TItem::Literal: writer.Code(litCodes[item.A], litLen[item.A]); break;
      case TItem::End: writer.Code(litCodes[256], litLen[256]); break;
      case TItem::Symbol: writer.Code(litCodes[item.A], litLen[item.A]); break;
      case TItem::DistSymbol: writer.Code(distCodes[item.A], dist[item.A]); break;
      case TItem::Raw: writer.Bits(item.A, int(item.B)); break;
      case TItem::Match: {
        // Takes the last entry whose base isn't above the length. Length 20 stops at index 12
        // (base 19), so symbol 269 is written and then 1 in two extra bits. Lengths below 3 would
        // run off the front of the table.
        int l = 28;
        while (LengthBases[l] > item.A) --l;
        writer.Code(litCodes[257 + size_t(l)], litLen[257 + size_t(l)]);
        writer.Bits(item.A - LengthBases[l], LengthExtras[l]);
        // The same search for the distance, which must be at least 1. Distance 32768 becomes
        // symbol 29 with 8191 in 13 extra bits.
        int d = 29;
        while (DistBases[d] > item.B) --d;
        writer.Code(distCodes[size_t(d)], dist[size_t(d)]);
        writer.Bits(item.B - DistBases[d], DistExtras[d]);
        break;
      }
    }
  }
}

// A dynamic block. The code-length code gives 4 bits to lengths 0..12 and 5 bits to the
// rest unless told otherwise; the lengths are sent one symbol each unless a list of
// (symbol, extra bits) is given.
struct TDynamicBlock {
  // Sets the three parts each block needs. The other two members keep their defaults, and a test
  // that wants a faulty code table changes them on a copy.
  TDynamicBlock(std::vector<int> litLen, std::vector<int> dist, std::vector<TItem> body)
      : LitLen(std::move(litLen)), Dist(std::move(dist)), Body(std::move(body)) {}
  std::vector<int> LitLen;
  std::vector<int> Dist;
  std::vector<TItem> Body;
  // These lengths fill the code exactly: 13 codes of 4 bits take 26/32 of the space and 6 codes of
  // 5 bits the other 6/32. Changing a single entry makes the code incomplete or over-subscribed.
  std::vector<int> CodeLengthLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
  // When not empty, this replaces the symbols made from LitLen and Dist, and nothing checks that
  // the two agree. The body is still coded with LitLen and Dist.
  std::vector<std::pair<int, uint32_t>> LengthSymbols;
};

void WriteDynamic(TBitWriter& writer, bool last, const TDynamicBlock& block) {
  writer.Bits(last ? 1 : 0, 1);
  writer.Bits(2, 2);
  // The format stores the counts less their minimum, so LitLen needs at least 257 entries and Dist
  // at least 1. 259 entries are stored as 2.
  writer.Bits(uint32_t(block.LitLen.size() - 257), 5);
  writer.Bits(uint32_t(block.Dist.size() - 1), 5);
  // 15 stands for 15 + 4 = 19 code-length codes, so all of them are sent and none is left to
  // default to 0.
  writer.Bits(15, 4);
  // The order in which the format sends the code-length code lengths; a decoder assigns them by
  // position.
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (const int symbol : order) writer.Bits(uint32_t(block.CodeLengthLengths[size_t(symbol)]), 3);
  const std::vector<uint32_t> codes = CanonicalCodes(block.CodeLengthLengths);
  std::vector<std::pair<int, uint32_t>> symbols = block.LengthSymbols;
  if (symbols.empty()) {
    for (const int length : block.LitLen) symbols.emplace_back(length, 0);
    for (const int length : block.Dist) symbols.emplace_back(length, 0);
  }
  for (const auto& [symbol, extra] : symbols) {
    writer.Code(codes[size_t(symbol)], block.CodeLengthLengths[size_t(symbol)]);
    // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18 gives 11
    // to 138. The extra bits hold the count less its minimum.
    if (symbol >= 16) writer.Bits(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
  }
  WriteBody(writer, block.LitLen, block.Dist, block.Body);
}

// All 288 symbols are needed, although 286 and 287 stand for no length: they take part in the
// canonical numbering. 24 codes of 7 bits make the 8-bit codes start at 48, and 152 of those make
// the 9-bit codes start at 400.
std::vector<int> FixedLitLen() {
  std::vector<int> lengths(288);
  for (size_t s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return lengths;
}

void WriteFixed(TBitWriter& writer, bool last, const std::vector<TItem>& body) {
  writer.Bits(last ? 1 : 0, 1);
  writer.Bits(1, 2);
  // 32 distance codes of 5 bits fill the code. Symbols 30 and 31 can therefore be written, though
  // a decoder must refuse them.
  WriteBody(writer, FixedLitLen(), std::vector<int>(32, 5), body);
}

// A whole stream: header (its check bits made to fit), the deflate data, the Adler-32 of
// the given data.
TBytes ZlibWrap(const TBitWriter& deflate, const TBytes& data, uint32_t cmf = 0x78, uint32_t flagBits = 0x80) {
  // The two header bytes, read as one big-endian number, must be a multiple of 31. 0x7880 leaves
  // 3, so 28 is added and the flags become 0x9C. The outer remainder turns 31 into 0. The low five
  // bits of flagBits must be clear to take the check.
  const uint32_t check = (31 - (cmf << 8 | flagBits) % 31) % 31;
  TBytes stream(2 + deflate.Bytes().size());
  stream[0] = static_cast<uint8_t>(cmf);
  stream[1] = static_cast<uint8_t>(flagBits | check);
  std::copy(deflate.Bytes().begin(), deflate.Bytes().end(), stream.begin() + 2);
  // Taken from the data passed in, not from what the blocks decode to. It matters only for streams
  // that get as far as the trailer.
  const auto adler = static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size())));
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(adler >> shift));
  return stream;
}

// Literal/length lengths where 'a', end-of-block and the length codes 257 and 258 (3 and 4)
// have 2 bits each, with count symbols in all.
std::vector<int> SmallLitLen(size_t count = 259) {
  std::vector<int> lengths(count, 0);
  // Four codes of 2 bits fill the code exactly: 'a' is 00, end-of-block 01, 257 is 10 and 258 is
  // 11. A larger count only adds symbols without codes.
  lengths['a'] = lengths[256] = lengths[257] = lengths[258] = 2;
  return lengths;
}

TBytes Text(const char* text) { return TBytes(text, text + std::strlen(text)); }

// Gives a damaged stream the Adler-32 of what its deflate data now decodes to, when that
// still decodes, so that damage inside the data makes other valid streams.
void FitAdler(TBytes& stream) {
  // Without two header bytes, size() - 2 below would wrap around.
  if (stream.size() < 2) return;
  TBytes output(1 << 20);
  z_stream raw{};
  // Negative window bits mean raw deflate data. The header is skipped by hand, and the old
  // Adler-32 isn't checked.
  EXPECT_EQ(inflateInit2(&raw, -15), Z_OK);
  raw.next_in = stream.data() + 2;
  raw.avail_in = static_cast<uInt>(stream.size() - 2);
  raw.next_out = output.data();
  raw.avail_out = static_cast<uInt>(output.size());
  // The check value goes right after the last byte the decoder used. If the damage made the data
  // end early, that is in the middle of the old stream and the rest becomes trailing bytes.
  // Without four bytes of room, or when the data no longer decodes, the stream stays as it is.
  if (inflate(&raw, Z_FINISH) == Z_STREAM_END && 2 + raw.total_in + 4 <= stream.size()) {
    const auto adler = static_cast<uint32_t>(adler32(1, output.data(), static_cast<uInt>(raw.total_out)));
    for (size_t i = 0; i < 4; ++i) stream[2 + raw.total_in + i] = static_cast<uint8_t>(adler >> (24 - 8 * i));
  }
  inflateEnd(&raw);
}

}  // namespace

// ---- The check value -----------------------------------------------------------------------

TEST(Inflate, Adler32IsZlibsAtEveryVectorLevel) {
  // Every short length at every alignment, lengths around the vector widths and the block
  // of the vector forms, and bytes of 255 that make the largest sums.
  const TBytes noise = RandomBytes(300000, 17);
  const TBytes full(1 << 20, 255);
  struct TSpan {
    const TBytes* Bytes;
    size_t Offset, Size;
  };
  std::vector<TSpan> spans;
  for (size_t size = 0; size <= 130; ++size)
    for (size_t offset = 0; offset < 32; offset += 5) spans.push_back({&noise, offset, size});
  // 299999 bytes from offset 1 reach exactly the end of the noise.
  for (const size_t size : {65535, 65536, 65537, 65536 + 31, 65536 + 32, 131072 + 15, 299999})
    spans.push_back({&noise, 1, size});
  spans.push_back({&full, 0, full.size()});
  spans.push_back({&full, 3, full.size() - 3});
  test::ForEachSimdLevel([&](TSimdLevel) {
    // Each start value is a running sum: 1 is the fresh one, and 0xFFF0FFF0 has 65520, the largest
    // remainder modulo 65521, in both halves. The last one has two ordinary halves below 65521.
    for (const TSpan& span : spans)
      for (const uint32_t start : {1u, 0xFFF0FFF0u, 0x12345678u % 65521u << 16 | 4321u}) {
        const uint8_t* data = span.Bytes->data() + span.Offset;
        const auto expected = static_cast<uint32_t>(adler32_z(start, data, span.Size));
        ASSERT_EQ(Adler32(start, data, span.Size), expected) << "size " << span.Size << " offset " << span.Offset;
      }
  });
}

// ---- Valid streams: the quick path, zlib's bytes ------------------------------------------

TEST(Inflate, EveryLevelAndStrategyTakesTheQuickPath) {
  // 70000 random bytes don't fit in one stored block, which holds at most 65535, so level 0 has to
  // write several.
  const std::vector<TBytes> inputs = {TBytes{},         TBytes{42},          RandomBytes(300, 1), TextLike(20000, 2),
                                      Periodic(9000, 3, 3), FilteredRows(40000, 4), RandomBytes(70000, 5)};
  for (int level = 0; level <= 9; ++level)
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
      for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(level) + " strategy " + std::to_string(strategy) + " input " +
                     std::to_string(i));
        ExpectQuickAndExact(Deflate(inputs[i], {level, strategy}), inputs[i]);
      }
}

TEST(Inflate, EveryVectorLevelTakesTheQuickPath) {
  const TBytes data = FilteredRows(300000, 18);
  // Compressed once outside the loop, so every vector level decodes the same stream.
  const TBytes stream = Deflate(data, {5});
  test::ForEachSimdLevel([&](TSimdLevel) {
    const std::optional<TBytes> quick = QuickInflate(stream, data.size());
    ASSERT_TRUE(quick.has_value());
    EXPECT_TRUE(*quick == data);
  });
}

TEST(Inflate, LargeStreamsOfEveryKind) {
  // All of these are far larger than the 32 KiB window, so the window slides many times within
  // each stream.
  const std::vector<TBytes> inputs = {FilteredRows(3 << 20, 6), TextLike(1 << 20, 7), RandomBytes(1 << 20, 8),
                                      Periodic(2 << 20, 4, 9)};
  for (size_t i = 0; i < inputs.size(); ++i)
    for (const int level : {1, 5, 9}) {
      SCOPED_TRACE("input " + std::to_string(i) + " level " + std::to_string(level));
      ExpectQuickAndExact(Deflate(inputs[i], {level}), inputs[i]);
    }
}

TEST(Inflate, MatchesAtEveryDistanceKind) {
  // A random run followed by its copy, for distances of every copy path and the window's
  // farthest, then a long run at that period.
  for (const size_t distance : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 31, 32, 33, 100, 258, 259, 4096, 32767,
                                32768}) {
    // Periodic gets the same seed and period, so its pattern equals these bytes and the data
    // repeats from its first byte on. For distance 3, three random bytes are followed by 2003 more
    // of the same three in turn.
    TBytes data = RandomBytes(distance, uint32_t(distance));
    const TBytes repeated = Periodic(distance + 2000, distance, uint32_t(distance));
    data.insert(data.end(), repeated.begin(), repeated.end());
    for (const int level : {1, 9}) {
      SCOPED_TRACE("distance " + std::to_string(distance) + " level " + std::to_string(level));
      ExpectQuickAndExact(Deflate(data, {level}), data);
    }
  }
}

TEST(Inflate, StreamsFedInManyCallsWithFlushes) {
  const TBytes data = TextLike(60000, 10);
  // Sync and full flushes put an empty stored block on a byte boundary after a chunk, and partial
  // flushes an empty block with fixed codes. Small chunks thus make streams of many tiny blocks of
  // mixed types.
  for (const int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK})
    for (const size_t chunk : {1, 7, 500, 20000})
      for (const int level : {0, 1, 6}) {
        if (chunk == 1 && level == 0) continue;  // 60000 empty-ended stored blocks add nothing
        SCOPED_TRACE("flush " + std::to_string(flush) + " chunk " + std::to_string(chunk) + " level " +
                     std::to_string(level));
        ExpectQuickAndExact(Deflate(data, {level, Z_DEFAULT_STRATEGY, chunk, flush}), data);
      }
}

TEST(Inflate, DecompressBufTakesTheQuickPathWithAHint) {
  const TBytes data = FilteredRows(100000, 11);
  const TBytes stream = Deflate(data, {5});
  const auto size = static_cast<int32_t>(data.size());
  // The hints are exact, one over, one under, absent and far too small. A limit of 0 is no limit,
  // while size - 1 and 5000 stop before the end and must give the same partial bytes as zlib.
  for (const int32_t hint : {size, size + 1, size - 1, 0, 1000})
    for (const int32_t limit : {0, size, size - 1, 5000}) {
      SCOPED_TRACE("hint " + std::to_string(hint) + " limit " + std::to_string(limit));
      EXPECT_EQ(OurDecompress(stream, hint, limit), ZlibDecompress(stream, hint, limit));
    }
}

// ---- Hand-made streams at each rule ------------------------------------------------------

TEST(Inflate, HandMadeStreamsAtEachRule) {
  struct TCase {
    const char* Name;
    std::function<TBytes()> Make;
    const char* Error;  // nullptr: zlib finishes the stream, and so must the quick path
  };
  const char* const dataError = "EDecompressionError: zlib: data error";
  const char* const bufferError = "EDecompressionError: zlib: buffer error";
  // The data goes into the Adler-32 alone. In cases that fail inside the block it has no effect on
  // the outcome.
  const auto dynamic = [](const TDynamicBlock& block, const TBytes& data) {
    TBitWriter writer;
    WriteDynamic(writer, true, block);
    return ZlibWrap(writer, data);
  };
  const auto fixed = [](const std::vector<TItem>& body, const TBytes& data) {
    TBitWriter writer;
    WriteFixed(writer, true, body);
    return ZlibWrap(writer, data);
  };
  // The literal 'a' and a match of length 3 at distance 1 decode to "aaaa". Many cases below
  // damage a copy of this block or the stream made from it, so that each holds one fault.
  const TDynamicBlock aaaa{SmallLitLen(), {1}, {Lit('a'), Match(3, 1), End()}};
  const TBytes fourA = Text("aaaa");
  const std::vector<TCase> cases = {
      {"a lone end-of-block code and no distance code",
       [&] {
         // The only literal/length code is one bit long. Such a lone code leaves half the space
         // unused and is still accepted.
         std::vector<int> litLen(257, 0);
         litLen[256] = 1;
         return dynamic({litLen, {0}, {End()}}, {});
       },
       nullptr},
      {"a lone distance code", [&] { return dynamic(aaaa, fourA); }, nullptr},
      {"the unused half of a lone distance code",
       [&] { return dynamic({SmallLitLen(), {1}, {Lit('a'), Symbol(257), Raw(1, 1), End()}}, fourA); }, dataError},
      {"a lone distance code of 2 bits", [&] { return dynamic({SmallLitLen(), {2}, {Lit('a'), End()}}, Text("a")); },
       dataError},
      {"a distance where there is no distance code",
       [&] { return dynamic({SmallLitLen(), {0}, {Lit('a'), Match(3, 1), End()}}, fourA); }, dataError},
      {"incomplete literal/length code",
       [&] {
         // Two codes of 2 bits fill only half the space. Only a lone code of 1 bit may be
         // incomplete, so this set must be refused.
         std::vector<int> litLen(257, 0);
         litLen['a'] = litLen[256] = 2;
         return dynamic({litLen, {1}, {Lit('a'), End()}}, Text("a"));
       },
       dataError},
      {"over-subscribed distance code",
       [&] {
         TDynamicBlock block = aaaa;
         // Three codes of 1 bit need 3/2 of the space.
         block.Dist = {1, 1, 1};
         return dynamic(block, fourA);
       },
       dataError},
      {"incomplete code-length code",
       [&] {
         TDynamicBlock block = aaaa;
         // Without the last 5-bit code, 31/32 of the space is used.
         block.CodeLengthLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 0};
         return dynamic(block, fourA);
       },
       dataError},
      {"over-subscribed code-length code",
       [&] {
         TDynamicBlock block = aaaa;
         // One more code of 4 bits instead of 5 brings the sum to 33/32.
         block.CodeLengthLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5};
         return dynamic(block, fourA);
       },
       dataError},
      {"a repeat before the first length",
       [&] {
         TDynamicBlock block = aaaa;
         block.LengthSymbols = {{16, 0}};
         return dynamic(block, fourA);
       },
       dataError},
      {"zeros past the last length",
       [&] {
         TDynamicBlock block = aaaa;
         // The block announces 259 + 1 = 260 lengths. Each symbol stands for 138 zeros, so the
         // second one already goes past the end with 276.
         block.LengthSymbols = {{18, 127}, {18, 127}, {18, 127}};
         return dynamic(block, fourA);
       },
       dataError},
      {"a repeat from literal/length lengths into distance lengths",
       [&] {
         // Zeros up to 'a', 'a' at 2 bits, zeros up to 256, then 2 bits for 256 and six
         // times more: 257, 258 and four distance codes.
         TDynamicBlock block{SmallLitLen(), {2, 2, 2, 2}, {Lit('a'), Match(3, 1), End()}};
         // The counts add up to the announced 259 + 4: 97 + 1 + 138 + 20 + 1 + 6 = 263. The last
         // repeat crosses from one set into the other, which the format allows because both are
         // sent as one sequence.
         block.LengthSymbols = {{18, 97 - 11}, {2, 0}, {18, 138 - 11}, {18, 20 - 11}, {2, 0}, {16, 3}};
         return dynamic(block, fourA);
       },
       nullptr},
      {"no end-of-block code",
       [&] {
         std::vector<int> litLen(259, 0);
         // The code itself is complete, so the missing length for symbol 256 is the only fault.
         litLen['a'] = litLen['b'] = litLen[257] = litLen[258] = 2;
         return dynamic({litLen, {1}, {Lit('a')}}, Text("a"));
       },
       dataError},
      {"287 literal/length codes", [&] { return dynamic({SmallLitLen(287), {1}, {Lit('a'), End()}}, Text("a")); },
       dataError},
      {"31 distance codes",
       [&] {
         std::vector<int> dist(31, 0);
         // The distance code would be acceptable as a lone code; only the count of 31 is beyond
         // the 30 allowed.
         dist[0] = 1;
         return dynamic({SmallLitLen(), dist, {Lit('a'), End()}}, Text("a"));
       },
       dataError},
      {"286 literal/length codes and 30 distance codes",
       [&] {
         std::vector<int> dist(30, 0);
         dist[29] = 1;
         return dynamic({SmallLitLen(286), dist, {Lit('a'), Lit('a'), End()}}, Text("aa"));
       },
       nullptr},
      {"a distance one past the data", [&] { return dynamic({SmallLitLen(), {1, 1}, {Lit('a'), Match(3, 2), End()}}, fourA); },
       dataError},
      {"fixed codes, length symbol 286", [&] { return fixed({Lit('a'), Symbol(286), End()}, Text("a")); }, dataError},
      {"fixed codes, distance symbol 30",
       [&] { return fixed({Lit('a'), Lit('a'), Symbol(257), DistSymbol(30), End()}, Text("aaaaa")); }, dataError},
      {"fixed codes, distance symbol 29 too far",
       [&] { return fixed({Lit('a'), Symbol(257), DistSymbol(29), Raw(0, 13), End()}, Text("aaaa")); }, dataError},
      {"fixed codes, the longest match at the farthest distance",
       [&] {
         TBytes data = RandomBytes(32768, 12);
         std::vector<TItem> body;
         for (const uint8_t byte : data) body.push_back(Lit(byte));
         for (int i = 0; i < 200; ++i) body.push_back(Match(258, 32768));
         body.push_back(End());
         // Builds the expected bytes as the matches do. 200 * 258 = 51600 is more than the
         // distance, so later matches read bytes that earlier ones wrote. The total of 84368 fits
         // the largest capacity tried below.
         for (size_t i = 0; i < 200 * 258; ++i) data.push_back(data[data.size() - 32768]);
         return fixed(body, data);
       },
       nullptr},
      {"block type 3",
       [&] {
         TBitWriter writer;
         // The last-block bit is 1 and the type bits are 3, which is no block type.
         writer.Bits(7, 3);
         return ZlibWrap(writer, {});
       },
       dataError},
      {"stored lengths that do not match",
       [&] {
         TBitWriter writer;
         writer.Bits(1, 3);
         // A length of 2 needs the complement 0xFFFD, sent as FD FF. The high byte here is FE.
         for (const int byte : {2, 0, 0xFD, 0xFE, int('h'), int('i')}) writer.Byte(static_cast<uint8_t>(byte));
         return ZlibWrap(writer, Text("hi"));
       },
       dataError},
      {"stored data cut short",
       [&] {
         TBitWriter writer;
         writer.Bits(1, 3);
         for (const int byte : {5, 0, 0xFA, 0xFF, int('h'), int('i')}) writer.Byte(static_cast<uint8_t>(byte));
         TBytes stream = ZlibWrap(writer, {});
         // The Adler-32 has to go, or its four bytes would be read as the three missing bytes of
         // stored data.
         stream.resize(stream.size() - 4);
         return stream;
       },
       bufferError},
      {"bytes after the Adler-32",
       [&] {
         TBytes stream = dynamic(aaaa, fourA);
         stream.insert(stream.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
         return stream;
       },
       nullptr},
      {"a wrong Adler-32",
       [&] {
         TBytes stream = dynamic(aaaa, fourA);
         stream.back() ^= 1;
         return stream;
       },
       dataError},
      {"no Adler-32",
       [&] {
         TBytes stream = dynamic(aaaa, fourA);
         stream.resize(stream.size() - 4);
         return stream;
       },
       bufferError},
      {"three bytes of Adler-32",
       [&] {
         TBytes stream = dynamic(aaaa, fourA);
         stream.pop_back();
         return stream;
       },
       bufferError},
      {"a header check that fails",
       [&] {
         TBytes stream = dynamic(aaaa, fourA);
         // The two bytes are no longer a multiple of 31 once the lowest flag bit changes.
         stream[1] ^= 1;
         return stream;
       },
       dataError},
      {"method 7",
       [&] {
         TBitWriter writer;
         WriteDynamic(writer, true, aaaa);
         // The low four bits name the method, which must be 8. ZlibWrap makes the check bits fit,
         // so the method is the only fault.
         return ZlibWrap(writer, fourA, 0x77);
       },
       dataError},
      {"a 64 KiB window",
       [&] {
         TBitWriter writer;
         WriteDynamic(writer, true, aaaa);
         // The high four bits give the window as 2 to the power of 8 more: 8 means 65536 bytes,
         // above the largest allowed, 32768.
         return ZlibWrap(writer, fourA, 0x88);
       },
       dataError},
      {"a 256-byte window",
       [&] {
         TBitWriter writer;
         WriteDynamic(writer, true, aaaa);
         // A window field of 0 means 256 bytes. The check bits come out as 29, since 0x0800 leaves
         // 2 modulo 31.
         return ZlibWrap(writer, fourA, 0x08, 0);
       },
       nullptr},
      {"a preset dictionary",
       [&] {
         TBitWriter writer;
         WriteDynamic(writer, true, aaaa);
         // Bit 0x20 of the flags announces a preset dictionary. Its four-byte identifier belongs
         // between the header and the deflate data, so it is inserted after wrapping.
         TBytes stream = ZlibWrap(writer, fourA, 0x78, 0xA0);
         stream.insert(stream.begin() + 2, {0, 0, 0, 1});
         return stream;
       },
       "EDecompressionError: zlib: need dictionary"},
      {"nothing", [&] { return TBytes{}; }, bufferError},
      {"a header alone", [&] { return TBytes{0x78, 0x9C}; }, bufferError},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes stream = c.Make();
    // 1 fills the buffer early, 4 is exact for "aaaa", 5 is one over, and 100000 holds every case
    // whole.
    for (const int32_t capacity : {1, 4, 5, 100000}) {
      const TOutcome zlib = ZlibInflateInto(stream, capacity);
      EXPECT_EQ(OurInflateInto(stream, capacity), zlib) << "capacity " << capacity;
      // A small buffer can be full before the fault is reached, which is no error. The expected
      // text is therefore checked only where the whole stream fits; zlib is held to the table here
      // as well.
      if (capacity == 100000) {
        EXPECT_EQ(zlib.Error, c.Error ? c.Error : "");
        EXPECT_EQ(QuickInflate(stream, size_t(capacity)).has_value(), c.Error == nullptr);
      }
    }
  }
}

// ---- Damaged streams: zlib's outcome ------------------------------------------------------

TEST(Inflate, DamagedStreamsGiveZlibsOutcome) {
  TBytes mixed = TextLike(3000, 13);
  const TBytes noise = RandomBytes(700, 14), run = Periodic(1500, 3, 15);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), run.begin(), run.end());
  const std::vector<TBytes> streams = {
      Deflate(mixed, {6}),
      Deflate(mixed, {1}),
      Deflate(mixed, {9, Z_HUFFMAN_ONLY}),
      Deflate(mixed, {5, Z_RLE}),
      Deflate(mixed, {6, Z_FIXED}),
      Deflate(mixed, {0}),
      Deflate(mixed, {6, Z_DEFAULT_STRATEGY, 1000, Z_SYNC_FLUSH}),
      Deflate(FilteredRows(5000, 16), {5, Z_FILTERED}),
  };
  std::mt19937 random(20240613);
  // The zero check avoids a division by zero when a range is empty.
  const auto below = [&](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
  int quick = 0, ended = 0;
  for (int round = 0; round < 6000; ++round) {
    const TBytes& original = streams[size_t(round) % streams.size()];
    TBytes stream = original;
    switch (random() % 6) {
      case 0:  // a few bits flipped anywhere
        for (uint32_t k = 0, n = 1 + random() % 3; k < n; ++k) stream[below(stream.size())] ^= uint8_t(1u << (random() % 8));
        break;
      case 1:  // cut short
        // The new size is below the old one, so at least one byte is lost, perhaps all of them.
        stream.resize(below(stream.size()));
        break;
      case 2:  // bytes changed in the header and the block's code tables
        for (uint32_t k = 0, n = 1 + random() % 2; k < n; ++k)
          stream[below(std::min<size_t>(stream.size(), 64))] = static_cast<uint8_t>(random());
        break;
      case 3:  // a damaged Adler-32, or one byte of it
        // The value is 1 to 255 and never 0, so the chosen one of the last four bytes does change.
        stream[stream.size() - 1 - below(4)] ^= static_cast<uint8_t>(1 + random() % 255);
        break;
      case 4:  // a bit flipped in the deflate data, the Adler-32 made to fit
        // The index runs from 2 to size - 5, leaving out the two header bytes and the four of the
        // Adler-32.
        stream[2 + below(stream.size() - 6)] ^= uint8_t(1u << (random() % 8));
        FitAdler(stream);
        break;
      default:  // a byte left out or put in
        // An inserted byte may also go after the end of the stream, hence the size() + 1; an
        // erased one must exist.
        if (random() % 2)
          stream.erase(stream.begin() + static_cast<ptrdiff_t>(below(stream.size())));
        else
          stream.insert(stream.begin() + static_cast<ptrdiff_t>(below(stream.size() + 1)), uint8_t(random()));
        break;
    }
    const int32_t full = static_cast<int32_t>(mixed.size());
    // full is the exact size for the streams made from mixed. Around it lie one byte too few and a
    // few too many, and the last capacity is a random one from 1 to 6000.
    for (const int32_t capacity : {full, full - 1, full + 7, 1 + int32_t(below(6000))}) {
      SCOPED_TRACE("round " + std::to_string(round) + " capacity " + std::to_string(capacity));
      const TOutcome zlib = ZlibInflateInto(stream, capacity);
      ASSERT_EQ(OurInflateInto(stream, capacity), zlib);
      // The quick decoder finishes a stream exactly when zlib does, with the same bytes.
      const std::optional<TBytes> bytes = QuickInflate(stream, size_t(capacity));
      // Compared with Ended and not with the lack of an error: a buffer that fills before the end
      // is a success for InflateInto, but the quick decoder must not report such a stream as
      // finished.
      ASSERT_EQ(bytes.has_value(), zlib.Ended);
      if (bytes) {
        ASSERT_TRUE(*bytes == zlib.Bytes);
      }
      quick += bytes.has_value();
      ended += zlib.Ended;
    }
    if (round % 4 == 0) {
      for (const int32_t hint : {full, 0}) {
        // Alternates between no limit and a limit of exactly the size of mixed.
        const int32_t limit = round % 8 == 0 ? 0 : full;
        ASSERT_EQ(OurDecompress(stream, hint, limit), ZlibDecompress(stream, hint, limit)) << "round " << round;
      }
    }
  }
  // Both kinds of outcome were met often.
  EXPECT_GT(ended, 1000);
  // 6000 rounds at four capacities make 24000 decodings. More than 10000 must stop before the end,
  // so the test can't pass on streams that mostly survived the damage.
  EXPECT_GT(6000 * 4 - ended, 10000);
  EXPECT_EQ(quick, ended);
}
