// The family converters: one routine per pair of non-block families that walks a run of
// pixels, with the fast paths of the common 8-bit layouts, and the table that picks one.
//
// Each run is dispatched once on the concrete memory layout of both formats: the loops are
// instantiated per layout, so no pixel pays for a switch on its format. The layout classes
// below are the family load and store routines specialised for one layout each.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ConversionArithmetic.h"
#include "FamilyRoutines.h"
#include "KernelTable.h"
#include <imaging/Imaging.h>

namespace imaging {

namespace {

/// ClampToWord(RoundHalfEven(v)) for the gray of clamped float channels, v in 0..65536:
/// adding and taking away 2^52 rounds a double below 2^52 to the nearest integer, ties to
/// even, without a rounding call.
[[nodiscard]] inline uint16_t RoundToWord(double v) {
  constexpr double RoundingBias = 4503599627370496.0;  // 2^52: the spacing of doubles there is 1
  return ClampToWord(static_cast<int64_t>((v + RoundingBias) - RoundingBias));
}

// ---- ARGB integer family: one class per memory layout ----------------------------------

/// Packed byte and word formats. Every field is at most 8 bits wide, so each channel maps
/// through a 256-entry table built once per run with UnpackChannels and PackChannels: the
/// run gives exactly what those routines give, the channels being independent bit fields.
template <int Bytes>
class TPackedArgb {
 public:
  static constexpr int Bpp = Bytes;

  explicit TPackedArgb(const TImageFormatInfo& info)
      : layout_(*info.PackedLayout), hasAlpha_(info.HasAlpha), swapsRedBlue_(info.SwapsRedBlue) {
    for (uint32_t v = 0; v < 256; ++v) {
      uint8_t a, r, g, b;
      UnpackChannels(layout_, v << layout_.AShift, a, r, g, b);
      loadA_[v] = Expand8To16(a);
      UnpackChannels(layout_, v << layout_.RShift, a, r, g, b);
      loadR_[v] = Expand8To16(r);
      UnpackChannels(layout_, v << layout_.GShift, a, r, g, b);
      loadG_[v] = Expand8To16(g);
      UnpackChannels(layout_, v << layout_.BShift, a, r, g, b);
      loadB_[v] = Expand8To16(b);
      const auto c = static_cast<uint8_t>(v);
      storeA_[v] = PackChannels(layout_, c, 0, 0, 0);
      storeR_[v] = PackChannels(layout_, 0, c, 0, 0);
      storeG_[v] = PackChannels(layout_, 0, 0, c, 0);
      storeB_[v] = PackChannels(layout_, 0, 0, 0, c);
    }
  }

  [[nodiscard]] TPixel64 Load(const uint8_t* p) const {
    const uint32_t v = Bytes == 1 ? p[0] : ReadWord(p);
    TPixel64 pix{loadB_[Field(v, layout_.BMask, layout_.BShift)], loadG_[Field(v, layout_.GMask, layout_.GShift)],
                 loadR_[Field(v, layout_.RMask, layout_.RShift)], loadA_[Field(v, layout_.AMask, layout_.AShift)]};
    if (!hasAlpha_) pix.A = 65535;
    if (swapsRedBlue_) std::swap(pix.R, pix.B);
    return pix;
  }

  void Store(uint8_t* p, TPixel64 pix) const {
    if (swapsRedBlue_) std::swap(pix.R, pix.B);
    const uint32_t v = storeA_[pix.A >> 8] | storeR_[pix.R >> 8] | storeG_[pix.G >> 8] | storeB_[pix.B >> 8];
    if constexpr (Bytes == 1)
      p[0] = static_cast<uint8_t>(v);
    else
      WriteWord(p, static_cast<uint16_t>(v));
  }

 private:
  [[nodiscard]] static uint32_t Field(uint32_t v, uint32_t mask, uint8_t shift) {
    return ((v & mask) >> shift) & 0xFFu;
  }

  TPackedPixelLayout layout_;
  bool hasAlpha_, swapsRedBlue_;
  std::array<uint16_t, 256> loadA_, loadR_, loadG_, loadB_;
  std::array<uint32_t, 256> storeA_, storeR_, storeG_, storeB_;
};

/// R8G8B8 (3 bytes), A8R8G8B8 and X8R8G8B8 (4 bytes).
template <int Bytes>
class TByteArgb {
 public:
  static constexpr int Bpp = Bytes;

  explicit TByteArgb(const TImageFormatInfo& info) : hasAlpha_(info.HasAlpha), swapsRedBlue_(info.SwapsRedBlue) {}

  [[nodiscard]] TPixel64 Load(const uint8_t* p) const {
    TPixel64 pix{Expand8To16(p[0]), Expand8To16(p[1]), Expand8To16(p[2]), 0};
    if constexpr (Bytes == 4) pix.A = Expand8To16(p[3]);
    if (!hasAlpha_) pix.A = 65535;
    if (swapsRedBlue_) std::swap(pix.R, pix.B);
    return pix;
  }

  void Store(uint8_t* p, TPixel64 pix) const {
    if (swapsRedBlue_) std::swap(pix.R, pix.B);
    p[0] = Shrink16To8(pix.B);
    p[1] = Shrink16To8(pix.G);
    p[2] = Shrink16To8(pix.R);
    // The fourth byte of X8R8G8B8 receives the alpha as well.
    if constexpr (Bytes == 4) p[3] = Shrink16To8(pix.A);
  }

 private:
  bool hasAlpha_, swapsRedBlue_;
};

/// 16-bit channels: B, G, R (6 bytes) or B, G, R, A (8 bytes), possibly red-blue swapped.
template <int Bytes>
class TWordArgb {
 public:
  static constexpr int Bpp = Bytes;

  explicit TWordArgb(const TImageFormatInfo& info) : hasAlpha_(info.HasAlpha), swapsRedBlue_(info.SwapsRedBlue) {}

  [[nodiscard]] TPixel64 Load(const uint8_t* p) const {
    TPixel64 pix{ReadWord(p), ReadWord(p + 2), ReadWord(p + 4), 0};
    if constexpr (Bytes == 8) pix.A = ReadWord(p + 6);
    if (!hasAlpha_) pix.A = 65535;
    if (swapsRedBlue_) std::swap(pix.R, pix.B);
    return pix;
  }

  void Store(uint8_t* p, TPixel64 pix) const {
    if (swapsRedBlue_) std::swap(pix.R, pix.B);
    WriteWord(p, pix.B);
    WriteWord(p + 2, pix.G);
    WriteWord(p + 4, pix.R);
    if constexpr (Bytes == 8) WriteWord(p + 6, pix.A);
  }

 private:
  bool hasAlpha_, swapsRedBlue_;
};

template <typename TVisit>
void VisitArgbLayout(const TImageFormatInfo& info, TVisit&& visit) {
  switch (info.BytesPerPixel) {
    case 1:
    case 2:
      if (info.PackedLayout == nullptr) return;
      if (info.BytesPerPixel == 1) return visit(TPackedArgb<1>(info));
      return visit(TPackedArgb<2>(info));
    case 3:
      return visit(TByteArgb<3>(info));
    case 4:
      return visit(TByteArgb<4>(info));
    case 6:
      return visit(TWordArgb<6>(info));
    case 8:
      return visit(TWordArgb<8>(info));
    default:
      return;  // no ARGB format has another size
  }
}

// ---- Gray family ------------------------------------------------------------------------

/// Gray8 (1), A8Gray8 (2, alpha), Gray16 (2), A16Gray16 (4, alpha), Gray32 (4), Gray64 (8).
template <int Bytes, bool Alpha>
class TGrayLayout {
 public:
  static constexpr int Bpp = Bytes;

  explicit TGrayLayout(const TImageFormatInfo&) {}

  [[nodiscard]] TGray64 Load(const uint8_t* p) const {
    TGray64 g;  // opaque unless the layout stores alpha
    if constexpr (Bytes == 1) {
      g.W3 = Expand8To16(p[0]);
    } else if constexpr (Bytes == 2 && Alpha) {
      g.W3 = Expand8To16(p[0]);
      g.A = Expand8To16(p[1]);
    } else if constexpr (Bytes == 2) {
      g.W3 = ReadWord(p);
    } else if constexpr (Bytes == 4 && Alpha) {
      g.W3 = ReadWord(p);
      g.A = ReadWord(p + 2);
    } else if constexpr (Bytes == 4) {  // one 32-bit value: the low word comes first
      g.W2 = ReadWord(p);
      g.W3 = ReadWord(p + 2);
    } else {
      g.W0 = ReadWord(p);
      g.W1 = ReadWord(p + 2);
      g.W2 = ReadWord(p + 4);
      g.W3 = ReadWord(p + 6);
    }
    return g;
  }

  void Store(uint8_t* p, const TGray64& g) const {
    if constexpr (Bytes == 1) {
      p[0] = Shrink16To8(g.W3);
    } else if constexpr (Bytes == 2 && Alpha) {
      p[0] = Shrink16To8(g.W3);
      p[1] = Shrink16To8(g.A);
    } else if constexpr (Bytes == 2) {
      WriteWord(p, g.W3);
    } else if constexpr (Bytes == 4 && Alpha) {
      WriteWord(p, g.W3);
      WriteWord(p + 2, g.A);
    } else if constexpr (Bytes == 4) {
      WriteWord(p, g.W2);
      WriteWord(p + 2, g.W3);
    } else {
      WriteWord(p, g.W0);
      WriteWord(p + 2, g.W1);
      WriteWord(p + 4, g.W2);
      WriteWord(p + 6, g.W3);
    }
  }
};

template <typename TVisit>
void VisitGrayLayout(const TImageFormatInfo& info, TVisit&& visit) {
  switch (info.BytesPerPixel) {
    case 1:
      return visit(TGrayLayout<1, false>(info));
    case 2:
      if (info.HasAlpha) return visit(TGrayLayout<2, true>(info));
      return visit(TGrayLayout<2, false>(info));
    case 4:
      if (info.HasAlpha) return visit(TGrayLayout<4, true>(info));
      return visit(TGrayLayout<4, false>(info));
    case 8:
      return visit(TGrayLayout<8, false>(info));
    default:
      return;
  }
}

// ---- Floating-point family --------------------------------------------------------------

/// R32F (4), four floats (16), R16F (2), four half floats (8). No clamping on either side.
template <int Bytes>
class TFloatLayout {
 public:
  static constexpr int Bpp = Bytes;

  explicit TFloatLayout(const TImageFormatInfo& info) : hasAlpha_(info.HasAlpha), swapsRedBlue_(info.SwapsRedBlue) {}

  [[nodiscard]] TPixelFP Load(const uint8_t* p) const {
    TPixelFP f{0.0f, 0.0f, 0.0f, 0.0f};
    if constexpr (Bytes == 4) {
      f.R = ReadFloat(p);
    } else if constexpr (Bytes == 16) {
      f = {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), ReadFloat(p + 12)};
    } else if constexpr (Bytes == 2) {
      f.R = HalfToFloat(ReadWord(p));
    } else {
      f = {HalfToFloat(ReadWord(p)), HalfToFloat(ReadWord(p + 2)), HalfToFloat(ReadWord(p + 4)),
           HalfToFloat(ReadWord(p + 6))};
    }
    if (!hasAlpha_) f.A = 1.0f;
    if (swapsRedBlue_) std::swap(f.R, f.B);
    return f;
  }

  void Store(uint8_t* p, TPixelFP f) const {
    if (swapsRedBlue_) std::swap(f.R, f.B);
    if constexpr (Bytes == 4) {
      WriteFloat(p, f.R);
    } else if constexpr (Bytes == 16) {
      WriteFloat(p, f.B);
      WriteFloat(p + 4, f.G);
      WriteFloat(p + 8, f.R);
      WriteFloat(p + 12, f.A);
    } else if constexpr (Bytes == 2) {
      WriteWord(p, FloatToHalf(f.R));
    } else {
      WriteWord(p, FloatToHalf(f.B));
      WriteWord(p + 2, FloatToHalf(f.G));
      WriteWord(p + 4, FloatToHalf(f.R));
      WriteWord(p + 6, FloatToHalf(f.A));
    }
  }

  // Four half floats go a run at a time through the kernel table's half-float kernels.
  static constexpr bool InRuns = Bytes == 8;

  void LoadRun(int32_t n, const uint8_t* p, TPixelFP* pixels) const {
    halvesToFloats_(p, &pixels[0].B, 4 * size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      if (!hasAlpha_) pixels[i].A = 1.0f;
      if (swapsRedBlue_) std::swap(pixels[i].R, pixels[i].B);
    }
  }

  void StoreRun(int32_t n, TPixelFP* pixels, uint8_t* p) const {
    if (swapsRedBlue_)
      for (int32_t i = 0; i < n; ++i) std::swap(pixels[i].R, pixels[i].B);
    floatsToHalves_(&pixels[0].B, p, 4 * size_t(n));
  }

 private:
  bool hasAlpha_, swapsRedBlue_;
  THalvesToFloats halvesToFloats_ = Kernels().HalvesToFloats;
  TFloatsToHalves floatsToHalves_ = Kernels().FloatsToHalves;
};

static_assert(sizeof(TPixelFP) == 4 * sizeof(float) && sizeof(TPixel64) == 4 * sizeof(uint16_t),
              "a run of pixels is a run of channels");

template <typename TVisit>
void VisitFloatLayout(const TImageFormatInfo& info, TVisit&& visit) {
  switch (info.BytesPerPixel) {
    case 2:
      return visit(TFloatLayout<2>(info));
    case 4:
      return visit(TFloatLayout<4>(info));
    case 8:
      return visit(TFloatLayout<8>(info));
    case 16:
      return visit(TFloatLayout<16>(info));
    default:
      return;
  }
}

// ---- Indexed family ---------------------------------------------------------------------

/// Index targets of 1, 2 or 4 bytes.
template <int Bytes>
class TIndexLayout {
 public:
  static constexpr int Bpp = Bytes;

  explicit TIndexLayout(const TImageFormatInfo&) {}

  void Store(uint8_t* p, uint32_t index) const {
    if constexpr (Bytes == 1)
      p[0] = static_cast<uint8_t>(index);
    else if constexpr (Bytes == 2)
      WriteWord(p, static_cast<uint16_t>(index));
    else
      WriteLongWord(p, index);
  }
};

template <typename TVisit>
void VisitIndexLayout(const TImageFormatInfo& info, TVisit&& visit) {
  switch (info.BytesPerPixel) {
    case 1:
      return visit(TIndexLayout<1>(info));
    case 2:
      return visit(TIndexLayout<2>(info));
    case 4:
      return visit(TIndexLayout<4>(info));
    default:
      return;
  }
}

/// Indexed sources read one index byte, so a pixel depends only on its palette entry: every
/// possible entry is converted once into target bytes and each pixel copies its entry's
/// bytes. Indices past the palette, or a missing palette, read as an all-zero entry.
template <int TargetBytes, typename TFill>
void MapPaletteEntries(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32* palette,
                       const TImageFormatInfo& sourceInfo, TFill&& fill) {
  std::array<uint8_t, 256 * TargetBytes> entries{};
  const int32_t usable = palette == nullptr ? 0 : std::clamp(sourceInfo.PaletteSize, 0, 256);
  for (int32_t i = 0; i < 256; ++i)
    fill(entries.data() + i * TargetBytes, i < usable ? palette[i] : TPixel32{0, 0, 0, 0});
  const int32_t step = sourceInfo.BytesPerPixel;
  for (int32_t i = 0; i < count; ++i, source += step, target += TargetBytes)
    std::memcpy(target, entries.data() + size_t(LoadIndex(source, sourceInfo)) * TargetBytes, TargetBytes);
}

// ---- The walk ---------------------------------------------------------------------------

template <typename TLayout>
concept InRuns = TLayout::InRuns;

/// Pixels a run walk holds at a time.
constexpr int32_t RunPixels = 64;

/// Loads runs of source pixels into a buffer, maps the buffer with mapRun(n, in, out) and
/// stores it: the layouts and maps whose vector kernels work on whole runs of channels.
template <typename TIn, typename TOut, typename TSource, typename TTarget, typename TMapRun>
[[gnu::flatten]] void WalkInRuns(int32_t count, const uint8_t* source, uint8_t* target, const TSource& from,
                                 const TTarget& to, TMapRun mapRun) {
  TIn in[RunPixels];
  TOut out[RunPixels];
  for (int32_t done = 0; done < count; done += RunPixels) {
    const int32_t n = std::min(RunPixels, count - done);
    if constexpr (InRuns<TSource>) {
      from.LoadRun(n, source, in);
    } else {
      for (int32_t i = 0; i < n; ++i) in[i] = from.Load(source + i * TSource::Bpp);
    }
    mapRun(n, in, out);
    if constexpr (InRuns<TTarget>) {
      to.StoreRun(n, out, target);
    } else {
      for (int32_t i = 0; i < n; ++i) to.Store(target + i * TTarget::Bpp, out[i]);
    }
    source += n * TSource::Bpp;
    target += n * TTarget::Bpp;
  }
}

/// Loads each source pixel, maps the working record and stores it. Flattened: with this
/// many instantiations the compiler would otherwise call the per-pixel steps out of line.
template <typename TSource, typename TTarget, typename TMap>
[[gnu::flatten]] void Walk(int32_t count, const uint8_t* source, uint8_t* target, const TSource& from,
                           const TTarget& to, TMap map) {
  if constexpr (InRuns<TSource> || InRuns<TTarget>) {
    using TIn = decltype(from.Load(source));
    using TOut = std::decay_t<decltype(map(std::declval<TIn>()))>;
    WalkInRuns<TIn, TOut>(count, source, target, from, to, [&map](int32_t n, const TIn* in, TOut* out) {
      for (int32_t i = 0; i < n; ++i) out[i] = map(in[i]);
    });
  } else {
    for (int32_t i = 0; i < count; ++i, source += TSource::Bpp, target += TTarget::Bpp)
      to.Store(target, map(from.Load(source)));
  }
}

[[nodiscard]] TPixel64 ExpandEntry(TPixel32 e) {
  return {Expand8To16(e.B), Expand8To16(e.G), Expand8To16(e.R), Expand8To16(e.A)};
}

// ---- Fast paths of the 8-bit layouts ----------------------------------------------------
// The word-at-a-time loops read pixel bytes as little-endian words, as every pixel buffer is.
static_assert(std::endian::native == std::endian::little);

/// R8G8B8 to a 4-byte format: B, G, R copied; the fourth byte is the given alpha byte
/// (255 for A8R8G8B8, 0 for the unused byte of X8R8G8B8). Four pixels are three words.
void RgbToFourBytes(int32_t count, const uint8_t* source, uint8_t* target, uint32_t alpha) {
  const uint32_t a = alpha << 24;
  int32_t i = 0;
  for (; i + 4 <= count; i += 4, source += 12, target += 16) {
    const uint32_t w0 = ReadLongWord(source), w1 = ReadLongWord(source + 4), w2 = ReadLongWord(source + 8);
    WriteLongWord(target, (w0 & 0xFFFFFFu) | a);
    WriteLongWord(target + 4, ((w0 >> 24 | w1 << 8) & 0xFFFFFFu) | a);
    WriteLongWord(target + 8, ((w1 >> 16 | w2 << 16) & 0xFFFFFFu) | a);
    WriteLongWord(target + 12, (w2 >> 8) | a);
  }
  for (; i < count; ++i, source += 3, target += 4)
    WriteLongWord(target, uint32_t(source[0]) | uint32_t(source[1]) << 8 | uint32_t(source[2]) << 16 | a);
}

/// A 4-byte format to R8G8B8: B, G, R copied. Four pixels make three words.
void FourBytesToRgb(int32_t count, const uint8_t* source, uint8_t* target) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4, source += 16, target += 12) {
    const uint32_t p0 = ReadLongWord(source), p1 = ReadLongWord(source + 4), p2 = ReadLongWord(source + 8),
                   p3 = ReadLongWord(source + 12);
    WriteLongWord(target, (p0 & 0xFFFFFFu) | p1 << 24);
    WriteLongWord(target + 4, ((p1 >> 8) & 0xFFFFu) | p2 << 16);
    WriteLongWord(target + 8, ((p2 >> 16) & 0xFFu) | p3 << 8);
  }
  for (; i < count; ++i, source += 4, target += 3) {
    target[0] = source[0];
    target[1] = source[1];
    target[2] = source[2];
  }
}

void Gray8ToRgb(int32_t count, const uint8_t* source, uint8_t* target) {
  for (int32_t i = 0; i < count; ++i, target += 3) target[0] = target[1] = target[2] = source[i];
}

/// Gray8 to a 4-byte format: the gray replicated into B, G, R and the given alpha byte.
void Gray8ToFourBytes(int32_t count, const uint8_t* source, uint8_t* target, uint32_t alpha) {
  for (int32_t i = 0; i < count; ++i, target += 4) {
    const uint32_t v = uint32_t(source[i]) * 0x010101u | alpha << 24;
    std::memcpy(target, &v, 4);
  }
}

}  // namespace

// ---- The converters ---------------------------------------------------------------------

void ConvertArgbToArgb(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*, TPalette32*,
                       const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  if (sourceInfo.BytesPerPixel == 3 && targetInfo.BytesPerPixel == 4)
    return RgbToFourBytes(count, source, target, targetInfo.HasAlpha ? 255u : 0u);
  if (sourceInfo.BytesPerPixel == 4 && targetInfo.BytesPerPixel == 3) return FourBytesToRgb(count, source, target);
  VisitArgbLayout(sourceInfo, [&](const auto& from) {
    VisitArgbLayout(targetInfo,
                    [&](const auto& to) { Walk(count, source, target, from, to, [](TPixel64 p) { return p; }); });
  });
}

void ConvertArgbToGray(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*, TPalette32*,
                       const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  if (targetInfo.Id == Gray8 && sourceInfo.BytesPerPixel == 3) return Kernels().Gray8FromBgr(count, source, target);
  if (targetInfo.Id == Gray8 && sourceInfo.BytesPerPixel == 4) return Kernels().Gray8FromBgra(count, source, target);
  VisitArgbLayout(sourceInfo, [&](const auto& from) {
    VisitGrayLayout(targetInfo, [&](const auto& to) {
      Walk(count, source, target, from, to, [](TPixel64 p) {
        TGray64 g;
        g.W3 = LuminanceOfWords(p.R, p.G, p.B);
        g.A = p.A;
        return g;
      });
    });
  });
}

void ConvertArgbToFloat(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*, TPalette32*,
                        const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  VisitArgbLayout(sourceInfo, [&](const auto& from) {
    VisitFloatLayout(targetInfo, [&](const auto& to) {
      Walk(count, source, target, from, to, [](TPixel64 p) {
        return TPixelFP{WordToFloat(p.B), WordToFloat(p.G), WordToFloat(p.R), WordToFloat(p.A)};
      });
    });
  });
}

void ConvertGrayToArgb(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*, TPalette32*,
                       const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  if (sourceInfo.Id == Gray8 && targetInfo.BytesPerPixel == 3) return Gray8ToRgb(count, source, target);
  if (sourceInfo.Id == Gray8 && targetInfo.BytesPerPixel == 4)
    return Gray8ToFourBytes(count, source, target, targetInfo.HasAlpha ? 255u : 0u);
  VisitGrayLayout(sourceInfo, [&](const auto& from) {
    VisitArgbLayout(targetInfo, [&](const auto& to) {
      Walk(count, source, target, from, to, [](const TGray64& g) { return TPixel64{g.W3, g.W3, g.W3, g.A}; });
    });
  });
}

void ConvertGrayToGray(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*, TPalette32*,
                       const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  if (sourceInfo.Id == Gray8 && targetInfo.Id == Gray16) {
    for (int32_t i = 0; i < count; ++i) WriteWord(target + 2 * i, Expand8To16(source[i]));
    return;
  }
  if (sourceInfo.Id == Gray16 && targetInfo.Id == Gray8) {
    // A plain shift here, unlike the Shrink16To8 of every other narrowing.
    for (int32_t i = 0; i < count; ++i) target[i] = static_cast<uint8_t>(ReadWord(source + 2 * i) >> 8);
    return;
  }
  VisitGrayLayout(sourceInfo, [&](const auto& from) {
    VisitGrayLayout(targetInfo,
                    [&](const auto& to) { Walk(count, source, target, from, to, [](const TGray64& g) { return g; }); });
  });
}

void ConvertGrayToFloat(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*, TPalette32*,
                        const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  VisitGrayLayout(sourceInfo, [&](const auto& from) {
    VisitFloatLayout(targetInfo, [&](const auto& to) {
      Walk(count, source, target, from, to, [](const TGray64& g) {
        const float v = WordToFloat(g.W3);
        return TPixelFP{v, v, v, WordToFloat(g.A)};
      });
    });
  });
}

void ConvertGrayToIndexed(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*,
                          TPalette32* targetPalette, const TImageFormatInfo& sourceInfo,
                          const TImageFormatInfo& targetInfo) {
  if (targetPalette != nullptr) FillGrayPalette(targetPalette, targetInfo.PaletteSize);
  if (sourceInfo.Id == Gray8 && targetInfo.Id == Index8) {
    if (count > 0) std::memcpy(target, source, size_t(count));
    return;
  }
  // The top log2(PaletteSize) bits of the 16-bit gray pick the ramp entry; alpha is dropped.
  const int paletteBits = targetInfo.PaletteSize > 0 ? std::bit_width(uint32_t(targetInfo.PaletteSize)) - 1 : 0;
  const int shift = 16 - std::min(paletteBits, 16);
  VisitGrayLayout(sourceInfo, [&](const auto& from) {
    VisitIndexLayout(targetInfo, [&](const auto& to) {
      Walk(count, source, target, from, to, [shift](const TGray64& g) { return uint32_t(g.W3) >> shift; });
    });
  });
}

void ConvertFloatToArgb(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*, TPalette32*,
                        const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  VisitFloatLayout(sourceInfo, [&](const auto& from) {
    VisitArgbLayout(targetInfo, [&](const auto& to) {
      // Clamped, scaled and rounded a run of channels at a time by the kernel table.
      const TUnitsToWords unitsToWords = Kernels().UnitsToWords;
      WalkInRuns<TPixelFP, TPixel64>(count, source, target, from, to,
                                     [unitsToWords](int32_t n, const TPixelFP* in, TPixel64* out) {
                                       unitsToWords(&in[0].B, &out[0].B, 4 * size_t(n));
                                     });
    });
  });
}

void ConvertFloatToGray(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*, TPalette32*,
                        const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  VisitFloatLayout(sourceInfo, [&](const auto& from) {
    VisitGrayLayout(targetInfo, [&](const auto& to) {
      Walk(count, source, target, from, to, [](TPixelFP f) {
        ClampPixelFP(f);
        TGray64 g;
        g.A = UnitToWord(f.A);  // one channel: the scalar rounding
        g.W3 = RoundToWord(Luminance(f.R, f.G, f.B) * double(Float65535));
        return g;
      });
    });
  });
}

void ConvertFloatToFloat(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*, TPalette32*,
                         const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  VisitFloatLayout(sourceInfo, [&](const auto& from) {
    VisitFloatLayout(targetInfo,
                     [&](const auto& to) { Walk(count, source, target, from, to, [](TPixelFP f) { return f; }); });
  });
}

void ConvertIndexedToArgb(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32* sourcePalette,
                          TPalette32*, const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  if (targetInfo.Id == A8R8G8B8) {
    return MapPaletteEntries<4>(count, source, target, sourcePalette, sourceInfo, [](uint8_t* p, TPixel32 e) {
      const uint32_t v = e.Color();
      std::memcpy(p, &v, 4);
    });
  }
  if (targetInfo.Id == R8G8B8) {
    return MapPaletteEntries<3>(count, source, target, sourcePalette, sourceInfo, [](uint8_t* p, TPixel32 e) {
      p[0] = e.B;
      p[1] = e.G;
      p[2] = e.R;
    });
  }
  VisitArgbLayout(targetInfo, [&](const auto& to) {
    using TTarget = std::decay_t<decltype(to)>;
    MapPaletteEntries<TTarget::Bpp>(count, source, target, sourcePalette, sourceInfo,
                                    [&to](uint8_t* p, TPixel32 e) { to.Store(p, ExpandEntry(e)); });
  });
}

void ConvertIndexedToGray(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32* sourcePalette,
                          TPalette32*, const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  if (targetInfo.Id == Gray8) {
    return MapPaletteEntries<1>(count, source, target, sourcePalette, sourceInfo,
                                [](uint8_t* p, TPixel32 e) { p[0] = LuminanceOfBytes(e.R, e.G, e.B); });
  }
  VisitGrayLayout(targetInfo, [&](const auto& to) {
    using TTarget = std::decay_t<decltype(to)>;
    MapPaletteEntries<TTarget::Bpp>(count, source, target, sourcePalette, sourceInfo, [&to](uint8_t* p, TPixel32 e) {
      TGray64 g;
      g.W3 = Expand8To16(LuminanceOfBytes(e.R, e.G, e.B));
      g.A = Expand8To16(e.A);
      to.Store(p, g);
    });
  });
}

void ConvertIndexedToFloat(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32* sourcePalette,
                           TPalette32*, const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  VisitFloatLayout(targetInfo, [&](const auto& to) {
    using TTarget = std::decay_t<decltype(to)>;
    MapPaletteEntries<TTarget::Bpp>(count, source, target, sourcePalette, sourceInfo, [&to](uint8_t* p, TPixel32 e) {
      to.Store(p, TPixelFP{ByteToFloat(e.B), ByteToFloat(e.G), ByteToFloat(e.R), ByteToFloat(e.A)});
    });
  });
}

// ---- Choosing a converter ---------------------------------------------------------------

namespace {

constexpr int FamilyCount = 5;

// Rows: source family; columns: target family; both in the order of TFormatFamily
// (block, indexed, gray, floating point, ARGB). Block formats go through block coding, and
// the one indexed format is never converted to itself.
constexpr TConvertPixelRun ConverterTable[FamilyCount][FamilyCount] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, ConvertIndexedToGray, ConvertIndexedToFloat, ConvertIndexedToArgb},
    {nullptr, ConvertGrayToIndexed, ConvertGrayToGray, ConvertGrayToFloat, ConvertGrayToArgb},
    {nullptr, ConvertFloatToIndexed, ConvertFloatToGray, ConvertFloatToFloat, ConvertFloatToArgb},
    {nullptr, ConvertArgbToIndexed, ConvertArgbToGray, ConvertArgbToFloat, ConvertArgbToArgb},
};

static_assert(int(TFormatFamily::Block) == 0 && int(TFormatFamily::Indexed) == 1 && int(TFormatFamily::Gray) == 2 &&
              int(TFormatFamily::Float) == 3 && int(TFormatFamily::ARGB) == 4);

}  // namespace

TConvertPixelRun FindConverter(const TImageFormatInfo& source, const TImageFormatInfo& target) {
  return ConverterTable[int(FamilyOf(source))][int(FamilyOf(target))];
}

}  // namespace imaging
