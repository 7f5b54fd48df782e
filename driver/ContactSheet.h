// Pictures of image files for people: every image a file holds (mip levels, cube faces,
// volume slices, frames) read with the library, laid out as labelled tiles on one sheet,
// and the small thumbnails the batch report shows. Used by --view and by --report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <imaging/ImagingTypes.h>

namespace velorn {

/// How the images of a file belong together.
enum class TImageLayout : uint8_t {
  /// One image.
  Single,
  /// Mip levels, largest first.
  MipChain,
  /// Faces one after another, each with its mip levels.
  CubeMap,
  /// The slices of level 0, then those of level 1, and so on.
  Volume,
  /// Animation frames or other images of equal standing.
  Frames,
};

/// Every image of a file, as the library reads them, released with the object.
struct TLoadedFile {
  TLoadedFile() = default;
  ~TLoadedFile();
  TLoadedFile(const TLoadedFile&) = delete;
  TLoadedFile& operator=(const TLoadedFile&) = delete;

  /// The library's name of the file's format ("DirectDraw Surface").
  std::string FormatName;
  imaging::TDynImageDataArray Images;
  TImageLayout Layout = TImageLayout::Single;
  /// Mip levels of a mip chain, a cube map face or a volume; 1 otherwise.
  int32_t MipLevels = 1;
  /// Cube map faces or slices of level 0 of a volume; 1 otherwise.
  int32_t Depth = 1;
  /// The names of the cube map's faces in file order ("+X", "-Y", ...).
  std::vector<std::string> FaceNames;
};

/// Reads every image of a file with the format its contents show. False when no format
/// of the library recognises it; errors of a damaged file pass through.
bool LoadWholeFile(const std::string& fileName, TLoadedFile& file);

/// One line for people: "DirectDraw Surface, DXT5 256x256, cube map of 6 faces with 9 mip
/// levels (54 images)".
[[nodiscard]] std::string DescribeLoadedFile(const TLoadedFile& file);

/// The label of image index in the file: "mip 2 64x64", "+X mip 0 256x256", "level 1 slice
/// 3 32x32", "frame 4 16x16" or "256x256".
[[nodiscard]] std::string ImageLabel(const TLoadedFile& file, size_t index);

/// The label without the size, for strips of small tiles: "2", "+X 0", "1:3" (level 1,
/// slice 3), "4"; empty for a single image.
[[nodiscard]] std::string ShortImageLabel(const TLoadedFile& file, size_t index);

/// The size an image of width x height is shown at in a box of box x box pixels: shrunk
/// to fit, keeping its proportions, or magnified by a whole factor (at most 8) when it
/// would fill less than a quarter of the box's side.
void ThumbnailSize(int32_t width, int32_t height, int32_t box, int32_t& thumbWidth, int32_t& thumbHeight);

/// A8R8G8B8 image of thumbWidth x thumbHeight from an A8R8G8B8 image: each pixel the mean
/// of the pixels it covers when smaller, the nearest pixel when larger. False when the
/// thumbnail cannot be created.
bool MakeThumbnail(const imaging::TImageData& image, int32_t thumbWidth, int32_t thumbHeight,
                   imaging::TImageData& thumb);

/// What a sheet shows.
struct TSheetOptions {
  /// Tiles larger than this many pixels on a side are shrunk to it.
  int32_t MaxTile = 256;
  /// Tiles smaller than this on both sides are magnified by a whole factor (at most 32)
  /// towards it.
  int32_t MinTile = 64;
  /// Rows wrap before they grow wider than this.
  int32_t MaxWidth = 2048;
  /// The size of the letters: 1 for 7-pixel text, 2 for 14 pixels.
  int32_t TextScale = 2;
  /// A line above the tiles (empty: none).
  std::string Title;
  /// Labels without sizes (ShortImageLabel), in closer cells.
  bool ShortLabels = false;
  /// When the file holds alpha below 255: a second tile under each colour tile with its
  /// alpha as grey.
  bool AlphaTiles = true;
};

/// Draws every image of the file as a labelled tile on an opaque A8R8G8B8 sheet: the
/// colour over a checkerboard, so that transparent parts show, and (see TSheetOptions)
/// its alpha. Faces, levels of a volume and mip chains each take a row. firstShrunk, when
/// given, is image 0 already shrunk (to no less than MaxTile), the tile is made from it
/// instead. False when the sheet cannot be created.
bool MakeContactSheet(const TLoadedFile& file, const TSheetOptions& options, imaging::TImageData& sheet,
                      const imaging::TImageData* firstShrunk = nullptr);

/// --view FILE [OUT]: writes the contact sheet of FILE to OUT (FILE + ".png" when OUT is
/// empty; its extension picks the format) and prints what the file holds and the name
/// written. Raises EImagingError when FILE is not an image file the library reads, OUT is
/// FILE itself, or the sheet cannot be written.
void ViewImageFile(const std::string& fileName, const std::string& outputName);

}  // namespace velorn
