// The four single-pixel routines of the descriptors: the generic routines, which go
// through the family load and store routines and work for every non-block format, and
// the direct, byte and float32 shortcuts for the formats whose layout makes them cheap.
#include <cstring>
#include <utility>

#include "FamilyRoutines.h"
#include "FormatTableRows.h"
#include <imaging/Imaging.h>

namespace imaging {

namespace {

using enum TFormatFamily;

// ---- Generic routines, one instance per family ---------------------------------------------
// A descriptor slot gets the instance of its format's family, so a call through the slot
// does not test the family again; the public generic pair tests it once and forwards.

template <TFormatFamily Family>
TPixel32 FamilyLoadPixel32(const uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette) {
  // The branch is chosen at compile time, so each instance holds a single path and no run-time
  // test. The last branch is the one for ARGB; Block is never instantiated.
  if constexpr (Family == Float) {
    const TPixelFP f = LoadFloatPixel(pixel, *info);
    return {FloatToByte(f.B), FloatToByte(f.G), FloatToByte(f.R), FloatToByte(f.A)};
  } else if constexpr (Family == Gray) {
    // Gray is read as a 16-bit word and narrowed once, then repeated in B, G and R so that the
    // result is neutral.
    const TGray64 g = LoadGray64(pixel, *info);
    const uint8_t gray = Shrink16To8(g.W3);
    return {gray, gray, gray, Shrink16To8(g.A)};
  } else if constexpr (Family == Indexed) {
    // This is the one branch that uses the palette. It must be non-null and have an entry for each
    // index a pixel can hold, as nothing is checked here.
    return palette[LoadIndex(pixel, *info)];
  } else {
    // Channels of every width meet in a common 16-bit form, so one pair of conversions serves all
    // integer layouts.
    const TPixel64 p = LoadPixel64(pixel, *info);
    return {Shrink16To8(p.B), Shrink16To8(p.G), Shrink16To8(p.R), Shrink16To8(p.A)};
  }
}

template <TFormatFamily Family>
void FamilyStorePixel32(uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette, TPixel32 color) {
  if constexpr (Family == Float) {
    StoreFloatPixel(pixel, *info,
                    {ByteToFloat(color.B), ByteToFloat(color.G), ByteToFloat(color.R), ByteToFloat(color.A)});
  } else if constexpr (Family == Gray) {
    TGray64 g;
    // The luminance is taken in 8 bits and then widened, so a 16-bit gray target receives at most
    // 256 different values from this routine. FamilyStorePixelFP computes it from the floats
    // instead.
    g.W3 = Expand8To16(LuminanceByte(color.R, color.G, color.B));
    g.A = Expand8To16(color.A);
    StoreGray64(pixel, *info, g);
  } else if constexpr (Family == Indexed) {
    // -1 (every entry at the greatest distance) means all entries are the one colour
    // opposite to this one; StoreIndex keeps its low byte, 255, which is as near as any.
    const int32_t index = FindPaletteColor(palette, info->PaletteSize, color);
    StoreIndex(pixel, *info, static_cast<uint32_t>(index));
  } else {
    StorePixel64(pixel, *info,
                 {Expand8To16(color.B), Expand8To16(color.G), Expand8To16(color.R), Expand8To16(color.A)});
  }
}

template <TFormatFamily Family>
TPixelFP FamilyLoadPixelFP(const uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette) {
  if constexpr (Family == Float) {
    return LoadFloatPixel(pixel, *info);
  } else if constexpr (Family == Gray) {
    // Going through words rather than through FamilyLoadPixel32 keeps up to 16 bits of gray and
    // alpha.
    const TGray64 g = LoadGray64(pixel, *info);
    const float gray = WordToFloat(g.W3);
    return {gray, gray, gray, WordToFloat(g.A)};
  } else if constexpr (Family == Indexed) {
    // Palette entries have 8 bits per channel, so an indexed pixel gains no precision by being
    // loaded as float.
    const TPixel32 e = palette[LoadIndex(pixel, *info)];
    return {ByteToFloat(e.B), ByteToFloat(e.G), ByteToFloat(e.R), ByteToFloat(e.A)};
  } else {
    const TPixel64 p = LoadPixel64(pixel, *info);
    return {WordToFloat(p.B), WordToFloat(p.G), WordToFloat(p.R), WordToFloat(p.A)};
  }
}

template <TFormatFamily Family>
void FamilyStorePixelFP(uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette, TPixelFP color) {
  if constexpr (Family == Float) {
    // The colour is handed on without clamping; range handling, if the format needs it, is up to
    // StoreFloatPixel.
    StoreFloatPixel(pixel, *info, color);
  } else if constexpr (Family == Gray) {
    TGray64 g;
    // The weighted sum stays in floating point and is rounded once, straight to the word. A
    // luminance of 0.5 gives 32767.5, a tie that the rounding rule decides. Clamping follows, so
    // sums outside 0..1 still have a defined result.
    g.W3 = ClampToWord(RoundHalfEven(Luminance(color.R, color.G, color.B) * 65535.0));
    g.A = FloatToWord(color.A);
    StoreGray64(pixel, *info, g);
  } else if constexpr (Family == Indexed) {
    // The palette search compares 8-bit colours, so the colour is reduced first and the 32-bit
    // store does the rest. Both stores thus pick the same entry for the same reduced colour.
    FamilyStorePixel32<Indexed>(
        pixel, info, palette,
        {FloatToByte(color.B), FloatToByte(color.G), FloatToByte(color.R), FloatToByte(color.A)});
  } else {
    StorePixel64(pixel, *info,
                 {FloatToWord(color.B), FloatToWord(color.G), FloatToWord(color.R), FloatToWord(color.A)});
  }
}

// ---- Direct variant: A8R8G8B8, whose memory order is that of TPixel32 ------------------------

TPixel32 DirectLoadPixel32(const uint8_t* pixel, const TImageFormatInfo*, const TPalette32*) {
  // Copying the bytes puts no alignment demand on the pixel address. It relies on TPixel32 being
  // exactly four bytes in B, G, R, A order. The descriptor and palette are not read, so null will
  // do for both.
  TPixel32 color;
  std::memcpy(&color, pixel, sizeof color);
  return color;
}

void DirectStorePixel32(uint8_t* pixel, const TImageFormatInfo*, const TPalette32*, TPixel32 color) {
  std::memcpy(pixel, &color, sizeof color);
}

TPixelFP DirectLoadPixelFP(const uint8_t* pixel, const TImageFormatInfo*, const TPalette32*) {
  return {ByteToFloat(pixel[0]), ByteToFloat(pixel[1]), ByteToFloat(pixel[2]), ByteToFloat(pixel[3])};
}

void DirectStorePixelFP(uint8_t* pixel, const TImageFormatInfo*, const TPalette32*, TPixelFP color) {
  pixel[0] = FloatToByte(color.B);
  pixel[1] = FloatToByte(color.G);
  pixel[2] = FloatToByte(color.R);
  pixel[3] = FloatToByte(color.A);
}

// ---- Byte variant: Gray8 and A8Gray8 (gray, then alpha) -------------------------------------

template <bool HasAlpha>
TPixel32 ByteGrayLoadPixel32(const uint8_t* pixel, const TImageFormatInfo*, const TPalette32*) {
  // Without alpha the second byte is not even read: in Gray8 it belongs to the next pixel, or lies
  // past the end of the buffer for the last one.
  return {pixel[0], pixel[0], pixel[0], HasAlpha ? pixel[1] : uint8_t(255)};
}

template <bool HasAlpha>
void ByteGrayStorePixel32(uint8_t* pixel, const TImageFormatInfo*, const TPalette32*, TPixel32 color) {
  // Compiled out for Gray8, where this write would overwrite the following pixel.
  if constexpr (HasAlpha) pixel[1] = color.A;
  pixel[0] = LuminanceByte(color.R, color.G, color.B);
}

template <bool HasAlpha>
TPixelFP ByteGrayLoadPixelFP(const uint8_t* pixel, const TImageFormatInfo*, const TPalette32*) {
  const float gray = ByteToFloat(pixel[0]);
  return {gray, gray, gray, HasAlpha ? ByteToFloat(pixel[1]) : 1.0f};
}

template <bool HasAlpha>
void ByteGrayStorePixelFP(uint8_t* pixel, const TImageFormatInfo*, const TPalette32*, TPixelFP color) {
  if constexpr (HasAlpha) pixel[1] = FloatToByte(color.A);
  // Rounded directly to 8 bits rather than by way of a 16-bit word, which would round twice. A
  // luminance of 0.5 gives 127.5 before rounding.
  pixel[0] = ClampToByte(RoundHalfEven(Luminance(color.R, color.G, color.B) * 255.0));
}

// ---- Byte variant: R8G8B8 and X8R8G8B8 (B, G, R; the fourth byte is never touched) ----------

TPixel32 ByteRgbLoadPixel32(const uint8_t* pixel, const TImageFormatInfo*, const TPalette32*) {
  // Neither format stores alpha, so the pixel loads as opaque whatever an X8R8G8B8 pixel has in
  // its fourth byte.
  return {pixel[0], pixel[1], pixel[2], 255};
}

void ByteRgbStorePixel32(uint8_t* pixel, const TImageFormatInfo*, const TPalette32*, TPixel32 color) {
  // Alpha is dropped. Writing a fourth byte would damage the next pixel's blue in R8G8B8, whose
  // pixels are three bytes apart.
  pixel[0] = color.B;
  pixel[1] = color.G;
  pixel[2] = color.R;
}

TPixelFP ByteRgbLoadPixelFP(const uint8_t* pixel, const TImageFormatInfo*, const TPalette32*) {
  return {ByteToFloat(pixel[0]), ByteToFloat(pixel[1]), ByteToFloat(pixel[2]), 1.0f};
}

void ByteRgbStorePixelFP(uint8_t* pixel, const TImageFormatInfo*, const TPalette32*, TPixelFP color) {
  pixel[0] = FloatToByte(color.B);
  pixel[1] = FloatToByte(color.G);
  pixel[2] = FloatToByte(color.R);
}

// ---- Float32 variant: the float pair of R32F, A32R32G32B32F and A32B32G32R32F; no clamping --

TPixelFP RedFloatLoadPixelFP(const uint8_t* pixel, const TImageFormatInfo*, const TPalette32*) {
  // A single-channel pixel loads as pure red, not as gray: a stored 0.25 becomes B 0, G 0, R 0.25,
  // A 1.
  return {0.0f, 0.0f, ReadFloat(pixel), 1.0f};
}

void RedFloatStorePixelFP(uint8_t* pixel, const TImageFormatInfo*, const TPalette32*, TPixelFP color) {
  // Only red is kept; green, blue and alpha are lost, and no luminance is formed from them.
  WriteFloat(pixel, color.R);
}

// A32R32G32B32F holds B, G, R, A: the memory order of TPixelFP.
TPixelFP ArgbFloatLoadPixelFP(const uint8_t* pixel, const TImageFormatInfo*, const TPalette32*) {
  TPixelFP color;
  // The bits are copied unchanged, so negative values, values above 1, infinities and NaNs all
  // survive a load and a store.
  std::memcpy(&color, pixel, sizeof color);
  return color;
}

void ArgbFloatStorePixelFP(uint8_t* pixel, const TImageFormatInfo*, const TPalette32*, TPixelFP color) {
  std::memcpy(pixel, &color, sizeof color);
}

// A32B32G32R32F holds R, G, B, A.
TPixelFP AbgrFloatLoadPixelFP(const uint8_t* pixel, const TImageFormatInfo*, const TPalette32*) {
  TPixelFP color;
  std::memcpy(&color, pixel, sizeof color);
  // The copy leaves the stored red in field B and the stored blue in field R. Memory holding 1, 2,
  // 3, 4 for R, G, B, A first reads as B 1, R 3, and the swap makes that R 1, B 3.
  std::swap(color.R, color.B);
  return color;
}

void AbgrFloatStorePixelFP(uint8_t* pixel, const TImageFormatInfo*, const TPalette32*, TPixelFP color) {
  // The colour is a by-value parameter, so swapping it in place does not affect the caller.
  std::swap(color.R, color.B);
  std::memcpy(pixel, &color, sizeof color);
}

// ---- Slot assignment -----------------------------------------------------------------------

template <TFormatFamily Family>
void AssignFamilyPair32(TImageFormatInfo& info) {
  // Kept apart from the float pair because AssignFloat32Routines takes these two from the family
  // but supplies its own float routines.
  info.LoadPixel32 = FamilyLoadPixel32<Family>;
  info.StorePixel32 = FamilyStorePixel32<Family>;
}

template <TFormatFamily Family>
void AssignFamilyRoutines(TImageFormatInfo& info) {
  AssignFamilyPair32<Family>(info);
  info.LoadPixelFP = FamilyLoadPixelFP<Family>;
  info.StorePixelFP = FamilyStorePixelFP<Family>;
}

void AssignGenericRoutines(TImageFormatInfo& info) {
  // The family is tested here once, when the descriptor is set up, which is what lets the
  // instances go without a test per pixel.
  switch (FamilyOf(info)) {
    case Indexed:
      AssignFamilyRoutines<Indexed>(info);
      break;
    case Gray:
      AssignFamilyRoutines<Gray>(info);
      break;
    case Float:
      AssignFamilyRoutines<Float>(info);
      break;
    case ARGB:
      AssignFamilyRoutines<ARGB>(info);
      break;
    // Block pixels cannot be addressed singly, so the slots stay null as AssignPixelRoutines left
    // them; code that calls through a slot has to allow for that.
    case Block:
      break;
  }
}

void AssignByteRoutines(TImageFormatInfo& info) {
  // Whatever is not gray is taken for B, G, R bytes, without a look at HasAlpha, so an alpha
  // channel in such a format would be ignored.
  if (!info.IsGray) {
    info.LoadPixel32 = ByteRgbLoadPixel32;
    info.StorePixel32 = ByteRgbStorePixel32;
    info.LoadPixelFP = ByteRgbLoadPixelFP;
    info.StorePixelFP = ByteRgbStorePixelFP;
  } else if (info.HasAlpha) {
    info.LoadPixel32 = ByteGrayLoadPixel32<true>;
    info.StorePixel32 = ByteGrayStorePixel32<true>;
    info.LoadPixelFP = ByteGrayLoadPixelFP<true>;
    info.StorePixelFP = ByteGrayStorePixelFP<true>;
  } else {
    info.LoadPixel32 = ByteGrayLoadPixel32<false>;
    info.StorePixel32 = ByteGrayStorePixel32<false>;
    info.LoadPixelFP = ByteGrayLoadPixelFP<false>;
    info.StorePixelFP = ByteGrayStorePixelFP<false>;
  }
}

void AssignFloat32Routines(TImageFormatInfo& info) {
  AssignFamilyPair32<Float>(info);
  // Four bytes means one red float. Any other size is treated as four floats, and those routines
  // touch 16 bytes, so this kind suits only 4-byte and 16-byte formats.
  if (info.BytesPerPixel == 4) {
    info.LoadPixelFP = RedFloatLoadPixelFP;
    info.StorePixelFP = RedFloatStorePixelFP;
  } else if (info.SwapsRedBlue) {
    info.LoadPixelFP = AbgrFloatLoadPixelFP;
    info.StorePixelFP = AbgrFloatStorePixelFP;
  } else {
    info.LoadPixelFP = ArgbFloatLoadPixelFP;
    info.StorePixelFP = ArgbFloatStorePixelFP;
  }
}

}  // namespace

void AssignPixelRoutines(TImageFormatInfo& info, TPixelRoutineKind kind) {
  // Cleared first so that NoRoutines, and Generic on a block format, end with null slots instead
  // of keeping earlier routines.
  info.LoadPixel32 = nullptr;
  info.LoadPixelFP = nullptr;
  info.StorePixel32 = nullptr;
  info.StorePixelFP = nullptr;
  switch (kind) {
    // The direct routines never consult the descriptor, so this kind is right only for a format
    // laid out as B, G, R, A bytes.
    case TPixelRoutineKind::Direct:
      info.LoadPixel32 = DirectLoadPixel32;
      info.StorePixel32 = DirectStorePixel32;
      info.LoadPixelFP = DirectLoadPixelFP;
      info.StorePixelFP = DirectStorePixelFP;
      break;
    case TPixelRoutineKind::Byte:
      AssignByteRoutines(info);
      break;
    case TPixelRoutineKind::Generic:
      AssignGenericRoutines(info);
      break;
    case TPixelRoutineKind::GenericFloat32:
      AssignFloat32Routines(info);
      break;
    case TPixelRoutineKind::NoRoutines:
      break;
  }
}

// ---- The generic pair -------------------------------------------------------------------------
// The 32-bit routines look at the two 8-bit layouts first, then at the family flags in the
// order float, gray, indexed, ARGB integer.

TPixel32 GenericLoadPixel32(const uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette) {
  // These two tests spare the commonest 8-bit layouts the trip through 16-bit channels.
  if (info->Id == A8R8G8B8) return DirectLoadPixel32(pixel, info, palette);
  if (info->Id == R8G8B8) return ByteRgbLoadPixel32(pixel, info, palette);
  // The first flag set decides, so a format flagged both float and gray is handled as float.
  if (info->IsFloat) return FamilyLoadPixel32<Float>(pixel, info, palette);
  if (info->IsGray) return FamilyLoadPixel32<Gray>(pixel, info, palette);
  // Callers that pass a null palette, as the quantizer does, must not bring an indexed format
  // here.
  if (info->IsIndexed) return FamilyLoadPixel32<Indexed>(pixel, info, palette);
  // Everything left over is treated as ARGB, block formats included, so callers have to sort those
  // out first, as ReadPixel32 does by testing BytesPerPixel for 0.
  return FamilyLoadPixel32<ARGB>(pixel, info, palette);
}

void GenericStorePixel32(uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette, TPixel32 color) {
  // The tests mirror those of GenericLoadPixel32; keep both in the same order so that a pixel is
  // stored by the family that loads it.
  if (info->Id == A8R8G8B8) return DirectStorePixel32(pixel, info, palette, color);
  if (info->Id == R8G8B8) return ByteRgbStorePixel32(pixel, info, palette, color);
  if (info->IsFloat) return FamilyStorePixel32<Float>(pixel, info, palette, color);
  if (info->IsGray) return FamilyStorePixel32<Gray>(pixel, info, palette, color);
  if (info->IsIndexed) return FamilyStorePixel32<Indexed>(pixel, info, palette, color);
  FamilyStorePixel32<ARGB>(pixel, info, palette, color);
}

TPixelFP GenericLoadPixelFP(const uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette) {
  // There are no layout shortcuts in the float pair: A8R8G8B8 takes the ARGB path through 16-bit
  // words, not DirectLoadPixelFP.
  if (info->IsFloat) return FamilyLoadPixelFP<Float>(pixel, info, palette);
  if (info->IsGray) return FamilyLoadPixelFP<Gray>(pixel, info, palette);
  if (info->IsIndexed) return FamilyLoadPixelFP<Indexed>(pixel, info, palette);
  return FamilyLoadPixelFP<ARGB>(pixel, info, palette);
}

void GenericStorePixelFP(uint8_t* pixel, const TImageFormatInfo* info, const TPalette32* palette, TPixelFP color) {
  if (info->IsFloat) return FamilyStorePixelFP<Float>(pixel, info, palette, color);
  if (info->IsGray) return FamilyStorePixelFP<Gray>(pixel, info, palette, color);
  if (info->IsIndexed) return FamilyStorePixelFP<Indexed>(pixel, info, palette, color);
  // As in the load, this takes all remaining formats, so a block format must not reach it.
  FamilyStorePixelFP<ARGB>(pixel, info, palette, color);
}

}  // namespace imaging
