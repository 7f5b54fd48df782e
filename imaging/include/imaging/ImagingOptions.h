// The numbered options: every id the library binds, with its name, the part of the library
// that owns its cell and the value the cell starts with, in one table. The library, the tool,
// the list maker and the tests take their ids from here.
#pragma once

#include <cstdint>
#include <string_view>

#include "ImagingExport.h"

namespace imaging IMAGING_API {

/// What GetImagingOption returns for an id no cell is bound to.
inline constexpr int32_t InvalidOptionValue = -2147483647;

// ---- The ids ------------------------------------------------------------------------------

/// Quality 1 to 100 of saved JPEG images; any other value saves at 90.
inline constexpr int32_t OptionJpegQuality = 10;
/// Save progressive JPEG images (any non-zero value means true).
inline constexpr int32_t OptionJpegProgressive = 11;
/// Save Index8 bitmaps 8-bit run-length coded (non-zero means true).
inline constexpr int32_t OptionBitmapUseRLE = 12;
/// Save Targa images run-length coded (non-zero means true).
inline constexpr int32_t OptionTargaUseRLE = 13;
/// What the last DDS load found: a cube map, a volume, its mip level count and its depth.
inline constexpr int32_t OptionDDSLoadedCubeMap = 14;
inline constexpr int32_t OptionDDSLoadedVolume = 15;
inline constexpr int32_t OptionDDSLoadedMipMapCount = 16;
inline constexpr int32_t OptionDDSLoadedDepth = 17;
/// How DDS saves lay out their images: a cube map, a volume, the mip level count and the
/// depth (cube faces or volume slices). The save corrects them (CorrectDDSSaveOptions).
inline constexpr int32_t OptionDDSSaveCubeMap = 18;
inline constexpr int32_t OptionDDSSaveVolume = 19;
inline constexpr int32_t OptionDDSSaveMipMapCount = 20;
inline constexpr int32_t OptionDDSSaveDepth = 21;
/// PNG row filter on save, 0..6 (5 when out of range).
inline constexpr int32_t OptionPNGPreFilter = 25;
/// PNG zlib compression level, 0..9 (5 when out of range).
inline constexpr int32_t OptionPNGCompressLevel = 26;
/// MNG images stored as JNG frames, JNG alpha JPEG-coded, PNG row filter, zlib level, JPEG
/// quality and progressive JPEG colour data.
inline constexpr int32_t OptionMNGLossyCompression = 28;
inline constexpr int32_t OptionMNGLossyAlpha = 29;
inline constexpr int32_t OptionMNGPreFilter = 30;
inline constexpr int32_t OptionMNGCompressLevel = 31;
inline constexpr int32_t OptionMNGQuality = 32;
inline constexpr int32_t OptionMNGProgressive = 33;
/// The same settings of JNG files (always JPEG-coded colour data).
inline constexpr int32_t OptionJNGLossyAlpha = 40;
inline constexpr int32_t OptionJNGPreFilter = 41;
inline constexpr int32_t OptionJNGCompressLevel = 42;
inline constexpr int32_t OptionJNGQuality = 43;
inline constexpr int32_t OptionJNGProgressive = 44;
/// The library's own options: the quantizer's channel mask (0..255), the pixel format
/// loads convert to and saves store (0 none, else a supported format), and the resampling
/// filter of scaling (0..9).
inline constexpr int32_t OptionQuantizerMask = 128;
inline constexpr int32_t OptionLoadFormat = 129;
inline constexpr int32_t OptionSaveFormat = 130;
inline constexpr int32_t OptionResampleFilter = 131;
/// The encoder of DXT1, DXT3 and DXT5 blocks: 0 the standard one (default), 1 high (principal
/// axis, rounded endpoints refitted to their indices, both DXT1 modes, both DXT5 alpha modes,
/// DXT3 alpha rounded), 2 best (high plus a cluster fit over the orderings of the texels).
/// Every value writes the same bytes at every vector level.
inline constexpr int32_t OptionBlockQuality = 132;
/// The kernel of the mip levels BuildMipChain makes: -1 (default) the resample option's
/// filter as always, 0..9 a kernel of FilterTable (0 the box kernel itself, not the nearest
/// neighbour). A value other than -1, like the three options below, makes the chain in
/// floating point from the level before, unrounded.
inline constexpr int32_t OptionMipFilter = 133;
/// 1: mip levels filtered in linear light (sRGB decoded exactly, encoded rounded to nearest);
/// alpha is filtered as it is. Default 0.
inline constexpr int32_t OptionMipLinearLight = 134;
/// 1..255: every level's alpha scaled so that its share of texels with alpha >= the value
/// matches level 0's as closely as the level's size allows. Default 0, off.
inline constexpr int32_t OptionMipAlphaCoverage = 135;
/// 1: the RGB of every level read as a unit vector (2c/255 - 1), renormalised after
/// filtering and written back rounded to nearest. Default 0.
inline constexpr int32_t OptionMipNormalMap = 136;

// ---- The table ----------------------------------------------------------------------------

/// One numbered option: its id, its name (the constant's without "Option"), the part of the
/// library whose cell it binds, and the cell's value when the library starts.
struct TOptionRow {
  int32_t Id;
  std::string_view Name;
  std::string_view Owner;
  int32_t Default;
};

/// Every numbered option, by id. The formats' cells and the library's own start at Default.
inline constexpr TOptionRow OptionRows[] = {
    {OptionJpegQuality, "JpegQuality", "JPEG", 90},
    {OptionJpegProgressive, "JpegProgressive", "JPEG", 0},
    {OptionBitmapUseRLE, "BitmapUseRLE", "Bitmap", -1},
    {OptionTargaUseRLE, "TargaUseRLE", "Targa", 0},
    {OptionDDSLoadedCubeMap, "DDSLoadedCubeMap", "DDS", 0},
    {OptionDDSLoadedVolume, "DDSLoadedVolume", "DDS", 0},
    {OptionDDSLoadedMipMapCount, "DDSLoadedMipMapCount", "DDS", 0},
    {OptionDDSLoadedDepth, "DDSLoadedDepth", "DDS", 0},
    {OptionDDSSaveCubeMap, "DDSSaveCubeMap", "DDS", 0},
    {OptionDDSSaveVolume, "DDSSaveVolume", "DDS", 0},
    {OptionDDSSaveMipMapCount, "DDSSaveMipMapCount", "DDS", 1},
    {OptionDDSSaveDepth, "DDSSaveDepth", "DDS", 1},
    {OptionPNGPreFilter, "PNGPreFilter", "PNG", 5},
    {OptionPNGCompressLevel, "PNGCompressLevel", "PNG", 5},
    {OptionMNGLossyCompression, "MNGLossyCompression", "MNG", 0},
    {OptionMNGLossyAlpha, "MNGLossyAlpha", "MNG", 0},
    {OptionMNGPreFilter, "MNGPreFilter", "MNG", 5},
    {OptionMNGCompressLevel, "MNGCompressLevel", "MNG", 5},
    {OptionMNGQuality, "MNGQuality", "MNG", 90},
    {OptionMNGProgressive, "MNGProgressive", "MNG", 0},
    {OptionJNGLossyAlpha, "JNGLossyAlpha", "JNG", 0},
    {OptionJNGPreFilter, "JNGPreFilter", "JNG", 5},
    {OptionJNGCompressLevel, "JNGCompressLevel", "JNG", 5},
    {OptionJNGQuality, "JNGQuality", "JNG", 90},
    {OptionJNGProgressive, "JNGProgressive", "JNG", 0},
    {OptionQuantizerMask, "QuantizerMask", "core", 255},
    {OptionLoadFormat, "LoadFormat", "core", 0},
    {OptionSaveFormat, "SaveFormat", "core", 0},
    {OptionResampleFilter, "ResampleFilter", "core", 1},
    {OptionBlockQuality, "BlockQuality", "core", 0},
    {OptionMipFilter, "MipFilter", "core", -1},
    {OptionMipLinearLight, "MipLinearLight", "core", 0},
    {OptionMipAlphaCoverage, "MipAlphaCoverage", "core", 0},
    {OptionMipNormalMap, "MipNormalMap", "core", 0},
};

/// The row of an id, or null for an id no part of the library binds.
[[nodiscard]] constexpr const TOptionRow* FindOptionRow(int32_t id) {
  for (const TOptionRow& row : OptionRows)
    if (row.Id == id) return &row;
  return nullptr;
}

/// The value the cell of a listed id starts with; does not compile for an id not listed
/// when evaluated at compile time.
[[nodiscard]] consteval int32_t OptionDefault(int32_t id) {
  // A search by value, not through FindOptionRow's pointer: the sanitizers' null checks
  // do not fold at compile time.
  for (const TOptionRow& row : OptionRows)
    if (row.Id == id) return row.Default;
  throw "not a numbered option";
}

// ---- DDS save options ---------------------------------------------------------------------

/// Puts the four DDS save options into the state a save works from: a cube map excludes a
/// volume (the cube map wins), and the depth and the mip level count are at least 1. The
/// DDS format applies it before every save; the tool's model of the settings that carry
/// over from entry to entry applies the same.
void CorrectDDSSaveOptions(int32_t& cubeMap, int32_t& volume, int32_t& mipMapCount, int32_t& depth);

}  // namespace imaging
