// The pixel format table: every descriptor's constant facts, the packed layouts, the
// three DataSize routines and the dimension rounding of block formats.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

using namespace imaging;

namespace {

// One bit for each boolean fact, so a row can combine them with | and the test can pick each one
// out with &. The row for id 93 holds A | S, which is 2 + 16 = 18: alpha plus swapped red and
// blue, nothing else. A new flag needs the next free power of two, or it would overlap an existing
// one.
enum Flag : unsigned { G = 1, A = 2, F = 4, P = 8, S = 16, I = 32, B = 64 };

// A zero in twin or decoded means the format has none. A zero in bytesPerPixel marks the block
// formats, whose size cannot be stated per pixel.
struct ExpectedFormat {
  int id;
  const char* name;
  int bytesPerPixel;
  int channels;
  int palette;
  unsigned flags;
  int twin;
  int decoded;
};

// Written out independently of the library's own rows.
const ExpectedFormat Expected[] = {
    {10, "Index8", 1, 1, 256, I, 0, 0},
    {40, "Gray8", 1, 1, 0, G, 0, 0},
    {41, "A8Gray8", 2, 2, 0, G | A, 0, 0},
    {42, "Gray16", 2, 1, 0, G, 0, 0},
    {43, "Gray32", 4, 1, 0, G, 0, 0},
    {44, "Gray64", 8, 1, 0, G, 0, 0},
    {45, "A16Gray16", 4, 2, 0, G | A, 0, 0},
    {80, "X5R1G1B1", 1, 3, 0, P, 0, 0},
    {81, "R3G3B2", 1, 3, 0, P, 0, 0},
    {82, "R5G6B5", 2, 3, 0, P, 0, 0},
    {83, "A1R5G5B5", 2, 4, 0, P | A, 0, 0},
    {84, "A4R4G4B4", 2, 4, 0, P | A, 0, 0},
    {85, "X1R5G5B5", 2, 3, 0, P, 0, 0},
    {86, "X4R4G4B4", 2, 3, 0, P, 0, 0},
    {87, "R8G8B8", 3, 3, 0, 0, 0, 0},
    {88, "A8R8G8B8", 4, 4, 0, A, 0, 0},
    {89, "X8R8G8B8", 4, 3, 0, 0, 0, 0},
    {90, "R16G16B16", 6, 3, 0, 0, 92, 0},
    {91, "A16R16G16B16", 8, 4, 0, A, 93, 0},
    {92, "B16G16R16", 6, 3, 0, S, 90, 0},
    {93, "A16B16G16R16", 8, 4, 0, A | S, 91, 0},
    {170, "R32F", 4, 1, 0, F, 0, 0},
    {171, "A32R32G32B32F", 16, 4, 0, F | A, 172, 0},
    {172, "A32B32G32R32F", 16, 4, 0, F | A | S, 171, 0},
    {173, "R16F", 2, 1, 0, F, 0, 0},
    {174, "A16R16G16B16F", 8, 4, 0, F | A, 175, 0},
    {175, "A16B16G16R16F", 8, 4, 0, F | A | S, 174, 0},
    {220, "DXT1", 0, 4, 0, A | B, 0, 88},
    {221, "DXT3", 0, 4, 0, A | B, 0, 88},
    {222, "DXT5", 0, 4, 0, A | B, 0, 88},
    {223, "BTC", 0, 1, 0, B, 0, 40},
};

TEST(FormatTable, EveryDescriptorHasItsFacts) {
  for (const ExpectedFormat& e : Expected) {
    SCOPED_TRACE(e.name);
    const TImageFormatInfo* info = FindFormatInfo(e.id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Id, e.id);
    EXPECT_STREQ(info->Name, e.name);
    EXPECT_EQ(PixelFormatName(e.id), e.name);
    EXPECT_EQ(info->BytesPerPixel, e.bytesPerPixel);
    EXPECT_EQ(info->ChannelCount, e.channels);
    EXPECT_EQ(info->PaletteSize, e.palette);
    EXPECT_EQ(info->IsGray, (e.flags & G) != 0);
    EXPECT_EQ(info->HasAlpha, (e.flags & A) != 0);
    EXPECT_EQ(info->IsFloat, (e.flags & F) != 0);
    EXPECT_EQ(info->IsPacked, (e.flags & P) != 0);
    // A layout pointer must be present exactly when the format is packed, so code that has checked
    // IsPacked may dereference it.
    EXPECT_EQ(info->PackedLayout != nullptr, (e.flags & P) != 0);
    EXPECT_EQ(info->SwapsRedBlue, (e.flags & S) != 0);
    EXPECT_EQ(info->IsIndexed, (e.flags & I) != 0);
    EXPECT_EQ(info->IsBlockCompressed, (e.flags & B) != 0);
    EXPECT_EQ(info->RedBlueTwin, e.twin);
    EXPECT_EQ(info->DecodedFormat, e.decoded);
    // Asserted rather than expected, because DataSize is called through this pointer a few lines
    // below.
    ASSERT_NE(info->DataSize, nullptr);
    ASSERT_NE(info->AdjustDimensions, nullptr);
    // Single pixels of a block format cannot be addressed, so both 32-bit accessors must be null.
    // Their sizes are covered by BlockDataSizesAndRounding.
    if (info->IsBlockCompressed) {
      EXPECT_EQ(info->LoadPixel32, nullptr);
      EXPECT_EQ(info->StorePixel32, nullptr);
    } else {
      // 3 by 5 is 15 pixels with an odd width, so row padding would show up: R8G8B8 must give
      // exactly 45 bytes.
      EXPECT_EQ(info->DataSize(info->Id, 3, 5), 15 * e.bytesPerPixel);
    }
  }
  int32_t count = 0;
  const TImageFormatInfo* const* all = AllFormatInfos(count);
  // The loop above only finds library rows that are missing or wrong. Comparing the counts also
  // catches a descriptor added to the library without a row here.
  ASSERT_EQ(count, static_cast<int32_t>(std::size(Expected)));
  // Pointers are compared, not contents: the lookup has to return the listed descriptor itself,
  // and a duplicate id would fail for one of its two entries.
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(FindFormatInfo(all[i]->Id), all[i]);
}

TEST(FormatTable, TwinsArePairs) {
  for (const ExpectedFormat& e : Expected) {
    if (e.twin == 0) continue;
    // The relation must hold in both directions: 90 names 92, and 92 must name 90 again.
    EXPECT_EQ(FindFormatInfo(e.twin)->RedBlueTwin, e.id) << e.name;
  }
}

TEST(FormatTable, DefaultFormatIsTheA8R8G8B8Descriptor) {
  EXPECT_EQ(FindFormatInfo(FormatDefault), FindFormatInfo(A8R8G8B8));
  EXPECT_EQ(FindFormatInfo(FormatDefault)->Id, A8R8G8B8);
  EXPECT_TRUE(IsFormatSupported(FormatDefault));
  TImageFormatInfo info;
  // The plain number 1 resolves to the same descriptor, and the returned Id is the concrete
  // format, not the number asked for. That is why 1 is absent from the ids in the next test.
  ASSERT_TRUE(QueryFormatInfo(1, info));
  EXPECT_EQ(info.Id, A8R8G8B8);
}

TEST(FormatTable, IdsWithoutDescriptor) {
  // Several ids sit directly beside used ones (9 and 11 around 10, 39 below 40, 219 and 224 around
  // 220 to 223), where an off-by-one in a range check would show. The negative and extreme values
  // test lookups that use the id as an index.
  for (int id : {0, 2, 9, 11, 39, 100, 219, 224, 1000, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(IsFormatSupported(id));
    EXPECT_EQ(FindFormatInfo(id), nullptr);
    EXPECT_EQ(PlainDataSize(static_cast<TImageFormatId>(id), 4, 4), 0);
    EXPECT_EQ(PixelFormatName(id), "Unknown and unsupported format");
    TImageFormatInfo info;
    // Filling the record with a non-zero pattern first proves that a failed query clears it, since
    // neither FormatNone nor the null pointer could be left over from before.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_FALSE(QueryFormatInfo(id, info));
    EXPECT_EQ(info.Id, FormatNone);
    EXPECT_EQ(info.DataSize, nullptr);
  }
}

TEST(FormatTable, PackedLayouts) {
  // Each maximum is the mask shifted down: 0x07E0 >> 5 is 63 for green in R5G6B5. Formats without
  // alpha have a zero mask, yet still carry a shift just above the red bits and a maximum of 1.
  // Blue has no shift column because it starts at bit 0 in every layout.
  struct Layout {
    TImageFormatId id;
    uint32_t aMask, rMask, gMask, bMask;
    uint8_t aShift, rShift, gShift;
    uint8_t aMax, rMax, gMax, bMax;
  };
  const Layout layouts[] = {
      {X5R1G1B1, 0, 0x04, 0x02, 0x01, 3, 2, 1, 1, 1, 1, 1},
      {R3G3B2, 0, 0xE0, 0x1C, 0x03, 8, 5, 2, 1, 7, 7, 3},
      {R5G6B5, 0, 0xF800, 0x07E0, 0x001F, 16, 11, 5, 1, 31, 63, 31},
      {A1R5G5B5, 0x8000, 0x7C00, 0x03E0, 0x001F, 15, 10, 5, 1, 31, 31, 31},
      {A4R4G4B4, 0xF000, 0x0F00, 0x00F0, 0x000F, 12, 8, 4, 15, 15, 15, 15},
      {X1R5G5B5, 0, 0x7C00, 0x03E0, 0x001F, 15, 10, 5, 1, 31, 31, 31},
      {X4R4G4B4, 0, 0x0F00, 0x00F0, 0x000F, 12, 8, 4, 1, 15, 15, 15},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(PixelFormatName(l.id));
    const TPackedPixelLayout* p = FindFormatInfo(l.id)->PackedLayout;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->AMask, l.aMask);
    EXPECT_EQ(p->RMask, l.rMask);
    EXPECT_EQ(p->GMask, l.gMask);
    EXPECT_EQ(p->BMask, l.bMask);
    EXPECT_EQ(p->AShift, l.aShift);
    EXPECT_EQ(p->RShift, l.rShift);
    EXPECT_EQ(p->GShift, l.gShift);
    EXPECT_EQ(p->BShift, 0);
    EXPECT_EQ(p->AMax, l.aMax);
    EXPECT_EQ(p->RMax, l.rMax);
    EXPECT_EQ(p->GMax, l.gMax);
    EXPECT_EQ(p->BMax, l.bMax);
  }
}

TEST(FormatTable, UnpackAndPackChannels) {
  const TPackedPixelLayout& r5g6b5 = *FindFormatInfo(R5G6B5)->PackedLayout;
  uint8_t a, r, g, b;
  UnpackChannels(r5g6b5, 16u << 11 | 63u << 5 | 1u, a, r, g, b);
  EXPECT_EQ(r, 131);  // 16 * 255 div 31
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(a, 0);  // no alpha bits
  // Packing keeps the top bits; 200 in five bits is 25, which unpacks to 205.
  const uint32_t packed = PackChannels(r5g6b5, 255, 200, 100, 50);
  // Five bits keep value >> 3 and six bits keep value >> 2: 200 becomes 25, 100 becomes 25 and 50
  // becomes 6. The alpha of 255 vanishes because the format has no bits for it.
  EXPECT_EQ(packed, 25u << 11 | 25u << 5 | 6u);
  UnpackChannels(r5g6b5, packed, a, r, g, b);
  EXPECT_EQ(r, 205);

  const TPackedPixelLayout& r3g3b2 = *FindFormatInfo(R3G3B2)->PackedLayout;
  UnpackChannels(r3g3b2, 0x01, a, r, g, b);
  // The largest two-bit value is 3, so 1 unpacks to 255 div 3 = 85.
  EXPECT_EQ(b, 85);

  const TPackedPixelLayout& a1 = *FindFormatInfo(A1R5G5B5)->PackedLayout;
  // With one alpha bit only the top bit of the byte survives, which puts the threshold between 127
  // and 128.
  EXPECT_EQ(PackChannels(a1, 128, 0, 0, 0), 0x8000u);
  EXPECT_EQ(PackChannels(a1, 127, 0, 0, 0), 0u);
  // Unused bits stay zero.
  EXPECT_EQ(PackChannels(*FindFormatInfo(X4R4G4B4)->PackedLayout, 255, 255, 255, 255), 0x0FFFu);
}

TEST(FormatTable, BlockDataSizesAndRounding) {
  // Stored sides are rounded up to multiples of 4, and the size counts whole blocks. 13 by 7
  // becomes 16 by 8, or 8 blocks, at 8 bytes each for DXT1: 64. The other rows imply 16 bytes a
  // block for DXT3 and DXT5, and 4 for BTC.
  struct Case {
    TImageFormatId format;
    int w, h;
    int storedW, storedH, size;
  };
  const Case cases[] = {
      {DXT1, 13, 7, 16, 8, 64}, {DXT5, 1, 1, 4, 4, 16},  {BTC, 16, 8, 16, 8, 32},
      {DXT3, 5, 5, 8, 8, 64},   {DXT1, 4, 4, 4, 4, 8},   {BTC, 1, 1, 4, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.format));
    TImageData image;
    ASSERT_TRUE(CreateImage(c.w, c.h, c.format, image));
    EXPECT_EQ(image.Width, c.storedW);
    EXPECT_EQ(image.Height, c.storedH);
    EXPECT_EQ(image.Size, c.size);
    ReleaseImage(image);
  }
}

TEST(FormatTable, SizesBeyondSigned32BitsAreRefused) {
  // 23170 * 23170 * 4 = 2,147,395,600 fits; one more pixel row of width does not.
  EXPECT_EQ(PlainDataSize(A8R8G8B8, 23170, 23170), 2147395600);
  // 23171 * 23170 * 4 is 2,147,488,280, just past 2,147,483,647. Zero is the refusal value, so
  // callers must not read it as an empty image.
  EXPECT_EQ(PlainDataSize(A8R8G8B8, 23171, 23170), 0);
  EXPECT_EQ(PlainDataSize(Gray8, INT32_MAX, 1), INT32_MAX);
  EXPECT_EQ(PlainDataSize(A8Gray8, INT32_MAX, 1), 0);
  // The product is 2^32, which would wrap in 32-bit arithmetic.
  EXPECT_EQ(PlainDataSize(Gray8, 65536, 65536), 0);
  // The product of two negative sides is a harmless looking 16, so the sides have to be checked
  // before multiplying.
  EXPECT_EQ(PlainDataSize(Gray8, -4, -4), 0);
  EXPECT_EQ(DXTDataSize(DXT5, INT32_MAX, 1), 0);
  // 11585 by 11585 blocks of 8 bytes.
  EXPECT_EQ(DXTDataSize(DXT1, 46340, 46340), 1073697800);
  EXPECT_EQ(BTCDataSize(BTC, 0, 4), 0);

  TImageData image;
  // A refused creation must also leave the record cleared, with no pixels and no dimensions.
  EXPECT_FALSE(CreateImage(100000, 100000, A8R8G8B8, image));
  EXPECT_EQ(image.Pixels, nullptr);
  EXPECT_EQ(image.Width, 0);
  EXPECT_FALSE(CreateImage(INT32_MAX, INT32_MAX, DXT1, image));
  EXPECT_EQ(image.Width, 0);
  EXPECT_FALSE(CreateImage(-3, 5, Gray8, image));
  EXPECT_EQ(image.Size, 0);
}

TEST(FormatTable, CopyAndComparePixels) {
  const uint8_t a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // These are the pixel sizes that occur in the format table.
  for (int size : {1, 2, 3, 4, 6, 8, 16}) {
    SCOPED_TRACE(size);
    // One byte longer than the largest pixel, so b[size] can still be read when size is 16.
    uint8_t b[17] = {};
    CopyPixel(a, b, size);
    EXPECT_EQ(std::memcmp(a, b, size), 0);
    EXPECT_EQ(b[size], 0);  // nothing past the pixel
    EXPECT_TRUE(ComparePixels(a, b, size));
    // Only the last byte is changed, so a comparison that stops early would still report equality.
    b[size - 1] ^= 1;
    EXPECT_FALSE(ComparePixels(a, b, size));
  }
  // Sizes no format uses are refused: the copy writes nothing, and the comparison is false even
  // for a pixel against itself.
  for (int size : {0, 5, 7, 12, -1}) {
    SCOPED_TRACE(size);
    uint8_t b[16] = {};
    CopyPixel(a, b, size);
    EXPECT_EQ(b[0], 0);
    EXPECT_FALSE(ComparePixels(a, a, size));
  }
}

}  // namespace
