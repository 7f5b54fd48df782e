// Reconstruction of filtered PNG rows at every vector level: rows against the filter rules
// worked out byte by byte here, the sample exchange folded into reconstruction against
// reconstructing and exchanging afterwards, rows reconstructed in place and a few bytes
// before their data, and whole frames (every colour type and depth, interlaced or not,
// mixed filters, short and damaged data) decoding to the same pixels at every level.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestSimd.h"
#include "PngTestSupport.h"
#include "PngCodec.h"
#include "PngRows.h"
#include "Zlib.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

// Xorshift generator with a fixed start, so a test draws the same bytes on each run and a failure
// can be repeated. The state must not be zero, because the three shift steps turn zero into zero
// again. The added constant keeps seed 0 away from that, and the odd multiplier gives different
// seeds different states.
class TRandom {
 public:
  explicit TRandom(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

// Random bytes, or bytes from a few values so that the Paeth distances often tie and sums
// wrap around.
TBytes RowBytes(size_t size, TRandom& random, bool tieHeavy) {
  // The modulo below must match the number of entries here. One number is drawn per byte in either
  // mode, so the choice of mode does not shift the sequence for the rows drawn after it.
  static constexpr uint8_t Few[] = {0, 1, 2, 127, 128, 129, 254, 255};
  TBytes bytes(size);
  for (uint8_t& b : bytes) b = tieHeavy ? Few[random.Next() % 8] : static_cast<uint8_t>(random.Next() >> 24);
  return bytes;
}

// The filter rules byte by byte: bytes before the row count as 0.
bool RuleReconstruct(uint8_t type, const TBytes& raw, const TBytes& prior, int32_t d, TBytes& row) {
  row.assign(raw.size(), 0);
  // A negative index stands for a byte left of the row and reads as 0. The index is signed for
  // this reason, since i - d is negative for the first d bytes.
  const auto at = [](const TBytes& bytes, int64_t i) { return i < 0 ? 0 : int32_t(bytes[size_t(i)]); };
  for (int64_t i = 0; i < int64_t(raw.size()); ++i) {
    // a is the byte d places to the left in the finished row, b the byte above, and c the byte
    // above a. Reading a from raw instead would be right only for the first d bytes, where it
    // counts as 0 anyway.
    const int32_t a = at(row, i - d), b = prior[size_t(i)], c = at(prior, i - d);
    int32_t predictor = 0;
    switch (type) {
      case 0: predictor = 0; break;
      case 1: predictor = a; break;
      case 2: predictor = b; break;
      // The sum is taken in 32 bits and does not wrap at 256: a = 255 and b = 255 predict 255,
      // where a sum cut to a byte would give 127. Vector forms with byte lanes have to reach the
      // same value.
      case 3: predictor = (a + b) / 2; break;
      case 4: {
        const int32_t p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // The order of the comparisons settles ties: a before b before c. With a = 0, b = 3, c = 2
        // the estimate p is 1, so pa = 1, pb = 2, pc = 1, and the tie between a and c gives 0, not
        // 2. Turning a <= into < would change the decoded bytes.
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      // An unknown type leaves an empty row, so callers must look at the result before they use
      // the row as expected bytes.
      default: row.clear(); return false;
    }
    // The sum wraps modulo 256, as the filters require: raw 200 with predictor 100 gives 300,
    // stored as 44.
    row[size_t(i)] = static_cast<uint8_t>(raw[size_t(i)] + predictor);
  }
  return true;
}

// Fills a destination before the call, so that a write shows up when a filter type is refused and
// the row should have been left alone.
constexpr uint8_t Untouched = 0xA5;
// The five types of the PNG standard, then the first value past them and the largest a byte can
// hold, both of which must be refused.
constexpr uint8_t FilterTypes[] = {0, 1, 2, 3, 4, 5, 255};

// Each length from 1 to 67 leaves every possible remainder for blocks of 16 and 32 bytes and goes
// just past 64, so the loops for leftover bytes are exercised as well as the main ones. The three
// long rows give the main loops many rounds.
std::vector<size_t> RowLengths() {
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 67; ++n) lengths.push_back(n);
  for (size_t n : {255, 1000, 4099}) lengths.push_back(n);
  return lengths;
}

// The row from separate buffers, from raw itself, and from data a few bytes after the row
// in one buffer, the way the decoder works: every buffer exactly as long as its data.
template <class TReconstructCall>
void ExpectEveryLayoutGives(const TBytes& raw, const TBytes& expected, bool known, TReconstructCall reconstruct) {
  const auto n = static_cast<int32_t>(raw.size());
  TBytes row(raw.size(), Untouched);
  ASSERT_EQ(reconstruct(raw.data(), row.data(), n), known);
  // For a refused type the destination must still hold the fill value in every byte, so returning
  // false after writing part of the row fails here.
  ASSERT_EQ(row, known ? expected : TBytes(raw.size(), Untouched)) << "separate buffers";
  // With an unknown type expected is empty, so there is nothing to compare the other layouts with.
  if (!known) return;
  TBytes same = raw;
  // Source and destination are the same bytes here. A form that works in blocks must load a block
  // of raw bytes before it stores over them, and must take the left neighbour from the finished
  // bytes.
  reconstruct(same.data(), same.data(), n);
  ASSERT_EQ(same, expected) << "in place";
  // The destination starts shift bytes before the data, so writing byte i covers raw byte i -
  // shift, which has been used by then. A shift of 1 is the layout of a PNG row behind its filter
  // byte. A block store that ran past its own bytes would destroy raw bytes still to be read.
  for (const size_t shift : {1, 3, 8, 17}) {
    TBytes buffer(raw.size() + shift);
    std::copy(raw.begin(), raw.end(), buffer.begin() + static_cast<ptrdiff_t>(shift));
    reconstruct(buffer.data() + shift, buffer.data(), n);
    // Only the first n bytes are the row. The last shift bytes of the buffer are leftover raw data
    // and are not compared.
    ASSERT_EQ(TBytes(buffer.begin(), buffer.begin() + n), expected) << "moved down by " << shift;
  }
}

// The generator is seeded inside the callback, so each level gets the same rows in the same order.
// Distances 5 and 7 belong to no PNG pixel format, but the row function takes the distance as a
// plain number and is held to the rules for them too.
TEST(PngReconstruct, EveryLevelFollowsTheFilterRules) {
  test::ForEachSimdLevel([](TSimdLevel) {
    TRandom random(11);
    for (const int32_t d : {1, 2, 3, 4, 5, 6, 7, 8})
      for (const uint8_t type : FilterTypes)
        for (const size_t n : RowLengths())
          for (const bool tieHeavy : {false, true}) {
            // The trace adds the parameters to any failure raised inside ExpectEveryLayoutGives,
            // whose own messages name only the layout.
            SCOPED_TRACE("distance " + std::to_string(d) + " type " + std::to_string(type) + " bytes " +
                         std::to_string(n) + (tieHeavy ? " ties" : ""));
            const TBytes raw = RowBytes(n, random, tieHeavy);
            const TBytes prior = RowBytes(n, random, tieHeavy);
            TBytes expected;
            const bool known = RuleReconstruct(type, raw, prior, d, expected);
            ExpectEveryLayoutGives(raw, expected, known, [&](const uint8_t* in, uint8_t* out, int32_t size) {
              return png::ReconstructRow(type, in, out, prior.data(), size, d);
            });
            // Leaves the callback at the first bad row. The loops make 8 x 7 x 70 x 2 = 7840
            // combinations per level, and one fault would otherwise be reported for a great many
            // of them.
            if (::testing::Test::HasFatalFailure()) return;
          }
  });
}

// The orders the decoder uses (every colour type from 8 bits), orders it does not, and one
// that does not describe the pixels of its distance.
struct TOrderCase {
  png::TSampleOrder Order;
  int32_t Distance;
};
// The last two entries are the misfits: 4 x 1 bytes against distance 3, and 2 x 2 bytes against
// distance 8. For these OrderApplies is false at every row length, and the row is expected in its
// stored order.
constexpr TOrderCase OrderCases[] = {
    {{1, 1, false}, 1}, {{2, 1, false}, 2}, {{3, 1, true}, 3},  {{4, 1, true}, 4},  {{1, 2, false}, 2},
    {{2, 2, false}, 4}, {{3, 2, true}, 6},  {{4, 2, true}, 8},  {{3, 1, false}, 3}, {{3, 2, false}, 6},
    {{4, 2, false}, 8}, {{4, 1, true}, 3},  {{2, 2, false}, 8},
};

// States when the exchange is expected to happen: channels times sample bytes must equal the
// distance, and the row must consist of whole pixels. Three channels of one byte at distance 3
// apply to 6 bytes but not to 7, and then the whole row stays as stored, not just its last byte.
bool OrderApplies(const TOrderCase& c, size_t rowBytes) {
  return c.Order.Channels * c.Order.SampleBytes == c.Distance && rowBytes % size_t(c.Distance) == 0;
}

// Filters are defined on the stored byte order, while the row above has already been exchanged by
// the time the next row needs it. The expected row is therefore worked out from the stored prior
// and exchanged at the end, and the function under test gets the exchanged prior.
TEST(PngReconstruct, TheExchangeFoldedInGivesTheBytesOfExchangingAfterwards) {
  test::ForEachSimdLevel([](TSimdLevel) {
    TRandom random(23);
    for (const TOrderCase& c : OrderCases)
      for (const uint8_t type : FilterTypes)
        for (const size_t pixels : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 300})
          for (const size_t extra : {0, 1}) {
            // The extra byte breaks the row's whole pixels for every distance above 1: 16 pixels
            // at distance 4 make 64 bytes, and 65 leaves a remainder, so the order no longer
            // applies. At distance 1 the extra byte is just one more pixel.
            const size_t n = pixels * size_t(c.Distance) + extra;
            SCOPED_TRACE("order " + std::to_string(c.Order.Channels) + "x" + std::to_string(c.Order.SampleBytes) +
                         (c.Order.SwapRedBlue ? " swapped" : "") + " distance " + std::to_string(c.Distance) +
                         " type " + std::to_string(type) + " bytes " + std::to_string(n));
            // Even pixel counts use the few tie-prone values and odd counts use random bytes, so
            // both kinds occur without another loop. The prior follows the same choice.
            const TBytes raw = RowBytes(n, random, pixels % 2 == 0);
            const TBytes storedPrior = RowBytes(n, random, pixels % 2 == 0);
            TBytes expected;
            // Uses the prior before its exchange; passing the exchanged one would mix the channels
            // in the predictors.
            const bool known = RuleReconstruct(type, raw, storedPrior, c.Distance, expected);
            TBytes prior = storedPrior;
            if (OrderApplies(c, n)) {
              // The exchange counts pixels, not bytes: 48 bytes at distance 6 are 8 pixels.
              const auto count = static_cast<int32_t>(n / size_t(c.Distance));
              png::ExchangeSampleOrder(prior.data(), count, c.Order);
              // For an unknown type expected is empty, and exchanging count pixels in it would run
              // outside the vector. The prior is exchanged all the same, because the call is still
              // made with it.
              if (known) png::ExchangeSampleOrder(expected.data(), count, c.Order);
            }
            ExpectEveryLayoutGives(raw, expected, known, [&](const uint8_t* in, uint8_t* out, int32_t size) {
              return png::ReconstructRowInOrder(type, in, out, prior.data(), size, c.Distance, c.Order);
            });
            if (::testing::Test::HasFatalFailure()) return;
          }
  });
}

// The paired call takes two Paeth rows at once, where the second has the first as its row above.
// The reference comes from two single calls at the scalar level, so pairs are checked against
// single rows here and not against RuleReconstruct. The prior can be any bytes, since both ways
// read it in the same order.
TEST(PngReconstruct, PaethRowsInPairsGiveTheBytesOfOneRowAfterTheOther) {
  test::ForEachSimdLevel([](TSimdLevel) {
    TRandom random(37);
    for (const TOrderCase& c : OrderCases)
      for (const size_t pixels : {1, 2, 3, 5, 16, 33, 300}) {
        const size_t n = pixels * size_t(c.Distance);
        SCOPED_TRACE("order " + std::to_string(c.Order.Channels) + "x" + std::to_string(c.Order.SampleBytes) +
                     " distance " + std::to_string(c.Distance) + " bytes " + std::to_string(n));
        const auto size = static_cast<int32_t>(n);
        const TBytes rawA = RowBytes(n, random, pixels % 2 == 1), rawB = RowBytes(n, random, pixels % 2 == 1);
        const TBytes prior = RowBytes(n, random, pixels % 2 == 1);
        TBytes expectedA(n), expectedB(n);
        {
          // The braces end the scalar scope before the paired call, which has to run at the level
          // the callback was entered for. Without them scalar code would be compared with scalar
          // code.
          const test::TSimdLevelScope scalar(TSimdLevel::Scalar);
          png::ReconstructRowInOrder(png::FilterPaeth, rawA.data(), expectedA.data(), prior.data(), size, c.Distance,
                                     c.Order);
          // The row above B is the finished row A, with its samples already exchanged where the
          // order applies.
          png::ReconstructRowInOrder(png::FilterPaeth, rawB.data(), expectedB.data(), expectedA.data(), size,
                                     c.Distance, c.Order);
        }
        // Row A apart and row A a byte before its data, as the decoder has it.
        for (const size_t shift : {0, 1}) {
          TBytes bufferA(n + shift), rowB(n);
          std::copy(rawA.begin(), rawA.end(), bufferA.begin() + static_cast<ptrdiff_t>(shift));
          // Needed only for shift 0, where row A gets a buffer of its own. For shift 1 it stays
          // empty and row A is written from the start of bufferA, over raw bytes that have been
          // read already.
          TBytes separateA(shift == 0 ? n : 0);
          uint8_t* rowA = shift == 0 ? separateA.data() : bufferA.data();
          // Each byte of row B depends on the byte of row A above it and the one a distance to the
          // left of that, so both must be finished before B reaches them. Row B and its data stay
          // in separate buffers for both shifts.
          png::ReconstructPaethRows(bufferA.data() + shift, rowA, prior.data(), rawB.data(), rowB.data(), size,
                                    c.Distance, c.Order);
          ASSERT_EQ(TBytes(rowA, rowA + n), expectedA) << "shift " << shift;
          ASSERT_EQ(rowB, expectedB) << "shift " << shift;
        }
      }
  });
}

// ---- Whole frames at every level --------------------------------------------------------------

enum class TDataKind { Whole, Short, UnknownFilterMidway, Intrapixel, CutStream, AllPaeth, PaethAndUnknown };

// Filled by position in FrameCases, with depth before colour type: {13, 11, 16, 2, 1, ...} is 16
// bits, colour type 2, interlaced. NameOf prints the two the other way round.
struct TFrameCase {
  uint32_t Width, Height;
  uint8_t Depth, Color, Interlace;
  TDataKind Kind;
};

// The name is the key into EarlierResults, so changing its form separates every case from its
// recorded result. {13, 11, 8, 6, 0, CutStream} becomes 13x11-c6-d8-n-cut-stream.
std::string NameOf(const TFrameCase& c) {
  // Indexed by the numeric value of TDataKind, so the entries must keep the order of the
  // enumerators, and a new kind needs its name at the same place.
  static const char* const Kinds[] = {"whole",      "short", "unknown-filter", "intrapixel", "cut-stream",
                                      "all-paeth", "paeth-and-unknown"};
  char name[64];
  std::snprintf(name, sizeof name, "%ux%u-c%u-d%u-%s-%s", c.Width, c.Height, c.Color, c.Depth,
                c.Interlace != 0 ? "i" : "n", Kinds[static_cast<int>(c.Kind)]);
  return name;
}

// The inflated image data of a frame: every row (of every pass) a filter type, cycling
// through all five or all Paeth, and random bytes.
TBytes FilteredRows(const TFrameCase& c, uint32_t seed, uint8_t unknownAt, bool allPaeth) {
  const TPngLoadFormat* load = FindPngLoadFormat(c.Color, c.Depth);
  const int64_t bits = int64_t(load->Channels) * c.Depth;
  struct TPass {
    uint32_t Row, Column, RowStep, ColumnStep;
  };
  // The seven Adam7 passes, each as first row, first column, row step and column step. A frame
  // without interlacing is treated as one pass that visits every pixel, so the loop below serves
  // both.
  const std::vector<TPass> passes =
      c.Interlace != 0
          ? std::vector<TPass>{{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4}, {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}}
          : std::vector<TPass>{{0, 0, 1, 1}};
  TRandom random(seed);
  TBytes rows;
  uint32_t rowIndex = 0;
  for (const TPass& pass : passes) {
    // A pass that begins right of the image has no rows in the stream, not even filter bytes. A
    // frame one pixel wide loses the passes starting at columns 4, 2 and 1. The test also keeps
    // the unsigned subtraction below from wrapping.
    if (pass.Column >= c.Width) continue;
    // Rounds up to the number of columns the pass visits: width 13, first column 4 and step 8 give
    // (13 - 4 + 7) / 8 = 2, the columns 4 and 12.
    const int64_t width = (c.Width - pass.Column + pass.ColumnStep - 1) / pass.ColumnStep;
    // Rows are padded to whole bytes: 13 pixels of 2 bits are 26 bits, which take 4 bytes. The
    // padding bits are random like the rest.
    const int64_t rowBytes = (width * bits + 7) / 8;
    for (uint32_t y = pass.Row; y < c.Height; y += pass.RowStep, ++rowIndex) {
      // As 3 and 5 share no factor, any five rows in succession use all five types. With a seed
      // divisible by 5 the order is 0, 3, 1, 4, 2.
      const auto cycling = static_cast<uint8_t>((rowIndex * 3 + seed) % 5);
      // The unknown type is tested first, so it also replaces one row of an all-Paeth frame.
      rows.push_back(rowIndex == unknownAt ? uint8_t(7) : allPaeth ? uint8_t(4) : cycling);
      for (int64_t i = 0; i < rowBytes; ++i) rows.push_back(static_cast<uint8_t>(random.Next() >> 24));
    }
  }
  return rows;
}

// What decoding a frame gives: the image's format, size and a hash of its pixels, or the
// error raised.
std::string DecodeResult(const TFrameCase& c) {
  const bool unknown = c.Kind == TDataKind::UnknownFilterMidway || c.Kind == TDataKind::PaethAndUnknown;
  // For height 11 this is row 7: the eighth row of a plain frame, or the last row of the fourth
  // pass of an interlaced one. 255 stands for none, which works because no frame here comes near
  // 256 rows over all its passes.
  const uint8_t unknownAt = unknown ? static_cast<uint8_t>(c.Height / 2 + 2) : 255;
  const bool allPaeth = c.Kind == TDataKind::AllPaeth || c.Kind == TDataKind::PaethAndUnknown;
  // Interlacing and kind stay out of the seed, so a short or damaged frame holds the same row
  // bytes as its whole counterpart.
  TBytes rows = FilteredRows(c, c.Width * 31 + c.Height + c.Depth + c.Color, unknownAt, allPaeth);
  // Cut before compression, so the stream itself is complete and merely yields too few bytes. The
  // recorded results show that such frames still give an image.
  if (c.Kind == TDataKind::Short) rows.resize(rows.size() * 2 / 3);
  TBytes stream = ZlibCompress(rows);
  // Cut after compression, so inflating fails before the end of the stream. The recorded result
  // for these frames is an error, not pixels.
  if (c.Kind == TDataKind::CutStream) stream.resize(stream.size() / 2);
  TIHDR header{};
  // The header holds its sizes in file byte order. Writing the bytes and copying them back gives a
  // number with that memory layout on any host: 13 is stored as the bytes 0, 0, 0, 13.
  const auto bigEndian = [](uint32_t v) {
    TBytes bytes;
    AppendBigEndian32(bytes, v);
    uint32_t stored;
    std::memcpy(&stored, bytes.data(), 4);
    return stored;
  };
  header.Width = bigEndian(c.Width);
  header.Height = bigEndian(c.Height);
  header.BitDepth = c.Depth;
  header.ColorType = c.Color;
  // Intrapixel frames differ from whole ones only in this header field; their rows are the same
  // bytes with the same filter types.
  header.Filter = c.Kind == TDataKind::Intrapixel ? PngIntrapixelFilterMethod : 0;
  header.Interlacing = c.Interlace;
  TMemoryStream data(stream.data(), static_cast<int32_t>(stream.size()));
  TImageOwner image;
  try {
    DecodePNGData(header, data, image.Image);
  } catch (const EError& error) {
    return std::string(error.ClassName()) + ": " + error.Message();
  }
  // The checksum covers the entire pixel buffer, so a single changed byte shows in the result.
  // Size is printed as well: 13 x 11 pixels of 4 bytes appear as 572.
  const uint32_t hash = static_cast<uint32_t>(
      crc32(0L, static_cast<const Bytef*>(image.Image.Pixels), static_cast<uInt>(image.Image.Size)));
  char text[64];
  std::snprintf(text, sizeof text, "%d %dx%d %d %08x", image.Image.Format, image.Image.Width, image.Image.Height,
                image.Image.Size, hash);
  return text;
}

// Neither 13 nor 11 is a multiple of 8, so the interlaced frames have passes that end partway
// through a step. A width of 1 leaves some passes empty and gives rows without left neighbours,
// and a height of 1 gives rows without a row above.
std::vector<TFrameCase> FrameCases() {
  std::vector<TFrameCase> cases;
  for (const TPngLoadFormat& load : PngLoadFormats)
    for (const uint8_t interlace : {0, 1}) {
      for (const TDataKind kind : {TDataKind::Whole, TDataKind::Short, TDataKind::UnknownFilterMidway})
        cases.push_back({13, 11, load.BitDepth, load.ColorType, interlace, kind});
      // Intrapixel filtering stores red and blue as differences from green, so it applies only to
      // the two colour types with direct RGB samples.
      if (load.ColorType == 2 || load.ColorType == 6)
        cases.push_back({13, 11, load.BitDepth, load.ColorType, interlace, TDataKind::Intrapixel});
      for (const TDataKind kind : {TDataKind::AllPaeth, TDataKind::PaethAndUnknown})
        cases.push_back({13, 11, load.BitDepth, load.ColorType, interlace, kind});
      cases.push_back({1, 9, load.BitDepth, load.ColorType, interlace, TDataKind::Whole});
      cases.push_back({1, 9, load.BitDepth, load.ColorType, interlace, TDataKind::AllPaeth});
      cases.push_back({37, 1, load.BitDepth, load.ColorType, interlace, TDataKind::Whole});
    }
  cases.push_back({13, 11, 8, 6, 0, TDataKind::CutStream});
  cases.push_back({13, 11, 16, 2, 1, TDataKind::CutStream});
  cases.push_back({300, 20, 8, 6, 0, TDataKind::Whole});
  // With 21 rows, all Paeth, the rows cannot all be handled in pairs and one is left over; the
  // 20-row Paeth frame below has an even number. Both are wide enough for long runs of the vector
  // loops.
  cases.push_back({300, 21, 8, 6, 0, TDataKind::AllPaeth});
  cases.push_back({301, 21, 8, 2, 0, TDataKind::AllPaeth});
  cases.push_back({300, 20, 16, 4, 0, TDataKind::AllPaeth});
  cases.push_back({300, 20, 16, 6, 0, TDataKind::Whole});
  cases.push_back({301, 20, 8, 2, 0, TDataKind::Whole});
  return cases;
}

// What these frames decoded to before the rows were reconstructed in the image's own buffer
// and the vector forms came in.
const std::map<std::string, std::string>& EarlierResults() {
  static const std::map<std::string, std::string> results = {
      {"13x11-c0-d1-n-whole", "40 13x11 143 43af8f2f"},
      {"13x11-c0-d1-n-short", "40 13x11 143 7907b677"},
      {"13x11-c0-d1-n-unknown-filter", "40 13x11 143 a1fb3351"},
      {"1x9-c0-d1-n-whole", "40 1x9 9 c53e52c2"},
      {"37x1-c0-d1-n-whole", "40 37x1 37 14c72d1c"},
      {"13x11-c0-d1-i-whole", "40 13x11 143 04fdcf9b"},
      {"13x11-c0-d1-i-short", "40 13x11 143 1bc3d13e"},
      {"13x11-c0-d1-i-unknown-filter", "40 13x11 143 04fdcf9b"},
      {"1x9-c0-d1-i-whole", "40 1x9 9 6e6b3602"},
      {"37x1-c0-d1-i-whole", "40 37x1 37 f74a8f9f"},
      {"13x11-c0-d2-n-whole", "40 13x11 143 b717da41"},
      {"13x11-c0-d2-n-short", "40 13x11 143 91dfba06"},
      {"13x11-c0-d2-n-unknown-filter", "40 13x11 143 3af770f6"},
      {"1x9-c0-d2-n-whole", "40 1x9 9 1df18536"},
      {"37x1-c0-d2-n-whole", "40 37x1 37 e66bcad2"},
      {"13x11-c0-d2-i-whole", "40 13x11 143 00f7d40e"},
      {"13x11-c0-d2-i-short", "40 13x11 143 bc33981f"},
      {"13x11-c0-d2-i-unknown-filter", "40 13x11 143 559f7830"},
      {"1x9-c0-d2-i-whole", "40 1x9 9 1ea99c28"},
      {"37x1-c0-d2-i-whole", "40 37x1 37 b99a3f39"},
      {"13x11-c0-d4-n-whole", "40 13x11 143 0e163aee"},
      {"13x11-c0-d4-n-short", "40 13x11 143 80da37ef"},
      {"13x11-c0-d4-n-unknown-filter", "40 13x11 143 c1d2258c"},
      {"1x9-c0-d4-n-whole", "40 1x9 9 c2c6248b"},
      {"37x1-c0-d4-n-whole", "40 37x1 37 526c506f"},
      {"13x11-c0-d4-i-whole", "40 13x11 143 b464a958"},
      {"13x11-c0-d4-i-short", "40 13x11 143 23b7395e"},
      {"13x11-c0-d4-i-unknown-filter", "40 13x11 143 a58adade"},
      {"1x9-c0-d4-i-whole", "40 1x9 9 95ba26a1"},
      {"37x1-c0-d4-i-whole", "40 37x1 37 a5a2327f"},
      {"13x11-c0-d8-n-whole", "40 13x11 143 c7a03ba9"},
      {"13x11-c0-d8-n-short", "40 13x11 143 b371babc"},
      {"13x11-c0-d8-n-unknown-filter", "40 13x11 143 06ef4649"},
      {"1x9-c0-d8-n-whole", "40 1x9 9 96a92c0f"},
      {"37x1-c0-d8-n-whole", "40 37x1 37 e3e9eb25"},
      {"13x11-c0-d8-i-whole", "40 13x11 143 e70080ab"},
      {"13x11-c0-d8-i-short", "40 13x11 143 27450c9f"},
      {"13x11-c0-d8-i-unknown-filter", "40 13x11 143 9af14cbf"},
      {"1x9-c0-d8-i-whole", "40 1x9 9 452ba72d"},
      {"37x1-c0-d8-i-whole", "40 37x1 37 105c258f"},
      {"13x11-c0-d16-n-whole", "42 13x11 286 6cfc8ebb"},
      {"13x11-c0-d16-n-short", "42 13x11 286 c9e27a48"},
      {"13x11-c0-d16-n-unknown-filter", "42 13x11 286 b7e69922"},
      {"1x9-c0-d16-n-whole", "42 1x9 18 d3a4dd46"},
      {"37x1-c0-d16-n-whole", "42 37x1 74 297680f8"},
      {"13x11-c0-d16-i-whole", "42 13x11 286 6a30b10b"},
      {"13x11-c0-d16-i-short", "42 13x11 286 2c5494fe"},
      {"13x11-c0-d16-i-unknown-filter", "42 13x11 286 974beaea"},
      {"1x9-c0-d16-i-whole", "42 1x9 18 8162f696"},
      {"37x1-c0-d16-i-whole", "42 37x1 74 02b16d2e"},
      {"13x11-c2-d8-n-whole", "87 13x11 429 bc53d10b"},
      {"13x11-c2-d8-n-short", "87 13x11 429 a51026d9"},
      {"13x11-c2-d8-n-unknown-filter", "87 13x11 429 b37a519c"},
      {"13x11-c2-d8-n-intrapixel", "87 13x11 429 6a415876"},
      {"1x9-c2-d8-n-whole", "87 1x9 27 5acf7728"},
      {"37x1-c2-d8-n-whole", "87 37x1 111 ce9c5230"},
      {"13x11-c2-d8-i-whole", "87 13x11 429 40d2203b"},
      {"13x11-c2-d8-i-short", "87 13x11 429 cf721697"},
      {"13x11-c2-d8-i-unknown-filter", "87 13x11 429 40d2203b"},
      {"13x11-c2-d8-i-intrapixel", "87 13x11 429 d8e4fdd8"},
      {"1x9-c2-d8-i-whole", "87 1x9 27 8ac41c5d"},
      {"37x1-c2-d8-i-whole", "87 37x1 111 2ff7bf4d"},
      {"13x11-c2-d16-n-whole", "90 13x11 858 17caca0e"},
      {"13x11-c2-d16-n-short", "90 13x11 858 b3dddeec"},
      {"13x11-c2-d16-n-unknown-filter", "90 13x11 858 48c2fb42"},
      {"13x11-c2-d16-n-intrapixel", "90 13x11 858 df6bf8f6"},
      {"1x9-c2-d16-n-whole", "90 1x9 54 34ee5456"},
      {"37x1-c2-d16-n-whole", "90 37x1 222 b00d1471"},
      {"13x11-c2-d16-i-whole", "90 13x11 858 5cd918ee"},
      {"13x11-c2-d16-i-short", "90 13x11 858 835d87e2"},
      {"13x11-c2-d16-i-unknown-filter", "90 13x11 858 4ae62720"},
      {"13x11-c2-d16-i-intrapixel", "90 13x11 858 759dbf03"},
      {"1x9-c2-d16-i-whole", "90 1x9 54 00be53be"},
      {"37x1-c2-d16-i-whole", "90 37x1 222 97297c48"},
      {"13x11-c3-d1-n-whole", "10 13x11 143 f19f4c22"},
      {"13x11-c3-d1-n-short", "10 13x11 143 b6db6579"},
      {"13x11-c3-d1-n-unknown-filter", "10 13x11 143 adbb9c54"},
      {"1x9-c3-d1-n-whole", "10 1x9 9 6952fb2f"},
      {"37x1-c3-d1-n-whole", "10 37x1 37 9141ed2d"},
      {"13x11-c3-d1-i-whole", "10 13x11 143 31c158b0"},
      {"13x11-c3-d1-i-short", "10 13x11 143 a99df790"},
      {"13x11-c3-d1-i-unknown-filter", "10 13x11 143 e4c40678"},
      {"1x9-c3-d1-i-whole", "10 1x9 9 f760374a"},
      {"37x1-c3-d1-i-whole", "10 37x1 37 edb848e1"},
      {"13x11-c3-d2-n-whole", "10 13x11 143 d3d31170"},
      {"13x11-c3-d2-n-short", "10 13x11 143 90ce1250"},
      {"13x11-c3-d2-n-unknown-filter", "10 13x11 143 2f1adeaf"},
      {"1x9-c3-d2-n-whole", "10 1x9 9 69eb77fd"},
      {"37x1-c3-d2-n-whole", "10 37x1 37 885086dc"},
      {"13x11-c3-d2-i-whole", "10 13x11 143 81d23a55"},
      {"13x11-c3-d2-i-short", "10 13x11 143 d1c10b8d"},
      {"13x11-c3-d2-i-unknown-filter", "10 13x11 143 81d23a55"},
      {"1x9-c3-d2-i-whole", "10 1x9 9 81993b39"},
      {"37x1-c3-d2-i-whole", "10 37x1 37 f1432885"},
      {"13x11-c3-d4-n-whole", "10 13x11 143 d532b2e3"},
      {"13x11-c3-d4-n-short", "10 13x11 143 13320c02"},
      {"13x11-c3-d4-n-unknown-filter", "10 13x11 143 397283cf"},
      {"1x9-c3-d4-n-whole", "10 1x9 9 b824f87c"},
      {"37x1-c3-d4-n-whole", "10 37x1 37 30eab060"},
      {"13x11-c3-d4-i-whole", "10 13x11 143 3db8192a"},
      {"13x11-c3-d4-i-short", "10 13x11 143 b590e6ec"},
      {"13x11-c3-d4-i-unknown-filter", "10 13x11 143 4221439f"},
      {"1x9-c3-d4-i-whole", "10 1x9 9 c6a9d1fa"},
      {"37x1-c3-d4-i-whole", "10 37x1 37 9d234695"},
      {"13x11-c3-d8-n-whole", "10 13x11 143 69e7b8b0"},
      {"13x11-c3-d8-n-short", "10 13x11 143 667f89da"},
      {"13x11-c3-d8-n-unknown-filter", "10 13x11 143 383bc144"},
      {"1x9-c3-d8-n-whole", "10 1x9 9 7579f24d"},
      {"37x1-c3-d8-n-whole", "10 37x1 37 cbfaa5b7"},
      {"13x11-c3-d8-i-whole", "10 13x11 143 acaed3c7"},
      {"13x11-c3-d8-i-short", "10 13x11 143 4388c993"},
      {"13x11-c3-d8-i-unknown-filter", "10 13x11 143 a2c8e985"},
      {"1x9-c3-d8-i-whole", "10 1x9 9 ca077d93"},
      {"37x1-c3-d8-i-whole", "10 37x1 37 e448795b"},
      {"13x11-c4-d8-n-whole", "41 13x11 286 59daf1ce"},
      {"13x11-c4-d8-n-short", "41 13x11 286 e9230c5f"},
      {"13x11-c4-d8-n-unknown-filter", "41 13x11 286 64c860d5"},
      {"1x9-c4-d8-n-whole", "41 1x9 18 3f06bd08"},
      {"37x1-c4-d8-n-whole", "41 37x1 74 6e2069d8"},
      {"13x11-c4-d8-i-whole", "41 13x11 286 143666d7"},
      {"13x11-c4-d8-i-short", "41 13x11 286 daa1655c"},
      {"13x11-c4-d8-i-unknown-filter", "41 13x11 286 900610fe"},
      {"1x9-c4-d8-i-whole", "41 1x9 18 41ed609b"},
      {"37x1-c4-d8-i-whole", "41 37x1 74 ded03b90"},
      {"13x11-c4-d16-n-whole", "45 13x11 572 879101c1"},
      {"13x11-c4-d16-n-short", "45 13x11 572 c9d9ca03"},
      {"13x11-c4-d16-n-unknown-filter", "45 13x11 572 82a22d94"},
      {"1x9-c4-d16-n-whole", "45 1x9 36 b0131476"},
      {"37x1-c4-d16-n-whole", "45 37x1 148 d55468e1"},
      {"13x11-c4-d16-i-whole", "45 13x11 572 7c9c41e3"},
      {"13x11-c4-d16-i-short", "45 13x11 572 d93e121e"},
      {"13x11-c4-d16-i-unknown-filter", "45 13x11 572 7c9c41e3"},
      {"1x9-c4-d16-i-whole", "45 1x9 36 ffe2a2b1"},
      {"37x1-c4-d16-i-whole", "45 37x1 148 ba734d1f"},
      {"13x11-c6-d8-n-whole", "88 13x11 572 86cd6040"},
      {"13x11-c6-d8-n-short", "88 13x11 572 2bf77940"},
      {"13x11-c6-d8-n-unknown-filter", "88 13x11 572 f7c24e26"},
      {"13x11-c6-d8-n-intrapixel", "88 13x11 572 cea26891"},
      {"1x9-c6-d8-n-whole", "88 1x9 36 207b066b"},
      {"37x1-c6-d8-n-whole", "88 37x1 148 a0664642"},
      {"13x11-c6-d8-i-whole", "88 13x11 572 34efbc9c"},
      {"13x11-c6-d8-i-short", "88 13x11 572 30717341"},
      {"13x11-c6-d8-i-unknown-filter", "88 13x11 572 1e3ce495"},
      {"13x11-c6-d8-i-intrapixel", "88 13x11 572 24b18566"},
      {"1x9-c6-d8-i-whole", "88 1x9 36 1d295639"},
      {"37x1-c6-d8-i-whole", "88 37x1 148 7f2ff0ca"},
      {"13x11-c6-d16-n-whole", "91 13x11 1144 2083b883"},
      {"13x11-c6-d16-n-short", "91 13x11 1144 0e5bbfdc"},
      {"13x11-c6-d16-n-unknown-filter", "91 13x11 1144 350b40d9"},
      {"13x11-c6-d16-n-intrapixel", "91 13x11 1144 2a97f797"},
      {"1x9-c6-d16-n-whole", "91 1x9 72 659a1dc6"},
      {"37x1-c6-d16-n-whole", "91 37x1 296 61665d39"},
      {"13x11-c6-d16-i-whole", "91 13x11 1144 58836858"},
      {"13x11-c6-d16-i-short", "91 13x11 1144 e5976fc7"},
      {"13x11-c6-d16-i-unknown-filter", "91 13x11 1144 35f2365a"},
      {"13x11-c6-d16-i-intrapixel", "91 13x11 1144 270b0338"},
      {"1x9-c6-d16-i-whole", "91 1x9 72 d8f67941"},
      {"37x1-c6-d16-i-whole", "91 37x1 296 872e183e"},
      {"13x11-c6-d8-n-cut-stream", "EDecompressionError: zlib: buffer error"},
      {"13x11-c2-d16-i-cut-stream", "EDecompressionError: zlib: buffer error"},
      {"300x20-c6-d8-n-whole", "88 300x20 24000 b02e0fb0"},
      {"300x20-c6-d16-n-whole", "91 300x20 48000 f033d87a"},
      {"301x20-c2-d8-n-whole", "87 301x20 18060 0681d37d"},
      {"13x11-c0-d1-n-all-paeth", "40 13x11 143 5cf597b9"},
      {"13x11-c0-d1-n-paeth-and-unknown", "40 13x11 143 ba7ff8bc"},
      {"1x9-c0-d1-n-all-paeth", "40 1x9 9 ff41d9ed"},
      {"13x11-c0-d1-i-all-paeth", "40 13x11 143 7b0a4b2f"},
      {"13x11-c0-d1-i-paeth-and-unknown", "40 13x11 143 187c240f"},
      {"1x9-c0-d1-i-all-paeth", "40 1x9 9 43d7ff9d"},
      {"13x11-c0-d2-n-all-paeth", "40 13x11 143 1a3ab9ea"},
      {"13x11-c0-d2-n-paeth-and-unknown", "40 13x11 143 6ce2dae5"},
      {"1x9-c0-d2-n-all-paeth", "40 1x9 9 d30d4fb9"},
      {"13x11-c0-d2-i-all-paeth", "40 13x11 143 3560913e"},
      {"13x11-c0-d2-i-paeth-and-unknown", "40 13x11 143 60083d00"},
      {"1x9-c0-d2-i-all-paeth", "40 1x9 9 f2c6fac3"},
      {"13x11-c0-d4-n-all-paeth", "40 13x11 143 79c513f3"},
      {"13x11-c0-d4-n-paeth-and-unknown", "40 13x11 143 c131d210"},
      {"1x9-c0-d4-n-all-paeth", "40 1x9 9 97b2727e"},
      {"13x11-c0-d4-i-all-paeth", "40 13x11 143 24b3ca63"},
      {"13x11-c0-d4-i-paeth-and-unknown", "40 13x11 143 f3767573"},
      {"1x9-c0-d4-i-all-paeth", "40 1x9 9 bdd0ace6"},
      {"13x11-c0-d8-n-all-paeth", "40 13x11 143 bd7906bb"},
      {"13x11-c0-d8-n-paeth-and-unknown", "40 13x11 143 d87c4cfd"},
      {"1x9-c0-d8-n-all-paeth", "40 1x9 9 13019962"},
      {"13x11-c0-d8-i-all-paeth", "40 13x11 143 b6a19c32"},
      {"13x11-c0-d8-i-paeth-and-unknown", "40 13x11 143 db5ab8b8"},
      {"1x9-c0-d8-i-all-paeth", "40 1x9 9 f158baee"},
      {"13x11-c0-d16-n-all-paeth", "42 13x11 286 7df2335b"},
      {"13x11-c0-d16-n-paeth-and-unknown", "42 13x11 286 8abbddc5"},
      {"1x9-c0-d16-n-all-paeth", "42 1x9 18 b275ac87"},
      {"13x11-c0-d16-i-all-paeth", "42 13x11 286 c6d9ca90"},
      {"13x11-c0-d16-i-paeth-and-unknown", "42 13x11 286 3cec4023"},
      {"1x9-c0-d16-i-all-paeth", "42 1x9 18 03a8e671"},
      {"13x11-c2-d8-n-all-paeth", "87 13x11 429 87274726"},
      {"13x11-c2-d8-n-paeth-and-unknown", "87 13x11 429 60e4feab"},
      {"1x9-c2-d8-n-all-paeth", "87 1x9 27 ad0314d5"},
      {"13x11-c2-d8-i-all-paeth", "87 13x11 429 3881d1dc"},
      {"13x11-c2-d8-i-paeth-and-unknown", "87 13x11 429 00960b7c"},
      {"1x9-c2-d8-i-all-paeth", "87 1x9 27 2a570bfe"},
      {"13x11-c2-d16-n-all-paeth", "90 13x11 858 35574ad5"},
      {"13x11-c2-d16-n-paeth-and-unknown", "90 13x11 858 4a760791"},
      {"1x9-c2-d16-n-all-paeth", "90 1x9 54 8a341f76"},
      {"13x11-c2-d16-i-all-paeth", "90 13x11 858 14023407"},
      {"13x11-c2-d16-i-paeth-and-unknown", "90 13x11 858 570f337a"},
      {"1x9-c2-d16-i-all-paeth", "90 1x9 54 d2e94054"},
      {"13x11-c3-d1-n-all-paeth", "10 13x11 143 2bac7b9d"},
      {"13x11-c3-d1-n-paeth-and-unknown", "10 13x11 143 d93cb7bb"},
      {"1x9-c3-d1-n-all-paeth", "10 1x9 9 1e55cbb9"},
      {"13x11-c3-d1-i-all-paeth", "10 13x11 143 45aea0b7"},
      {"13x11-c3-d1-i-paeth-and-unknown", "10 13x11 143 735c3044"},
      {"1x9-c3-d1-i-all-paeth", "10 1x9 9 ee7b060b"},
      {"13x11-c3-d2-n-all-paeth", "10 13x11 143 0091f327"},
      {"13x11-c3-d2-n-paeth-and-unknown", "10 13x11 143 f4abebd8"},
      {"1x9-c3-d2-n-all-paeth", "10 1x9 9 d5ced782"},
      {"13x11-c3-d2-i-all-paeth", "10 13x11 143 928009b9"},
      {"13x11-c3-d2-i-paeth-and-unknown", "10 13x11 143 0eee8491"},
      {"1x9-c3-d2-i-all-paeth", "10 1x9 9 458cf265"},
      {"13x11-c3-d4-n-all-paeth", "10 13x11 143 2daf697d"},
      {"13x11-c3-d4-n-paeth-and-unknown", "10 13x11 143 258581f5"},
      {"1x9-c3-d4-n-all-paeth", "10 1x9 9 28e39321"},
      {"13x11-c3-d4-i-all-paeth", "10 13x11 143 7abe5c8d"},
      {"13x11-c3-d4-i-paeth-and-unknown", "10 13x11 143 05270638"},
      {"1x9-c3-d4-i-all-paeth", "10 1x9 9 6ebe2b65"},
      {"13x11-c3-d8-n-all-paeth", "10 13x11 143 3cef493a"},
      {"13x11-c3-d8-n-paeth-and-unknown", "10 13x11 143 3f78a0bf"},
      {"1x9-c3-d8-n-all-paeth", "10 1x9 9 8e0796fe"},
      {"13x11-c3-d8-i-all-paeth", "10 13x11 143 be64da90"},
      {"13x11-c3-d8-i-paeth-and-unknown", "10 13x11 143 653a9faf"},
      {"1x9-c3-d8-i-all-paeth", "10 1x9 9 89a5c949"},
      {"13x11-c4-d8-n-all-paeth", "41 13x11 286 ee2fc224"},
      {"13x11-c4-d8-n-paeth-and-unknown", "41 13x11 286 c75cc67c"},
      {"1x9-c4-d8-n-all-paeth", "41 1x9 18 595b3f91"},
      {"13x11-c4-d8-i-all-paeth", "41 13x11 286 c961062e"},
      {"13x11-c4-d8-i-paeth-and-unknown", "41 13x11 286 85deff97"},
      {"1x9-c4-d8-i-all-paeth", "41 1x9 18 807599f2"},
      {"13x11-c4-d16-n-all-paeth", "45 13x11 572 30e9a042"},
      {"13x11-c4-d16-n-paeth-and-unknown", "45 13x11 572 9030bce0"},
      {"1x9-c4-d16-n-all-paeth", "45 1x9 36 d493c4f8"},
      {"13x11-c4-d16-i-all-paeth", "45 13x11 572 dda90287"},
      {"13x11-c4-d16-i-paeth-and-unknown", "45 13x11 572 39a48c96"},
      {"1x9-c4-d16-i-all-paeth", "45 1x9 36 ac992593"},
      {"13x11-c6-d8-n-all-paeth", "88 13x11 572 be92e79e"},
      {"13x11-c6-d8-n-paeth-and-unknown", "88 13x11 572 4528f288"},
      {"1x9-c6-d8-n-all-paeth", "88 1x9 36 5b268e14"},
      {"13x11-c6-d8-i-all-paeth", "88 13x11 572 1c94d562"},
      {"13x11-c6-d8-i-paeth-and-unknown", "88 13x11 572 284f4672"},
      {"1x9-c6-d8-i-all-paeth", "88 1x9 36 892e161a"},
      {"13x11-c6-d16-n-all-paeth", "91 13x11 1144 c9116d76"},
      {"13x11-c6-d16-n-paeth-and-unknown", "91 13x11 1144 4d85acc9"},
      {"1x9-c6-d16-n-all-paeth", "91 1x9 72 be2ab9fd"},
      {"13x11-c6-d16-i-all-paeth", "91 13x11 1144 bc7dad0d"},
      {"13x11-c6-d16-i-paeth-and-unknown", "91 13x11 1144 7198aa76"},
      {"1x9-c6-d16-i-all-paeth", "91 1x9 72 d862e47b"},
      {"300x21-c6-d8-n-all-paeth", "88 300x21 25200 9d44c6cb"},
      {"301x21-c2-d8-n-all-paeth", "87 301x21 18963 b0a59b88"},
      {"300x20-c4-d16-n-all-paeth", "45 300x20 24000 77d865c5"},
  };
  return results;
}

// Decodes every frame once at the scalar level, compares those results with the recorded ones, and
// then holds each level to the scalar results. A failure in the first part thus means that
// decoding itself changed, and one in the second that a level disagrees with scalar code.
TEST(PngReconstruct, FramesDecodeAlikeAtEveryLevelAndAsBefore) {
  const std::vector<TFrameCase> cases = FrameCases();
  std::vector<std::string> scalar;
  {
    // Limited to this block so that the scalar level is not still forced when the levels are run
    // through below.
    const test::TSimdLevelScope scope(TSimdLevel::Scalar);
    for (const TFrameCase& c : cases) scalar.push_back(DecodeResult(c));
  }
  // Collects every differing frame in the form of an entry of EarlierResults, so one run shows
  // them all and entries can be copied over when a change of pixels is intended. A case without an
  // entry is listed too, which means that a new frame needs its recorded result.
  std::string table;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto earlier = EarlierResults().find(NameOf(cases[i]));
    if (earlier == EarlierResults().end() || earlier->second != scalar[i])
      table += "      {\"" + NameOf(cases[i]) + "\", \"" + scalar[i] + "\"},\n";
  }
  // An expectation and not an assertion, so the comparison between levels still runs when the
  // recorded results differ.
  EXPECT_TRUE(table.empty()) << "frames that decode otherwise than before:\n" << table;
  test::ForEachSimdLevel([&](TSimdLevel) {
    // scalar runs parallel to cases, so the same index names the frame and its reference. Each
    // level decodes the frames afresh and goes on after a mismatch, which shows whether one format
    // or many are affected.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(DecodeResult(cases[i]), scalar[i]) << NameOf(cases[i]);
  });
}

}  // namespace
