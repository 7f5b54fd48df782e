// The reconstruction of filtered PNG rows, alone or with the sample order exchange folded
// in, and the exchange itself. The plain forms here are the reference of the vector forms
// (the kernel table holds those of the level in force). The serial filters (Sub, Average, Paeth)
// keep the pixel to the left in locals and run over whole pixels, so that the channels of a
// pixel are worked on side by side.
#include "PngRows.h"

#include <cstring>
#include <utility>

#include "KernelTable.h"
#include "PngReconstructKernels.h"

namespace imaging::png {

namespace {

// The filtered bytes of one pixel as the reconstruction reads them, either as they stand or
// moved into memory order (byte k of the result is byte From[k] of the stored pixel). A
// pixel is read whole before any of it is written, so that row may be raw itself.
template <int32_t D>
struct TStoredPixels {
  const uint8_t* Raw;
  void Read(int32_t i, uint8_t (&x)[D]) const {
    for (int32_t k = 0; k < D; ++k) x[k] = Raw[i + k];
  }
};
template <int32_t D>
struct TReorderedPixels {
  const uint8_t* Raw;
  const uint8_t* From;
  void Read(int32_t i, uint8_t (&x)[D]) const {
    for (int32_t k = 0; k < D; ++k) x[k] = Raw[i + From[k]];
  }
};

// Reconstruction for a filter distance known at compile time (the common pixel sizes). The
// bytes after the last whole pixel (rows of packed pixels only) are read as they stand.
template <int32_t D, class TPixels>
struct TReconstruct {
  static void None(const TPixels& pixels, uint8_t* row, int32_t n) {
    uint8_t x[D];
    for (int32_t i = 0; i + D <= n; i += D) {
      pixels.Read(i, x);
      for (int32_t k = 0; k < D; ++k) row[i + k] = x[k];
    }
  }

  static void Up(const TPixels& pixels, uint8_t* row, const uint8_t* prior, int32_t n) {
    uint8_t x[D];
    for (int32_t i = 0; i + D <= n; i += D) {
      pixels.Read(i, x);
      for (int32_t k = 0; k < D; ++k) row[i + k] = static_cast<uint8_t>(x[k] + prior[i + k]);
    }
  }

  static void Sub(const TPixels& pixels, const uint8_t* raw, uint8_t* row, int32_t n) {
    uint8_t a[D] = {};
    uint8_t x[D];
    int32_t i = 0;
    for (; i + D <= n; i += D) {
      pixels.Read(i, x);
      for (int32_t k = 0; k < D; ++k) row[i + k] = a[k] = static_cast<uint8_t>(x[k] + a[k]);
    }
    for (int32_t k = 0; i < n; ++i, ++k) row[i] = static_cast<uint8_t>(raw[i] + a[k]);
  }

  static void Average(const TPixels& pixels, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n) {
    uint8_t a[D] = {};
    uint8_t x[D];
    int32_t i = 0;
    for (; i + D <= n; i += D) {
      pixels.Read(i, x);
      for (int32_t k = 0; k < D; ++k) row[i + k] = a[k] = static_cast<uint8_t>(x[k] + ((a[k] + prior[i + k]) >> 1));
    }
    for (int32_t k = 0; i < n; ++i, ++k) row[i] = static_cast<uint8_t>(raw[i] + ((a[k] + prior[i]) >> 1));
  }

  static void Paeth(const TPixels& pixels, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n) {
    uint8_t a[D] = {};
    uint8_t c[D] = {};
    uint8_t x[D];
    int32_t i = 0;
    for (; i + D <= n; i += D) {
      pixels.Read(i, x);
      for (int32_t k = 0; k < D; ++k) {
        const uint8_t b = prior[i + k];
        row[i + k] = a[k] = static_cast<uint8_t>(x[k] + PaethPredictor(a[k], b, c[k]));
        c[k] = b;
      }
    }
    for (int32_t k = 0; i < n; ++i, ++k) row[i] = static_cast<uint8_t>(raw[i] + PaethPredictor(a[k], prior[i], c[k]));
  }
};

// Any other distance: byte by byte, reading the reconstructed bytes back.
void SubAny(const uint8_t* raw, uint8_t* row, int32_t n, int32_t d) {
  for (int32_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(raw[i] + (i >= d ? row[i - d] : 0));
}
void AverageAny(const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n, int32_t d) {
  for (int32_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(raw[i] + (((i >= d ? row[i - d] : 0) + prior[i]) >> 1));
}
void PaethAny(const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n, int32_t d) {
  for (int32_t i = 0; i < n; ++i)
    row[i] = static_cast<uint8_t>(
        raw[i] + (i >= d ? PaethPredictor(row[i - d], prior[i], prior[i - d]) : PaethPredictor(0, prior[i], 0)));
}

template <int32_t D, class TPixels>
void ReconstructSerial(uint8_t type, const TPixels& pixels, const uint8_t* raw, uint8_t* row, const uint8_t* prior,
                       int32_t n) {
  switch (type) {
    case FilterSub: TReconstruct<D, TPixels>::Sub(pixels, raw, row, n); break;
    case FilterAverage: TReconstruct<D, TPixels>::Average(pixels, raw, row, prior, n); break;
    default: TReconstruct<D, TPixels>::Paeth(pixels, raw, row, prior, n); break;
  }
}

template <int32_t D>
void ReconstructStored(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n) {
  ReconstructSerial<D>(type, TStoredPixels<D>{raw}, raw, row, prior, n);
}

bool IsKnownType(uint8_t type) { return type <= FilterPaeth; }

// The plain form of ReconstructRow.
bool ReconstructRowPlain(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t rowBytes,
                         int32_t distance) {
  switch (type) {
    case FilterNone:
      // row may lie a few bytes before raw in the same buffer.
      if (raw != row) std::memmove(row, raw, static_cast<size_t>(rowBytes));
      return true;
    case FilterUp:
      for (int32_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(raw[i] + prior[i]);
      return true;
    case FilterSub:
    case FilterAverage:
    case FilterPaeth: break;
    default: return false;
  }
  switch (distance) {
    case 1: ReconstructStored<1>(type, raw, row, prior, rowBytes); break;
    case 2: ReconstructStored<2>(type, raw, row, prior, rowBytes); break;
    case 3: ReconstructStored<3>(type, raw, row, prior, rowBytes); break;
    case 4: ReconstructStored<4>(type, raw, row, prior, rowBytes); break;
    case 6: ReconstructStored<6>(type, raw, row, prior, rowBytes); break;
    case 8: ReconstructStored<8>(type, raw, row, prior, rowBytes); break;
    default:
      if (type == FilterSub)
        SubAny(raw, row, rowBytes, distance);
      else if (type == FilterAverage)
        AverageAny(raw, row, prior, rowBytes, distance);
      else
        PaethAny(raw, row, prior, rowBytes, distance);
      break;
  }
  return true;
}

// Where each byte of a memory-order pixel comes from in the stored pixel, found by
// exchanging the pixel 0, 1, 2, ...; false when the order leaves pixels of this row as
// they are (or does not describe them).
bool PixelSourcesOf(const TSampleOrder& order, int32_t distance, int32_t rowBytes, uint8_t (&from)[8]) {
  if (!order.ChangesAnything() || order.Channels * order.SampleBytes != distance || distance > 8 ||
      rowBytes % distance != 0)
    return false;
  bool identity = true;
  for (int32_t k = 0; k < 8; ++k) from[k] = static_cast<uint8_t>(k);
  ExchangeSampleOrder(from, 1, order);
  for (int32_t k = 0; k < distance; ++k) identity = identity && from[k] == k;
  return !identity;
}

template <int32_t D>
void ReconstructReordered(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n,
                          const uint8_t* from) {
  const TReorderedPixels<D> pixels{raw, from};
  switch (type) {
    case FilterNone: TReconstruct<D, TReorderedPixels<D>>::None(pixels, row, n); break;
    case FilterUp: TReconstruct<D, TReorderedPixels<D>>::Up(pixels, row, prior, n); break;
    default: ReconstructSerial<D>(type, pixels, raw, row, prior, n); break;
  }
}

// The plain form of ReconstructRowInOrder.
bool ReconstructRowInOrderPlain(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior,
                                int32_t rowBytes, int32_t distance, const TSampleOrder& order) {
  uint8_t from[8];
  if (!PixelSourcesOf(order, distance, rowBytes, from))
    return ReconstructRowPlain(type, raw, row, prior, rowBytes, distance);
  if (!IsKnownType(type)) return false;
  switch (distance) {
    case 2: ReconstructReordered<2>(type, raw, row, prior, rowBytes, from); break;
    case 3: ReconstructReordered<3>(type, raw, row, prior, rowBytes, from); break;
    case 4: ReconstructReordered<4>(type, raw, row, prior, rowBytes, from); break;
    case 6: ReconstructReordered<6>(type, raw, row, prior, rowBytes, from); break;
    default: ReconstructReordered<8>(type, raw, row, prior, rowBytes, from); break;
  }
  return true;
}

#if VELORN_X86_SIMD
// The rows the vector forms are written for: the pixel sizes of PNG from 8 bits, less Paeth
// at distance 1, where one byte per step leaves the vector no faster than the plain form.
bool HasVectorForm(uint8_t type, int32_t distance) {
  if (distance == 1) return type != FilterPaeth;
  return distance == 2 || distance == 3 || distance == 4 || distance == 6 || distance == 8;
}

#endif

}  // namespace

TPixelShuffle PixelShuffleOf(const TSampleOrder& order, int32_t distance) {
  uint8_t from[8];
  if (!PixelSourcesOf(order, distance, distance, from)) return TPixelShuffle::None;
  const auto matches = [&](const uint8_t* pattern) {
    for (int32_t k = 0; k < distance; ++k)
      if (from[k] != pattern[k]) return false;
    return true;
  };
  static constexpr uint8_t SwapRedBlue8[4] = {2, 1, 0, 3};
  static constexpr uint8_t Swap16[8] = {1, 0, 3, 2, 5, 4, 7, 6};
  static constexpr uint8_t SwapRedBlue16[8] = {5, 4, 3, 2, 1, 0, 7, 6};
  if ((distance == 3 || distance == 4) && matches(SwapRedBlue8)) return TPixelShuffle::SwapRedBlue8;
  if (distance % 2 == 0 && matches(Swap16)) return TPixelShuffle::Swap16;
  if ((distance == 6 || distance == 8) && matches(SwapRedBlue16)) return TPixelShuffle::SwapRedBlue16;
  return TPixelShuffle::Other;
}

bool ReconstructRow(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t rowBytes,
                    int32_t distance) {
#if VELORN_X86_SIMD
  if (const TReconstructRowKernel vector = Kernels().PngReconstruct; vector != nullptr && HasVectorForm(type, distance))
    return vector(type, raw, row, prior, rowBytes, distance, TPixelShuffle::None);
#endif
  return ReconstructRowPlain(type, raw, row, prior, rowBytes, distance);
}

bool ReconstructRowInOrder(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t rowBytes,
                           int32_t distance, const TSampleOrder& order) {
#if VELORN_X86_SIMD
  if (const TReconstructRowKernel vector = Kernels().PngReconstruct; vector != nullptr && HasVectorForm(type, distance)) {
    const TPixelShuffle shuffle =
        rowBytes % distance == 0 ? PixelShuffleOf(order, distance) : TPixelShuffle::None;
    if (shuffle != TPixelShuffle::Other) return vector(type, raw, row, prior, rowBytes, distance, shuffle);
  }
#endif
  return ReconstructRowInOrderPlain(type, raw, row, prior, rowBytes, distance, order);
}

void ReconstructPaethRows(const uint8_t* rawA, uint8_t* rowA, const uint8_t* priorA, const uint8_t* rawB,
                          uint8_t* rowB, int32_t rowBytes, int32_t distance, const TSampleOrder& order) {
#if VELORN_X86_SIMD
  const TReconstructPaethRowsKernel vector = Kernels().PngPaethRows;
  if (vector != nullptr && (distance == 3 || distance == 4) && rowBytes % distance == 0) {
    const TPixelShuffle shuffle = PixelShuffleOf(order, distance);
    if (shuffle != TPixelShuffle::Other && vector(rawA, rowA, priorA, rawB, rowB, rowBytes, distance, shuffle)) return;
  }
#endif
  ReconstructRowInOrder(FilterPaeth, rawA, rowA, priorA, rowBytes, distance, order);
  ReconstructRowInOrder(FilterPaeth, rawB, rowB, rowA, rowBytes, distance, order);
}

void ExchangeSampleOrder(uint8_t* row, int32_t pixels, const TSampleOrder& order) {
  const int32_t channels = order.Channels;
  const bool swap = order.SwapRedBlue && channels >= 3;
  if (order.SampleBytes == 1) {
    if (!swap) return;
    for (int32_t x = 0; x < pixels; ++x, row += channels) std::swap(row[0], row[2]);
    return;
  }
  // 16-bit samples: the bytes of each sample reverse, and with a swap samples 0 and 2
  // trade places, both in one pass over the pixel.
  const int32_t pixelBytes = channels * 2;
  for (int32_t x = 0; x < pixels; ++x, row += pixelBytes) {
    if (swap) {
      const uint8_t r0 = row[0], r1 = row[1];
      row[0] = row[5];
      row[1] = row[4];
      row[4] = r1;
      row[5] = r0;
      std::swap(row[2], row[3]);
      for (int32_t s = 3; s < channels; ++s) std::swap(row[2 * s], row[2 * s + 1]);
    } else {
      for (int32_t s = 0; s < channels; ++s) std::swap(row[2 * s], row[2 * s + 1]);
    }
  }
}

}  // namespace imaging::png
