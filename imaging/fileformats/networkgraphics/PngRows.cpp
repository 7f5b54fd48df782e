// The reconstruction of filtered PNG rows and the sample order exchange. The serial
// filters (Sub, Average, Paeth) keep the pixel to the left in locals and run over whole
// pixels, so that the channels of a pixel are worked on side by side.
#include "PngRows.h"

#include <cstring>
#include <utility>

namespace imaging::png {

namespace {

// Reconstruction for a filter distance known at compile time (the common pixel sizes).
template <int32_t D>
struct TReconstruct {
  static void Sub(const uint8_t* raw, uint8_t* row, int32_t n) {
    uint8_t a[D] = {};
    int32_t i = 0;
    for (; i + D <= n; i += D)
      for (int32_t k = 0; k < D; ++k) row[i + k] = a[k] = static_cast<uint8_t>(raw[i + k] + a[k]);
    for (int32_t k = 0; i < n; ++i, ++k) row[i] = static_cast<uint8_t>(raw[i] + a[k]);
  }

  static void Average(const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n) {
    uint8_t a[D] = {};
    int32_t i = 0;
    for (; i + D <= n; i += D)
      for (int32_t k = 0; k < D; ++k)
        row[i + k] = a[k] = static_cast<uint8_t>(raw[i + k] + ((a[k] + prior[i + k]) >> 1));
    for (int32_t k = 0; i < n; ++i, ++k) row[i] = static_cast<uint8_t>(raw[i] + ((a[k] + prior[i]) >> 1));
  }

  static void Paeth(const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n) {
    uint8_t a[D] = {};
    uint8_t c[D] = {};
    int32_t i = 0;
    for (; i + D <= n; i += D)
      for (int32_t k = 0; k < D; ++k) {
        const uint8_t b = prior[i + k];
        row[i + k] = a[k] = static_cast<uint8_t>(raw[i + k] + PaethPredictor(a[k], b, c[k]));
        c[k] = b;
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

template <int32_t D>
void ReconstructSerial(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n) {
  switch (type) {
    case FilterSub: TReconstruct<D>::Sub(raw, row, n); break;
    case FilterAverage: TReconstruct<D>::Average(raw, row, prior, n); break;
    default: TReconstruct<D>::Paeth(raw, row, prior, n); break;
  }
}

}  // namespace

bool ReconstructRow(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t rowBytes,
                    int32_t distance) {
  switch (type) {
    case FilterNone:
      if (raw != row) std::memcpy(row, raw, static_cast<size_t>(rowBytes));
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
    case 1: ReconstructSerial<1>(type, raw, row, prior, rowBytes); break;
    case 2: ReconstructSerial<2>(type, raw, row, prior, rowBytes); break;
    case 3: ReconstructSerial<3>(type, raw, row, prior, rowBytes); break;
    case 4: ReconstructSerial<4>(type, raw, row, prior, rowBytes); break;
    case 6: ReconstructSerial<6>(type, raw, row, prior, rowBytes); break;
    case 8: ReconstructSerial<8>(type, raw, row, prior, rowBytes); break;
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
