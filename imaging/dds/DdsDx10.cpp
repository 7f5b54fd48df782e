// The DX10 extension header and the DXGI format table, the BC4/BC5 FourCCs, and the surfaces
// that are decoded as they load: block by block for BC4, BC5, BC6H and BC7, pixel by pixel
// for the two-channel and alpha-only formats.
#include "DdsDx10.h"

#include <algorithm>
#include <cstring>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "Messages.h"
#include "ModernBlockDecoders.h"

namespace imaging {

namespace {

using enum TDdsSurfaceCoding;

// Coding says how the bytes in the file relate to Format: Stored surfaces need no conversion,
// RedBlueSwapped ones differ in channel order, and the other codings are expanded by
// DecodeDdsSurface. DXGI names channels from the lowest byte up and the image formats from the
// highest down, so B8G8R8A8 is A8R8G8B8 as it stands. For a decoded coding, Format must have the
// pixel size DecodeDdsSurface writes: 3 bytes for RG8, 2 for A8. The _SRGB rows share Format with
// their _UNORM twins.
constexpr TDxgiRow DxgiRows[] = {
    {2, "R32G32B32A32_FLOAT", Stored, A32B32G32R32F},
    {10, "R16G16B16A16_FLOAT", Stored, A16B16G16R16F},
    {11, "R16G16B16A16_UNORM", Stored, A16B16G16R16},
    {28, "R8G8B8A8_UNORM", RedBlueSwapped, A8R8G8B8},
    {29, "R8G8B8A8_UNORM_SRGB", RedBlueSwapped, A8R8G8B8},
    {41, "R32_FLOAT", Stored, R32F},
    {49, "R8G8_UNORM", RG8, R8G8B8},
    {54, "R16_FLOAT", Stored, R16F},
    {56, "R16_UNORM", Stored, Gray16},
    {61, "R8_UNORM", Stored, Gray8},
    {65, "A8_UNORM", A8, A8Gray8},
    {71, "BC1_UNORM", Stored, DXT1},
    {72, "BC1_UNORM_SRGB", Stored, DXT1},
    {74, "BC2_UNORM", Stored, DXT3},
    {75, "BC2_UNORM_SRGB", Stored, DXT3},
    {77, "BC3_UNORM", Stored, DXT5},
    {78, "BC3_UNORM_SRGB", Stored, DXT5},
    {80, "BC4_UNORM", BC4U, Gray8},
    {81, "BC4_SNORM", BC4S, Gray8},
    {83, "BC5_UNORM", BC5U, R8G8B8},
    {84, "BC5_SNORM", BC5S, R8G8B8},
    {85, "B5G6R5_UNORM", Stored, R5G6B5},
    {86, "B5G5R5A1_UNORM", Stored, A1R5G5B5},
    {87, "B8G8R8A8_UNORM", Stored, A8R8G8B8},
    {88, "B8G8R8X8_UNORM", Stored, X8R8G8B8},
    {91, "B8G8R8A8_UNORM_SRGB", Stored, A8R8G8B8},
    {93, "B8G8R8X8_UNORM_SRGB", Stored, X8R8G8B8},
    {95, "BC6H_UF16", BC6HU, A16R16G16B16F},
    {96, "BC6H_SF16", BC6HS, A16R16G16B16F},
    {98, "BC7_UNORM", BC7, A8R8G8B8},
    {99, "BC7_UNORM_SRGB", BC7, A8R8G8B8},
    {115, "B4G4R4A4_UNORM", Stored, A4R4G4B4},
};

// Consulted once DxgiRows has no match, to choose between the typeless and the unknown message; a
// number listed here is refused either way.
constexpr uint32_t TypelessDxgi[] = {1,  5,  9,  15, 19, 21, 22, 23, 27, 33, 39, 44, 46,
                                     47, 48, 53, 60, 70, 73, 76, 79, 82, 90, 92, 94, 97};

constexpr TDdsModernFourCCRow ModernFourCCRows[] = {
    {MakeFourCC('A', 'T', 'I', '1'), BC4U, Gray8},  {MakeFourCC('B', 'C', '4', 'U'), BC4U, Gray8},
    {MakeFourCC('B', 'C', '4', 'S'), BC4S, Gray8},  {MakeFourCC('A', 'T', 'I', '2'), BC5U, R8G8B8},
    {MakeFourCC('B', 'C', '5', 'U'), BC5U, R8G8B8}, {MakeFourCC('B', 'C', '5', 'S'), BC5S, R8G8B8},
};

/// Bytes of one 4 x 4 block, or 0 for the pixel codings.
int32_t BlockBytesOf(TDdsSurfaceCoding coding) {
  switch (coding) {
    case BC4U:
    case BC4S:
      return BC4BlockBytes;
    case BC5U:
    case BC5S:
      return BC5BlockBytes;
    case BC6HU:
    case BC6HS:
      return BC6HBlockBytes;
    case BC7:
      return BC7BlockBytes;
    default:
      return 0;
  }
}

/// Writes the 16 texels of the block at (bx, by) that lie inside the image, each as
/// put(texel index, pixel address).
template <typename TPut>
void PutBlock(TImageData& image, int32_t bytesPerPixel, int32_t bx, int32_t by, TPut put) {
  // In a 6 x 6 image, block (1, 1) has 2 rows and 2 columns inside. Its texels 0, 1, 4 and 5 are
  // put, the first at pixel 4 * 6 + 4 = 28; without the clipping, the others would land in the
  // next row or past the last one.
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  const int32_t rows = std::min(4, image.Height - 4 * by), columns = std::min(4, image.Width - 4 * bx);
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* row = pixels + (size_t(4 * by + y) * size_t(image.Width) + size_t(4 * bx)) * size_t(bytesPerPixel);
    for (int32_t x = 0; x < columns; ++x) put(4 * y + x, row + size_t(x) * size_t(bytesPerPixel));
  }
}

// Memory order is blue, green, red, alpha. With 3 bytes per pixel the alpha must be left out,
// since to[3] is already the blue of the next pixel, or past the end after the last one.
void PutPixel32(uint8_t* to, TPixel32 pixel, int32_t bytesPerPixel) {
  to[0] = pixel.B;
  to[1] = pixel.G;
  to[2] = pixel.R;
  if (bytesPerPixel == 4) to[3] = pixel.A;
}

// Low byte first: 0x3C00 is written as 00 3C.
void WriteHalf(uint8_t* to, uint16_t half) {
  to[0] = uint8_t(half);
  to[1] = uint8_t(half >> 8);
}

// 1.0 as a 16-bit float: exponent field 15, equal to the bias, and a zero mantissa. BC6H carries
// no alpha, so each pixel gets this opaque value.
constexpr uint16_t HalfOne = 0x3C00;

}  // namespace

std::span<const TDxgiRow> DxgiTable() { return DxgiRows; }
std::span<const TDdsModernFourCCRow> DdsModernFourCCTable() { return ModernFourCCRows; }

const TDxgiRow* FindDxgiRow(uint32_t dxgi) {
  for (const TDxgiRow& row : DxgiRows)
    if (row.Dxgi == dxgi) return &row;
  return nullptr;
}

bool IsTypelessDxgi(uint32_t dxgi) { return std::ranges::find(TypelessDxgi, dxgi) != std::end(TypelessDxgi); }

// True for the codings that go through ReadDecodedSurface; the two others keep the file's pixel
// layout, apart from the red and blue order.
bool IsDecodedCoding(TDdsSurfaceCoding coding) { return coding != Stored && coding != RedBlueSwapped; }

// Returns false with header, bytesLeft and source untouched and nothing read when the format is
// not one of these, so the caller can still try the older pixel formats. For DX10 the handle must
// stand right after the main header, because the extension is read from the current position.
bool ReadDdsModernFormat(const TIORoutines& io, TIOHandle handle, TDDSFileHeader& header, int64_t& bytesLeft,
                         TDdsModernSource& source) {
  if ((header.PixelFormat.Flags & dds::PixelFourCC) == 0) return false;
  const uint32_t fourCC = header.PixelFormat.FourCC;
  if (fourCC == dds::FourCCDX10) {
    TDDSHeaderDX10 dx10{};
    const int32_t got = std::max(0, io.Read(handle, &dx10, int32_t(sizeof dx10)));
    bytesLeft = std::max<int64_t>(0, bytesLeft - got);
    // Checked before any field is used, as a short read leaves the rest of dx10 zero.
    if (got < int32_t(sizeof dx10)) RaiseImagingError(messages::DdsDx10HeaderCut, {static_cast<long long>(got)});
    if (dx10.ResourceDimension == dds::DimensionTexture1D) RaiseImagingError(messages::DdsTexture1D);
    if (dx10.ResourceDimension != dds::DimensionTexture2D && dx10.ResourceDimension != dds::DimensionTexture3D)
      RaiseImagingError(messages::DdsNotATexture, {static_cast<long long>(dx10.ResourceDimension)});
    const TDxgiRow* row = FindDxgiRow(dx10.DxgiFormat);
    if (row == nullptr)
      RaiseImagingError(IsTypelessDxgi(dx10.DxgiFormat) ? messages::DdsDxgiTypeless : messages::DdsDxgiUnknown,
                        {static_cast<long long>(dx10.DxgiFormat)});
    source.Coding = row->Coding;
    source.Format = row->Format;
    source.Dx10 = dx10;
    // The rest of the reader knows the layout by the caps: a cube map has all six faces.
    const bool volume = dx10.ResourceDimension == dds::DimensionTexture3D;
    // The cube flag counts for 2D textures only; a 3D texture with the flag set is still read as a
    // volume.
    const bool cubeMap = !volume && (dx10.MiscFlag & dds::MiscTextureCube) != 0;
    // Cleared first, so that caps in the main header that contradict the extension do not survive:
    // the extension alone decides between flat, cube and volume.
    header.Caps2 &= ~(dds::Caps2CubeMap | dds::Caps2AllFaces | dds::Caps2Volume);
    header.Flags &= ~dds::HeaderDepth;
    if (cubeMap) header.Caps2 |= dds::Caps2CubeMap | dds::Caps2AllFaces;
    if (volume) {
      header.Caps2 |= dds::Caps2Volume;
      header.Flags |= dds::HeaderDepth;
    }
  } else {
    const auto* row = std::ranges::find(ModernFourCCRows, fourCC, &TDdsModernFourCCRow::FourCC);
    if (row == std::end(ModernFourCCRows)) return false;
    source.Coding = row->Coding;
    source.Format = row->Format;
  }
  // Every surface's size comes from the format.
  header.Flags &= ~dds::HeaderPitch;
  header.Flags |= dds::HeaderLinearSize;
  header.PitchOrLinearSize = 0;
  return true;
}

// Partial blocks count as whole ones: 5 x 5 takes 2 x 2 = 4 blocks. The 64-bit casts come before
// the products, which can exceed 32 bits. Meaningful only for codings that IsDecodedCoding
// accepts.
int64_t StoredSurfaceBytes(TDdsSurfaceCoding coding, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return 0;
  if (const int32_t block = BlockBytesOf(coding); block != 0)
    return ((int64_t(width) + 3) / 4) * ((int64_t(height) + 3) / 4) * block;
  return int64_t(width) * height * (coding == RG8 ? 2 : 1);
}

// Returns the bytes actually read, not the surface size, and leaves bytesLeft for the caller to
// lower. The image must already have its size and pixels; scratch is passed in so that its memory
// serves one surface after another.
int32_t ReadDecodedSurface(const TIORoutines& io, TIOHandle handle, TDdsSurfaceCoding coding, TImageData& image,
                           int64_t bytesLeft, std::vector<uint8_t>& scratch) {
  const int64_t stored = StoredSurfaceBytes(coding, image.Width, image.Height);
  const int64_t wanted = std::min(stored, bytesLeft);
  // The whole surface, zero past what the file holds: a cut file leaves its missing blocks
  // decoded from zero bytes.
  scratch.assign(size_t(stored), 0);
  const int32_t got = wanted > 0 ? std::max(0, io.Read(handle, scratch.data(), int32_t(wanted))) : 0;
  DecodeDdsSurface(coding, scratch.data(), image);
  return got;
}

// data must hold StoredSurfaceBytes for this coding and size, as nothing here checks its length;
// ReadDecodedSurface ensures that by padding with zeros.
void DecodeDdsSurface(TDdsSurfaceCoding coding, const uint8_t* data, TImageData& image) {
  const TImageFormatInfo& info = *FindFormatInfo(image.Format);
  const int32_t bytesPerPixel = info.BytesPerPixel;
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  const size_t count = size_t(image.Width) * size_t(image.Height);
  if (coding == RG8) {
    // The file has red then green; blue becomes 0. The bytes 10, 20 come out as 0, 20, 10.
    for (size_t i = 0; i < count; ++i) PutPixel32(pixels + 3 * i, TPixel32{0, data[2 * i + 1], data[2 * i], 255}, 3);
    return;
  }
  if (coding == A8) {
    for (size_t i = 0; i < count; ++i) {
      // The gray byte comes first and is 0, with the file's byte as alpha.
      pixels[2 * i] = 0;
      pixels[2 * i + 1] = data[i];
    }
    return;
  }
  const int32_t blockBytes = BlockBytesOf(coding);
  if (blockBytes == 0) return;
  const int32_t blocksWide = (image.Width + 3) / 4, blocksHigh = (image.Height + 3) / 4;
  const bool isSigned = coding == BC4S || coding == BC5S || coding == BC6HS;
  for (int32_t by = 0; by < blocksHigh; ++by)
    for (int32_t bx = 0; bx < blocksWide; ++bx) {
      // Blocks lie row by row without padding: with 3 blocks across, block (1, 2) is number 2 * 3
      // + 1 = 7.
      const uint8_t* block = data + (size_t(by) * size_t(blocksWide) + size_t(bx)) * size_t(blockBytes);
      switch (coding) {
        case BC4U:
        case BC4S: {
          TBlockGrays grays{};
          DecodeBlockBC4(block, isSigned, grays);
          PutBlock(image, bytesPerPixel, bx, by, [&](int32_t i, uint8_t* to) { *to = grays[size_t(i)]; });
          break;
        }
        case BC5U:
        case BC5S:
        case BC7: {
          TBlockPixels texels{};
          if (coding == BC7)
            DecodeBlockBC7(block, texels);
          else
            DecodeBlockBC5(block, isSigned, texels);
          // One call serves both pixel sizes: BC5 images are R8G8B8 and drop the alpha, BC7 images
          // are A8R8G8B8 and keep it.
          PutBlock(image, bytesPerPixel, bx, by,
                   [&](int32_t i, uint8_t* to) { PutPixel32(to, texels[size_t(i)], bytesPerPixel); });
          break;
        }
        case BC6HU:
        case BC6HS: {
          TBlockHalves texels{};
          DecodeBlockBC6H(block, isSigned, texels);
          // A16R16G16B16F: blue, green, red, alpha.
          PutBlock(image, bytesPerPixel, bx, by, [&](int32_t i, uint8_t* to) {
            // The decoder gives red, green, blue, so the indices run backwards here.
            WriteHalf(to, texels[size_t(i)][2]);
            WriteHalf(to + 2, texels[size_t(i)][1]);
            WriteHalf(to + 4, texels[size_t(i)][0]);
            WriteHalf(to + 6, HalfOne);
          });
          break;
        }
        default:
          break;
      }
    }
}

}  // namespace imaging
