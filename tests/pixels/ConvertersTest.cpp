// The family converters: known bytes of representative pairs (fast and general paths), the
// luminance of every 8-bit colour, and every pair against the table's rules applied one pixel
// at a time through the family routines; the run kernels at every vector level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TestImages.h"
#include "TestNames.h"
#include "TestSimd.h"
#include "FamilyRoutines.h"

using namespace imaging;
using imaging::testing::Floats;
using imaging::testing::NextNoise;
using imaging::testing::TBytes;

namespace {

// The pointer from FindFormatInfo is dereferenced unchecked, so the id has to belong to a format
// that has an entry in the table.
const TImageFormatInfo& Info(TImageFormatId id) { return *FindFormatInfo(id); }

// Runs the converter of the pair over the pixels into a zero-filled buffer, as the image
// core does; the palettes are Index8-sized.
TBytes Convert(TImageFormatId from, const TBytes& source, TImageFormatId to, const TPalette32* sourcePalette = nullptr,
               TPalette32* targetPalette = nullptr) {
  // Both descriptions go to FindConverter to pick the routine and again to the routine itself,
  // which needs them for the channel layout of each side.
  const TImageFormatInfo& s = Info(from);
  const TImageFormatInfo& t = Info(to);
  const TConvertPixelRun convert = FindConverter(s, t);
  // A pair without a converter records a failure here but does not stop the test: the call below
  // is skipped and the caller gets a buffer of zeros.
  EXPECT_NE(convert, nullptr);
  // The pixel count comes from the source length alone. The division drops an incomplete last
  // pixel, so a caller has to supply whole pixels if it wants one result for each.
  const auto count = static_cast<int32_t>(source.size() / size_t(s.BytesPerPixel));
  TBytes target(size_t(count) * size_t(t.BytesPerPixel));
  if (convert) convert(count, source.data(), target.data(), sourcePalette, targetPalette, s, t);
  return target;
}

// One conversion with its exact bytes in memory order, low byte first and blue before red unless
// the format swaps them. For example (200,100,50) to R5G6B5 keeps 200>>3 = 25, 100>>2 = 25 and
// 50>>3 = 6, so the word is 25<<11 | 25<<5 | 6 = 0xCB26, stored as 0x26, 0xCB. A row may hold
// several pixels, because Convert derives the count from the length of the source.
struct TKnownCase {
  // Serves as failure text and, through TestNameOf, as the name of the test. GoogleTest requires
  // names within a suite to be distinct, so two rows must not share a description.
  const char* what;
  TImageFormatId from;
  TBytes source;
  TImageFormatId to;
  TBytes expected;
};

// Expected bytes worked out by hand from the channel rules.
const TKnownCase KnownCases[] = {
    {"(200,100,50) keeps the top bits: 25, 25, 6", A8R8G8B8, {50, 100, 200, 255}, R5G6B5, {0x26, 0xCB}},
    {"0xCB26 unpacks by field*255 div max", R5G6B5, {0x26, 0xCB}, A8R8G8B8, {49, 101, 205, 255}},
    {"white packs to all ones", A8R8G8B8, {255, 255, 255, 255}, R5G6B5, {0xFF, 0xFF}},
    {"alpha 127 clears the alpha bit", A8R8G8B8, {0, 0, 0, 127}, A1R5G5B5, {0x00, 0x00}},
    {"alpha 128 sets the alpha bit", A8R8G8B8, {0, 0, 0, 128}, A1R5G5B5, {0x00, 0x80}},
    {"top nibbles of each channel", A8R8G8B8, {0x12, 0x34, 0x56, 0x78}, A4R4G4B4, {0x31, 0x75}},
    {"R3G3B2 blue field 1 is 85, no alpha is opaque", R3G3B2, {0x01}, A8R8G8B8, {85, 0, 0, 255}},
    {"X5R1G1B1 red bit", X5R1G1B1, {0x04}, R8G8B8, {0, 0, 255}},
    {"X1R5G5B5 leaves the unused bit 0", A8R8G8B8, {255, 255, 255, 0}, X1R5G5B5, {0xFF, 0x7F}},
    {"pure red widens by 257", A8R8G8B8, {0, 0, 255, 255}, A16R16G16B16, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"swapped words: red first", B16G16R16, {0xFF, 0xFF, 0, 0, 0, 0}, A8R8G8B8, {0, 0, 255, 255}},
    {"swapped target gets red first", A8R8G8B8, {1, 2, 3, 4}, A16B16G16R16,
     {0x03, 0x03, 0x02, 0x02, 0x01, 0x01, 0x04, 0x04}},
    {"16-bit narrowing truncates: 257 is 1, 256 is 0", A16R16G16B16, {0x01, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFE, 0xFF},
     A8R8G8B8, {1, 0, 255, 254}},
    {"4 to 3 bytes drops alpha", A8R8G8B8, {10, 20, 30, 40}, R8G8B8, {10, 20, 30}},
    {"3 to 4 bytes gives alpha 255", R8G8B8, {10, 20, 30}, A8R8G8B8, {10, 20, 30, 255}},
    {"3 to 4 bytes leaves the unused byte 0", R8G8B8, {10, 20, 30}, X8R8G8B8, {10, 20, 30, 0}},
    {"X8R8G8B8 receives alpha on the general path", A8R8G8B8, {10, 20, 30, 40}, X8R8G8B8, {10, 20, 30, 40}},
    {"X8R8G8B8 reads as opaque", X8R8G8B8, {10, 20, 30, 99}, A8R8G8B8, {10, 20, 30, 255}},
    {"X8R8G8B8 gets 255 from an opaque source", R5G6B5, {0xFF, 0xFF}, X8R8G8B8, {255, 255, 255, 255}},

    {"pure red luminance 76.245", A8R8G8B8, {0, 0, 255, 255}, Gray8, {76}},
    {"3-byte white stays 255 although the weights sum above 1", R8G8B8, {255, 255, 255}, Gray8, {255}},
    {"general path keeps alpha", A8R8G8B8, {0, 0, 255, 40}, A8Gray8, {76, 40}},
    {"general path: 19595 for pure red", A16R16G16B16, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, Gray16, {0x8B, 0x4C}},
    {"a 16-bit gray made from colour fills only the top word", R8G8B8, {255, 255, 255}, Gray64,
     {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},

    {"gray replicated, opaque", Gray8, {77}, A8R8G8B8, {77, 77, 77, 255}},
    {"fast path leaves the unused byte 0", Gray8, {77}, X8R8G8B8, {77, 77, 77, 0}},
    {"gray to 3 bytes", Gray8, {77}, R8G8B8, {77, 77, 77}},
    {"general path carries alpha", A8Gray8, {7, 9}, A8R8G8B8, {7, 7, 7, 9}},
    {"general path puts alpha in the unused byte", A8Gray8, {7, 9}, X8R8G8B8, {7, 7, 7, 9}},
    {"Gray16 256 narrows to 0 on the general path", Gray16, {0x00, 0x01}, R8G8B8, {0, 0, 0}},
    {"16-bit gray into packed", Gray16, {0xFF, 0xFF}, R5G6B5, {0xFF, 0xFF}},

    {"255 widens to 65535", Gray8, {255}, Gray16, {0xFF, 0xFF}},
    {"255 into Gray32 is 0xFFFF0000", Gray8, {255}, Gray32, {0x00, 0x00, 0xFF, 0xFF}},
    {"Gray16 256 shifts to 1 on the fast path", Gray16, {0x00, 0x01}, Gray8, {1}},
    {"Gray16 256 narrows to 0 on the general path, alpha opaque", Gray16, {0x00, 0x01}, A8Gray8, {0, 255}},
    {"Gray16 0xFFFF 255 via the shift", Gray16, {0xFF, 0xFF}, Gray8, {255}},
    {"Gray64 words 1,2,3,4 keep their top two in Gray32", Gray64, {1, 0, 2, 0, 3, 0, 4, 0}, Gray32, {3, 0, 4, 0}},
    {"Gray32 low word becomes W2 of Gray64", Gray32, {0x34, 0x12, 0x78, 0x56}, Gray64,
     {0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56}},
    {"alpha carried, opaque when absent", Gray8, {200}, A16Gray16, {0xC8, 0xC8, 0xFF, 0xFF}},

    {"float red 1.5 and alpha -0.2 as nearest halves", A32R32G32B32F, Floats({0.0f, 0.0f, 1.5f, -0.2f}),
     A16R16G16B16F, {0, 0, 0, 0, 0x00, 0x3E, 0x66, 0xB2}},
    {"float clamped to 255 and 0", A32R32G32B32F, Floats({0.0f, 0.0f, 1.5f, -0.2f}), A8R8G8B8, {0, 0, 255, 0}},
    {"0.5 is 32768 then 127", A32R32G32B32F, Floats({0.5f, 0.5f, 0.5f, 0.5f}), A8R8G8B8, {127, 127, 127, 127}},
    {"R32F: 16383.75 rounds to 16384, no alpha is opaque", R32F, Floats({0.25f}), A16R16G16B16,
     {0, 0, 0, 0, 0x00, 0x40, 0xFF, 0xFF}},
    {"R32F red luminance: 19595 narrows to 76", R32F, Floats({1.0f}), Gray8, {76}},
    {"swapped half floats: red first", A16B16G16R16F, {0x00, 0x3C, 0, 0, 0, 0, 0x00, 0x3C}, A8R8G8B8, {0, 0, 255, 255}},
    {"floats out of range pass unclamped", A32R32G32B32F, Floats({2.0f, -1.0f, 0.5f, 3.0f}), A32B32G32R32F,
     Floats({0.5f, -1.0f, 2.0f, 3.0f})},
    {"R16F takes red only", A32R32G32B32F, Floats({0.25f, 0.5f, 1.0f, 0.0f}), R16F, {0x00, 0x3C}},
};

// The fixture holds no state. It exists so that each row of the table runs as a test of its own
// and one failing row does not hide the others.
class KnownBytes : public ::testing::TestWithParam<TKnownCase> {};

TEST_P(KnownBytes, Convert) {
  const TKnownCase& c = GetParam();
  // The vectors are compared whole, so a wrong length fails as well as a wrong byte. No palettes
  // are passed, which is why rows with an indexed format do not belong in this table.
  EXPECT_EQ(Convert(c.from, c.source, c.to), c.expected)
      << c.what << ": " << PixelFormatName(c.from) << " -> " << PixelFormatName(c.to);
}

INSTANTIATE_TEST_SUITE_P(Converters, KnownBytes, ::testing::ValuesIn(KnownCases),
                         [](const ::testing::TestParamInfo<TKnownCase>& info) {
                           // Without this generator the rows would be known by their position, and
                           // inserting a row would rename the tests after it.
                           return imaging::testing::TestNameOf(info.param.what);
                         });

// Gray sources have their index computed directly: the gray's top 8 bits are the index, and the
// converter fills the target palette so that entry i is the opaque gray i.
TEST(Converters, GrayToIndexedUsesTheGrayRamp) {
  std::array<TPalette32, 256> palette;
  // The filler differs from each entry of the ramp, so an entry the converter failed to write
  // shows up in the check below.
  palette.fill({1, 2, 3, 4});
  const TBytes grays = {0, 1, 128, 254, 255};
  EXPECT_EQ(Convert(Gray8, grays, Index8, nullptr, palette.data()), grays);
  // All 256 entries are checked although only five indices occur in the pixels: the ramp must not
  // depend on which grays the image uses.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(palette[i], (TPixel32{uint8_t(i), uint8_t(i), uint8_t(i), 255})) << i;

  // The filler is put back so that the ramp left by the Gray8 run cannot pass for one written by
  // the A8Gray8 run.
  palette.fill({1, 2, 3, 4});
  // The source bytes are gray and alpha in turn. The alphas 9, 0, 255 and 3 vanish: an index has
  // no room for them, and the ramp stays opaque.
  EXPECT_EQ(Convert(A8Gray8, {0, 9, 1, 0, 128, 255, 255, 3}, Index8, nullptr, palette.data()),
            (TBytes{0, 1, 128, 255}));
  // No pixel above has gray 200, so this entry can only come from writing the whole ramp.
  EXPECT_EQ(palette[200], (TPixel32{200, 200, 200, 255}));
  // The top 8 bits of the 16-bit gray pick the entry.
  EXPECT_EQ(Convert(Gray16, {0xFF, 0x80, 0xFF, 0x00, 0x00, 0xFF}, Index8, nullptr, palette.data()),
            (TBytes{0x80, 0, 0xFF}));
}

// Indexed pixels take their colour from the source palette, whose entries list blue, green, red
// and alpha. The same two entries are followed into colour, gray and float targets, which shows
// where alpha is kept and where it is dropped.
TEST(Converters, IndexedSourcesReadTheirPaletteEntry) {
  std::array<TPalette32, 256> palette{};
  palette[3] = {0, 0, 255, 128};  // pure red, half transparent
  palette[7] = {10, 20, 30, 40};
  const TBytes indices = {3, 7};
  EXPECT_EQ(Convert(Index8, indices, A8R8G8B8, palette.data()), (TBytes{0, 0, 255, 128, 10, 20, 30, 40}));
  EXPECT_EQ(Convert(Index8, indices, R8G8B8, palette.data()), (TBytes{0, 0, 255, 10, 20, 30}));
  // The unused byte receives the entry's alpha, 128 and 40, as on the general colour path. This
  // differs from Gray8 to X8R8G8B8, where that byte is 0.
  EXPECT_EQ(Convert(Index8, indices, X8R8G8B8, palette.data()), (TBytes{0, 0, 255, 128, 10, 20, 30, 40}));
  // Pure red gives 31<<11 = 0xF800. Entry 7 gives red 30>>3 = 3, green 20>>2 = 5 and blue 10>>3 =
  // 1, so 3<<11 | 5<<5 | 1 = 0x18A1.
  EXPECT_EQ(Convert(Index8, indices, R5G6B5, palette.data()), (TBytes{0x00, 0xF8, 0xA1, 0x18}));
  // Luminance of (R, G, B) = (30, 20, 10): 8.97 + 11.74 + 1.14 = 21.85.
  EXPECT_EQ(Convert(Index8, indices, Gray8, palette.data()), (TBytes{76, 22}));
  EXPECT_EQ(Convert(Index8, indices, A8Gray8, palette.data()), (TBytes{76, 128, 22, 40}));
  // Bytes widen to words by repetition, that is times 257: gray 76 = 0x4C becomes 0x4C4C, and
  // alpha 40 = 0x28 becomes 0x2828. The gray is already rounded to 8 bits before it is widened.
  EXPECT_EQ(Convert(Index8, indices, A16Gray16, palette.data()),
            (TBytes{0x4C, 0x4C, 0x80, 0x80, 0x16, 0x16, 0x28, 0x28}));
  // The comparison is on bytes, so the expected floats are built as a product with 1/255. Writing
  // 128.0f / 255.0f instead might differ in the last bit.
  EXPECT_EQ(Convert(Index8, {3}, A32R32G32B32F, palette.data()),
            Floats({0.0f, 0.0f, 255.0f * (1.0f / 255.0f), 128.0f * (1.0f / 255.0f)}));
  // A record without a palette reads every index as an all-zero entry.
  EXPECT_EQ(Convert(Index8, indices, A8R8G8B8, nullptr), TBytes(8, 0));
}

// Compares function addresses, so it checks the choice of routine without running any. The formats
// are picked from different layouts within a family to show that the family decides, not the
// single format.
TEST(Converters, FindConverterCoversEveryFamilyPair) {
  EXPECT_EQ(FindConverter(Info(A8R8G8B8), Info(Index8)), &ConvertArgbToIndexed);
  EXPECT_EQ(FindConverter(Info(R32F), Info(Index8)), &ConvertFloatToIndexed);
  EXPECT_EQ(FindConverter(Info(Gray16), Info(Index8)), &ConvertGrayToIndexed);
  EXPECT_EQ(FindConverter(Info(Index8), Info(Gray8)), &ConvertIndexedToGray);
  EXPECT_EQ(FindConverter(Info(Index8), Info(A16B16G16R16F)), &ConvertIndexedToFloat);
  EXPECT_EQ(FindConverter(Info(Index8), Info(X1R5G5B5)), &ConvertIndexedToArgb);
  EXPECT_EQ(FindConverter(Info(A16Gray16), Info(R16F)), &ConvertGrayToFloat);
  EXPECT_EQ(FindConverter(Info(R3G3B2), Info(Gray64)), &ConvertArgbToGray);
  // Two indexed formats have no converter between them, so a caller has to test for null before
  // calling.
  EXPECT_EQ(FindConverter(Info(Index8), Info(Index8)), nullptr);
  // A block-compressed format on either side gives null too, since a run of single pixels cannot
  // address its blocks.
  EXPECT_EQ(FindConverter(Info(DXT1), Info(A8R8G8B8)), nullptr);
  EXPECT_EQ(FindConverter(Info(A8R8G8B8), Info(BTC)), nullptr);
}

// The fast path computes the rounded luminance in integers, several pixels at a time where it
// can; every 8-bit colour must give the double-precision rule's gray, from 3- and 4-byte
// pixels, in long runs and in runs too short for the wide loop.
TEST(Converters, LuminanceOfEveryByteColour) {
  constexpr uint32_t Colours = 1u << 24;
  // The buffers hold 2^24 pixels each, 64 MiB and 48 MiB. Position c holds colour c, so the offset
  // of a wrong gray names the colour that caused it.
  TBytes argb(size_t(Colours) * 4), rgb(size_t(Colours) * 3);
  for (uint32_t c = 0; c < Colours; ++c) {
    // An alpha that is neither 0 nor 255 would disturb the gray if the converter let the fourth
    // byte into the sum.
    const uint32_t withAlpha = c | 0xA5000000u;
    std::memcpy(&argb[size_t(c) * 4], &withAlpha, 4);
    // Copies the three low bytes of c, which on a little-endian machine are blue, green and red,
    // the order in which R8G8B8 stores them.
    std::memcpy(&rgb[size_t(c) * 3], &c, 3);
  }
  TBytes expected(Colours);
  // Computed once, before the vector levels are switched, so each level is measured against the
  // same reference. Colour 0xFF0000, for instance, has 76.245 and gives 76.
  for (uint32_t c = 0; c < Colours; ++c) expected[c] = LuminanceByte(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));

  const TImageFormatInfo& gray = Info(Gray8);
  test::ForEachSimdLevel([&](TSimdLevel) {
    // X8R8G8B8 reads the same buffer as A8R8G8B8, so here the 0xA5 lies in a byte without meaning
    // and must be ignored just the same.
    for (const TImageFormatInfo* colour : {&Info(A8R8G8B8), &Info(R8G8B8), &Info(X8R8G8B8)}) {
      const TBytes& source = colour->BytesPerPixel == 4 ? argb : rgb;
      EXPECT_EQ(Convert(colour->Id, source, Gray8), expected) << colour->Name << ", one run";
      TBytes shortRuns(Colours);
      // The runs cover the buffer without gaps. As 2^24 = 15 * 1118481 + 1, the last run is a
      // single pixel, which also exercises the shortest possible run.
      for (uint32_t at = 0; at < Colours; at += 15) {
        const auto count = static_cast<int32_t>(std::min(15u, Colours - at));
        // The converter is called directly because Convert always starts at the beginning of a
        // buffer, while these runs read and write in the middle of one.
        ConvertArgbToGray(count, &source[size_t(at) * size_t(colour->BytesPerPixel)], &shortRuns[at], nullptr,
                          nullptr, *colour, gray);
      }
      EXPECT_EQ(shortRuns, expected) << colour->Name << ", runs of 15";
    }
  });
}

// Clamped float channels become words without a rounding call: four channels at a time
// towards ARGB, one at a time for the alpha of a gray target. Both must round as
// FloatToWord does, ties and the values beside them included.
TEST(Converters, ClampedFloatsRoundLikeFloatToWord) {
  // Special values first: both zeros, the ends of the range, values outside it, NaN, the
  // infinities and numbers so small that they must become word 0.
  std::vector<float> values = {0.0f, -0.0f, 1.0f, 0.5f, -0.25f, 1.5f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min(), 1.0e-30f};
  // For non-negative floats the order of the bit patterns is the order of the values, so this
  // walks from 0.0 up to at most 1.0 (0x3F800000) through about eleven million floats, small
  // exponents included.
  for (uint32_t bits = 0; bits <= 0x3F800000u; bits += 97) values.push_back(std::bit_cast<float>(bits));
  // A tie is a value whose product with 65535 ends in one half, where the choice of rounding rule
  // decides the word. There is one between each two neighbouring words.
  for (int32_t k = 0; k < 65535; ++k) {
    // The sum is exact for these k, but the quotient is rounded to a float and may lie just beside
    // the true tie. That is why its neighbours are tested as well.
    const float tie = (float(k) + 0.5f) / 65535.0f;
    // Starts two floats below the tie and takes five in a row, ending two above it. The counter n
    // is a float too, since both are declared together, and counts to 5 exactly.
    for (float f = std::nextafter(std::nextafter(tie, 0.0f), 0.0f), n = 0; n < 5; ++n, f = std::nextafter(f, 2.0f))
      values.push_back(f);
  }
  while (values.size() % 4 != 0) values.push_back(0.0f);
  // The padding above makes whole pixels of four floats. Without it Convert would drop the
  // remainder and the check below would read past the end of its result.
  TBytes source(values.size() * 4);
  std::memcpy(source.data(), values.data(), source.size());

  test::ForEachSimdLevel([&](TSimdLevel) {
    const TBytes words = Convert(A32R32G32B32F, source, A16R16G16B16);
    const TBytes grays = Convert(A32R32G32B32F, source, A16Gray16);
    for (size_t i = 0; i < values.size(); ++i) {
      // The scalar routines give the expected word, for NaN and the infinities too, so whatever
      // ClampUnit makes of those is what the vector code has to reproduce.
      const uint16_t expected = FloatToWord(ClampUnit(values[i]));
      // Source and target keep their channels in the same order, so float i ends up in word i and
      // the channel it stands for does not matter.
      if (ReadWord(&words[i * 2]) != expected) {
        ADD_FAILURE() << "value " << values[i] << " gives " << ReadWord(&words[i * 2]) << ", not " << expected;
        // Stops at the first difference to keep a systematic error from printing millions of
        // lines. Only this loop ends; the remaining vector levels still run.
        break;
      }
      // The fourth float of a pixel is its alpha. Pixel p has it at i = 4p + 3 in the source and
      // at byte 4p + 2 = i - 1 in the A16Gray16 result; for i = 7 that is byte 6.
      if (i % 4 == 3 && ReadWord(&grays[i - 1]) != expected) {
        ADD_FAILURE() << "alpha " << values[i] << " gives " << ReadWord(&grays[i - 1]) << ", not " << expected;
        break;
      }
    }
  });
}

// Four-channel half floats are converted several channels at once; every half, and floats at
// every exponent with the mantissas where rounding turns, must give HalfToFloat's and
// FloatToHalf's bits.
TEST(Converters, HalfFloatsConvertBitForBit) {
  // The 65536 possible halves fill exactly 16384 four-channel pixels, so no padding is needed.
  TBytes halves(65536 * 2);
  for (uint32_t h = 0; h < 65536; ++h) WriteWord(&halves[h * 2], uint16_t(h));

  std::vector<uint32_t> bits;
  // A half keeps 10 of the 23 mantissa bits. For normal halves 13 bits are dropped, so 0x1000 is
  // the tie, 0x0FFF and 0x1001 lie beside it, and 0x3000 is a tie above an odd mantissa. 0x7FF000
  // is the tie above the largest mantissa, where rounding up carries into the exponent; 0x7FEFFF
  // stays just short of it.
  const uint32_t mantissas[] = {0,        1,        0x0FFF,   0x1000,   0x1001,   0x1FFF,   0x2000,
                                0x3000,   0x5555,   0x400000, 0x7FE000, 0x7FEFFF, 0x7FF000, 0x7FFFFF};
  // Both signs and all 256 exponents are combined with the mantissas, so zeros, denormals, values
  // too large for a half, infinities and NaNs are among the 7168 patterns.
  for (uint32_t sign : {0u, 0x80000000u})
    for (uint32_t exponent = 0; exponent < 256; ++exponent)
      for (uint32_t m : mantissas) bits.push_back(sign | exponent << 23 | m);
  // A coarse sweep over the whole 32-bit range. The step is slightly below 65536, so the low bits
  // change along with the high ones: 0, 0xFFF1, 0x1FFE2. The counter has 64 bits because a 32-bit
  // one would wrap and never reach the limit.
  for (uint64_t b = 0; b < (uint64_t(1) << 32); b += 65521) bits.push_back(uint32_t(b));
  while (bits.size() % 4 != 0) bits.push_back(0);
  TBytes source(bits.size() * 4);
  std::memcpy(source.data(), bits.data(), source.size());
  test::ForEachSimdLevel([&](TSimdLevel) {
    const TBytes floats = Convert(A16R16G16B16F, halves, A32R32G32B32F);
    for (uint32_t h = 0; h < 65536; ++h) {
      // Compares bit patterns, since as floats a NaN would differ from itself and -0.0 would equal
      // 0.0.
      if (ReadLongWord(&floats[h * 4]) != std::bit_cast<uint32_t>(HalfToFloat(uint16_t(h)))) {
        ADD_FAILURE() << "half " << std::hex << h;
        break;
      }
    }
    const TBytes result = Convert(A32R32G32B32F, source, A16R16G16B16F);
    for (size_t i = 0; i < bits.size(); ++i) {
      if (ReadWord(&result[i * 2]) != FloatToHalf(std::bit_cast<float>(bits[i]))) {
        ADD_FAILURE() << "float bits " << std::hex << bits[i];
        break;
      }
    }
  });
}

// ---- Every pair against the rules, one pixel at a time ------------------------------------

// The family table, restated pixel by pixel over the family routines (fast paths included),
// as the plain reference for the layout-specialised loops.
void ReferencePixel(const uint8_t* s, uint8_t* t, const TPalette32* palette, const TImageFormatInfo& si,
                    const TImageFormatInfo& ti) {
  // The source family selects the outer branch and the target family the inner one. Within a
  // branch the special cases for particular pixel sizes come before the general path through
  // 16-bit words, because the two can give different bytes for the same pixel.
  const TFormatFamily from = FamilyOf(si), to = FamilyOf(ti);
  // Reduces a colour to gray in the top word W3 and carries its alpha along. The lower words keep
  // their initial value, so Gray64 made from white has only its last two bytes set.
  const auto grayOf = [](TPixel64 p) {
    TGray64 g;
    g.W3 = LuminanceWord(p.R, p.G, p.B);
    g.A = p.A;
    return g;
  };
  if (from == TFormatFamily::ARGB) {
    const bool toArgb = to == TFormatFamily::ARGB;
    // Between 3 and 4 bytes the colour bytes are copied unchanged. The added byte is 255 for a
    // real alpha but 0 for an unused one, whereas the general path would store the opaque alpha
    // there.
    if (toArgb && si.BytesPerPixel == 3 && ti.BytesPerPixel == 4) {
      std::memcpy(t, s, 3);
      t[3] = ti.HasAlpha ? 255 : 0;
    } else if (toArgb && si.BytesPerPixel == 4 && ti.BytesPerPixel == 3) {
      std::memcpy(t, s, 3);
    } else if (ti.Id == Gray8 && (si.BytesPerPixel == 3 || si.BytesPerPixel == 4)) {
      // Taken only for 8-bit channels. Red is the third byte in memory, hence s[2] comes first.
      // Packed and 16-bit colours compute their luminance on words instead.
      t[0] = LuminanceByte(s[2], s[1], s[0]);
    } else {
      // The general path: each channel is widened to a word, which the target then narrows again.
      // An indexed target matches none of the tests below and leaves t untouched, so the caller
      // has to skip it.
      const TPixel64 p = LoadPixel64(s, si);
      if (to == TFormatFamily::ARGB) StorePixel64(t, ti, p);
      if (to == TFormatFamily::Gray) StoreGray64(t, ti, grayOf(p));
      if (to == TFormatFamily::Float)
        StoreFloatPixel(t, ti, {WordToFloat(p.B), WordToFloat(p.G), WordToFloat(p.R), WordToFloat(p.A)});
    }
  } else if (from == TFormatFamily::Gray) {
    const TGray64 g = LoadGray64(s, si);
    // Gray8 77 becomes 77, 77, 77 and then 255 for an alpha or 0 for an unused byte. A8Gray8 does
    // not come here: it takes the general path and puts its own alpha in the fourth byte.
    if (si.Id == Gray8 && to == TFormatFamily::ARGB && (ti.BytesPerPixel == 3 || ti.BytesPerPixel == 4)) {
      t[0] = t[1] = t[2] = s[0];
      if (ti.BytesPerPixel == 4) t[3] = ti.HasAlpha ? 255 : 0;
    } else if (si.Id == Gray16 && ti.Id == Gray8) {
      // The shift gives 1 for the word 256, where the narrowing of the general path gives 0. The
      // pair therefore needs its own branch.
      t[0] = uint8_t(ReadWord(s) >> 8);
    } else if (to == TFormatFamily::ARGB) {
      StorePixel64(t, ti, {g.W3, g.W3, g.W3, g.A});
    } else if (to == TFormatFamily::Gray) {
      StoreGray64(t, ti, g);
    } else if (to == TFormatFamily::Float) {
      StoreFloatPixel(t, ti, {WordToFloat(g.W3), WordToFloat(g.W3), WordToFloat(g.W3), WordToFloat(g.A)});
    } else {
      // The top byte of the gray is the index. An 8-bit gray survives the detour: 200 widens to
      // 0xC8C8 and the shift returns 0xC8 = 200.
      StoreIndex(t, ti, g.W3 >> 8);
    }
  } else if (from == TFormatFamily::Float) {
    TPixelFP f = LoadFloatPixel(s, si);
    // Returns before the clamp on purpose: between float formats 2.0 and -1.0 pass unchanged.
    if (to == TFormatFamily::Float) return StoreFloatPixel(t, ti, f);
    // From here on the targets hold integers, so the channels must lie in 0 to 1 before they are
    // scaled to words.
    ClampPixelFP(f);
    if (to == TFormatFamily::ARGB)
      StorePixel64(t, ti, {FloatToWord(f.B), FloatToWord(f.G), FloatToWord(f.R), FloatToWord(f.A)});
    if (to == TFormatFamily::Gray) {
      TGray64 g;
      g.A = FloatToWord(f.A);
      // Luminance is formed in floating point and rounded once, ties to even. Pure red gives 0.299
      // * 65535 = 19594.965 and so 19595. The final clamp holds the result at 65535 should the
      // weighted sum exceed 1.
      g.W3 = ClampToWord(RoundHalfEven(Luminance(f.R, f.G, f.B) * 65535.0));
      StoreGray64(t, ti, g);
    }
  } else {
    // The entry is read without a null check, so unlike the converters this routine needs a
    // palette for an indexed source.
    const TPixel32 e = palette[LoadIndex(s, si)];
    const TPixel64 wide{Expand8To16(e.B), Expand8To16(e.G), Expand8To16(e.R), Expand8To16(e.A)};
    if (to == TFormatFamily::ARGB) StorePixel64(t, ti, wide);
    if (to == TFormatFamily::Gray) {
      TGray64 g;
      // The luminance is rounded to 8 bits before it is widened. Colour (30, 20, 10) gives 21.85,
      // then 22, then 22 * 257 = 5654; rounding on words directly would give 5615.
      g.W3 = Expand8To16(LuminanceByte(e.R, e.G, e.B));
      g.A = wide.A;
      StoreGray64(t, ti, g);
    }
    // The bytes become floats directly, without the step through words that colour sources take.
    if (to == TFormatFamily::Float)
      StoreFloatPixel(t, ti, {ByteToFloat(e.B), ByteToFloat(e.G), ByteToFloat(e.R), ByteToFloat(e.A)});
  }
}

// Raw noise (NaNs and infinities included for float formats), extremes, and for float
// formats also in-range and slightly out-of-range values.
TBytes SamplePixels(const TImageFormatInfo& info, int32_t count) {
  TBytes bytes(size_t(count) * size_t(info.BytesPerPixel));
  // The format id is part of the seed: each format gets its own noise, yet the same on each run,
  // so a failure can be repeated.
  uint32_t state = 2024u + uint32_t(info.Id);
  for (uint8_t& b : bytes) b = uint8_t(NextNoise(state));
  // Overwrites pixel 0 with zeros, and the next line pixel 1 with ones, so count must be at least
  // 2.
  std::fill_n(bytes.begin(), info.BytesPerPixel, 0x00);
  std::fill_n(bytes.begin() + info.BytesPerPixel, info.BytesPerPixel, 0xFF);
  if (info.IsFloat) {
    // Pixels of 2 and 8 bytes consist of half floats, those of 4 and 16 bytes of 32-bit floats.
    const int32_t elements = info.BytesPerPixel == 2 || info.BytesPerPixel == 8 ? 2 : 4;
    // Only the second half of the buffer is replaced, so the raw noise with its NaNs and the two
    // extreme pixels stay in the first. An even count makes the replacement begin on a pixel
    // boundary.
    for (size_t at = bytes.size() / 2; at + size_t(elements) <= bytes.size(); at += size_t(elements)) {
      // Gives steps of 0.001 from -0.2 to 1.199, so both ends of the clamp are crossed while most
      // values lie inside the range.
      const float f = float(NextNoise(state) % 1400) / 1000.0f - 0.2f;
      if (elements == 2)
        WriteWord(&bytes[at], FloatToHalf(f));
      else
        WriteFloat(&bytes[at], f);
    }
  }
  return bytes;
}

// Runs each allowed pair of formats through ReferencePixel and through the converter and compares
// the bytes. A new format in the table is picked up without a change here.
TEST(Converters, EveryPairFollowsTheRulesPixelByPixel) {
  int32_t formatCount = 0;
  const TImageFormatInfo* const* infos = AllFormatInfos(formatCount);
  // The one source palette serves both the reference and the converter. It has 256 entries, so any
  // noise byte is a valid index.
  std::array<TPalette32, 256> palette;
  uint32_t state = 99;
  for (TPalette32& e : palette) e = TPixel32::FromColor(NextNoise(state) << 8 | NextNoise(state));
  constexpr int32_t Count = 4000;

  for (int32_t i = 0; i < formatCount; ++i) {
    const TImageFormatInfo& si = *infos[i];
    if (si.IsBlockCompressed) continue;
    // Built once for each source format, so its conversions to the different targets all start
    // from the same pixels.
    const TBytes source = SamplePixels(si, Count);
    for (int32_t j = 0; j < formatCount; ++j) {
      const TImageFormatInfo& ti = *infos[j];
      const TFormatFamily to = FamilyOf(ti);
      // Colour and float sources reach the indexed family through the quantizer.
      if (ti.IsBlockCompressed || (to == TFormatFamily::Indexed && FamilyOf(si) != TFormatFamily::Gray)) continue;
      // FindConverter returns null for this pair, which Convert would report as a failure.
      if (FamilyOf(si) == TFormatFamily::Indexed && to == TFormatFamily::Indexed) continue;

      TBytes expected(size_t(Count) * size_t(ti.BytesPerPixel));
      for (int32_t n = 0; n < Count; ++n)
        ReferencePixel(&source[size_t(n) * size_t(si.BytesPerPixel)], &expected[size_t(n) * size_t(ti.BytesPerPixel)],
                       palette.data(), si, ti);
      test::ForEachSimdLevel([&](TSimdLevel) {
        // A separate palette for the converter to write: gray to indexed fills it with the ramp,
        // which must not overwrite the source palette that later pairs still read. Its contents
        // are not checked here.
        std::array<TPalette32, 256> targetPalette{};
        const TBytes actual = Convert(si.Id, source, ti.Id, palette.data(), targetPalette.data());
        for (int32_t n = 0; n < Count; ++n) {
          const size_t at = size_t(n) * size_t(ti.BytesPerPixel);
          // Comparing pixel by pixel lets the message name the first wrong pixel, and comparing
          // bytes treats NaNs by their bits.
          if (std::memcmp(&actual[at], &expected[at], size_t(ti.BytesPerPixel)) != 0) {
            ADD_FAILURE() << PixelFormatName(si.Id) << " -> " << PixelFormatName(ti.Id) << " differs at pixel " << n;
            break;
          }
        }
      });
    }
  }
}

// The general ARGB-to-gray path uses the same integer luminance on 16-bit channels.
TEST(Converters, LuminanceOfWordColours) {
  TBytes colours;
  uint32_t state = 5;
  // Values at both ends of the range, around the step from one byte to two and around the middle,
  // where a sum that overflows or is taken as signed would show.
  const uint16_t edges[] = {0, 1, 255, 256, 32767, 32768, 65534, 65535};
  // The 8 * 8 * 8 combinations are stored as blue, green, red and an opaque alpha, each word low
  // byte first, to match A16R16G16B16 in memory.
  for (uint16_t r : edges)
    for (uint16_t g : edges)
      for (uint16_t b : edges)
        for (uint16_t w : {b, g, r, uint16_t(65535)}) colours.insert(colours.end(), {uint8_t(w), uint8_t(w >> 8)});
  // Adds 200000 random pixels. Their alpha is random as well and must have no influence on the
  // gray.
  for (int n = 0; n < 200000; ++n)
    for (int c = 0; c < 4; ++c) {
      const uint32_t w = NextNoise(state);
      colours.insert(colours.end(), {uint8_t(w), uint8_t(w >> 8)});
    }
  const TBytes gray = Convert(A16R16G16B16, colours, Gray16);
  for (size_t n = 0; n < gray.size() / 2; ++n) {
    const uint8_t* p = &colours[n * 8];
    // Within the 8 bytes of a pixel red lies at offset 4, green at 2 and blue at 0, while
    // LuminanceWord takes red first.
    const uint16_t expected = LuminanceWord(ReadWord(p + 4), ReadWord(p + 2), ReadWord(p));
    if (ReadWord(&gray[n * 2]) != expected) {
      ADD_FAILURE() << "pixel " << n;
      break;
    }
  }
}

}  // namespace
