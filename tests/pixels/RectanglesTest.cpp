// Rectangle operations: clipping of fill, copy and stretch areas (the stretch clipping's four
// steps and their rounding), pixel sizes, format conversion of the source, block targets,
// errors with their messages, and extreme arguments that must stay inside both images.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TestImages.h"

using namespace imaging;
using imaging::testing::DecodedPixels;
using imaging::testing::MakeBlockImage;
using imaging::testing::TBytes;
using imaging::testing::TOwnedImage;
using imaging::testing::UniformBlocks;

namespace {

/// Gray8 pixels numbered 1, 2, 3, ... in row order, so every source pixel is told apart.
TBytes Numbered(int32_t count) {
  TBytes bytes(static_cast<size_t>(count));
  // Numbering starts at 1 so that no source pixel equals the 0 of an untouched target pixel. The
  // byte wraps at 256, so pixels are told apart only for counts up to 255.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i + 1);
  return bytes;
}

// Words of the form 0xAARRGGBB. Stored little-endian they lie in memory as B, G, R, A, which is
// A8R8G8B8 pixel data, so the address of such a word can be passed as a pixel value.
constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, White = 0xFFFFFFFFu, Black = 0xFF000000u;

// ---- FillImageRect ----------------------------------------------------------------------

TEST(FillImageRect, FillsTheClippedRectangleForEveryPixelSize) {
  // x = -2, w = 5 on a 10-pixel-wide image: columns 0 to 2; y = 1, h = 5 on 2 rows: row 1.
  for (TImageFormatId format : {Gray8, R5G6B5, R8G8B8, A8R8G8B8, A16R16G16B16, A32R32G32B32F}) {
    TOwnedImage image(format, 10, 2);
    // The image has 10 x 2 = 20 pixels, so its byte size divided by 20 is the size of one pixel,
    // from 1 byte for Gray8 to 16 for A32R32G32B32F.
    const size_t bpp = size_t(image.Image.Size) / 20;
    TBytes value(bpp);
    // Each byte of the pixel value differs and none is 0, so swapped, missing or shifted bytes
    // show up at every pixel size.
    for (size_t i = 0; i < bpp; ++i) value[i] = uint8_t(0xA0 + i);
    EXPECT_TRUE(FillImageRect(image.Image, -2, 1, 5, 5, value.data())) << PixelFormatName(format);
    TBytes expected(size_t(image.Image.Size), 0);
    // Row 1 starts at pixel 10. The asked columns -2 to 2 lose the two left of the image, which
    // leaves pixels 10, 11 and 12.
    for (size_t x = 0; x < 3; ++x) std::copy(value.begin(), value.end(), expected.begin() + (10 + x) * bpp);
    EXPECT_EQ(image.Bytes(), expected) << PixelFormatName(format);
  }
}

// An area that clips to nothing is still a success for filling: the call returns true and writes
// nothing. Only an invalid image gives false. CopyImageRect differs here, as it returns false for
// an empty area.
TEST(FillImageRect, EmptyClippedRectanglesChangeNothing) {
  struct TRect {
    int32_t X, Y, W, H;
  };
  const uint8_t value = 9;
  // The rectangles touch the image edge from outside (x = 10, or -5 + 5 = 0), have no or negative
  // width, or start below the last row. The last two use the integer limits: INT32_MAX + INT32_MAX
  // does not fit 32 bits, so an end computed that way would overflow.
  for (TRect r : {TRect{10, 0, 5, 1}, TRect{-5, 0, 5, 1}, TRect{0, 0, 0, 1}, TRect{0, 0, -3, 1}, TRect{0, 2, 4, 1},
                  TRect{INT32_MIN, 0, INT32_MAX, 1}, TRect{INT32_MAX, 0, INT32_MAX, 1}}) {
    TOwnedImage image(Gray8, 10, 2);
    EXPECT_TRUE(FillImageRect(image.Image, r.X, r.Y, r.W, r.H, &value)) << r.X << " " << r.W;
    EXPECT_EQ(image.Bytes(), TBytes(20, 0));
  }
  TImageData invalid{};
  EXPECT_FALSE(FillImageRect(invalid, 0, 0, 1, 1, &value));
}

TEST(FillImageRect, BlockImagesAreFilledDecoded) {
  TOwnedImage image(A8R8G8B8, 8, 4);
  MakeBlockImage(image, DXT1, UniformBlocks(2, {Black, Black}));
  const uint32_t red = Red;
  // Clipping leaves columns 4 to 7 and rows 0 to 3, exactly the second 4 x 4 block. Both blocks
  // therefore stay uniform, and the result can be compared exactly although DXT1 is lossy. The
  // fill value is given as an A8R8G8B8 pixel, not in the block format.
  EXPECT_TRUE(FillImageRect(image.Image, 4, -1, 9, 9, &red));
  EXPECT_EQ(image.Image.Format, DXT1);
  EXPECT_EQ(DecodedPixels(image.Image), UniformBlocks(2, {Black, Red}));
}

// ---- ReplaceImageColor ------------------------------------------------------------------

TEST(ReplaceImageColor, ReplacesEqualPixelsInsideTheClippedRectangle) {
  // R8G8B8: all three bytes must match.
  const TBytes pixels = {1, 2, 3, 1, 2, 4, 1, 2, 3, 1, 2, 3,  //
                         1, 2, 3, 9, 9, 9, 1, 2, 3, 1, 2, 3};
  TOwnedImage image(R8G8B8, 4, 2, pixels);
  const uint8_t oldValue[] = {1, 2, 3}, newValue[] = {7, 7, 7};
  // x = -1 with width 4 leaves columns 0 to 2, and y = 1 with height 5 leaves row 1. The matching
  // pixels in row 0 and in column 3 of row 1 lie outside and must keep their value.
  EXPECT_TRUE(ReplaceImageColor(image.Image, -1, 1, 4, 5, oldValue, newValue));
  EXPECT_EQ(image.Bytes(), (TBytes{1, 2, 3, 1, 2, 4, 1, 2, 3, 1, 2, 3,  //
                                   7, 7, 7, 9, 9, 9, 7, 7, 7, 1, 2, 3}));

  // Both rectangles are empty, the first because it starts at column 4 of a 4-pixel row, the
  // second because its height is 0. Old and new value are swapped, so a write running past the end
  // of row 0 would turn the 7 at byte 12, the start of row 1, back into 1.
  EXPECT_TRUE(ReplaceImageColor(image.Image, 4, 0, 2, 2, newValue, oldValue));
  EXPECT_TRUE(ReplaceImageColor(image.Image, 0, 0, 4, 0, newValue, oldValue));
  EXPECT_EQ(image.Bytes()[12], 7);
  TImageData invalid{};
  EXPECT_FALSE(ReplaceImageColor(invalid, 0, 0, 1, 1, oldValue, newValue));
}

TEST(ReplaceImageColor, BlockImagesAreEditedDecoded) {
  TOwnedImage image(A8R8G8B8, 8, 4);
  MakeBlockImage(image, DXT1, UniformBlocks(2, {White, Blue}));
  const uint32_t oldValue = White, newValue = Red;
  // Whole blocks change from one uniform colour to another, so compressing the edited pixels again
  // loses nothing and the decoded result can be compared exactly.
  EXPECT_TRUE(ReplaceImageColor(image.Image, 0, 0, 8, 4, &oldValue, &newValue));
  EXPECT_EQ(image.Image.Format, DXT1);
  EXPECT_EQ(DecodedPixels(image.Image), UniformBlocks(2, {Red, Blue}));
}

// ---- CopyImageRect ----------------------------------------------------------------------

TEST(CopyImageRect, CopiesTheIntersectionOfBothRectangles) {
  struct TCase {
    int32_t SourceW, SourceH, TargetW, TargetH;
    int32_t Sx, Sy, W, H, Tx, Ty;
    // The clipped area: source start, target start and length per axis.
    int32_t ClipSx, ClipTx, ClipW, ClipSy, ClipTy, ClipH;
  };
  // Cutting the start on one side moves the start on the other side by the same amount. In the
  // last case the y axis begins as source 2, target -1, length 3. The target start cuts one row,
  // giving 3, 0 and 2, and the source then ends after row 3, which leaves a length of 1.
  const TCase cases[] = {
      {12, 1, 12, 1, -3, 0, 10, 1, -2, 0, /**/ 0, 1, 7, 0, 0, 1},  // source columns 0..6 to 1..7
      {12, 1, 5, 1, 2, 0, 10, 1, 3, 0, /**/ 2, 3, 2, 0, 0, 1},     // the target ends first
      {6, 1, 12, 1, 4, 0, 5, 1, 0, 0, /**/ 4, 0, 2, 0, 0, 1},      // the source ends first
      {4, 4, 4, 4, -1, 2, 3, 3, 1, -1, /**/ 0, 2, 2, 3, 0, 1},     // both axes
  };
  for (const TCase& c : cases) {
    const TBytes sourcePixels = Numbered(c.SourceW * c.SourceH);
    TOwnedImage source(Gray8, c.SourceW, c.SourceH, sourcePixels);
    TOwnedImage target(Gray8, c.TargetW, c.TargetH);
    EXPECT_TRUE(CopyImageRect(source.Image, c.Sx, c.Sy, c.W, c.H, target.Image, c.Tx, c.Ty));
    // The expected image is built by a plain pixel loop over the hand-clipped area, so it does not
    // depend on the clipping under test. Pixels outside that area must stay 0.
    TBytes expected(size_t(c.TargetW * c.TargetH), 0);
    for (int32_t y = 0; y < c.ClipH; ++y)
      for (int32_t x = 0; x < c.ClipW; ++x)
        expected[size_t((c.ClipTy + y) * c.TargetW + c.ClipTx + x)] =
            sourcePixels[size_t((c.ClipSy + y) * c.SourceW + c.ClipSx + x)];
    EXPECT_EQ(target.Bytes(), expected) << c.Sx << " " << c.Tx << " " << c.W;
    EXPECT_EQ(source.Bytes(), sourcePixels);
  }
}

// A copy with nothing to do returns false and leaves the target as it was, unlike a fill, which
// returns true for an empty area.
TEST(CopyImageRect, EmptyIntersectionsAreRefused) {
  struct TCase {
    int32_t Sx, Sy, W, H, Tx, Ty;
  };
  // Besides areas that just miss either image, the list holds starts and lengths whose 32-bit sum
  // would overflow, such as INT32_MAX + INT32_MAX. A wrapped sum could look like a position inside
  // the image.
  const TCase cases[] = {
      {12, 0, 5, 1, 0, 0},  {0, 0, 5, 1, 12, 0},  {-10, 0, 10, 1, 0, 0}, {0, 0, 10, 1, -10, 0},
      {0, 0, 0, 1, 0, 0},   {0, 0, -4, 1, 0, 0},  {0, 1, 4, 1, 0, 0},    {INT32_MIN, 0, INT32_MAX, 1, 0, 0},
      {0, 0, INT32_MAX, 1, INT32_MAX, 0},         {INT32_MAX, 0, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
  };
  TOwnedImage source(Gray8, 12, 1, Numbered(12));
  for (const TCase& c : cases) {
    TOwnedImage target(Gray8, 12, 1);
    EXPECT_FALSE(CopyImageRect(source.Image, c.Sx, c.Sy, c.W, c.H, target.Image, c.Tx, c.Ty)) << c.Sx << " " << c.Tx;
    EXPECT_EQ(target.Bytes(), TBytes(12, 0));
  }
  TImageData invalid{};
  EXPECT_FALSE(CopyImageRect(source.Image, 0, 0, 1, 1, invalid, 0, 0));
  EXPECT_FALSE(CopyImageRect(invalid, 0, 0, 1, 1, source.Image, 0, 0));
}

TEST(CopyImageRect, SourceOfAnotherFormatIsCopiedConverted) {
  TOwnedImage source(R8G8B8, 2, 1, {1, 2, 3, 4, 5, 6});
  TOwnedImage target(A8R8G8B8, 3, 1);
  EXPECT_TRUE(CopyImageRect(source.Image, 0, 0, 2, 1, target.Image, 1, 0));
  // R8G8B8 has no alpha, so the converted pixels get 255. Target column 0 lies outside the copied
  // area and stays 0.
  EXPECT_EQ(target.Bytes(), (TBytes{0, 0, 0, 0, 1, 2, 3, 255, 4, 5, 6, 255}));
  // The caller's source must keep its format and bytes, so the conversion may not be done in place
  // on it.
  EXPECT_EQ(source.Image.Format, R8G8B8);
  EXPECT_EQ(source.Bytes(), (TBytes{1, 2, 3, 4, 5, 6}));
}

TEST(CopyImageRect, IndexedTargetKeepsItsPaletteAndTakesTheIndices) {
  TOwnedImage source(Index8, 2, 1, {3, 4});
  TOwnedImage target(Index8, 2, 1, {0, 0});
  for (int32_t i = 0; i < 256; ++i) {
    // The two palettes differ in each entry, so the test can tell copied indices from a copied
    // palette: entry 3 would become 1, 1, 1 if the source palette came along. Indices are not
    // remapped to similar colours either.
    source.Image.Palette[i] = TPixel32{1, 1, 1, 255};
    target.Image.Palette[i] = TPixel32{uint8_t(i), 2, 2, 255};
  }
  EXPECT_TRUE(CopyImageRect(source.Image, 0, 0, 2, 1, target.Image, 0, 0));
  EXPECT_EQ(target.Bytes(), (TBytes{3, 4}));
  EXPECT_EQ(target.Image.Palette[3], (TPixel32{3, 2, 2, 255}));
}

TEST(CopyImageRect, BlockTargetIsDecodedAndCompressedBack) {
  TOwnedImage target(A8R8G8B8, 8, 4);
  MakeBlockImage(target, DXT1, UniformBlocks(2, {White, White}));
  TOwnedImage source(A8R8G8B8, 4, 4, UniformBlocks(1, {Blue}));
  // The 4 x 4 source covers exactly the second block of the target, so the first block must come
  // back unchanged and both stay uniform through the compression.
  EXPECT_TRUE(CopyImageRect(source.Image, 0, 0, 4, 4, target.Image, 4, 0));
  EXPECT_EQ(target.Image.Format, DXT1);
  EXPECT_EQ(DecodedPixels(target.Image), UniformBlocks(2, {White, Blue}));
}

TEST(CopyImageRect, OverlappingCopyWithinOneImage) {
  TOwnedImage image(Gray8, 6, 1, {1, 2, 3, 4, 5, 6});
  // Moving the row right by one pixel in place, byte by byte from the left, would read pixels
  // already overwritten and give 1, 1, 1, 1, 1, 1.
  EXPECT_TRUE(CopyImageRect(image.Image, 0, 0, 5, 1, image.Image, 1, 0));
  EXPECT_EQ(image.Bytes(), (TBytes{1, 1, 2, 3, 4, 5}));
}

TEST(CopyImageRect, OverlapWithinOneImageCopiesFromAnUntouchedSourceInEveryDirection) {
  // Source and target are one record; the result must equal copying from a copy of the
  // source rectangle taken before anything moved, whichever way the rectangles overlap.
  struct TCase {
    const char* Direction;
    int32_t Sx, Sy, W, H, Tx, Ty;
  };
  const TCase cases[] = {
      {"down", 0, 0, 5, 5, 0, 2},          {"up", 0, 2, 5, 5, 0, 0},
      {"left", 3, 1, 4, 5, 1, 1},          {"right", 1, 1, 4, 5, 3, 1},
      {"down-right", 0, 0, 5, 5, 1, 1},    {"up-left", 2, 2, 5, 5, 0, 0},
      {"down-left", 2, 0, 5, 5, 0, 2},     {"up-right", 0, 2, 5, 5, 2, 0},
      {"down by one row", 0, 0, 7, 6, 0, 1}, {"down, clipped", 0, 0, 7, 7, 2, 3},
      {"up, clipped", -1, 3, 9, 9, 1, -1}, {"onto itself", 1, 1, 4, 4, 1, 1},
  };
  for (TImageFormatId format : {Gray8, R8G8B8, A8R8G8B8}) {
    for (const TCase& c : cases) {
      constexpr int32_t Size = 7;
      TOwnedImage image(format, Size, Size);
      const int32_t bpp = FindFormatInfo(format)->BytesPerPixel;
      // 7 is odd, so i * 7 + 1 does not repeat modulo 256 within the first 256 bytes. The largest
      // image here has 7 x 7 x 4 = 196 bytes, so each byte is unique and a misplaced one is
      // noticed.
      for (int32_t i = 0; i < image.Image.Size; ++i) image.Pixels()[i] = uint8_t(i * 7 + 1);
      const TBytes original = image.Bytes();
      TBytes expected = original;
      for (int32_t y = 0; y < c.H; ++y) {
        for (int32_t x = 0; x < c.W; ++x) {
          const int32_t sx = c.Sx + x, sy = c.Sy + y, tx = c.Tx + x, ty = c.Ty + y;
          // Skipping each pixel whose source or target position is outside the image does the same
          // as clipping both rectangles. Reading from the saved original makes the order of the
          // loop irrelevant.
          if (sx < 0 || sy < 0 || tx < 0 || ty < 0 || sx >= Size || sy >= Size || tx >= Size || ty >= Size) continue;
          std::copy_n(original.begin() + (sy * Size + sx) * bpp, bpp, expected.begin() + (ty * Size + tx) * bpp);
        }
      }
      EXPECT_TRUE(CopyImageRect(image.Image, c.Sx, c.Sy, c.W, c.H, image.Image, c.Tx, c.Ty));
      EXPECT_EQ(image.Bytes(), expected) << c.Direction << " in " << PixelFormatName(format);
    }
  }
}

TEST(CopyImageRect, RowsMovedDownWithinOneImageAreNotRepeated) {
  // One column of rows 0 4 8 12 16 moved down by two: the first two rows stay, the rest
  // are the first three, not a repetition of them.
  TOwnedImage image(Gray8, 1, 5, {0, 4, 8, 12, 16});
  // Three rows fit below row 2. Copying from the top down would overwrite row 2 with 0 before it
  // is read for row 4, and the column would end as 0 4 0 4 0 instead of 0 4 0 4 8.
  EXPECT_TRUE(CopyImageRect(image.Image, 0, 0, 1, 5, image.Image, 0, 2));
  EXPECT_EQ(image.Bytes(), (TBytes{0, 4, 0, 4, 8}));
}

// ---- StretchImageRect -------------------------------------------------------------------

TEST(StretchImageRect, ClipsEachAxisInFourStepsRoundingTiesToEven) {
  struct TCase {
    const char* Name;
    int32_t SourceExtent, TargetExtent;
    int32_t S, SL, T, TL;          // as passed
    int32_t ClipS, ClipSL, ClipT, ClipTL;  // after clipping
  };
  // Ties of both kinds are needed to pin the rounding. 2.5 -> 2 excludes rounding halves up, and
  // 1.5 -> 2 excludes truncation; only rounding to even satisfies both.
  const TCase cases[] = {
      // scale 2: d = 5, k = 5 / 2 = 2.5 -> 2.
      {"target start, tie 2.5", 20, 20, 0, 5, -5, 10, 2, 3, 0, 5},
      // scale 2: d = 3, k = 1.5 -> 2.
      {"target start, tie 1.5", 20, 20, 0, 4, -3, 8, 2, 2, 0, 5},
      // scale 1/3 as a float (0.33333334): k = 1 / scale = 2.99999994 -> 3.
      {"target start, reduction", 20, 20, 0, 9, -1, 3, 3, 6, 0, 2},
      // scale 1.5: k = -3 x 1.5 = -4.5 -> -4.
      {"source start, tie -4.5", 20, 20, -3, 6, 2, 9, 0, 3, 6, 5},
      // 4 of 8 source pixels stay: 4 / 8 x 5 = 2.5 -> 2.
      {"source end, tie 2.5", 10, 20, 6, 8, 0, 5, 6, 4, 0, 2},
      // 3 of 6 target pixels stay: 3 / 6 x 5 = 2.5 -> 2.
      {"target end, tie 2.5", 20, 10, 0, 5, 7, 6, 0, 2, 7, 3},
      // scale 1.5; step 1: s -6 -> -4, sl 10, tl 15; step 2: sl 6, k = -6, t 6, tl 9;
      // step 3: tl = 5 / 6 x 9 = 7.5 -> 8, sl 5; step 4: sl = 2 / 8 x 5 = 1.25 -> 1, tl 2.
      {"all four steps", 5, 8, -6, 12, -3, 18, 0, 1, 6, 2},
  };
  for (const TCase& c : cases) {
    // The same numbers run once along x and once along y, with the other axis one pixel long, so
    // both axes must follow the same rules.
    for (const bool vertical : {false, true}) {
      const auto size = [vertical](int32_t extent) { return vertical ? std::pair{1, extent} : std::pair{extent, 1}; };
      const auto [sw, sh] = size(c.SourceExtent);
      const auto [tw, th] = size(c.TargetExtent);
      TOwnedImage source(Gray8, sw, sh, Numbered(c.SourceExtent));
      TOwnedImage target(Gray8, tw, th);
      TOwnedImage expected(Gray8, tw, th);
      bool drawn = false;
      if (vertical) {
        drawn = StretchImageRect(source.Image, 0, c.S, 1, c.SL, target.Image, 0, c.T, 1, c.TL, 0);
        StretchNearest(source.Image, 0, c.ClipS, 1, c.ClipSL, expected.Image, 0, c.ClipT, 1, c.ClipTL);
      } else {
        drawn = StretchImageRect(source.Image, c.S, 0, c.SL, 1, target.Image, c.T, 0, c.TL, 1, 0);
        StretchNearest(source.Image, c.ClipS, 0, c.ClipSL, 1, expected.Image, c.ClipT, 0, c.ClipTL, 1);
      }
      EXPECT_TRUE(drawn) << c.Name;
      EXPECT_EQ(target.Bytes(), expected.Bytes()) << c.Name << (vertical ? " (vertical)" : "");
    }
  }
}

TEST(StretchImageRect, EqualClippedSizesBehaveLikeCopyImageRect) {
  // Source 10 wide from x = -2: both spans clip to 4 pixels; the copy converts the format.
  // Filter 7 would draw nothing, so equal output shows the copy was taken.
  TBytes pixels(10 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + 1);
  TOwnedImage source(R8G8B8, 10, 1, pixels);
  TOwnedImage stretched(A8R8G8B8, 8, 2);
  TOwnedImage copied(A8R8G8B8, 8, 2);
  EXPECT_TRUE(StretchImageRect(source.Image, -2, 0, 6, 1, stretched.Image, 0, 1, 6, 1, 7));
  EXPECT_TRUE(CopyImageRect(source.Image, -2, 0, 6, 1, copied.Image, 0, 1));
  EXPECT_EQ(stretched.Bytes(), copied.Bytes());
  // 8 x 2 pixels of 4 bytes are 64 bytes. Without this check two blank images would also count as
  // equal.
  EXPECT_NE(stretched.Bytes(), TBytes(64, 0));
}

TEST(StretchImageRect, UnknownFiltersDrawNothingAndIndexedTargetsAreSampledNearest) {
  TOwnedImage source(Gray8, 2, 1, {0, 255});
  TOwnedImage unknown(Gray8, 4, 1);
  // An unknown filter number is not an error: the call returns true and the target keeps its
  // zeros.
  EXPECT_TRUE(StretchImageRect(source.Image, 0, 0, 2, 1, unknown.Image, 0, 0, 4, 1, 3));
  EXPECT_EQ(unknown.Bytes(), TBytes(4, 0));

  // Indices cannot be blended: an indexed target is always sampled nearest.
  TOwnedImage indexed(Index8, 2, 1, {10, 200});
  TOwnedImage enlarged(Index8, 4, 1);
  EXPECT_TRUE(StretchImageRect(indexed.Image, 0, 0, 2, 1, enlarged.Image, 0, 0, 4, 1, 2));
  EXPECT_EQ(enlarged.Bytes(), (TBytes{10, 10, 200, 200}));
}

TEST(StretchImageRect, EmptyOrReversedAreasAreRefused) {
  struct TCase {
    int32_t Sx, Sw, Tx, Tw;
  };
  // The first three areas lie outside the target or source, and the others have a negative length
  // or a target length of 0. With a source length of 4 and a target start of at least 0, no
  // division by zero arises, so the last one returns false instead of raising an error.
  const TCase cases[] = {
      {0, 4, 10, 4}, {0, 4, -8, 4}, {10, 4, 0, 8}, {0, -4, 0, 8}, {2, -3, 1, 4}, {0, 4, 0, -8}, {0, 4, 2, 0},
  };
  TOwnedImage source(Gray8, 10, 1, Numbered(10));
  for (const TCase& c : cases) {
    TOwnedImage target(Gray8, 10, 1);
    EXPECT_FALSE(StretchImageRect(source.Image, c.Sx, 0, c.Sw, 1, target.Image, c.Tx, 0, c.Tw, 1, 1))
        << c.Sx << " " << c.Sw << " " << c.Tx << " " << c.Tw;
    EXPECT_EQ(target.Bytes(), TBytes(10, 0));
  }
  TImageData invalid{};
  EXPECT_FALSE(StretchImageRect(source.Image, 0, 0, 1, 1, invalid, 0, 0, 2, 2, 0));
}

TEST(StretchImageRect, ZeroDivisorFailsWithTheStretchMessage) {
  struct TCase {
    int32_t Sw, Sh, Tx, Tw;
  };
  // A source length of 0 has no scale; a target length of 0 gives the scale 0, by which
  // a target start below 0 would be divided.
  for (TCase c : {TCase{0, 1, 0, 4}, TCase{4, 0, 0, 4}, TCase{0, 0, 0, 0}, TCase{4, 1, -1, 0}}) {
    TOwnedImage source(Gray8, 4, 1);
    TOwnedImage target(Gray8, 4, 1);
    try {
      StretchImageRect(source.Image, 0, 0, c.Sw, c.Sh, target.Image, c.Tx, 0, c.Tw, 1, 0);
      ADD_FAILURE() << "no error raised for " << c.Sw << "x" << c.Sh;
    } catch (const EImagingError& e) {
      EXPECT_EQ(e.Message(), "Error while stretching rect from image " + DescribeImage(source.Image) + " to image " +
                                 DescribeImage(target.Image) + ". Exception Message: Division by zero");
    }
  }
}

// ---- Errors and extreme arguments ---------------------------------------------------------

TEST(RectangleErrors, MessagesNameTheOperationTheClippedRectangleAndTheCause) {
  // Decoded to A8R8G8B8 these 2^29 pixels would need 2^31 bytes: decompression fails. The
  // 256 MiB of blocks are never touched.
  TOwnedImage huge(DXT1, 8192, 65536);
  TOwnedImage small(A8R8G8B8, 4, 4);
  const std::string hugeText = DescribeImage(huge.Image);
  const std::string smallText = DescribeImage(small.Image);
  const std::string cause = " Exception Message: Error while converting image to format \"A8R8G8B8\". ";
  const uint32_t value = Red, other = Blue;

  // Only the beginning of the message is compared: the operation's own text followed by the start
  // of the nested conversion error. What the conversion adds after that is left open.
  const auto expectError = [&](const auto& operation, const std::string& message) {
    try {
      operation();
      ADD_FAILURE() << "no error raised: " << message;
    } catch (const EImagingError& e) {
      EXPECT_EQ(e.Message().substr(0, message.size() + cause.size()), message + cause);
    }
  };
  // The message shows the clipped rectangle, not the arguments: x = -2 with width 5 becomes X:0
  // W:3. In the next call 8192 - 8190 leaves W:2, and y = -1 with height 2 leaves Y:0 H:1.
  expectError([&] { FillImageRect(huge.Image, -2, 3, 5, 1, &value); },
              "Error while filling rectangle X:0 Y:3 W:3 H:1 in image " + hugeText);
  expectError([&] { ReplaceImageColor(huge.Image, 8190, -1, 9, 2, &value, &other); },
              "Error while replacing colors in rectangle X:8190 Y:0 W:2 H:1 of image " + hugeText);
  expectError([&] { CopyImageRect(small.Image, 0, 0, 4, 4, huge.Image, 0, 0); },
              "Error while copying rect from image " + smallText + " to image " + hugeText + ".");
  expectError([&] { StretchImageRect(small.Image, 0, 0, 4, 4, huge.Image, 0, 0, 8, 8, 1); },
              "Error while stretching rect from image " + smallText + " to image " + hugeText + ".");
  // After four failed operations the image must still be an intact DXT1 image, so a failed
  // decoding may not leave it half converted.
  EXPECT_EQ(huge.Image.Format, DXT1);
  EXPECT_TRUE(IsImageValid(huge.Image));
}

TEST(RectangleErrors, ExtremeArgumentsStayInsideBothImages) {
  // Run under the address sanitizer this shows that no rectangle, however wild, reaches
  // outside either image; the results must also leave both images valid.
  // Mostly small values around the images, so that many calls draw, and now and then an
  // extreme one.
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -65536, 65536, INT32_MAX - 1, INT32_MAX};
  TOwnedImage source(A8R8G8B8, 5, 4, TBytes(80, 0x33));
  TOwnedImage target(A8R8G8B8, 6, 3);
  // The replacement looks for the colour that the fill in the same round has just written, so it
  // often finds pixels to change. The new colour equals the source's pixels.
  const uint32_t value = 0x11223344u, other = 0x33333333u;
  uint32_t seed = 1;
  // Starts around the images, lengths mostly positive.
  const auto pick = [&](int32_t low, int32_t high) {
    // The fixed seed makes each run use the same arguments. The product is unsigned, so its
    // overflow wraps as defined. The upper half is used because the low bits of such a generator
    // repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 16;
    // One draw in eight takes an extreme, chosen by r / 8 % 6. The others fall evenly enough
    // between low and high inclusive: for -4 and 6 the remainder by 11 gives 0 to 10.
    return r % 8 == 0 ? extremes[r / 8 % 6] : low + int32_t(r / 8 % uint32_t(high - low + 1));
  };
  const auto start = [&] { return pick(-4, 6); };
  const auto length = [&] { return pick(-1, 9); };
  for (int32_t i = 0; i < 20000; ++i) {
    // Drawing into variables first fixes the order of the draws. As direct call arguments they
    // could be evaluated in any order, and the sequence would depend on the compiler.
    const int32_t a = start(), b = start(), c = length(), d = length();
    const int32_t e = start(), f = start(), g = length(), h = length();
    CopyImageRect(source.Image, a, b, c, d, target.Image, e, f);
    FillImageRect(target.Image, a, b, c, d, &value);
    ReplaceImageColor(target.Image, e, f, g, h, &value, &other);
    try {
      // The seed shifted by 8 fits in 24 bits, so the cast stays positive and the remainder gives
      // filter 0, 1 or 2. Only this call is guarded: an error from the copy, fill or replacement
      // above ends the test as a failure.
      StretchImageRect(source.Image, a, b, c, d, target.Image, e, f, g, h, int32_t(seed >> 8) % 3);
    } catch (const EImagingError& error) {
      // Zero divisors fail; any other error is a fault.
      EXPECT_TRUE(error.Message().ends_with("Division by zero")) << error.Message();
    }
  }
  EXPECT_TRUE(IsImageValid(source.Image));
  EXPECT_TRUE(IsImageValid(target.Image));
  // The source is only read in these rounds, so all its 5 x 4 x 4 = 80 bytes must still be 0x33.
  EXPECT_EQ(source.Bytes(), TBytes(80, 0x33));
}

}  // namespace
