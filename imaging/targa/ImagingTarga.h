// The Truevision Targa (TGA) file format: its on-disk header and footer, and the
// format class the format class that loads and saves one image per file.
#pragma once

#include <bit>
#include <cstdint>

#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingOptions.h>

namespace imaging {

/// Values of TTargaHeader::ImageType. Adding 8 to a plain type gives its RLE variant.
enum TTargaImageType : uint8_t {
  TargaNoImageData = 0,
  TargaColorMapped = 1,
  TargaTrueColor = 2,
  TargaGray = 3,
  TargaRleColorMapped = 9,
  TargaRleTrueColor = 10,
  TargaRleGray = 11,
};
inline constexpr uint8_t TargaRleTypeOffset = 8;

/// Descriptor bits the writer sets: rows stored from the top, and the alpha bit count.
inline constexpr uint8_t TargaTopLeftOrigin = 0x20;
inline constexpr uint8_t TargaEightAlphaBits = 8;
inline constexpr uint8_t TargaOneAlphaBit = 1;

/// The largest width or height the 16-bit header fields can describe.
inline constexpr int32_t TargaMaxSide = 65535;

/// An extension area announces itself by its size, the first field it holds.
inline constexpr uint16_t TargaExtensionAreaSize = 495;
/// The signature inside the footer that marks a TGA 2.0 file (without its full stop).
inline constexpr char TargaFooterSignature[] = "TRUEVISION-XFILE";

// The structures mirror the file byte for byte; the library runs on little-endian
// machines only, as the file's fields are.
static_assert(std::endian::native == std::endian::little);

#pragma pack(push, 1)
/// The 18-byte header at the start of every TGA file.
struct TTargaHeader {
  uint8_t IDLength;           ///< bytes of image ID after the header
  uint8_t ColorMapType;       ///< 1 = a colour map follows the image ID
  uint8_t ImageType;          ///< a TTargaImageType
  uint16_t ColorMapStart;
  uint16_t ColorMapLength;    ///< number of colour map entries
  uint8_t ColorMapEntrySize;  ///< bits per entry: 16, 24 or 32
  uint16_t XOrigin;
  uint16_t YOrigin;
  uint16_t Width;
  uint16_t Height;
  uint8_t PixelSize;          ///< bits per pixel
  uint8_t Descriptor;         ///< alpha bit count (bits 0-3) and origin (bits 4-5)
};

/// The 26-byte footer that may end a TGA 2.0 file.
struct TTargaFooter {
  uint32_t ExtensionOffset;
  uint32_t DeveloperOffset;
  char Signature[16];  ///< "TRUEVISION-XFILE"
  char Terminator[2];  ///< a full stop and a zero byte
};
#pragma pack(pop)

static_assert(sizeof(TTargaHeader) == 18);
static_assert(sizeof(TTargaFooter) == 26);
static_assert(sizeof(TargaFooterSignature) - 1 == sizeof(TTargaFooter::Signature));

/// Truevision Targa: loads raw and run-length-encoded colour-mapped, true-colour and grey
/// images; saves Index8, Gray8, A1R5G5B5, R8G8B8 and A8R8G8B8 images with the top-left
/// origin, run-length-encoded when option 13 is set.
class TTargaFileFormat final : public TImageFileFormat {
 public:
  /// Sets the name, the mask "*.tga" and the savable formats, and binds option 13.
  TTargaFileFormat();

  /// Loads the one image of the file; leaves the handle after the pixel data and any
  /// extension area and footer that follow it directly.
  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) override;
  /// Saves images[index]; false when it cannot be made storable or is wider or taller
  /// than TargaMaxSide.
  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override;
  /// Gray to Gray8 (A8R8G8B8 with alpha), indexed to Index8, alpha to A8R8G8B8, other
  /// packed formats to A1R5G5B5, everything else to R8G8B8.
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const override;
  /// A complete header with a known image type, pixel size and colour map entry size.
  [[nodiscard]] bool DetectFormat(TIOHandle handle) override;

  /// The cell of option 13.
  int32_t UseRLE = OptionDefault(OptionTargaUseRLE);
};

}  // namespace imaging
