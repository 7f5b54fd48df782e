// The Graphics Interchange Format (GIF87a and GIF89a): its on-disk structures, the
// disposal methods of animation frames, and the format class that loads every frame
// composed on the logical screen and saves each image as a frame of its own.
#pragma once

#include <bit>
#include <cstdint>

#include <imaging/ImagingFileFormats.h>

namespace imaging {

/// The bytes that start each block after the header and the global colour table.
inline constexpr uint8_t GifExtensionIntroducer = 0x21;
inline constexpr uint8_t GifImageIntroducer = 0x2C;
inline constexpr uint8_t GifTrailer = 0x3B;

/// The labels after an extension introducer that the reader knows.
inline constexpr uint8_t GifGraphicControlLabel = 0xF9;
inline constexpr uint8_t GifCommentLabel = 0xFE;
inline constexpr uint8_t GifApplicationLabel = 0xFF;
inline constexpr uint8_t GifPlainTextLabel = 0x01;

/// Bits of the packed bytes of the header and the image descriptor: a colour table
/// follows, the frame's rows are interlaced, and n in bits 0 to 2 gives a table of
/// 2^(n+1) entries.
inline constexpr uint8_t GifColorTableFlag = 0x80;
inline constexpr uint8_t GifInterlacedFlag = 0x40;
inline constexpr uint8_t GifTableSizeMask = 0x07;

/// Bits of the graphic control block's packed byte: the transparency flag, and the
/// disposal method in bits 2 to 4.
inline constexpr uint8_t GifTransparencyFlag = 0x01;
inline constexpr int GifDisposalShift = 2;
inline constexpr uint8_t GifDisposalMask = 0x07;

/// Entries of a colour table: red, green and blue bytes; 256 at most.
inline constexpr int32_t GifColorEntryBytes = 3;
inline constexpr int32_t GifMaxColors = 256;

/// The largest width or height the 16-bit screen and frame fields can describe.
inline constexpr int32_t GifMaxSide = 65535;

/// What a decoder does with the canvas after showing a frame, before the next one.
enum TDisposalMethod : int32_t {
  dmUndefined = 0,
  dmLeave = 1,
  dmRestoreBackground = 2,
  dmRestorePrevious = 3,
  dmReserved4 = 4,
  dmReserved5 = 5,
  dmReserved6 = 6,
  dmReserved7 = 7,
};
static_assert(sizeof(TDisposalMethod) == 4);

// The structures mirror the file byte for byte; the library runs on little-endian
// machines only, as the file's fields are.
static_assert(std::endian::native == std::endian::little);

#pragma pack(push, 1)
/// The 13-byte header with the logical screen descriptor.
struct TGIFHeader {
  char Signature[3];  ///< "GIF"
  char Version[3];    ///< "87a" or "89a"
  uint16_t ScreenWidth;
  uint16_t ScreenHeight;
  uint8_t Packed;  ///< global table flag (bit 7) and its size (bits 0-2)
  uint8_t BackgroundColorIndex;
  uint8_t AspectRatio;
};

/// The 6 bytes after 0x21 0xF9.
struct TGIFGraphicControlBlock {
  uint8_t BlockSize;  ///< 4
  uint8_t Packed;     ///< disposal method (bits 2-4) and transparency flag (bit 0)
  uint16_t DelayTime;  ///< hundredths of a second
  uint8_t TransparentColorIndex;
  uint8_t Terminator;  ///< 0
};

/// The 9 bytes after 0x2C.
struct TGIFImageDescriptor {
  uint16_t Left;
  uint16_t Top;
  uint16_t Width;
  uint16_t Height;
  uint8_t Packed;  ///< local table flag (bit 7), interlaced (bit 6), table size (bits 0-2)
};
#pragma pack(pop)

static_assert(sizeof(TGIFHeader) == 13);
static_assert(sizeof(TGIFGraphicControlBlock) == 6);
static_assert(sizeof(TGIFImageDescriptor) == 9);

/// GIF87a and GIF89a: loads every frame as a full-screen Index8 image composed by the
/// previous frames' disposal methods and transparency; saves each image as a frame with
/// its own 256-entry colour table. Registers no options.
class TGIFFileFormat final : public TImageFileFormat {
 public:
  /// Sets the name, the mask "*.gif" and Index8 as the only savable format.
  TGIFFileFormat();

  /// Loads the frames up to the trailer (only the first when onlyFirst is set); raises
  /// EImagingError with "Error when decoding GIF LZW data" for damaged image data.
  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) override;
  /// Writes SaveFirst..SaveLast as frames; images that cannot be made Index8, or are
  /// wider or taller than GifMaxSide, are skipped. True unless an I/O error raises.
  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override;
  /// Converts to Index8 (colour reduction by the quantizer).
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const override;
  /// A complete header starting "GIF87a" or "GIF89a".
  [[nodiscard]] bool DetectFormat(TIOHandle handle) override;
};

}  // namespace imaging
