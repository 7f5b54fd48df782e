// DDS files of current tools: the 20-byte DX10 extension header with its DXGI format, the
// table that maps DXGI formats (and the BC4/BC5 FourCCs) to pixel formats, and the reading
// of surfaces that are decoded on load (BC4, BC5, BC6H, BC7, two-channel and alpha-only).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <imaging/ImagingIO.h>
#include <imaging/ImagingTypes.h>
#include "ImagingDds.h"

namespace imaging {

namespace dds {

inline constexpr uint32_t FourCCDX10 = MakeFourCC('D', 'X', '1', '0');

// Resource dimensions of the DX10 header.
inline constexpr uint32_t DimensionTexture1D = 2;
inline constexpr uint32_t DimensionTexture2D = 3;
inline constexpr uint32_t DimensionTexture3D = 4;
/// Misc flag: the 2D texture is a cube map (of six faces).
inline constexpr uint32_t MiscTextureCube = 0x4;

}  // namespace dds

/// The DX10 extension header, right after the 128 bytes when the FourCC is "DX10".
struct TDDSHeaderDX10 {
  uint32_t DxgiFormat;
  uint32_t ResourceDimension;
  uint32_t MiscFlag;
  uint32_t ArraySize;
  uint32_t MiscFlags2;
};
static_assert(sizeof(TDDSHeaderDX10) == 20);

/// How a surface's bytes become an image's pixels.
enum class TDdsSurfaceCoding : uint8_t {
  Stored,          ///< the bytes are the image's own
  RedBlueSwapped,  ///< the image's bytes with red and blue exchanged
  RG8,             ///< two bytes, red then green; blue becomes 0
  A8,              ///< one byte of alpha; gray becomes 0
  BC4U,
  BC4S,
  BC5U,
  BC5S,
  BC6HU,
  BC6HS,
  BC7,
};

/// One DXGI format the reader loads: its number and name, its coding and the image format.
struct TDxgiRow {
  uint32_t Dxgi;
  const char* Name;
  TDdsSurfaceCoding Coding;
  TImageFormatId Format;
};

/// A FourCC of the BC4/BC5 family, read without a DX10 header.
struct TDdsModernFourCCRow {
  uint32_t FourCC;
  TDdsSurfaceCoding Coding;
  TImageFormatId Format;
};

[[nodiscard]] std::span<const TDxgiRow> DxgiTable();
[[nodiscard]] std::span<const TDdsModernFourCCRow> DdsModernFourCCTable();
/// The row of a DXGI format, or null when the reader does not load it.
[[nodiscard]] const TDxgiRow* FindDxgiRow(uint32_t dxgi);
/// True for the typeless DXGI formats, whose channels have no meaning of their own.
[[nodiscard]] bool IsTypelessDxgi(uint32_t dxgi);

/// What a file of the newer kinds holds: how its surfaces are coded, the image format
/// they load as, and the DX10 header (zero without one).
struct TDdsModernSource {
  TDdsSurfaceCoding Coding = TDdsSurfaceCoding::Stored;
  TImageFormatId Format = FormatNone;
  TDDSHeaderDX10 Dx10{};
};

/// True for a file whose FourCC is "DX10" or one of the BC4/BC5 codes: reads the DX10
/// header (bytesLeft shrinks by what it takes) and finds the format. It restates the file's
/// layout in the fields the rest of the reader uses: a DX10 cube map gets caps 2 with all
/// six faces, a 3D texture the volume caps and the depth flag, and surface sizes always
/// come from the format (the header's pitch or linear size plays no part). An array gives
/// its first slice. False, with nothing read, for every other file. Raises for a DX10
/// header cut short, an unknown or typeless DXGI format and a resource that is not a 2D
/// or 3D texture.
[[nodiscard]] bool ReadDdsModernFormat(const TIORoutines& io, TIOHandle handle, TDDSFileHeader& header,
                                       int64_t& bytesLeft, TDdsModernSource& source);

/// True when the surfaces are decoded on load rather than read into the image as they are.
[[nodiscard]] bool IsDecodedCoding(TDdsSurfaceCoding coding);

/// Bytes a surface of this size takes in the file, for a decoded coding; 0 for a size no
/// image can have.
[[nodiscard]] int64_t StoredSurfaceBytes(TDdsSurfaceCoding coding, int32_t width, int32_t height);

/// Reads one decoded surface (no more than bytesLeft; bytes past the end of the file count
/// as zero) and decodes it into image, which has the surface's size and format. Returns
/// the bytes read.
int32_t ReadDecodedSurface(const TIORoutines& io, TIOHandle handle, TDdsSurfaceCoding coding, TImageData& image,
                           int64_t bytesLeft, std::vector<uint8_t>& scratch);

/// Decodes a whole surface of stored bytes into image.
void DecodeDdsSurface(TDdsSurfaceCoding coding, const uint8_t* data, TImageData& image);

}  // namespace imaging
