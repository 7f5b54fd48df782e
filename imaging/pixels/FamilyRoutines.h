// One load and one store routine per format family, moving a single pixel between
// memory and the family's working record. Inline: the converters and the descriptor
// pixel routines are built from them.
#pragma once

#include <cstring>
#include <utility>

#include "ChannelArithmetic.h"
#include <imaging/ImagingFormats.h>

namespace imaging {

/// A gray value of up to 64 bits as four words (W3 most significant: the 16-bit gray)
/// and a 16-bit alpha.
struct TGray64 {
  // Narrower grays fill from W3 downwards: 8- and 16-bit values use W3 alone, a 32-bit one W2 and
  // W3, and the unused low words stay zero.
  uint16_t W0 = 0, W1 = 0, W2 = 0, W3 = 0;
  uint16_t A = 65535;
};

// Copying through memcpy lets p have any alignment, which the odd offsets inside packed rows need;
// the bytes are taken in the machine's own order.
[[nodiscard]] inline uint16_t ReadWord(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void WriteWord(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
[[nodiscard]] inline uint32_t ReadLongWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void WriteLongWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
[[nodiscard]] inline float ReadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void WriteFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// ---- ARGB integer family ----------------------------------------------------------------

[[nodiscard]] inline TPixel64 LoadPixel64(const uint8_t* p, const TImageFormatInfo& info) {
  // Sizes the switch doesn't handle leave the colour at zero, so the result is black rather than
  // indeterminate.
  TPixel64 pix{0, 0, 0, 0};
  switch (info.BytesPerPixel) {
    case 1:
    case 2: {
      // A one-byte pixel must not go through ReadWord, which would touch the byte after it and
      // overrun the buffer on the last pixel. PackedLayout is dereferenced here, so each format of
      // one or two bytes that reaches this function has to carry one.
      const uint32_t value = info.BytesPerPixel == 1 ? p[0] : ReadWord(p);
      uint8_t a, r, g, b;
      UnpackChannels(*info.PackedLayout, value, a, r, g, b);
      pix = {Expand8To16(b), Expand8To16(g), Expand8To16(r), Expand8To16(a)};
      break;
    }
    case 3:
      // Bytes lie in memory as blue, green, red, the order of the record's fields. The zero alpha
      // is a placeholder that the HasAlpha test below replaces.
      pix = {Expand8To16(p[0]), Expand8To16(p[1]), Expand8To16(p[2]), 0};
      break;
    case 4:
      pix = {Expand8To16(p[0]), Expand8To16(p[1]), Expand8To16(p[2]), Expand8To16(p[3])};
      break;
    case 6:
      pix = {ReadWord(p), ReadWord(p + 2), ReadWord(p + 4), 0};
      break;
    case 8:
      pix = {ReadWord(p), ReadWord(p + 2), ReadWord(p + 4), ReadWord(p + 6)};
      break;
    default:
      break;
  }
  // Formats without alpha read as fully opaque, whatever a spare fourth byte or word held.
  if (!info.HasAlpha) pix.A = 65535;
  // The switch fills the record by position, so for red-first formats the two fields are exchanged
  // only once loaded.
  if (info.SwapsRedBlue) std::swap(pix.R, pix.B);
  return pix;
}

// Mirrors LoadPixel64: the exchange comes before the write instead of after the read. The record
// is passed by value, so the caller's copy keeps its order.
inline void StorePixel64(uint8_t* p, const TImageFormatInfo& info, TPixel64 pix) {
  if (info.SwapsRedBlue) std::swap(pix.R, pix.B);
  switch (info.BytesPerPixel) {
    case 1:
    case 2: {
      // Packed layouts take the high byte of each word, so 0x80FF goes in as 0x80; PackChannels
      // then fits the four bytes to the layout.
      const uint32_t value =
          PackChannels(*info.PackedLayout, uint8_t(pix.A >> 8), uint8_t(pix.R >> 8), uint8_t(pix.G >> 8),
                       uint8_t(pix.B >> 8));
      if (info.BytesPerPixel == 1)
        p[0] = static_cast<uint8_t>(value);
      else
        WriteWord(p, static_cast<uint16_t>(value));
      break;
    }
    case 4:
      // Written even when the format has no alpha: a pixel from LoadPixel64 then carries 65535, so
      // the spare byte gets the opaque value.
      p[3] = Shrink16To8(pix.A);
      [[fallthrough]];
    case 3:
      p[0] = Shrink16To8(pix.B);
      p[1] = Shrink16To8(pix.G);
      p[2] = Shrink16To8(pix.R);
      break;
    case 8:
      WriteWord(p + 6, pix.A);
      [[fallthrough]];
    case 6:
      WriteWord(p, pix.B);
      WriteWord(p + 2, pix.G);
      WriteWord(p + 4, pix.R);
      break;
    default:
      break;
  }
}

// ---- Gray family ------------------------------------------------------------------------

[[nodiscard]] inline TGray64 LoadGray64(const uint8_t* p, const TImageFormatInfo& info) {
  TGray64 g;
  switch (info.BytesPerPixel) {
    case 1:  // Gray8
      g.W3 = Expand8To16(p[0]);
      break;
    case 2:
      // Two formats share this size, and HasAlpha alone tells them apart; the four-byte case works
      // the same way.
      if (info.HasAlpha) {  // A8Gray8
        g.W3 = Expand8To16(p[0]);
        g.A = Expand8To16(p[1]);
      } else {  // Gray16
        g.W3 = ReadWord(p);
      }
      break;
    case 4:
      if (info.HasAlpha) {  // A16Gray16
        g.W3 = ReadWord(p);
        g.A = ReadWord(p + 2);
      } else {  // Gray32: high word first in significance
        g.W2 = ReadWord(p);
        g.W3 = ReadWord(p + 2);
      }
      break;
    case 8:  // Gray64
      g.W0 = ReadWord(p);
      g.W1 = ReadWord(p + 2);
      g.W2 = ReadWord(p + 4);
      g.W3 = ReadWord(p + 6);
      break;
    default:
      break;
  }
  if (!info.HasAlpha) g.A = 65535;
  return g;
}

// Words the format has no room for are dropped without rounding: a Gray64 value stored as Gray16
// keeps just W3.
inline void StoreGray64(uint8_t* p, const TImageFormatInfo& info, const TGray64& g) {
  switch (info.BytesPerPixel) {
    case 1:
      p[0] = Shrink16To8(g.W3);
      break;
    case 2:
      if (info.HasAlpha) {
        p[0] = Shrink16To8(g.W3);
        p[1] = Shrink16To8(g.A);
      } else {
        WriteWord(p, g.W3);
      }
      break;
    case 4:
      if (info.HasAlpha) {
        WriteWord(p, g.W3);
        WriteWord(p + 2, g.A);
      } else {
        // The less significant word goes to the lower address: 0x12345678, held as W3 = 0x1234 and
        // W2 = 0x5678, puts 0x5678 at p and 0x1234 at p + 2.
        WriteWord(p, g.W2);
        WriteWord(p + 2, g.W3);
      }
      break;
    case 8:
      WriteWord(p, g.W0);
      WriteWord(p + 2, g.W1);
      WriteWord(p + 4, g.W2);
      WriteWord(p + 6, g.W3);
      break;
    default:
      break;
  }
}

// ---- Floating-point family --------------------------------------------------------------

[[nodiscard]] inline TPixelFP LoadFloatPixel(const uint8_t* p, const TImageFormatInfo& info) {
  TPixelFP f{0.0f, 0.0f, 0.0f, 0.0f};
  switch (info.BytesPerPixel) {
    case 4:  // R32F
      // Single-channel formats fill red only; green and blue stay 0, and alpha becomes 1 below if
      // the format has none.
      f.R = ReadFloat(p);
      break;
    case 16:
      f = {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), ReadFloat(p + 12)};
      break;
    case 2:  // R16F
      f.R = HalfToFloat(ReadWord(p));
      break;
    case 8:
      f = {HalfToFloat(ReadWord(p)), HalfToFloat(ReadWord(p + 2)), HalfToFloat(ReadWord(p + 4)),
           HalfToFloat(ReadWord(p + 6))};
      break;
    default:
      break;
  }
  if (!info.HasAlpha) f.A = 1.0f;
  if (info.SwapsRedBlue) std::swap(f.R, f.B);
  return f;
}

// Values are written without clamping, so those below 0 or above 1 survive in the 32-bit formats;
// the half formats keep what FloatToHalf makes of them.
inline void StoreFloatPixel(uint8_t* p, const TImageFormatInfo& info, TPixelFP f) {
  if (info.SwapsRedBlue) std::swap(f.R, f.B);
  switch (info.BytesPerPixel) {
    case 4:
      // Green, blue and alpha are discarded here, not mixed into red.
      WriteFloat(p, f.R);
      break;
    case 16:
      WriteFloat(p, f.B);
      WriteFloat(p + 4, f.G);
      WriteFloat(p + 8, f.R);
      WriteFloat(p + 12, f.A);
      break;
    case 2:
      WriteWord(p, FloatToHalf(f.R));
      break;
    case 8:
      WriteWord(p, FloatToHalf(f.B));
      WriteWord(p + 2, FloatToHalf(f.G));
      WriteWord(p + 4, FloatToHalf(f.R));
      WriteWord(p + 6, FloatToHalf(f.A));
      break;
    default:
      break;
  }
}

// ---- Indexed family ---------------------------------------------------------------------

[[nodiscard]] inline uint32_t LoadIndex(const uint8_t* p, const TImageFormatInfo&) { return p[0]; }

inline void StoreIndex(uint8_t* p, const TImageFormatInfo& info, uint32_t index) {
  switch (info.BytesPerPixel) {
    case 1:
      // An index too large for the pixel keeps its low bits: 256 in one byte becomes 0, so callers
      // must keep it within the palette.
      p[0] = static_cast<uint8_t>(index);
      break;
    case 2:
      WriteWord(p, static_cast<uint16_t>(index));
      break;
    case 4:
      WriteLongWord(p, index);
      break;
    default:
      break;
  }
}

}  // namespace imaging
