// The Windows Bitmap file format: the on-disk headers of BMP files and the format class
// that reads 1- to 32-bit images (raw, with colour masks, 4- and 8-bit run-length coded)
// and writes one image raw, with colour masks, or 8-bit run-length coded.
#pragma once

#include <cstdint>

#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingOptions.h>

namespace imaging {

// BMP headers are little-endian and packed: the file header has a 32-bit field at offset 2.
#pragma pack(push, 1)

/// The 14-byte file header that opens every BMP file.
struct TBitmapFileHeader {
  char Type[2];         ///< "BM"
  uint32_t FileSize;    ///< bytes from the header's start to the end of the pixel data
  uint16_t Reserved1;
  uint16_t Reserved2;
  uint32_t PixelOffset; ///< from the header's start to the first pixel byte
};

/// The 12-byte OS/2 core header.
struct TBitmapCoreHeader {
  uint32_t Size;
  uint16_t Width;
  uint16_t Height;
  uint16_t Planes;
  uint16_t BitCount;
};

/// The Windows info header up to its version-4 length (108 bytes). Files with a 40-byte
/// header stop after ImportantColors; the fields after it then read as zero.
struct TBitmapInfoHeader {
  uint32_t Size;
  int32_t Width;
  int32_t Height;        ///< negative: rows are stored top-down
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t Compression;
  uint32_t ImageSize;    ///< bytes of pixel data; 0 is allowed for raw images
  int32_t XPixelsPerMeter;
  int32_t YPixelsPerMeter;
  uint32_t ColorsUsed;   ///< palette entries stored; 0 means 2^BitCount
  uint32_t ImportantColors;
  uint32_t RedMask;
  uint32_t GreenMask;
  uint32_t BlueMask;
  uint32_t AlphaMask;
  uint32_t ColorSpaceType;
  uint8_t Endpoints[36];
  uint32_t GammaRed;
  uint32_t GammaGreen;
  uint32_t GammaBlue;
};

#pragma pack(pop)

static_assert(sizeof(TBitmapFileHeader) == 14);
static_assert(sizeof(TBitmapCoreHeader) == 12);
static_assert(sizeof(TBitmapInfoHeader) == 108);

/// Header sizes and compression codes of the BMP layout.
inline constexpr uint32_t BitmapCoreHeaderSize = 12;
inline constexpr uint32_t BitmapInfoHeaderSize = 40;
inline constexpr uint32_t BitmapV4HeaderSize = 108;

enum TBitmapCompression : uint32_t {
  BitmapRaw = 0,
  BitmapRle8 = 1,
  BitmapRle4 = 2,
  BitmapColorMasks = 3,
};

/// Windows Bitmap Image: "*.bmp,*.dib", loads and saves one image.
class TBitmapFileFormat : public TImageFileFormat {
 public:
  /// Sets the name, masks and savable formats and binds option 12 to UseRLE.
  TBitmapFileFormat();

  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) override;
  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const override;
  /// True when 14 bytes can be read and they start with "BM".
  [[nodiscard]] bool DetectFormat(TIOHandle handle) override;

  /// Cell of option 12; all bits set (true) at start.
  int32_t UseRLE = OptionDefault(OptionBitmapUseRLE);
};

}  // namespace imaging
