// The image record, image arrays, pixel format identifiers, colour records and the
// pixel format descriptor shared by every part of the library.
#pragma once

#include <cstdint>
#include <vector>

#include "ImagingExport.h"

namespace imaging IMAGING_API {

/// 32-bit pixel format identifier. Only the values listed here have descriptors;
/// every other value behaves like FormatNone.
enum TImageFormatId : int32_t {
  FormatNone = 0,
  FormatDefault = 1,  ///< stands for DefaultPixelFormat (A8R8G8B8)

  Index8 = 10,

  Gray8 = 40,
  A8Gray8 = 41,
  Gray16 = 42,
  Gray32 = 43,
  Gray64 = 44,
  A16Gray16 = 45,

  X5R1G1B1 = 80,
  R3G3B2 = 81,
  R5G6B5 = 82,
  A1R5G5B5 = 83,
  A4R4G4B4 = 84,
  X1R5G5B5 = 85,
  X4R4G4B4 = 86,
  R8G8B8 = 87,
  A8R8G8B8 = 88,
  X8R8G8B8 = 89,
  R16G16B16 = 90,
  A16R16G16B16 = 91,
  B16G16R16 = 92,
  A16B16G16R16 = 93,

  R32F = 170,
  A32R32G32B32F = 171,
  A32B32G32R32F = 172,
  R16F = 173,
  A16R16G16B16F = 174,
  A16B16G16R16F = 175,

  DXT1 = 220,
  DXT3 = 221,
  DXT5 = 222,
  BTC = 223,
};

/// Highest identifier the format table can hold.
inline constexpr int32_t MaxFormatId = 223;
/// Number of entries of FormatInfoTable (ids 0..223).
inline constexpr int32_t FormatTableLength = MaxFormatId + 1;
/// The format that FormatDefault stands for; nothing changes it.
inline constexpr TImageFormatId DefaultPixelFormat = A8R8G8B8;

/// One pixel with 8-bit channels; as a little-endian 32-bit integer it reads 0xAARRGGBB.
struct TPixel32 {
  uint8_t B, G, R, A;

  [[nodiscard]] constexpr uint32_t Color() const {
    return uint32_t(B) | uint32_t(G) << 8 | uint32_t(R) << 16 | uint32_t(A) << 24;
  }
  static constexpr TPixel32 FromColor(uint32_t c) {
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
  }
  friend constexpr bool operator==(const TPixel32&, const TPixel32&) = default;
};

/// One pixel with 16-bit channels: the working record of the integer converters.
struct TPixel64 {
  uint16_t B, G, R, A;
  friend constexpr bool operator==(const TPixel64&, const TPixel64&) = default;
};

/// One pixel with float channels, nominally 0..1.
struct TPixelFP {
  float B, G, R, A;
  friend constexpr bool operator==(const TPixelFP&, const TPixelFP&) = default;
};

static_assert(sizeof(TPixel32) == 4);
static_assert(sizeof(TPixel64) == 8);
static_assert(sizeof(TPixelFP) == 16);

/// A palette is a plain array of entries; each entry carries its own alpha.
using TPalette32 = TPixel32;

/// Channel indices: the byte positions within a TPixel32, the element positions within
/// TPixel64 and TPixelFP.
enum TChannelIndex : int { ChannelBlue = 0, ChannelGreen = 1, ChannelRed = 2, ChannelAlpha = 3 };

/// The image record. It owns Pixels and Palette; copying the record copies pointers only.
struct TImageData {
  int32_t Width = 0;
  int32_t Height = 0;
  TImageFormatId Format = FormatNone;
  int32_t Size = 0;          ///< byte size of Pixels; DataSize(Format, Width, Height) when valid
  void* Pixels = nullptr;    ///< rows top to bottom, no padding
  TPalette32* Palette = nullptr;  ///< PaletteSize entries for indexed formats, else null
};

/// Frames, mip levels, cube faces or volume slices; each element owns its buffers.
using TDynImageDataArray = std::vector<TImageData>;

/// Bit-field description of a packed pixel format. Blue occupies the lowest bits.
struct TPackedPixelLayout {
  uint8_t ABits, RBits, GBits, BBits;
  uint32_t AMask, RMask, GMask, BMask;
  uint8_t AShift, RShift, GShift, BShift;
  uint8_t AMax, RMax, GMax, BMax;  ///< 2^bits - 1, at least 1
};

struct TImageFormatInfo;

using TDataSizeFunc = int32_t (*)(TImageFormatId format, int32_t width, int32_t height);
using TAdjustDimensionsFunc = void (*)(TImageFormatId format, int32_t& width, int32_t& height);
using TLoadPixel32Func = TPixel32 (*)(const uint8_t* pixel, const TImageFormatInfo* info,
                                      const TPalette32* palette);
using TLoadPixelFPFunc = TPixelFP (*)(const uint8_t* pixel, const TImageFormatInfo* info,
                                      const TPalette32* palette);
using TStorePixel32Func = void (*)(uint8_t* pixel, const TImageFormatInfo* info,
                                   const TPalette32* palette, TPixel32 color);
using TStorePixelFPFunc = void (*)(uint8_t* pixel, const TImageFormatInfo* info,
                                   const TPalette32* palette, TPixelFP color);

/// The constant descriptor of one pixel format.
struct TImageFormatInfo {
  TImageFormatId Id;
  char Name[16];  ///< NUL-padded
  int32_t BytesPerPixel;  ///< 0 for block formats
  int32_t ChannelCount;
  int32_t PaletteSize;
  bool IsGray;
  bool HasAlpha;
  bool IsFloat;
  bool IsPacked;
  bool SwapsRedBlue;
  TImageFormatId RedBlueTwin;
  bool IsIndexed;
  bool IsBlockCompressed;
  const TPackedPixelLayout* PackedLayout;
  TDataSizeFunc DataSize;
  TAdjustDimensionsFunc AdjustDimensions;
  TLoadPixel32Func LoadPixel32;
  TLoadPixelFPFunc LoadPixelFP;
  TStorePixel32Func StorePixel32;
  TStorePixelFPFunc StorePixelFP;
  TImageFormatId DecodedFormat;  ///< block formats: the format they decode to
};

/// The families a format belongs to, decided by its flags in this order.
enum class TFormatFamily { Block, Indexed, Gray, Float, ARGB };

[[nodiscard]] constexpr TFormatFamily FamilyOf(const TImageFormatInfo& info) {
  if (info.IsBlockCompressed) return TFormatFamily::Block;
  if (info.IsIndexed) return TFormatFamily::Indexed;
  if (info.IsGray) return TFormatFamily::Gray;
  if (info.IsFloat) return TFormatFamily::Float;
  return TFormatFamily::ARGB;
}

}  // namespace imaging
