// The row work of the PNG writer in its plain and vector forms: filtering source rows,
// the adaptive filter's measure, and putting filtered pixels into the file's byte order.
// The kernel table holds the forms of the level in force.
#pragma once

#include <cstdint>

#include "PngRows.h"
#include "Simd.h"

namespace imaging::png {

/// The byte order of one pixel as the file stores it: stored byte j of a pixel is byte
/// Source[j] of the pixel in memory. Shuffle and Step serve the vector forms: Shuffle
/// reorders Step bytes (whole pixels) of 16 and leaves the rest in place.
struct TPixelOrder {
  int32_t PixelBytes = 1;
  bool Identity = true;
  uint8_t Source[8] = {};
  uint8_t Shuffle[16] = {};
  int32_t Step = 16;
};

/// The stored pixel order for a sample order (16-bit samples reversed, samples 0 and 2
/// exchanged): the same bytes ExchangeSampleOrder gives.
[[nodiscard]] TPixelOrder PixelOrderOf(const TSampleOrder& order);

using TFilterRowKernel = void (*)(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out,
                                  int32_t rowBytes, int32_t distance);
using TRowCostKernel = uint64_t (*)(const uint8_t* out, int32_t rowBytes);
using TReorderKernel = void (*)(uint8_t* row, int32_t rowBytes, const TPixelOrder& order);

/// One form of each kernel; all forms give the bytes of the plain ones.
struct TSaveRowKernels {
  TFilterRowKernel Filter;  ///< as FilterRow
  TRowCostKernel Cost;      ///< as FilteredRowCost
  TReorderKernel Reorder;   ///< rowBytes bytes of whole pixels into stored order, in place
};

/// The forms of the kernel table's level (Kernels().PngSave).
[[nodiscard]] TSaveRowKernels SaveRowKernels();
/// The plain forms.
[[nodiscard]] TSaveRowKernels PlainSaveRowKernels();

/// FilterRow over bytes from .. rowBytes - 1 only; the vector forms finish their rows with it.
void FilterRowFrom(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t from,
                   int32_t rowBytes, int32_t distance);
/// FilteredRowCost over bytes from .. rowBytes - 1 only.
[[nodiscard]] uint64_t FilteredRowCostFrom(const uint8_t* out, int32_t from, int32_t rowBytes);
/// The plain reordering of the whole pixels from byte from on.
void ReorderPixelsFrom(uint8_t* row, int32_t from, int32_t rowBytes, const TPixelOrder& order);

#if VELORN_X86_SIMD
// The vector forms: FilterRow and FilteredRowCost written once (PngFilterBody.inl) for SSE2
// and AVX2, and the reordering with SSE4.1's byte shuffle.
namespace sse2 {
void FilterRow(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t rowBytes,
               int32_t distance);
[[nodiscard]] uint64_t FilteredRowCost(const uint8_t* out, int32_t rowBytes);
}  // namespace sse2
namespace sse41 {
void ReorderPixels(uint8_t* row, int32_t rowBytes, const TPixelOrder& order);
}  // namespace sse41
namespace avx2 {
void FilterRow(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t rowBytes,
               int32_t distance);
[[nodiscard]] uint64_t FilteredRowCost(const uint8_t* out, int32_t rowBytes);
}  // namespace avx2
#endif

}  // namespace imaging::png
