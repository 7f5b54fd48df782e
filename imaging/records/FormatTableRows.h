// The row type of the pixel format table and the hook that gives each descriptor its
// single-pixel routines.
#pragma once

#include <imaging/ImagingTypes.h>

namespace imaging {

enum class TFormatFlag : uint8_t {
  None = 0,
  Gray = 1 << 0,
  Alpha = 1 << 1,
  Float = 1 << 2,
  Packed = 1 << 3,
  SwapsRedBlue = 1 << 4,
  Indexed = 1 << 5,
  Block = 1 << 6,
};
constexpr TFormatFlag operator|(TFormatFlag a, TFormatFlag b) {
  return static_cast<TFormatFlag>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool HasFlag(TFormatFlag set, TFormatFlag flag) {
  return (static_cast<uint8_t>(set) & static_cast<uint8_t>(flag)) != 0;
}

/// Which variant of the four pixel routines a format uses.
enum class TPixelRoutineKind : uint8_t {
  Direct,          ///< the 32-bit value itself (A8R8G8B8)
  Byte,            ///< byte-channel gray and RGB
  Generic,         ///< through the family's load and store routines
  GenericFloat32,  ///< generic 32-bit routines, float32 routines for the float pair
  NoRoutines,      ///< block formats: never accessed pixel by pixel
};

struct TFormatRow {
  TImageFormatId Id;
  const char* Name;
  int32_t BytesPerPixel;
  int32_t ChannelCount;
  int32_t PaletteSize;
  TFormatFlag Flags;
  TImageFormatId RedBlueTwin;
  TPixelRoutineKind Routines;
};

/// The rows of the table, in table order.
const TFormatRow* FormatRows(int32_t& count);

/// Fills the four pixel routine slots of a descriptor for its variant.
void AssignPixelRoutines(TImageFormatInfo& info, TPixelRoutineKind kind);

}  // namespace imaging
