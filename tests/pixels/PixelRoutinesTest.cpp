// The single-pixel routines of the descriptors: fixed values of the generic routines, the
// shortcut variants agreeing with the generic ones on every format, and round trips.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TestImages.h"
#include "ChannelArithmetic.h"
#include "FormatTableRows.h"

using namespace imaging;
using imaging::testing::NextNoise;

namespace {

// The widest pixel plus one guard byte that no routine may touch.
using TPixelBytes = std::array<uint8_t, 17>;

// Checks the load and store routines that each format descriptor carries against the Generic
// routines, which take the same arguments, and both against values worked out by hand. The helpers
// supply the inputs: the pixel formats, raw pixel contents, colours and a palette, all the same on
// every run because the noise starts from fixed seeds. KindOf tells the broad comparison which
// shortcut a format uses, and so where a rounding difference is allowed.
const TImageFormatInfo* Info(TImageFormatId id) { return FindFormatInfo(id); }

std::vector<const TImageFormatInfo*> PixelFormats() {
  int32_t count = 0;
  const TImageFormatInfo* const* infos = AllFormatInfos(count);
  std::vector<const TImageFormatInfo*> result;
  for (int32_t i = 0; i < count; ++i)
    if (!infos[i]->IsBlockCompressed) result.push_back(infos[i]);
  return result;
}

// Searches the format table for the row of this id and returns its routine kind; an id without a
// row counts as having no routines.
TPixelRoutineKind KindOf(TImageFormatId id) {
  int32_t count = 0;
  const TFormatRow* rows = FormatRows(count);
  for (int32_t i = 0; i < count; ++i)
    if (rows[i].Id == id) return rows[i].Routines;
  return TPixelRoutineKind::NoRoutines;
}

// Compares bytes because raw pixel contents can decode to NaN, which is unequal to itself under
// ==. It is also stricter: 0.0 and -0.0 differ here.
bool SameBits(const TPixelFP& a, const TPixelFP& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Returns 202 contents: all zero bits, all one bits, and 200 of noise. The all-ones pixel is a NaN
// in the floating-point formats, a case that ordinary colours never produce.
std::vector<TPixelBytes> RawPixels() {
  std::vector<TPixelBytes> pixels;
  TPixelBytes zero{}, ones{};
  ones.fill(0xFF);
  pixels.push_back(zero);
  pixels.push_back(ones);
  uint32_t state = 12345;
  for (int n = 0; n < 200; ++n) {
    TPixelBytes p;
    for (uint8_t& b : p) b = static_cast<uint8_t>(NextNoise(state));
    pixels.push_back(p);
  }
  return pixels;
}

// Seven chosen colours come first, with extremes and values around the middle such as alpha 127
// and 128, which fall on either side of a one-bit alpha's threshold. The 200 noise colours follow.
std::vector<TPixel32> Colors() {
  std::vector<TPixel32> colors = {{0, 0, 0, 0},       {255, 255, 255, 255}, {0, 0, 255, 128},
                                  {10, 20, 30, 40},   {255, 0, 0, 255},     {128, 128, 128, 127},
                                  {1, 254, 127, 0}};
  uint32_t state = 777;
  for (int n = 0; n < 200; ++n) colors.push_back(TPixel32::FromColor(NextNoise(state) * 257u));
  return colors;
}

// Palette entries with distinct colours and alphas, so an index maps back to itself.
std::array<TPalette32, 256> TestPalette() {
  // Each channel alone runs through all 256 values, since the factors 7 and 13 are odd and the
  // sums wrap at 256. Entry 37, for example, is B 37, G 218, R 259 - 256 = 3, A 486 - 256 = 230.
  std::array<TPalette32, 256> palette{};
  for (int i = 0; i < 256; ++i)
    palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(i * 13 + 5)};
  return palette;
}

TEST(PixelRoutines, EveryPixelFormatHasRoutinesAndBlockFormatsNone) {
  int32_t count = 0;
  const TImageFormatInfo* const* infos = AllFormatInfos(count);
  // The total includes the block formats, so adding or removing any format means changing this
  // number.
  ASSERT_EQ(count, 31);
  for (int32_t i = 0; i < count; ++i) {
    const TImageFormatInfo& info = *infos[i];
    const bool expected = !info.IsBlockCompressed;
    EXPECT_EQ(info.LoadPixel32 != nullptr, expected) << info.Name;
    EXPECT_EQ(info.StorePixel32 != nullptr, expected) << info.Name;
    EXPECT_EQ(info.LoadPixelFP != nullptr, expected) << info.Name;
    EXPECT_EQ(info.StorePixelFP != nullptr, expected) << info.Name;
  }
}

TEST(PixelRoutines, LoadPixel32OfSixteenBitChannelsShrinks) {
  uint8_t pixel[8];
  const uint16_t words[4] = {0, 32768, 65535, 65534};  // B, G, R, A
  std::memcpy(pixel, words, sizeof pixel);
  const TImageFormatInfo* info = Info(A16R16G16B16);
  // Shrinking is word * 255 / 65535, rounded down: 32768 gives 127.5 and so 127, and 65534 gives
  // 254.996 and so 254. Taking the high byte instead would give 128 and 255.
  const TPixel32 expected{0, 127, 255, 254};
  EXPECT_EQ(GenericLoadPixel32(pixel, info, nullptr), expected);
  EXPECT_EQ(info->LoadPixel32(pixel, info, nullptr), expected);
}

TEST(PixelRoutines, StorePixel32IntoGrayUsesLuminance) {
  const TPixel32 red{0, 0, 255, 128};
  for (const TImageFormatInfo* info : {Info(A8Gray8), Info(Gray8)}) {
    // Gray8 is one byte wide, so its second byte here must stay 0; in A8Gray8 the same byte is the
    // alpha, 128.
    uint8_t generic[2] = {0, 0}, shortcut[2] = {0, 0};
    GenericStorePixel32(generic, info, nullptr, red);
    info->StorePixel32(shortcut, info, nullptr, red);
    EXPECT_EQ(generic[0], 76) << info->Name;
    EXPECT_EQ(shortcut[0], 76) << info->Name;
    EXPECT_EQ(generic[1], info->HasAlpha ? 128 : 0) << info->Name;
    EXPECT_EQ(shortcut[1], info->HasAlpha ? 128 : 0) << info->Name;
  }
  uint8_t word[2];
  GenericStorePixel32(word, Info(Gray16), nullptr, red);
  uint16_t gray;
  std::memcpy(&gray, word, 2);
  EXPECT_EQ(gray, 19532);  // 76 * 257
}

TEST(PixelRoutines, FourthByteOfX8R8G8B8) {
  const TImageFormatInfo* info = Info(X8R8G8B8);
  const TPixel32 color{1, 2, 3, 200};
  // The first three bytes start at 9 and must all change. The fourth starts at 0x5A, a value the
  // colour does not contain, so leaving it alone and writing it can be told apart.
  uint8_t shortcut[4] = {9, 9, 9, 0x5A}, generic[4] = {9, 9, 9, 0x5A};
  info->StorePixel32(shortcut, info, nullptr, color);
  GenericStorePixel32(generic, info, nullptr, color);
  EXPECT_EQ(std::vector<uint8_t>(shortcut, shortcut + 4), (std::vector<uint8_t>{1, 2, 3, 0x5A}));
  EXPECT_EQ(std::vector<uint8_t>(generic, generic + 4), (std::vector<uint8_t>{1, 2, 3, 200}));
  // Loading ignores the fourth byte in both.
  EXPECT_EQ(info->LoadPixel32(generic, info, nullptr), (TPixel32{1, 2, 3, 255}));
  EXPECT_EQ(GenericLoadPixel32(generic, info, nullptr), (TPixel32{1, 2, 3, 255}));

  // The float store leaves it as well.
  info->StorePixelFP(shortcut, info, nullptr, {1.0f, 1.0f, 1.0f, 0.0f});
  EXPECT_EQ(shortcut[3], 0x5A);
}

TEST(PixelRoutines, RedFloatKeepsValuesOutsideTheUnitRange) {
  const TImageFormatInfo* info = Info(R32F);
  uint8_t pixel[4];
  const float value = 2.5f;
  std::memcpy(pixel, &value, 4);
  // The format stores red alone: blue and green load as 0 and alpha as 1. The float routines pass
  // 2.5 through, while the 8-bit loads below clamp it to 255.
  EXPECT_EQ(info->LoadPixelFP(pixel, info, nullptr), (TPixelFP{0.0f, 0.0f, 2.5f, 1.0f}));
  EXPECT_EQ(GenericLoadPixelFP(pixel, info, nullptr), (TPixelFP{0.0f, 0.0f, 2.5f, 1.0f}));
  EXPECT_EQ(GenericLoadPixel32(pixel, info, nullptr), (TPixel32{0, 0, 255, 255}));
  EXPECT_EQ(info->LoadPixel32(pixel, info, nullptr), (TPixel32{0, 0, 255, 255}));

  // Only the red value, -3.25, reaches memory, without clamping; the other three are dropped.
  info->StorePixelFP(pixel, info, nullptr, {7.0f, 8.0f, -3.25f, 9.0f});
  float stored;
  std::memcpy(&stored, pixel, 4);
  EXPECT_EQ(stored, -3.25f);
}

TEST(PixelRoutines, StorePixelFPIntoA8R8G8B8ClampsAndRoundsHalfToEven) {
  const TImageFormatInfo* info = Info(A8R8G8B8);
  uint8_t pixel[4];
  // 1.2 and -0.3 clamp to 255 and 0. 0.5 * 255 is 127.5, whose even neighbour is 128.
  info->StorePixelFP(pixel, info, nullptr, {1.2f, -0.3f, 0.5f, 1.0f});
  EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{255, 0, 128, 255}));
}

// The byte and direct shortcuts round a float straight to 8 bits; the generic routines of
// these formats round to 16 bits first and then truncate, so a value half-way between two
// bytes can come out one lower.
TEST(PixelRoutines, ShortcutsAndGenericRoundHalfWayFloatsDifferently) {
  // On the generic path 0.5 * 65535 = 32767.5 rounds to the word 32768, which then shrinks to 127.
  // The direct path rounds 127.5 once, to 128.
  const TPixelFP half{0.5f, 0.5f, 0.5f, 0.5f};
  uint8_t direct[4], generic[4];
  Info(A8R8G8B8)->StorePixelFP(direct, Info(A8R8G8B8), nullptr, half);
  GenericStorePixelFP(generic, Info(A8R8G8B8), nullptr, half);
  EXPECT_EQ(direct[2], 128);
  EXPECT_EQ(generic[2], 127);  // 32768 * 255 div 65535

  uint8_t gray[1], genericGray[1];
  Info(Gray8)->StorePixelFP(gray, Info(Gray8), nullptr, half);
  GenericStorePixelFP(genericGray, Info(Gray8), nullptr, half);
  EXPECT_EQ(gray[0], 128);
  EXPECT_EQ(genericGray[0], 127);
}

// Generic routines against values worked out by hand from the family rules.
TEST(PixelRoutines, GenericStorePixel32Table) {
  struct Case {
    TImageFormatId format;
    TPixel32 color;
    std::vector<uint8_t> bytes;
  };
  // Bytes stand in memory order, low byte first. Packed formats keep the top bits of each channel:
  // for R5G6B5, 200 >> 3 = 25, 100 >> 2 = 25 and 50 >> 3 = 6 make 0xCB26. One-bit alpha is
  // therefore set from 128 up, and the unused bit of X1R5G5B5 stays 0. Gray32 and Gray64 carry the
  // gray word in their top 16 bits, and the half float 1.0 is 0x3C00.
  const Case cases[] = {
      {Gray32, {255, 255, 255, 255}, {0, 0, 0xFF, 0xFF}},
      {Gray64, {255, 255, 255, 9}, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
      {A16Gray16, {0, 0, 255, 1}, {0x4C, 0x4C, 0x01, 0x01}},  // 76 * 257, 1 * 257
      {R5G6B5, {50, 100, 200, 0}, {0x26, 0xCB}},
      {A1R5G5B5, {0, 0, 0, 128}, {0x00, 0x80}},
      {A1R5G5B5, {255, 255, 255, 127}, {0xFF, 0x7F}},
      {X1R5G5B5, {255, 255, 255, 255}, {0xFF, 0x7F}},
      {R3G3B2, {255, 0, 255, 0}, {0xE3}},
      {R8G8B8, {1, 2, 3, 4}, {1, 2, 3}},
      {B16G16R16, {1, 2, 3, 4}, {3, 3, 2, 2, 1, 1}},
      {A16R16G16B16, {1, 2, 3, 4}, {1, 1, 2, 2, 3, 3, 4, 4}},
      {R16F, {0, 0, 255, 0}, {0x00, 0x3C}},
      {A16B16G16R16F, {0, 0, 255, 0}, {0x00, 0x3C, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The buffer has exactly the pixel's size and starts at zero, so bits the store leaves alone
    // compare as zero.
    std::vector<uint8_t> pixel(c.bytes.size(), 0);
    GenericStorePixel32(pixel.data(), Info(c.format), nullptr, c.color);
    EXPECT_EQ(pixel, c.bytes) << Info(c.format)->Name;
  }
}

TEST(PixelRoutines, GenericLoadPixel32Table) {
  struct Case {
    TImageFormatId format;
    std::vector<uint8_t> bytes;
    TPixel32 color;
  };
  // Packed channels widen as value * 255 / maximum, rounded down: 0xCB26 holds 25, 25 and 6,
  // giving R 205, G 101 and B 49, not the 200, 100, 50 stored in the table above. Half floats
  // round to nearest instead, so 0.5 gives 128 where the word 0x8000 of Gray32 gives 127. Negative
  // halves clamp to 0.
  const Case cases[] = {
      {R5G6B5, {0xFF, 0xFF}, {255, 255, 255, 255}},
      {R5G6B5, {0x26, 0xCB}, {49, 101, 205, 255}},
      {A4R4G4B4, {0x21, 0x80}, {17, 34, 0, 136}},
      {X5R1G1B1, {0xFC}, {0, 0, 255, 255}},
      {Gray16, {0x00, 0x01}, {0, 0, 0, 255}},  // 256 shrinks to 0
      {Gray32, {0xFF, 0xFF, 0x00, 0x80}, {127, 127, 127, 255}},
      {A8Gray8, {200, 17}, {200, 200, 200, 17}},
      {B16G16R16, {0xFF, 0xFF, 0, 0, 0, 0}, {0, 0, 255, 255}},
      {R16F, {0x00, 0x38}, {0, 0, 128, 255}},  // 0.5 * 255 = 127.5
      {A16R16G16B16F, {0x00, 0xBC, 0, 0x3C, 0, 0x3C, 0, 0x38}, {0, 255, 255, 128}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GenericLoadPixel32(c.bytes.data(), Info(c.format), nullptr), c.color) << Info(c.format)->Name;
    EXPECT_EQ(Info(c.format)->LoadPixel32(c.bytes.data(), Info(c.format), nullptr), c.color) << Info(c.format)->Name;
  }
}

TEST(PixelRoutines, GenericFloatRoutinesOfIntegerFamilies) {
  uint8_t pixel[4];
  // Red 1.0 has luminance 0.299 * 65535 = 19594.96; alpha above 1 saturates.
  GenericStorePixelFP(pixel, Info(A16Gray16), nullptr, {0.0f, 0.0f, 1.0f, 2.0f});
  // 19594.96 rounds to 19595, which is 0x4C8B, stored low byte first. The alpha word is the full
  // 0xFFFF.
  EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{0x8B, 0x4C, 0xFF, 0xFF}));
  const TPixelFP gray = GenericLoadPixelFP(pixel, Info(A16Gray16), nullptr);
  EXPECT_EQ(gray, (TPixelFP{WordToFloat(19595), WordToFloat(19595), WordToFloat(19595), WordToFloat(65535)}));

  const uint16_t words[3] = {0, 65535, 32768};  // B, G, R
  uint8_t rgb[6];
  std::memcpy(rgb, words, 6);
  // The format has no alpha, so the load supplies the full word 65535, which is 1.0.
  EXPECT_EQ(GenericLoadPixelFP(rgb, Info(R16G16B16), nullptr),
            (TPixelFP{0.0f, WordToFloat(65535), WordToFloat(32768), WordToFloat(65535)}));
}

TEST(PixelRoutines, IndexedRoutinesGoThroughThePalette) {
  const auto palette = TestPalette();
  const TImageFormatInfo* info = Info(Index8);
  uint8_t pixel[1] = {200};
  EXPECT_EQ(info->LoadPixel32(pixel, info, palette.data()), palette[200]);
  EXPECT_EQ(info->LoadPixelFP(pixel, info, palette.data()),
            (TPixelFP{ByteToFloat(palette[200].B), ByteToFloat(palette[200].G), ByteToFloat(palette[200].R),
                      ByteToFloat(palette[200].A)}));

  // Exact entry, then the nearest one.
  GenericStorePixel32(pixel, info, palette.data(), palette[37]);
  EXPECT_EQ(pixel[0], 37);
  TPixel32 near = palette[90];
  // G goes from 165 to 166, a colour no entry holds. Entry 89 has that G but is 7 away in R, so
  // entry 90 remains the nearest.
  near.G = uint8_t(near.G + 1);
  info->StorePixel32(pixel, info, palette.data(), near);
  EXPECT_EQ(pixel[0], 90);
  info->StorePixelFP(pixel, info, palette.data(),
                     {ByteToFloat(palette[12].B), ByteToFloat(palette[12].G), ByteToFloat(palette[12].R),
                      ByteToFloat(palette[12].A)});
  EXPECT_EQ(pixel[0], 12);
}

// Every descriptor routine gives what the generic routine gives, over raw pixel contents
// and colours; the shortcuts differ only where their own rules say so.
TEST(PixelRoutines, DescriptorRoutinesAgreeWithTheGenericOnes) {
  const auto palette = TestPalette();
  const auto raw = RawPixels();
  const auto colors = Colors();
  std::vector<TPixelFP> floats;
  for (const TPixel32& c : colors)
    floats.push_back({ByteToFloat(c.B), ByteToFloat(c.G), ByteToFloat(c.R), ByteToFloat(c.A)});
  // Grays in steps of 5 are added because the one-byte gray store is compared on gray colours
  // alone; without them few of the inputs would reach it.
  for (int v = 0; v < 256; v += 5) {
    const float gray = ByteToFloat(uint8_t(v));
    floats.push_back({gray, gray, gray, ByteToFloat(uint8_t(255 - v))});
  }
  // Both colours leave the range 0 to 1 on either side, so clamping is compared too. The second is
  // gray, so it also reaches the gray formats that skip coloured input.
  floats.push_back({1.2f, -0.3f, 7.0f, -1.0f});
  floats.push_back({1.5f, 1.5f, 1.5f, -0.5f});

  for (const TImageFormatInfo* info : PixelFormats()) {
    SCOPED_TRACE(info->Name);
    const size_t bpp = static_cast<size_t>(info->BytesPerPixel);
    const TPixelRoutineKind kind = KindOf(info->Id);
    // These two kinds turn bytes into floats directly instead of through 16-bit words, so their
    // float loads are compared with a tolerance. The other kinds must match bit for bit.
    const bool byteFloats = kind == TPixelRoutineKind::Byte || kind == TPixelRoutineKind::Direct;
    // The byte variant never writes the fourth byte of X8R8G8B8; the generic one does.
    const size_t compared = info->Id == X8R8G8B8 ? 3 : bpp;

    for (const TPixelBytes& p : raw) {
      EXPECT_EQ(info->LoadPixel32(p.data(), info, palette.data()), GenericLoadPixel32(p.data(), info, palette.data()));
      const TPixelFP a = info->LoadPixelFP(p.data(), info, palette.data());
      const TPixelFP b = GenericLoadPixelFP(p.data(), info, palette.data());
      if (byteFloats) {
        // byte / 255 against byte * 257 / 65535: equal up to the last bit of a single.
        EXPECT_NEAR(a.B, b.B, 1e-6f);
        EXPECT_NEAR(a.G, b.G, 1e-6f);
        EXPECT_NEAR(a.R, b.R, 1e-6f);
        EXPECT_NEAR(a.A, b.A, 1e-6f);
      } else {
        EXPECT_TRUE(SameBits(a, b));
      }
    }
    for (const TPixel32& c : colors) {
      TPixelBytes a, b;
      // Both buffers start from the same fill, so a bit that neither store writes compares equal.
      // The byte just past the pixel must still hold 0xA5; the 17th byte leaves room for this even
      // with 16-byte pixels.
      a.fill(0xA5);
      b.fill(0xA5);
      info->StorePixel32(a.data(), info, palette.data(), c);
      GenericStorePixel32(b.data(), info, palette.data(), c);
      EXPECT_EQ(std::memcmp(a.data(), b.data(), compared), 0) << int(c.B) << "," << int(c.G) << "," << int(c.R);
      EXPECT_EQ(a[bpp], 0xA5);
    }
    for (const TPixelFP& f : floats) {
      // The byte gray store rounds the luminance of a colour to 8 bits where the generic
      // one rounds to 16 and truncates; they meet on gray colours, whose luminance is
      // their gray value.
      if (kind == TPixelRoutineKind::Byte && info->IsGray && !(f.R == f.G && f.G == f.B)) continue;
      TPixelBytes a, b;
      a.fill(0xA5);
      b.fill(0xA5);
      info->StorePixelFP(a.data(), info, palette.data(), f);
      GenericStorePixelFP(b.data(), info, palette.data(), f);
      EXPECT_EQ(std::memcmp(a.data(), b.data(), compared), 0) << f.B << "," << f.G << "," << f.R << "," << f.A;
      EXPECT_EQ(a[bpp], 0xA5);
    }
  }
}

// Formats that hold at least 8 bits of every channel give a colour back unchanged, through
// the generic routines and through the descriptor's.
TEST(PixelRoutines, EightBitColoursSurviveARoundTrip) {
  const auto colors = Colors();
  // The trip is exact for 16-bit words because v * 257 * 255 / 65535 is v again, and for halves
  // because their 11 significant bits put v / 255 well within half a step of v.
  for (TImageFormatId id : {A8R8G8B8, A16R16G16B16, A16B16G16R16, A32R32G32B32F, A32B32G32R32F, A16R16G16B16F,
                            A16B16G16R16F}) {
    const TImageFormatInfo* info = Info(id);
    SCOPED_TRACE(info->Name);
    for (const TPixel32& c : colors) {
      TPixelBytes p{};
      GenericStorePixel32(p.data(), info, nullptr, c);
      EXPECT_EQ(GenericLoadPixel32(p.data(), info, nullptr), c);
      info->StorePixel32(p.data(), info, nullptr, c);
      EXPECT_EQ(info->LoadPixel32(p.data(), info, nullptr), c);
      // Goes on from the pixel just stored: out to floats and back into the same memory, which
      // must still read as the first colour.
      const TPixelFP f = info->LoadPixelFP(p.data(), info, nullptr);
      info->StorePixelFP(p.data(), info, nullptr, f);
      EXPECT_EQ(info->LoadPixel32(p.data(), info, nullptr), c);
    }
  }
  // Gray formats keep a gray value and, where they have one, the alpha.
  for (TImageFormatId id : {Gray8, A8Gray8, Gray16, Gray32, Gray64, A16Gray16}) {
    const TImageFormatInfo* info = Info(id);
    for (int v = 0; v < 256; ++v) {
      const auto g = static_cast<uint8_t>(v);
      // Alpha runs against the gray value, so a routine that mixed up the two would show at every
      // v. Formats without alpha must load 255 whatever was stored.
      const TPixel32 c{g, g, g, uint8_t(255 - v)};
      const TPixel32 expected{g, g, g, info->HasAlpha ? c.A : uint8_t(255)};
      TPixelBytes p{};
      info->StorePixel32(p.data(), info, nullptr, c);
      EXPECT_EQ(info->LoadPixel32(p.data(), info, nullptr), expected) << info->Name << " " << v;
    }
  }
}

TEST(PixelRoutines, FloatPairsOfFloat32FormatsMoveValuesUnchanged) {
  // Values below 0 and above 1 show that nothing is clamped, and four different values show the
  // channel order in memory: red comes first where SwapsRedBlue is set, blue otherwise.
  const TPixelFP value{-1.5f, 0.25f, 3.0f, -0.2f};
  for (TImageFormatId id : {A32R32G32B32F, A32B32G32R32F}) {
    const TImageFormatInfo* info = Info(id);
    float memory[4];
    info->StorePixelFP(reinterpret_cast<uint8_t*>(memory), info, nullptr, value);
    if (info->SwapsRedBlue)
      EXPECT_EQ(std::vector<float>(memory, memory + 4), (std::vector<float>{3.0f, 0.25f, -1.5f, -0.2f}));
    else
      EXPECT_EQ(std::vector<float>(memory, memory + 4), (std::vector<float>{-1.5f, 0.25f, 3.0f, -0.2f}));
    EXPECT_EQ(info->LoadPixelFP(reinterpret_cast<uint8_t*>(memory), info, nullptr), value) << info->Name;
  }
}

}  // namespace
