// The PNG writer's row work at every vector level: each form of the filters, the adaptive
// measure and the stored sample order against the plain forms (exhaustively for the Paeth
// predictor), the band-by-band deflate against one CompressBuf call, and saved image data
// and files against a plain rendering of the filter rules, for every savable format.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSimd.h"
#include "PngTestSupport.h"
#include "PngCodec.h"
#include "PngFilterKernels.h"
#include "PngRows.h"
#include "Zlib.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

// Seeded bytes; with ties set, drawn from a few values around the points where sums and
// differences saturate or change sign, so that predictor ties and wrap-arounds abound.
TBytes TestBytes(size_t size, uint32_t seed, bool ties) {
  static constexpr uint8_t TieValues[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
  TBytes bytes(size);
  // Nearby seeds, such as those of two neighbouring row lengths, are spread far apart by the large
  // multiplier. The state is unsigned, so it wraps without trouble, and the same seed gives the
  // same bytes on each run.
  uint32_t state = seed * 2654435761u + 7;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the lowest bits of such a generator repeat after very few
    // steps.
    const auto value = static_cast<uint8_t>(state >> 16);
    // The remainder picks one of the nine values: 200 leaves 2 after division by 9, which gives
    // TieValues[2], a 2.
    byte = ties ? TieValues[value % std::size(TieValues)] : value;
  }
  return bytes;
}

// The predictor as the rule states it, kept apart from the code under test.
int RulePaeth(int a, int b, int c) {
  // The arithmetic is in int, as p can run from -255 to 510. The order of the comparisons settles
  // ties: a before b before c. With a 11, b 8 and c 10, p is 9 and the distances are 2, 1 and 1,
  // so b is returned, not c.
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Works on unfiltered bytes of both rows. The first distance bytes have no pixel to their left, so
// a and c count as 0 there, while b is still read from prior.
uint8_t RuleFilter(int type, const uint8_t* row, const uint8_t* prior, int32_t i, int32_t distance) {
  const int a = i >= distance ? row[i - distance] : 0;
  const int b = prior[i];
  const int c = i >= distance ? prior[i - distance] : 0;
  // The list is indexed by type, so type must be 0 to 4. The sum a + b is an int and keeps its
  // ninth bit: 255 and 255 average to 255, not 127.
  const int predictors[5] = {0, a, b, (a + b) / 2, RulePaeth(a, b, c)};
  // The difference is kept modulo 256: a byte of 2 with a predictor of 3 is stored as 255.
  return static_cast<uint8_t>(row[i] - predictors[type]);
}

// ---- Kernels --------------------------------------------------------------------------------

TEST(PngSaveRows, EveryFilterFormMatchesThePlainOneOnEveryLengthAndDistance) {
  // Row lengths around the vector widths, and buffers that end right at the data.
  std::vector<int32_t> lengths;
  // The shortest lengths are below the larger distances, so some rows have no left neighbour for
  // any byte.
  for (int32_t n = 1; n <= 80; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {95, 96, 97, 127, 128, 129, 255, 1000});
  test::ForEachSimdLevel([&](TSimdLevel) {
    const png::TSaveRowKernels kernels = png::SaveRowKernels();
    for (const bool ties : {false, true})
      for (const int32_t n : lengths)
        for (int32_t distance = 1; distance <= 8; ++distance) {
          // The two seeds differ for every length, so the row and the one above it do not start
          // from the same sequence.
          const TBytes row = TestBytes(size_t(n), uint32_t(n * 31 + distance), ties);
          const TBytes prior = TestBytes(size_t(n), uint32_t(n * 17 + distance + 5), ties);
          // Type 5 is no filter of the rules. It is passed only to see that each form treats it as
          // the plain one does, and the check against RuleFilter below leaves it out.
          for (uint8_t type = 0; type <= 5; ++type) {
            TBytes expected(static_cast<size_t>(n)), got(static_cast<size_t>(n));
            png::FilterRow(type, row.data(), prior.data(), expected.data(), n, distance);
            kernels.Filter(type, row.data(), prior.data(), got.data(), n, distance);
            ASSERT_EQ(got, expected) << "type " << int(type) << " length " << n << " distance " << distance;
            if (type < 5) {
              for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(expected[size_t(i)], RuleFilter(type, row.data(), prior.data(), i, distance))
                    << "type " << int(type) << " byte " << i;
            }
            // The cost is measured on filtered bytes, which the assertion above has already shown
            // to be equal, so a mismatch here comes from the measure alone.
            ASSERT_EQ(kernels.Cost(got.data(), n), png::FilteredRowCost(expected.data(), n));
          }
        }
  });
}

TEST(PngSaveRows, PaethAndAverageFormsAgreeOnEveryTripleOfBytes) {
  // With a distance of 32 the left, above and above-left bytes of the second 32 bytes are
  // independent of each other, so each call checks 32 triples; 2^19 calls cover all 2^24.
  constexpr int32_t Distance = 32, Length = 64;
  test::ForEachSimdLevel([&](TSimdLevel) {
    const png::TSaveRowKernels kernels = png::SaveRowKernels();
    TBytes row(Length), prior(Length), paeth(Length), average(Length);
    // first is a multiple of 32, so adding k changes only the low five bits of a and never carries
    // into b or c. At first 0x010200 the call checks a from 0 to 31 with b 2 and c 1.
    for (uint32_t first = 0; first < (1u << 24); first += Distance) {
      for (int32_t k = 0; k < Distance; ++k) {
        const uint32_t triple = first + uint32_t(k);
        row[size_t(k)] = uint8_t(triple);             // a
        prior[size_t(Distance + k)] = uint8_t(triple >> 8);  // b
        prior[size_t(k)] = uint8_t(triple >> 16);     // c
        // The byte being filtered does not affect the predictor; it only has to vary so that the
        // subtraction is seen with different values.
        row[size_t(Distance + k)] = uint8_t(triple * 7);
      }
      kernels.Filter(png::FilterPaeth, row.data(), prior.data(), paeth.data(), Length, Distance);
      kernels.Filter(png::FilterAverage, row.data(), prior.data(), average.data(), Length, Distance);
      // The first 32 bytes only supply a and c to the second half. They have no left neighbour
      // themselves and are not compared.
      for (int32_t i = Distance; i < Length; ++i) {
        const int a = row[size_t(i - Distance)], b = prior[size_t(i)], c = prior[size_t(i - Distance)];
        const auto x = row[size_t(i)];
        // A plain test keeps the 2^24 comparisons per level cheap, and a message is built only on
        // a mismatch. FAIL leaves the lambda, not the whole test.
        if (paeth[size_t(i)] != uint8_t(x - RulePaeth(a, b, c)) || average[size_t(i)] != uint8_t(x - (a + b) / 2))
          FAIL() << "a " << a << " b " << b << " c " << c;
      }
    }
  });
}

TEST(PngSaveRows, StoredOrderMatchesTheSampleExchangeOfEveryLayout) {
  struct TLayout {
    int32_t Channels, SampleBytes;
    bool Swap;
  };
  // Swap appears only with three or four channels, since it exchanges the first and third samples
  // of a pixel.
  const TLayout layouts[] = {{1, 1, false}, {2, 1, false}, {3, 1, true},  {3, 1, false}, {4, 1, true},
                             {4, 1, false}, {1, 2, false}, {2, 2, false}, {3, 2, true},  {3, 2, false},
                             {4, 2, true},  {4, 2, false}};
  test::ForEachSimdLevel([&](TSimdLevel) {
    const png::TSaveRowKernels kernels = png::SaveRowKernels();
    for (const TLayout& layout : layouts) {
      const png::TSampleOrder order{layout.Channels, layout.SampleBytes, layout.Swap};
      const png::TPixelOrder stored = png::PixelOrderOf(order);
      const int32_t pixelBytes = layout.Channels * layout.SampleBytes;
      for (const int32_t pixels : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 16, 17, 31, 33, 100}) {
        const TBytes source = TestBytes(size_t(pixels * pixelBytes), uint32_t(pixels * 13 + pixelBytes), false);
        // Both functions change the samples in place, so each gets its own copy of the source.
        TBytes expected = source, got = source;
        png::ExchangeSampleOrder(expected.data(), pixels, order);
        // Reorder takes its length in bytes, whereas ExchangeSampleOrder above takes a count of
        // pixels.
        kernels.Reorder(got.data(), pixels * pixelBytes, stored);
        ASSERT_EQ(got, expected) << layout.Channels << " channels of " << layout.SampleBytes << " bytes, swap "
                                 << layout.Swap << ", " << pixels << " pixels";
      }
    }
  });
}

// ---- Band-by-band deflate ---------------------------------------------------------------------

// Texture-like bytes: smooth ramps, repeats at several distances, stretches of noise.
TBytes TextureBytes(size_t size) {
  TBytes bytes(size);
  const TBytes noise = TestBytes(size, 99, false);
  for (size_t i = 0; i < size; ++i) {
    // The kind of content changes every 5000 bytes and the cycle starts again after 20000. In
    // region 1 each byte copies the one 3000 before it: byte 6000 repeats byte 3000, which is 3000
    // / 7 = 428, stored as 172.
    const size_t region = i / 5000 % 4;
    bytes[i] = region == 0   ? uint8_t(i / 7)
               : region == 1 ? (i >= 3000 ? bytes[i - 3000] : uint8_t(i))
               : region == 2 ? uint8_t((noise[i] & 15) + (i / 300))
                             : noise[i];
  }
  return bytes;
}

// The total size is given to the deflater before any data, and Finish must come before the stream
// is read. piece must not be 0, or the loop would not advance; the last piece may be shorter.
TBytes DeflateInPieces(const TBytes& input, int32_t level, size_t piece) {
  TMemoryStream stream;
  TDeflateStream deflater(level, input.size(), stream);
  for (size_t at = 0; at < input.size(); at += piece)
    deflater.Write(input.data() + at, std::min(piece, input.size() - at));
  deflater.Finish();
  return StreamBytes(stream);
}

TBytes OneCall(const TBytes& input, int32_t level) {
  // The reference result, copied into a TBytes so that it can be compared directly with the bytes
  // of a stream.
  const TByteBlock block = CompressBuf(input.data(), input.size(), level);
  return TBytes(block.Data(), block.Data() + block.Size());
}

TEST(PngSaveRows, DeflateInPiecesGivesTheBytesOfOneCall) {
  // Long enough for several deflate blocks and window slides; pieces cut everywhere.
  const TBytes input = TextureBytes(300000);
  // Level -1 is zlib's own default. Levels for which SplitsLikeOneCall says no are passed over, as
  // equal bytes are not promised for them; level 0 is one, as checked below.
  for (int32_t level = -1; level <= 9; ++level) {
    if (!TDeflateStream::SplitsLikeOneCall(level)) continue;
    const TBytes expected = OneCall(input, level);
    // 300000 bytes in pieces of 997 make 300 full pieces and one of 900, so the short last piece
    // is covered too.
    for (const size_t piece : {size_t(997), size_t(4097), size_t(65536), size_t(131073), input.size()})
      ASSERT_EQ(DeflateInPieces(input, level, piece), expected) << "level " << level << " pieces of " << piece;
  }
  // Single bytes on a shorter input, and no input at all.
  const TBytes shortInput(input.begin(), input.begin() + 20000);
  EXPECT_EQ(DeflateInPieces(shortInput, 5, 1), OneCall(shortInput, 5));
  // With no input Write is not called at all, yet Finish must still produce a complete zlib
  // stream.
  EXPECT_EQ(DeflateInPieces({}, 5, 1), OneCall({}, 5));
  EXPECT_TRUE(TDeflateStream::SplitsLikeOneCall(-1));
  EXPECT_FALSE(TDeflateStream::SplitsLikeOneCall(0));
  EXPECT_FALSE(TDeflateStream::SplitsLikeOneCall(10));
}

TEST(PngSaveRows, DeflateStreamRaisesAsCompressBufDoes) {
  TMemoryStream stream;
  try {
    // Level 10 is above zlib's highest, 9. The error has to come from the constructor, before any
    // data is written.
    TDeflateStream deflater(10, 100, stream);
    FAIL() << "no error";
  } catch (const ECompressionError& error) {
    EXPECT_STREQ(error.Message().c_str(), "zlib: stream error");
  }
}

// ---- Saved image data and files ---------------------------------------------------------------

// The stored rows of an image by the rules, plainly: the filter type of PreFilter, each
// row filtered from source rows, then samples put into the file's order.
TBytes RuleRows(const TImageData& image, const TIHDR& header, int32_t preFilter) {
  const TImageFormatInfo& info = *FindFormatInfo(image.Format);
  const int32_t d = info.BytesPerPixel, rowBytes = image.Width * d;
  const bool colour = header.ColorType == 2 || header.ColorType == 6;
  // A value of -1 stands for a choice made row by row. Values outside 0 to 6 act like 5: Paeth for
  // colour, no filter otherwise. Palette images do not count as colour, so 9 gives them type 0.
  int fixed = preFilter;
  if (preFilter == 6) fixed = header.BitDepth >= 8 && header.ColorType != 3 ? -1 : 0;
  else if (preFilter < 0 || preFilter > 6) fixed = colour ? 4 : 0;
  else if (preFilter == 5) fixed = colour ? 4 : 0;

  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  const TBytes zero(size_t(rowBytes), 0);
  TBytes rows;
  for (int32_t y = 0; y < image.Height; ++y) {
    // Rows lie one after another without padding, so the row above starts exactly rowBytes
    // earlier; the first row is filtered against zeros.
    const uint8_t* row = pixels + size_t(y) * size_t(rowBytes);
    const uint8_t* prior = y == 0 ? zero.data() : row - rowBytes;
    int type = fixed;
    if (fixed < 0) {
      // Starting from the largest value makes type 0 the first candidate, and the strict
      // comparison below lets the lower type win when costs are equal.
      uint64_t best = UINT64_MAX;
      for (int t = 0; t < 5; ++t) {
        uint64_t cost = 0;
        // Filtered bytes count as signed distances from zero: 250 is -6 and costs 6, while 128
        // costs the most, 128.
        for (int32_t i = 0; i < rowBytes; ++i) cost += uint64_t(std::abs(int(int8_t(RuleFilter(t, row, prior, i, d)))));
        if (cost < best) {
          best = cost;
          type = t;
        }
      }
    }
    TBytes out(static_cast<size_t>(rowBytes));
    for (int32_t i = 0; i < rowBytes; ++i) out[size_t(i)] = RuleFilter(type, row, prior, i, d);
    // Needs a depth of 8 or 16. Reordering after filtering is equivalent to filtering reordered
    // rows, because each byte is predicted only from bytes at the same place within neighbouring
    // pixels.
    const int32_t sampleBytes = header.BitDepth / 8;
    const int32_t samples = d / sampleBytes;
    for (int32_t p = 0; p < rowBytes; p += d) {
      uint8_t* pixel = out.data() + p;
      // The first and third samples change places; with two-byte samples, bytes 0 and 1 go to 4
      // and 5. Gray images with alpha are not colour and keep their order.
      if (colour && !info.SwapsRedBlue)
        for (int32_t k = 0; k < sampleBytes; ++k) std::swap(pixel[k], pixel[2 * sampleBytes + k]);
      // PNG stores 16-bit samples with the high byte first, so 0x1234, held as 34 12, becomes 12
      // 34.
      if (sampleBytes == 2)
        for (int32_t s = 0; s < samples; ++s) std::swap(pixel[2 * s], pixel[2 * s + 1]);
    }
    // The type byte comes before its row, so the result has Height times (rowBytes + 1) bytes.
    rows.push_back(uint8_t(type));
    rows.insert(rows.end(), out.begin(), out.end());
  }
  return rows;
}

struct TSize {
  int32_t Width, Height;
};

TEST(PngSaveRows, SavedImageDataFollowsTheRulesAtEveryLevelAndFilter) {
  const TImageFormatId formats[] = {Index8, Gray8,        A8Gray8,      Gray16,    A16Gray16,   R8G8B8,
                                    A8R8G8B8, R16G16B16, A16R16G16B16, B16G16R16, A16B16G16R16};
  // An image one pixel wide has no left neighbours, and one pixel high has only zeros above.
  const TSize sizes[] = {{1, 1}, {1, 9}, {9, 1}, {13, 7}, {37, 5}, {64, 3}};
  // 9 and -2 are out of range and must give the same rows as 5.
  const int32_t preFilters[] = {0, 1, 2, 3, 4, 5, 6, 9, -2};
  for (const TImageFormatId format : formats) {
    const TImageFormatInfo& info = *FindFormatInfo(format);
    for (const TSize size : sizes) {
      for (const bool ties : {false, true}) {
        TImageOwner image;
        ASSERT_TRUE(CreateImage(size.Width, size.Height, format, image.Image));
        const TBytes content = TestBytes(size_t(image.Image.Size), uint32_t(format * 7 + size.Width), ties);
        std::memcpy(image.Image.Pixels, content.data(), content.size());
        TIHDR header{};
        header.Width = uint32_t(size.Width);
        header.Height = uint32_t(size.Height);
        PngHeaderOfFormat(info, header.ColorType, header.BitDepth);
        for (const int32_t preFilter : preFilters) {
          const TBytes rows = RuleRows(image.Image, header, preFilter);
          // Level 0 is included although SplitsLikeOneCall refuses it: the encoder must match a
          // single CompressBuf call there as well.
          for (const int32_t level : {0, 5}) {
            const TBytes expected = OneCall(rows, level);
            test::ForEachSimdLevel([&](TSimdLevel) {
              TMemoryStream stream;
              EncodePNGData(header, image.Image.Pixels, info, stream, preFilter, level);
              // The compressed bytes themselves are compared, so a different split into deflate
              // blocks fails even if it inflates to the same rows.
              ASSERT_EQ(StreamBytes(stream), expected)
                  << PixelFormatName(format) << " " << size.Width << "x" << size.Height << " PreFilter "
                  << preFilter << " level " << level << (ties ? " ties" : "");
            });
          }
        }
      }
    }
  }
}

TEST(PngSaveRows, SavedFilesAreTheSameAtEveryLevel) {
  // Wide and tall enough for several bands of rows, at the default filter of each kind
  // of image, adaptive filtering, and the levels of zlib's extremes.
  struct TCase {
    TImageFormatId Format;
    TSize Size;
    int32_t PreFilter, Level;
  };
  const TCase cases[] = {
      {A8R8G8B8, {1024, 80}, 5, 5}, {R8G8B8, {1501, 90}, 5, 5},   {A8R8G8B8, {333, 200}, 6, 1},
      {R16G16B16, {257, 70}, 5, 9}, {Gray8, {1023, 300}, 6, 5}, {A8R8G8B8, {300, 120}, 4, 0},
  };
  for (const TCase& c : cases) {
    TImageOwner image;
    ASSERT_TRUE(CreateImage(c.Size.Width, c.Size.Height, c.Format, image.Image));
    const TBytes content = TextureBytes(size_t(image.Image.Size));
    std::memcpy(image.Image.Pixels, content.data(), content.size());
    // WritePng takes only the image, so the filter and level reach it through these two options,
    // which must be set before the first save.
    const TOptionValue preFilter(OptionPNGPreFilter, c.PreFilter);
    const TOptionValue level(OptionPNGCompressLevel, c.Level);
    TBytes scalar;
    {
      // The inner block ends this scope before other levels are tried, which is why the result is
      // declared outside it.
      const test::TSimdLevelScope scope(TSimdLevel::Scalar);
      scalar = WritePng(image.Image);
    }
    // The image data is the rules' rows in one zlib stream.
    TIHDR header{};
    header.Width = uint32_t(c.Size.Width);
    header.Height = uint32_t(c.Size.Height);
    PngHeaderOfFormat(*FindFormatInfo(c.Format), header.ColorType, header.BitDepth);
    const TBytes expected = OneCall(RuleRows(image.Image, header, c.PreFilter), c.Level);
    const std::vector<TParsedChunk> chunks = ParseChunks(scalar);
    // Exactly three chunks means a single IDAT between header and end, so chunks[1] holds the
    // whole zlib stream.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].Data, expected) << PixelFormatName(c.Format);
    // Whole files are compared here, chunk lengths and checksums included.
    test::ForEachSimdLevel([&](TSimdLevel) { EXPECT_EQ(WritePng(image.Image), scalar) << PixelFormatName(c.Format); });
  }
}

}  // namespace
