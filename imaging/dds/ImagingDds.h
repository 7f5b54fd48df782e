// The DirectDraw Surface format: its 128-byte file header, the tables that map its pixel
// format block to ours, the layout of mip levels, cube faces and volume slices, and the
// format class that reads and writes them.
#pragma once

#include <cstdint>
#include <span>

#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingOptions.h>
#include <imaging/ImagingTypes.h>

namespace imaging {


// ---- On-disk structures -------------------------------------------------------------------

/// A four-character code as the little-endian 32-bit value a file stores.
[[nodiscard]] constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

namespace dds {

inline constexpr uint32_t Magic = MakeFourCC('D', 'D', 'S', ' ');
inline constexpr uint32_t HeaderSize = 124;
inline constexpr uint32_t PixelFormatSize = 32;

// Header flags: which fields hold values.
inline constexpr uint32_t HeaderCaps = 0x1;
inline constexpr uint32_t HeaderHeight = 0x2;
inline constexpr uint32_t HeaderWidth = 0x4;
inline constexpr uint32_t HeaderPitch = 0x8;
inline constexpr uint32_t HeaderPixelFormat = 0x1000;
inline constexpr uint32_t HeaderMipMapCount = 0x20000;
inline constexpr uint32_t HeaderLinearSize = 0x80000;
inline constexpr uint32_t HeaderDepth = 0x800000;
/// What every written file declares: caps, height, width, pixel format and linear size.
inline constexpr uint32_t HeaderSaved = HeaderCaps | HeaderHeight | HeaderWidth | HeaderPixelFormat | HeaderLinearSize;

// Pixel format flags.
inline constexpr uint32_t PixelAlphaPixels = 0x1;
inline constexpr uint32_t PixelFourCC = 0x4;
inline constexpr uint32_t PixelRGB = 0x40;
inline constexpr uint32_t PixelLuminance = 0x20000;
inline constexpr uint32_t PixelBumpLuminance = 0x40000;
inline constexpr uint32_t PixelBumpDuDv = 0x80000;

// Caps 1 and caps 2.
inline constexpr uint32_t Caps1Complex = 0x8;
inline constexpr uint32_t Caps1Texture = 0x1000;
inline constexpr uint32_t Caps1MipMap = 0x400000;
inline constexpr uint32_t Caps2CubeMap = 0x200;
/// +X; the other five faces follow bit by bit: -X, +Y, -Y, +Z, -Z.
inline constexpr uint32_t Caps2FirstFace = 0x400;
inline constexpr uint32_t Caps2AllFaces = 0xFC00;
inline constexpr int32_t CubeFaceCount = 6;
inline constexpr uint32_t Caps2Volume = 0x200000;

}  // namespace dds

/// The pixel format block inside the header.
struct TDDSPixelFormat {
  uint32_t Size;
  uint32_t Flags;
  uint32_t FourCC;
  uint32_t RGBBitCount;
  uint32_t RedMask;
  uint32_t GreenMask;
  uint32_t BlueMask;
  uint32_t AlphaMask;
};
static_assert(sizeof(TDDSPixelFormat) == 32);

/// Everything before the first surface: the magic and the 124-byte header.
struct TDDSFileHeader {
  uint32_t Magic;
  uint32_t HeaderSize;
  uint32_t Flags;
  uint32_t Height;
  uint32_t Width;
  uint32_t PitchOrLinearSize;
  uint32_t Depth;
  uint32_t MipMapCount;
  uint32_t Reserved1[11];
  TDDSPixelFormat PixelFormat;
  uint32_t Caps1;
  uint32_t Caps2;
  uint32_t Caps3;
  uint32_t Caps4;
  uint32_t Reserved2;
};
static_assert(sizeof(TDDSFileHeader) == 128);

// ---- Pixel format tables ------------------------------------------------------------------

/// What a load row asks of the alpha-pixels flag.
enum class TDDSAlphaRule : uint8_t { AnyAlpha, WithAlpha, WithoutAlpha };
/// What a load row asks of the four masks.
enum class TDDSMaskRule : uint8_t {
  AnyMasks,           ///< not compared
  LayoutMasks,        ///< all four equal the masks of the row format's packed layout
  BlueMaskFF0000,     ///< the blue mask is 0xFF0000
  AlphaMaskFF000000,  ///< the alpha mask is 0xFF000000
};
/// Whether red and blue of a loaded image are exchanged.
enum class TDDSSwapRule : uint8_t { NoSwap, AlwaysSwap, SwapIfBlueFF0000 };

/// One row of the load table. Rows are grouped by Flag, and the groups stand in the order
/// in which the flags are tested: the first flag set in a file decides the group.
struct TDDSLoadRow {
  uint32_t Flag;
  TDDSAlphaRule Alpha;
  uint32_t FourCC;    ///< FourCC rows only
  uint32_t BitCount;  ///< 0 in FourCC rows, which do not compare it
  TDDSMaskRule Masks;
  TImageFormatId Format;
  TDDSSwapRule Swap;
};

/// The load table, in the order it is searched.
[[nodiscard]] std::span<const TDDSLoadRow> DDSLoadTable();
/// The row a file's pixel format block selects, or null when it selects none.
[[nodiscard]] const TDDSLoadRow* FindDDSLoadRow(const TDDSPixelFormat& pixelFormat);
/// True when the row exchanges red and blue for this pixel format block.
[[nodiscard]] bool DDSRowSwapsRedBlue(const TDDSLoadRow& row, const TDDSPixelFormat& pixelFormat);
/// The pixel format block that describes a savable format.
void FillDDSPixelFormat(const TImageFormatInfo& info, TDDSPixelFormat& pixelFormat);

// ---- Surface layout -----------------------------------------------------------------------

/// Slices of a volume with its mip levels: depth, then max(depth >> level, 1) for each
/// level after the first.
[[nodiscard]] int64_t VolumeSliceTotal(int64_t depth, int64_t mips);
/// The size of the image at position index of a file with the given base size and layout.
void SubImageSize(int64_t index, int32_t baseWidth, int32_t baseHeight, bool isVolume, bool isCubeMap,
                  int64_t depth, int64_t mips, int32_t& width, int32_t& height);

// ---- The format ---------------------------------------------------------------------------

/// DirectDraw Surface files: mip-mapped textures, cube maps and volume textures in RGB,
/// luminance, 16-bit, floating-point and DXT1/3/5 surfaces; on load also files with the
/// DX10 header and BC4, BC5, BC6H and BC7 surfaces (DdsDx10.h). One image per mip level,
/// cube face level or volume slice, in file order.
class TDDSFileFormat final : public TImageFileFormat {
 public:
  TDDSFileFormat();

  /// Loads every surface (only the first with onlyFirst); false for an unknown pixel
  /// format or a header whose counts or sizes the file cannot hold.
  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) override;
  /// Saves SaveFirst..SaveLast as a cube map, a volume or a plain mip chain; false only
  /// when the first image cannot be made storable.
  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const override;
  /// Works out the file's size from its header and the surfaces the save would write
  /// (the layout, the storable format and every level's size, as WriteImages makes them)
  /// and raises messages::DDSFileSizeLimitExceeded when it passes MaxFileBytes.
  void CheckFileLimit(const TDynImageDataArray& images, int32_t first, int32_t last) const override;
  /// The magic "DDS " and the texture cap in a whole 128-byte header.
  [[nodiscard]] bool DetectFormat(TIOHandle handle) override;
  /// Cube map wins over volume; depth and mip count at least 1.
  void ValidateOptions() override;

  // Set by each load.
  int32_t LoadedCubeMap = OptionDefault(OptionDDSLoadedCubeMap);
  int32_t LoadedVolume = OptionDefault(OptionDDSLoadedVolume);
  int32_t LoadedMipMapCount = OptionDefault(OptionDDSLoadedMipMapCount);
  int32_t LoadedDepth = OptionDefault(OptionDDSLoadedDepth);
  // Set by the caller, corrected before each save (CorrectDDSSaveOptions).
  int32_t SaveCubeMap = OptionDefault(OptionDDSSaveCubeMap);
  int32_t SaveVolume = OptionDefault(OptionDDSSaveVolume);
  int32_t SaveMipMapCount = OptionDefault(OptionDDSSaveMipMapCount);
  int32_t SaveDepth = OptionDefault(OptionDDSSaveDepth);
};

}  // namespace imaging
