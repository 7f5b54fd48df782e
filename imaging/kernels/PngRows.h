// Row-level work of the PNG coder: the five row filters in both directions, the adaptive
// filter choice, and the exchange between PNG's sample order and the pixel formats', also
// folded into the reconstruction of a row.
#pragma once

#include <cstdint>

namespace imaging::png {

/// The filter type byte that opens every stored row.
enum TFilterType : uint8_t { FilterNone = 0, FilterSub = 1, FilterUp = 2, FilterAverage = 3, FilterPaeth = 4 };
inline constexpr int32_t FilterTypeCount = 5;

/// The neighbour among a (left), b (above) and c (above-left) nearest to a + b - c; ties
/// go to a, then b. Written as selects, which compile without branches: the choice
/// follows the image content and cannot be predicted.
[[nodiscard]] constexpr uint8_t PaethPredictor(int32_t a, int32_t b, int32_t c) {
  const int32_t pa = b > c ? b - c : c - b;  // |p - a| with p = a + b - c
  const int32_t pb = a > c ? a - c : c - a;  // |p - b|
  const int32_t sum = a + b - 2 * c;
  const int32_t pc = sum >= 0 ? sum : -sum;  // |p - c|
  const int32_t nearer = pb < pa ? b : a;
  const int32_t distance = pb < pa ? pb : pa;
  return static_cast<uint8_t>(pc < distance ? c : nearer);
}

/// Undoes filter type t over rowBytes bytes: row[i] from raw[i] and the bytes already
/// reconstructed, with prior as the row above and distance the bytes of one pixel. row may
/// be raw itself or lie before it in the same buffer (each byte is read before anything
/// is written over it); prior must not overlap row. Returns false, writing nothing, for
/// an unknown type.
bool ReconstructRow(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t rowBytes,
                    int32_t distance);

/// Applies filter type t to a source row into out (rowBytes bytes), with prior as the
/// source row above; an unknown type copies the row unfiltered.
void FilterRow(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t rowBytes,
               int32_t distance);

/// The measure the adaptive choice compares: the sum of the filtered bytes read as
/// signed bytes, taken absolutely.
[[nodiscard]] uint64_t FilteredRowCost(const uint8_t* out, int32_t rowBytes);

/// How one row's samples are reordered between PNG and memory.
struct TSampleOrder {
  int32_t Channels = 1;      ///< samples per pixel
  int32_t SampleBytes = 1;   ///< 1 or 2
  bool SwapRedBlue = false;  ///< exchange samples 0 and 2
  /// 16-bit samples are big-endian in PNG, little-endian in memory.
  [[nodiscard]] bool ReversesBytes() const { return SampleBytes == 2; }
  [[nodiscard]] bool ChangesAnything() const { return SwapRedBlue || ReversesBytes(); }
};

/// Converts pixels in place between PNG order and memory order; the exchange is its own
/// inverse, so one routine serves both directions.
void ExchangeSampleOrder(uint8_t* row, int32_t pixels, const TSampleOrder& order);

/// ReconstructRow and ExchangeSampleOrder in one pass: raw holds the filtered row in PNG
/// order, prior the row above already in memory order, and row receives memory order. The
/// exchange moves bytes within a pixel and the filters pair each byte with the same byte
/// of the pixel before, so this gives the bytes of reconstructing in PNG order and
/// exchanging afterwards. The order is applied when it describes pixels of distance bytes
/// and rowBytes holds whole pixels; otherwise the row is only reconstructed. Overlaps and
/// unknown types as ReconstructRow.
bool ReconstructRowInOrder(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t rowBytes,
                           int32_t distance, const TSampleOrder& order);

/// Two Paeth rows one after the other, each as ReconstructRowInOrder: rowA from rawA against
/// priorA, then rowB from rawB against rowA. rowA may lie before rawA as there; rowB must
/// overlap no other buffer. Paeth carries a chain from pixel to pixel, and two rows (the
/// second a pixel behind the first) give two chains that run side by side.
void ReconstructPaethRows(const uint8_t* rawA, uint8_t* rowA, const uint8_t* priorA, const uint8_t* rawB,
                          uint8_t* rowB, int32_t rowBytes, int32_t distance, const TSampleOrder& order);

}  // namespace imaging::png
