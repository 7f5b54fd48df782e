// Contact sheets and thumbnails: the images of a file read whole, their labels, tiles over
// a checkerboard with a 5x7 pixel font for the labels, and the --view command.
#include "ContactSheet.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "Diagnostics.h"
#include "EntryFiles.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingErrors.h>
#include <imaging/ImagingFileFormats.h>
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn {

namespace {

using imaging::TImageData;

// What the DDS format tells of the file it read last.
using imaging::OptionDDSLoadedCubeMap;
using imaging::OptionDDSLoadedVolume;
using imaging::OptionDDSLoadedMipMapCount;
using imaging::OptionDDSLoadedDepth;

// A sheet of more pixels than this has its tiles halved until it fits: a file of a
// thousand frames still gives a picture a viewer opens (64 Mpixel, 256 MiB).
constexpr int64_t MaxSheetPixels = int64_t(64) << 20;
// Floor for the tile limit: MakeContactSheet raises a smaller MaxTile to it and stops halving
// here, even if the sheet is then still above MaxSheetPixels.
constexpr int32_t SmallestMaxTile = 16;
// Enough for a 2x2 mip level to show its four pixels.
constexpr int32_t MaxMagnification = 32;

// Colours are whole A8R8G8B8 pixels, alpha in the top byte, so they can be written straight into
// the sheet; all four are opaque.
constexpr uint32_t SheetBackground = 0xFF202020u;
constexpr uint32_t LabelColor = 0xFFEBEBEBu;
constexpr uint32_t CheckerLight = 0xFFCCCCCCu;
constexpr uint32_t CheckerDark = 0xFF999999u;
// Counted in sheet pixels from the tile's own corner, so the pattern starts the same way under
// each tile.
constexpr int32_t CheckerSquare = 8;
constexpr int32_t SheetPadding = 8;
constexpr int32_t TileGap = 4;
// Between the cells of a row: wide enough that two labels never read as one.
constexpr int32_t CellGap = 16;
// Replaces CellGap when the options ask for short labels.
constexpr int32_t ShortCellGap = 8;

// ---- The font --------------------------------------------------------------------------

constexpr int32_t GlyphWidth = 5;
constexpr int32_t GlyphHeight = 7;
// The extra column is the blank one that separates two characters.
constexpr int32_t GlyphAdvance = GlyphWidth + 1;

/// One character of the font: seven rows of five pixels, the leftmost in bit 4.
struct TGlyph {
  char Character;
  std::array<uint8_t, GlyphHeight> Rows;
};

// Upper-case letters, digits, a lower-case x for sizes and the punctuation of labels and
// file names; other letters are drawn in upper case, other bytes as '?'.
constexpr std::array<TGlyph, 54> Font{{
    {' ', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b00000}},
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11100, 0b10010, 0b10001, 0b10001, 0b10001, 0b10010, 0b11100}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'F', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'H', {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'J', {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100}},
    {'K', {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'N', {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'Q', {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    {'Y', {0b10001, 0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100}},
    {'Z', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}},
    {'x', {0b00000, 0b00000, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001}},
    {'+', {0b00000, 0b00100, 0b00100, 0b11111, 0b00100, 0b00100, 0b00000}},
    {'-', {0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000}},
    {'.', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100}},
    {',', {0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b00100, 0b01000}},
    {':', {0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000}},
    {'/', {0b00000, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b00000}},
    {'(', {0b00010, 0b00100, 0b01000, 0b01000, 0b01000, 0b00100, 0b00010}},
    {')', {0b01000, 0b00100, 0b00010, 0b00010, 0b00010, 0b00100, 0b01000}},
    {'_', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b11111}},
    {'#', {0b01010, 0b01010, 0b11111, 0b01010, 0b11111, 0b01010, 0b01010}},
    {'=', {0b00000, 0b00000, 0b11111, 0b00000, 0b11111, 0b00000, 0b00000}},
    {'?', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b00000, 0b00100}},
    {'%', {0b11000, 0b11001, 0b00010, 0b00100, 0b01000, 0b10011, 0b00011}},
    {'\'', {0b01100, 0b00100, 0b01000, 0b00000, 0b00000, 0b00000, 0b00000}},
    {'*', {0b00000, 0b00100, 0b10101, 0b01110, 0b10101, 0b00100, 0b00000}},
    {'!', {0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00000, 0b00100}},
}};

/// The glyph of every byte, found once.
struct TGlyphIndex {
  // Positions in Font, which fit a byte as long as the font has at most 256 glyphs.
  std::array<uint8_t, 256> Of{};
  // The order matters: each byte first gets the '?' glyph, then its own if the font has one, and
  // only then do the lower-case letters copy the finished entries of the upper-case ones.
  constexpr TGlyphIndex() {
    size_t unknown = 0;
    for (size_t i = 0; i < Font.size(); ++i)
      if (Font[i].Character == '?') unknown = i;
    for (size_t c = 0; c < 256; ++c) {
      Of[c] = static_cast<uint8_t>(unknown);
      for (size_t i = 0; i < Font.size(); ++i)
        if (static_cast<unsigned char>(Font[i].Character) == c) Of[c] = static_cast<uint8_t>(i);
    }
    // x is left out because it has a glyph of its own; DrawText turns it into X where it is a
    // letter.
    for (size_t c = 'a'; c <= 'z'; ++c)
      if (c != 'x') Of[c] = Of[c - 'a' + 'A'];
  }
};
// Built at compile time, so drawing a character costs one lookup and no search of the font.
constexpr TGlyphIndex GlyphIndex;

// The blank column behind the last character is not counted: three characters at scale 2 take 3 *
// 6 * 2 - 2 = 34 pixels. Empty text is 0 rather than minus one scale.
int32_t TextWidth(const std::string& text, int32_t scale) {
  return text.empty() ? 0 : static_cast<int32_t>(text.size()) * GlyphAdvance * scale - scale;
}
int32_t TextHeight(int32_t scale) { return GlyphHeight * scale; }

// Valid only for images of four bytes per pixel whose rows follow each other without padding. y is
// not checked, and the product is formed in size_t so that large images do not overflow 32 bits.
uint32_t* PixelRow(TImageData& image, int32_t y) { return static_cast<uint32_t*>(image.Pixels) + size_t(y) * image.Width; }
const uint32_t* PixelRow(const TImageData& image, int32_t y) {
  return static_cast<const uint32_t*>(image.Pixels) + size_t(y) * image.Width;
}

// Clips to the image on all sides. For a rectangle wholly to the left or right, x1 comes out below
// x0; ending the fill at the larger of the two makes that range empty instead of reversed.
void FillRect(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) {
  const int32_t x0 = std::max(x, 0), x1 = std::min(x + width, image.Width);
  for (int32_t row = std::max(y, 0); row < std::min(y + height, image.Height); ++row)
    std::fill(PixelRow(image, row) + x0, PixelRow(image, row) + std::max(x0, x1), color);
}

/// Text with its top left corner at x, y; pixels outside the image are not drawn.
void DrawText(TImageData& image, int32_t x, int32_t y, const std::string& text, int32_t scale, uint32_t color) {
  // Works byte by byte, so a character of several bytes in UTF-8 is drawn as that many question
  // marks, which agrees with the width TextWidth computes.
  for (size_t i = 0; i < text.size(); ++i) {
    // The small x only between the numbers of a size ("256x256"); elsewhere x is a letter.
    const bool size = text[i] == 'x' && i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9';
    const char c = text[i] == 'x' && !size ? 'X' : text[i];
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    const TGlyph& glyph = Font[GlyphIndex.Of[static_cast<unsigned char>(c)]];
    // Each set bit becomes a square of scale by scale pixels. Column 0 is read from bit 4, column
    // 4 from bit 0.
    for (int32_t row = 0; row < GlyphHeight; ++row)
      for (int32_t column = 0; column < GlyphWidth; ++column)
        if ((glyph.Rows[size_t(row)] >> (GlyphWidth - 1 - column)) & 1)
          FillRect(image, x + column * scale, y + row * scale, scale, scale, color);
    x += GlyphAdvance * scale;
  }
}

// Mixes one channel, chosen by shift, with rounding to nearest. Alpha 255 gives exactly the upper
// colour and alpha 0 exactly the lower; 0 over 204 at alpha 128 gives (204 * 127 + 127) / 255 =
// 102.
uint8_t Blend(uint32_t over, uint32_t under, int32_t shift, uint32_t alpha) {
  const uint32_t a = (over >> shift) & 0xFF, b = (under >> shift) & 0xFF;
  return static_cast<uint8_t>((a * alpha + b * (255 - alpha) + 127) / 255);
}

/// The tile's colours over a checkerboard, so that transparent parts show as such.
void DrawOverCheckerboard(TImageData& sheet, const TImageData& tile, int32_t x, int32_t y) {
  // Nothing is clipped here, unlike in FillRect: the whole tile must lie inside the sheet.
  // PlanSheet sees to that by growing the sheet around each tile it places.
  for (int32_t row = 0; row < tile.Height; ++row) {
    const uint32_t* from = PixelRow(tile, row);
    uint32_t* to = PixelRow(sheet, y + row) + x;
    for (int32_t column = 0; column < tile.Width; ++column) {
      // The parity of the square's row plus its column picks the colour: pixel (8, 0) is in square
      // 1 + 0 and dark, pixel (8, 8) in square 1 + 1 and light again.
      const uint32_t checker = ((row / CheckerSquare + column / CheckerSquare) & 1) != 0 ? CheckerDark : CheckerLight;
      const uint32_t pixel = from[column];
      const uint32_t alpha = pixel >> 24;
      // The result is made opaque, since the tile's alpha has been used up in the blend.
      to[column] = 0xFF000000u | uint32_t(Blend(pixel, checker, 16, alpha)) << 16 |
                   uint32_t(Blend(pixel, checker, 8, alpha)) << 8 | Blend(pixel, checker, 0, alpha);
    }
  }
}

/// The tile's alpha as grey.
void DrawAlpha(TImageData& sheet, const TImageData& tile, int32_t x, int32_t y) {
  // Writes without clipping too, so the plan must have reserved a second tile height below the
  // colours.
  for (int32_t row = 0; row < tile.Height; ++row) {
    const uint32_t* from = PixelRow(tile, row);
    uint32_t* to = PixelRow(sheet, y + row) + x;
    for (int32_t column = 0; column < tile.Width; ++column) {
      const uint32_t alpha = from[column] >> 24;
      to[column] = 0xFF000000u | alpha << 16 | alpha << 8 | alpha;
    }
  }
}

// Expects A8R8G8B8 pixels, as it takes the top byte for alpha; other formats have to be converted
// first.
bool AnyAlphaBelowOpaque(const TImageData& image) {
  const auto* pixels = static_cast<const uint32_t*>(image.Pixels);
  const size_t count = size_t(image.Width) * size_t(image.Height);
  return std::any_of(pixels, pixels + count, [](uint32_t p) { return (p >> 24) != 0xFF; });
}

/// The names of the faces a DDS file's header lists, in file order; empty when the
/// header cannot be read.
std::vector<std::string> CubeFaceNames(const std::string& fileName) {
  // Counted from the start of the file, so the four bytes of the DDS signature are included. The
  // six face flags are consecutive bits from 0x400 for +X to 0x8000 for -Z.
  constexpr size_t Caps2Offset = 112;
  constexpr uint32_t FirstFace = 0x400;
  static constexpr std::array<const char*, 6> Names{"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
  uint8_t header[128] = {};
  std::ifstream file(fileName, std::ios::binary);
  // A file shorter than 128 bytes ends here with no names, and LoadWholeFile then numbers the
  // faces instead.
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return {};
  uint32_t caps2 = 0;
  // The field is little-endian in the file; putting it together byte by byte gives the same value
  // on any host.
  for (size_t i = 0; i < 4; ++i) caps2 |= uint32_t(header[Caps2Offset + i]) << (8 * i);
  std::vector<std::string> names;
  // A cube map may hold only some of its faces: with just 0x400 and 0x8000 set the names are +X
  // and -Z.
  for (size_t face = 0; face < Names.size(); ++face)
    if ((caps2 & (FirstFace << face)) != 0) names.emplace_back(Names[face]);
  return names;
}

/// Slices of level k of a volume of depth slices.
int64_t VolumeLevelSlices(int32_t depth, int32_t level) { return std::max<int64_t>(int64_t(depth) >> level, 1); }

std::string SizeText(const TImageData& image) { return imaging::FormatText(messages::Size, {image.Width, image.Height}); }

/// The images of the file by the rows a sheet shows them in.
std::vector<std::vector<size_t>> SheetRows(const TLoadedFile& file) {
  std::vector<std::vector<size_t>> rows;
  const size_t count = file.Images.size();
  if (file.Layout == TImageLayout::CubeMap || file.Layout == TImageLayout::Volume) {
    // A cube map gets one row per face with that face's mip levels, a volume one row per mip level
    // with that level's slices. A volume of depth 4 with three levels gives rows of 4, 2 and 1
    // images.
    size_t next = 0;
    for (int32_t group = 0; next < count; ++group) {
      // Has to be at least 1 or the outer loop would never advance. LoadWholeFile keeps MipLevels
      // at 1 or more, and VolumeLevelSlices never returns less.
      const size_t length = file.Layout == TImageLayout::CubeMap ? size_t(file.MipLevels)
                                                                 : size_t(VolumeLevelSlices(file.Depth, group));
      std::vector<size_t>& row = rows.emplace_back();
      for (size_t i = 0; i < length && next < count; ++i) row.push_back(next++);
    }
    return rows;
  }
  // The other layouts form a single row, which PlanSheet breaks where it reaches the maximum
  // width.
  std::vector<size_t>& row = rows.emplace_back();
  for (size_t i = 0; i < count; ++i) row.push_back(i);
  return rows;
}

// Gives the size at which an image is shown: reduced when its longer side exceeds maxTile,
// enlarged by a whole factor when it is below MinTile, unchanged in between.
void TileSize(const TImageData& image, const TSheetOptions& options, int32_t maxTile, int32_t& width, int32_t& height) {
  const int32_t longest = std::max(image.Width, image.Height);
  if (longest > maxTile) {
    ThumbnailSize(image.Width, image.Height, maxTile, width, height);
    return;
  }
  // The division rounds down, so the longer side stays within MinTile: with a MinTile of 64, 20
  // pixels are tripled to 60. A single pixel would ask for 64 and is held to MaxMagnification, 32.
  const int32_t factor = longest < options.MinTile ? std::clamp(options.MinTile / std::max(longest, 1), 1, MaxMagnification) : 1;
  width = image.Width * factor;
  height = image.Height * factor;
}

/// Where each image's tile and label go.
struct TPlacedTile {
  // Index into the file's images, and equally into the reduced copies MakeContactSheet keeps in
  // the same order.
  size_t Image;
  // The colour tile alone. The places of the alpha tile and the label are worked out from it when
  // drawing, with the same gaps PlanSheet reserved.
  int32_t X, Y, Width, Height;
  std::string Label;
};

struct TSheetPlan {
  std::vector<TPlacedTile> Tiles;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t TileTop = 0;
};

// Computes positions only and touches no pixels, so MakeContactSheet can call it again with
// smaller tiles until the sheet fits. Tile sizes come from the original images, not from the
// reduced copies.
TSheetPlan PlanSheet(const TLoadedFile& file, const TSheetOptions& options, int32_t maxTile, bool alphaTiles) {
  const int32_t gap = options.ShortLabels ? ShortCellGap : CellGap;
  TSheetPlan plan;
  const int32_t textHeight = TextHeight(options.TextScale);
  int32_t y = SheetPadding;
  if (!options.Title.empty()) {
    // The title sets the least width of the sheet. It is not wrapped, so a long one can make the
    // sheet wider than MaxWidth.
    plan.Width = TextWidth(options.Title, options.TextScale) + 2 * SheetPadding;
    y += textHeight + 2 * TileGap;
  }
  plan.TileTop = y;
  for (const std::vector<size_t>& row : SheetRows(file)) {
    int32_t x = SheetPadding;
    int32_t rowHeight = 0;
    for (const size_t index : row) {
      TPlacedTile tile{index, 0, 0, 0, 0, options.ShortLabels ? ShortImageLabel(file, index) : ImageLabel(file, index)};
      TileSize(file.Images[index], options, maxTile, tile.Width, tile.Height);
      // A cell is as wide as the wider of tile and label, so a long label under a tiny mip level
      // does not run into its neighbour.
      const int32_t cellWidth = std::max(tile.Width, TextWidth(tile.Label, options.TextScale));
      // From top to bottom: tile, gap, then the alpha tile and its gap if there is one, then the
      // label. A tile 64 high with alpha at text scale 1 needs 128 + 4 + 4 + 7 = 143. DrawAlpha
      // and the label position in MakeContactSheet depend on this order.
      const int32_t cellHeight = tile.Height * (alphaTiles ? 2 : 1) + (alphaTiles ? TileGap : 0) + TileGap + textHeight;
      // The first cell of a line stays where it is even if it is too wide by itself; breaking
      // before it would only leave an empty line.
      if (x > SheetPadding && x + cellWidth + SheetPadding > options.MaxWidth) {
        y += rowHeight + 2 * TileGap;
        x = SheetPadding;
        rowHeight = 0;
      }
      tile.X = x;
      tile.Y = y;
      plan.Tiles.push_back(std::move(tile));
      x += cellWidth + gap;
      rowHeight = std::max(rowHeight, cellHeight);
      // x already stands behind the gap to the next cell, which the last cell of a line does not
      // need.
      plan.Width = std::max(plan.Width, x - gap + SheetPadding);
    }
    y += rowHeight + 2 * TileGap;
  }
  // Takes back the spacing added after the last row and puts the bottom padding in its place.
  plan.Height = y - 2 * TileGap + SheetPadding;
  return plan;
}

}  // namespace

// An exception leaving a destructor would end the program, so a failure to release the images is
// swallowed.
TLoadedFile::~TLoadedFile() {
  try {
    imaging::ReleaseImageArray(Images);
  } catch (...) {
  }
}

bool LoadWholeFile(const std::string& fileName, TLoadedFile& file) {
  // The format is looked up by what DetectFileFormat returns, and the same string decides below
  // whether the DDS options apply.
  const std::string extension = imaging::DetectFileFormat(fileName);
  imaging::TImageFileFormat* format = imaging::FindFormatByExtension(extension);
  // Frees what an earlier load left, so one object can be used for several files. When loading
  // fails, the name and layout fields are not updated.
  imaging::ReleaseImageArray(file.Images);
  if (format == nullptr || !format->LoadFileImages(fileName, file.Images, false) || file.Images.empty()) return false;
  file.FormatName = format->DisplayName;
  const auto count = static_cast<int64_t>(file.Images.size());
  // The plain reading of the images, which stays in force whenever the DDS details are absent or
  // do not match the number of images.
  file.Layout = count > 1 ? TImageLayout::Frames : TImageLayout::Single;
  file.MipLevels = 1;
  file.Depth = 1;
  file.FaceNames.clear();
  // For other formats the DDS options would still describe some DDS file read earlier, so they
  // must not be looked at.
  if (extension != "dds") return true;
  // The layout the DDS reader found, kept only when the images it gave are the ones it
  // describes.
  const int32_t mips = std::max(imaging::GetImagingOption(OptionDDSLoadedMipMapCount), 1);
  // The loaded depth counts the faces of a cube map and the slices of a volume's top level. Both
  // values are raised to at least 1 because labels divide by the mip count.
  const int32_t depth = std::max(imaging::GetImagingOption(OptionDDSLoadedDepth), 1);
  if (imaging::GetImagingOption(OptionDDSLoadedCubeMap) != 0 && count == int64_t(mips) * depth) {
    file.FaceNames = CubeFaceNames(fileName);
    // If the header lists a different number of faces than the reader gave, its names cannot be
    // matched to the images, and neutral numbers from 1 are used.
    if (file.FaceNames.size() != size_t(depth)) {
      file.FaceNames.clear();
      for (int32_t face = 0; face < depth; ++face) file.FaceNames.push_back("face " + std::to_string(face + 1));
    }
    file.Layout = TImageLayout::CubeMap;
  } else if (imaging::GetImagingOption(OptionDDSLoadedVolume) != 0) {
    // Slices halve with each level but never fall below one: depth 8 with four levels must give 8
    // + 4 + 2 + 1 = 15 images.
    int64_t total = 0;
    for (int32_t level = 0; level < mips; ++level) total += VolumeLevelSlices(depth, level);
    // Leaves the file as frames or a single image, with MipLevels and Depth still 1, so the labels
    // do not claim a structure the images lack.
    if (total != count) return true;
    file.Layout = TImageLayout::Volume;
  } else if (count == mips && mips > 1) {
    file.Layout = TImageLayout::MipChain;
  } else {
    return true;
  }
  // Reached only when a DDS layout was confirmed; from here on the index arithmetic in SheetRows
  // and the labels relies on these two numbers.
  file.MipLevels = mips;
  file.Depth = file.Layout == TImageLayout::MipChain ? 1 : depth;
  return true;
}

std::string DescribeLoadedFile(const TLoadedFile& file) {
  if (file.Images.empty()) return file.FormatName;
  const TImageData& first = file.Images.front();
  std::string text =
      imaging::FormatText(messages::ViewFirstImage, {file.FormatName, imaging::PixelFormatName(first.Format), SizeText(first)});
  const size_t images = file.Images.size();
  // Prepared ahead of the switch because three of the layouts use it.
  const std::string levels = imaging::FormatText(
      file.MipLevels == 1 ? messages::MipLevelCount : messages::MipLevelCountPlural, {file.MipLevels});
  switch (file.Layout) {
    case TImageLayout::Single: break;
    case TImageLayout::MipChain: text += imaging::FormatText(messages::ViewMipLevels, {levels}); break;
    case TImageLayout::CubeMap: text += imaging::FormatText(messages::ViewCubeMap, {file.Depth, levels, images}); break;
    case TImageLayout::Volume: text += imaging::FormatText(messages::ViewVolume, {file.Depth, levels, images}); break;
    case TImageLayout::Frames: text += imaging::FormatText(messages::ViewFrames, {images}); break;
  }
  return text;
}

std::string ImageLabel(const TLoadedFile& file, size_t index) {
  if (index >= file.Images.size()) return {};
  const std::string size = SizeText(file.Images[index]);
  switch (file.Layout) {
    case TImageLayout::Single: return size;
    case TImageLayout::MipChain: return "mip " + std::to_string(index) + " " + size;
    case TImageLayout::CubeMap: {
      // The images run face by face, each with all its levels: with 10 levels, index 23 is the
      // third face, mip 3.
      const size_t face = index / size_t(file.MipLevels);
      const std::string name = face < file.FaceNames.size() ? file.FaceNames[face] : "face " + std::to_string(face + 1);
      return name + " mip " + std::to_string(index % size_t(file.MipLevels)) + " " + size;
    }
    case TImageLayout::Volume: {
      // Walks down the levels, taking off each one's slices, until the rest lies within a level.
      // At depth 4, index 5 becomes level 1, slice 1. The walk ends because each level has at
      // least one slice.
      auto left = static_cast<int64_t>(index);
      int32_t level = 0;
      while (left >= VolumeLevelSlices(file.Depth, level)) left -= VolumeLevelSlices(file.Depth, level++);
      return "level " + std::to_string(level) + " slice " + std::to_string(left) + " " + size;
    }
    case TImageLayout::Frames: return "frame " + std::to_string(index) + " " + size;
  }
  return size;
}

// Splits the index exactly as ImageLabel does but drops the words and the size, so a change to the
// order of images concerns both. A single image gets an empty label.
std::string ShortImageLabel(const TLoadedFile& file, size_t index) {
  if (index >= file.Images.size()) return {};
  switch (file.Layout) {
    case TImageLayout::Single: return {};
    case TImageLayout::MipChain:
    case TImageLayout::Frames: return std::to_string(index);
    case TImageLayout::CubeMap: {
      const size_t face = index / size_t(file.MipLevels);
      const std::string name = face < file.FaceNames.size() ? file.FaceNames[face] : std::to_string(face + 1);
      return name + " " + std::to_string(index % size_t(file.MipLevels));
    }
    case TImageLayout::Volume: {
      auto left = static_cast<int64_t>(index);
      int32_t level = 0;
      while (left >= VolumeLevelSlices(file.Depth, level)) left -= VolumeLevelSlices(file.Depth, level++);
      return std::to_string(level) + ":" + std::to_string(left);
    }
  }
  return {};
}

// Fits a size into a square box of side box, keeping the proportions. A size or box that is not
// positive yields 0 by 0.
void ThumbnailSize(int32_t width, int32_t height, int32_t box, int32_t& thumbWidth, int32_t& thumbHeight) {
  thumbWidth = thumbHeight = 0;
  if (width <= 0 || height <= 0 || box <= 0) return;
  const int32_t longest = std::max(width, height);
  if (longest > box) {
    // The product is formed in 64 bits, and the short side is kept at one pixel or more: 4000 by 3
    // in a box of 100 becomes 100 by 1, not 100 by 0.
    thumbWidth = static_cast<int32_t>(std::max<int64_t>(int64_t(width) * box / longest, 1));
    thumbHeight = static_cast<int32_t>(std::max<int64_t>(int64_t(height) * box / longest, 1));
    return;
  }
  // Enlarges only images at most a quarter of the box, by a whole factor up to 8. In a box of 128,
  // 32 pixels grow to 128, 8 pixels grow to 64, and 33 stay as they are.
  const int32_t factor = longest * 4 <= box ? std::min(box / longest, 8) : 1;
  thumbWidth = width * factor;
  thumbHeight = height * factor;
}

namespace {

/// The box filter with band sums of type TSum: 16 bits hold bands of up to 257 rows, and
/// halve the memory the sums pass through.
template <typename TSum>
void ShrinkInto(const TImageData& image, TImageData& thumb) {
  // The thumbnail must not exceed the image in either direction; otherwise some pixel would cover
  // no source pixels and the division by area would be by zero.
  const int32_t width = image.Width, height = image.Height;
  const int32_t thumbWidth = thumb.Width, thumbHeight = thumb.Height;
  std::vector<int32_t> columnStart(size_t(thumbWidth) + 1);
  // Boundaries shared by neighbours, so each source column counts in exactly one thumbnail column:
  // width 10 into 3 gives 0, 3, 6, 10. The extra last entry closes the final column.
  for (int32_t x = 0; x <= thumbWidth; ++x) columnStart[size_t(x)] = static_cast<int32_t>(int64_t(x) * width / thumbWidth);
  const size_t rowBytes = size_t(width) * 4;
  std::vector<TSum> band(rowBytes);
  for (int32_t y = 0; y < thumbHeight; ++y) {
    const auto rowStart = static_cast<int32_t>(int64_t(y) * height / thumbHeight);
    const auto rowEnd = static_cast<int32_t>(int64_t(y + 1) * height / thumbHeight);
    // The band buffer is reused for each thumbnail row and has to start from zero.
    std::fill(band.begin(), band.end(), TSum(0));
    TSum* __restrict sum = band.data();
    for (int32_t row = rowStart; row < rowEnd; ++row) {
      const uint8_t* __restrict from = static_cast<const uint8_t*>(image.Pixels) + size_t(row) * rowBytes;
      for (size_t i = 0; i < rowBytes; ++i) sum[i] = static_cast<TSum>(sum[i] + from[i]);
    }
    auto* to = reinterpret_cast<uint8_t*>(PixelRow(thumb, y));
    for (int32_t x = 0; x < thumbWidth; ++x) {
      uint64_t channels[4] = {0, 0, 0, 0};
      for (int32_t column = columnStart[size_t(x)]; column < columnStart[size_t(x) + 1]; ++column)
        for (size_t c = 0; c < 4; ++c) channels[c] += sum[size_t(column) * 4 + c];
      const uint64_t area =
          uint64_t(rowEnd - rowStart) * uint64_t(columnStart[size_t(x) + 1] - columnStart[size_t(x)]);
      // The average is rounded down, so an alpha below 255 anywhere in the area keeps the result
      // below 255 as well.
      for (size_t c = 0; c < 4; ++c) to[size_t(x) * 4 + c] = static_cast<uint8_t>(channels[c] / area);
    }
  }
}

}  // namespace

// Reads the source as four-byte pixels, so callers must convert to A8R8G8B8 beforehand. Of equal
// size, the result is a plain copy that owns its pixels.
bool MakeThumbnail(const TImageData& image, int32_t thumbWidth, int32_t thumbHeight, TImageData& thumb) {
  if (!imaging::CreateImageForOverwrite(thumbWidth, thumbHeight, imaging::A8R8G8B8, thumb)) return false;
  const int32_t width = image.Width, height = image.Height;
  // Growth in either direction takes the nearest source pixel, which keeps small mip levels as
  // sharp blocks: 2 rows shown as 6 use source rows 0, 0, 0, 1, 1, 1.
  if (thumbWidth > width || thumbHeight > height) {
    for (int32_t y = 0; y < thumbHeight; ++y) {
      const uint32_t* from = PixelRow(image, static_cast<int32_t>(int64_t(y) * height / thumbHeight));
      uint32_t* to = PixelRow(thumb, y);
      for (int32_t x = 0; x < thumbWidth; ++x) to[x] = from[int64_t(x) * width / thumbWidth];
    }
    return true;
  }
  // Each thumbnail row sums its band of source rows byte by byte first (a loop the compiler
  // vectorises), then each pixel its columns of that sum. 32 bits hold any band the 32-bit
  // size rule allows.
  const int64_t bandRows = (int64_t(height) + thumbHeight - 1) / thumbHeight;
  if (bandRows <= 257) {
    ShrinkInto<uint16_t>(image, thumb);
  } else {
    ShrinkInto<uint32_t>(image, thumb);
  }
  return true;
}

bool MakeContactSheet(const TLoadedFile& file, const TSheetOptions& options, TImageData& sheet,
                      const TImageData* firstShrunk) {
  if (file.Images.empty()) return false;
  // Each image once in A8R8G8B8, one at a time, brought down to at most the largest tile:
  // the tiles are made from these, and a long mip chain never has all its levels decoded
  // at once.
  const int32_t firstMaxTile = std::max(options.MaxTile, SmallestMaxTile);
  // Owners, so the early returns below release whatever has been made so far.
  std::vector<imaging::TImageOwner> reduced(file.Images.size());
  bool alphaTiles = false;
  for (size_t i = 0; i < file.Images.size(); ++i) {
    // A caller that already has a reduced first image can pass it to save the work; the planned
    // tile size still follows the original in file.Images.
    const TImageData& image = i == 0 && firstShrunk != nullptr ? *firstShrunk : file.Images[i];
    imaging::TImageOwner converted;
    const TImageData* color = &image;
    if (image.Format != imaging::A8R8G8B8) {
      // Conversion works in place, so it is done on a copy and the caller's file stays unchanged.
      // The copy is freed at the end of each pass.
      if (!imaging::DuplicateImage(image, converted.Image) ||
          !imaging::ConvertImageFormat(converted.Image, imaging::A8R8G8B8))
        return false;
      color = &converted.Image;
    }
    int32_t width = color->Width, height = color->Height;
    // Passing width and height as both input and output works because ThumbnailSize takes its
    // inputs by value.
    if (std::max(width, height) > firstMaxTile) ThumbnailSize(width, height, firstMaxTile, width, height);
    if (!MakeThumbnail(*color, width, height, reduced[i].Image)) return false;
    // One image with transparency is enough to give all tiles an alpha tile, which keeps the rows
    // even; after the first hit the scan is skipped.
    if (options.AlphaTiles && !alphaTiles) alphaTiles = AnyAlphaBelowOpaque(reduced[i].Image);
  }
  int32_t maxTile = firstMaxTile;
  TSheetPlan plan = PlanSheet(file, options, maxTile, alphaTiles);
  // Only the plan is redone on each round, since the reduced images serve any smaller tile size.
  // From 256 the limit goes 128, 64, 32, 16.
  while (int64_t(plan.Width) * plan.Height > MaxSheetPixels && maxTile > SmallestMaxTile) {
    maxTile = std::max(maxTile / 2, SmallestMaxTile);
    plan = PlanSheet(file, options, maxTile, alphaTiles);
  }
  if (!imaging::CreateImageForOverwrite(plan.Width, plan.Height, imaging::A8R8G8B8, sheet)) return false;
  // The new image has no defined contents, so the background has to cover it all before anything
  // is drawn.
  FillRect(sheet, 0, 0, sheet.Width, sheet.Height, SheetBackground);
  if (!options.Title.empty()) DrawText(sheet, SheetPadding, SheetPadding, options.Title, options.TextScale, LabelColor);
  for (const TPlacedTile& placed : plan.Tiles) {
    const TImageData& from = reduced[placed.Image].Image;
    imaging::TImageOwner resized;
    // Needed for enlarged tiles and after the tile limit was halved; otherwise resized stays empty
    // and the reduced image is drawn directly.
    if ((placed.Width != from.Width || placed.Height != from.Height) &&
        !MakeThumbnail(from, placed.Width, placed.Height, resized.Image))
      return false;
    const TImageData& tile = resized.Image.Pixels != nullptr ? resized.Image : from;
    DrawOverCheckerboard(sheet, tile, placed.X, placed.Y);
    // Starts right below the colour tile; with alpha tiles that place goes to the alpha tile and
    // the label moves down by the same height and gap.
    int32_t labelTop = placed.Y + placed.Height + TileGap;
    if (alphaTiles) {
      DrawAlpha(sheet, tile, placed.X, labelTop);
      labelTop += placed.Height + TileGap;
    }
    DrawText(sheet, placed.X, labelTop, placed.Label, options.TextScale, LabelColor);
  }
  return true;
}

void ViewImageFile(const std::string& fileName, const std::string& outputName) {
  // The suffix is added to the full name, so a.dds gives a.dds.png and files that differ only in
  // extension do not share a sheet.
  const std::string output = outputName.empty() ? fileName + ".png" : outputName;
  // Checked first so that a missing or unreachable file is reported with the system's reason
  // instead of as not being an image.
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0)
    throw imaging::EFileOpenError(imaging::FormatText(messages::CannotOpenFile, {fileName, std::strerror(errno)}));
  // Tested before anything is loaded or written, because saving the sheet would otherwise replace
  // the picture being viewed.
  if (SameFile(fileName, output))
    imaging::RaiseImagingError(messages::SheetReplacesItsFile, {fileName});
  TLoadedFile file;
  if (!LoadWholeFile(fileName, file))
    imaging::RaiseImagingError(messages::NotAnImageFile, {fileName});
  const std::string description = DescribeLoadedFile(file);
  TSheetOptions options;
  // The same line serves as the sheet's heading and as the first line of output.
  options.Title = imaging::FormatText(messages::ViewDescription, {Printable(fileName), description});
  imaging::TImageOwner sheet;
  // Saving is tried only if the sheet was made; both failures give the same message, and the lines
  // below are printed only after the file has been written.
  if (!MakeContactSheet(file, options, sheet.Image) || !imaging::SaveImageFile(output, sheet.Image))
    imaging::RaiseImagingError(messages::SheetNotWritten, {fileName, output});
  std::cout << options.Title << '\n' << imaging::FormatText(messages::ViewSheetWritten, {Printable(output)}) << '\n';
}

}  // namespace velorn
