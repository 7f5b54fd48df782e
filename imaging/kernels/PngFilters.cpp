// The PNG row filters on saving in their plain forms, the measure of the adaptive filter
// choice, the stored pixel order, and the plain row kernels of the kernel table.
#include <cstring>

#include "PngFilterKernels.h"
#include "KernelTable.h"
#include "PngRows.h"

namespace imaging::png {

void FilterRowFrom(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t from,
                   int32_t rowBytes, int32_t distance) {
  // Bytes before the row start count as 0: the first pixel is handled on its own, so
  // that the loops over the rest read only the source and vectorize.
  const int32_t d = distance < rowBytes ? distance : rowBytes;
  const int32_t start = from > d ? from : d;
  switch (type) {
    case FilterSub:
      for (int32_t i = from; i < d; ++i) out[i] = row[i];
      for (int32_t i = start; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - d]);
      break;
    case FilterUp:
      for (int32_t i = from; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      break;
    case FilterAverage:
      for (int32_t i = from; i < d; ++i) out[i] = static_cast<uint8_t>(row[i] - (prior[i] >> 1));
      for (int32_t i = start; i < rowBytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - d] + prior[i]) >> 1));
      break;
    case FilterPaeth:
      for (int32_t i = from; i < d; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      for (int32_t i = start; i < rowBytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - PaethPredictor(row[i - d], prior[i], prior[i - d]));
      break;
    default:
      if (rowBytes > from) std::memcpy(out + from, row + from, static_cast<size_t>(rowBytes - from));
      break;
  }
}

void FilterRow(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t rowBytes,
               int32_t distance) {
  FilterRowFrom(type, row, prior, out, 0, rowBytes, distance);
}

uint64_t FilteredRowCostFrom(const uint8_t* out, int32_t from, int32_t rowBytes) {
  uint64_t sum = 0;
  for (int32_t i = from; i < rowBytes; ++i) {
    const auto value = static_cast<int8_t>(out[i]);
    sum += static_cast<uint32_t>(value < 0 ? -value : value);
  }
  return sum;
}

uint64_t FilteredRowCost(const uint8_t* out, int32_t rowBytes) { return FilteredRowCostFrom(out, 0, rowBytes); }

TPixelOrder PixelOrderOf(const TSampleOrder& order) {
  TPixelOrder stored;
  const int32_t sampleBytes = order.SampleBytes == 2 ? 2 : 1;
  const int32_t channels = order.Channels < 1 ? 1 : order.Channels > 4 ? 4 : order.Channels;
  const bool swap = order.SwapRedBlue && channels >= 3;
  stored.PixelBytes = channels * sampleBytes;
  for (int32_t s = 0; s < channels; ++s) {
    const int32_t from = swap && (s == 0 || s == 2) ? 2 - s : s;
    for (int32_t k = 0; k < sampleBytes; ++k)
      stored.Source[s * sampleBytes + k] = static_cast<uint8_t>(from * sampleBytes + (sampleBytes - 1 - k));
  }
  stored.Identity = true;
  for (int32_t j = 0; j < stored.PixelBytes; ++j) stored.Identity = stored.Identity && stored.Source[j] == j;
  // The vector forms move as many whole pixels as 16 bytes hold and leave the bytes after
  // them where they are, so that a store never changes the next pixel.
  stored.Step = 16 / stored.PixelBytes * stored.PixelBytes;
  for (int32_t q = 0; q < 16; ++q)
    stored.Shuffle[q] = static_cast<uint8_t>(
        q < stored.Step ? q / stored.PixelBytes * stored.PixelBytes + stored.Source[q % stored.PixelBytes] : q);
  return stored;
}

void ReorderPixelsFrom(uint8_t* row, int32_t from, int32_t rowBytes, const TPixelOrder& order) {
  if (order.Identity) return;
  const int32_t size = order.PixelBytes;
  uint8_t pixel[8];
  for (int32_t x = from; x + size <= rowBytes; x += size) {
    std::memcpy(pixel, row + x, static_cast<size_t>(size));
    for (int32_t j = 0; j < size; ++j) row[x + j] = pixel[order.Source[j]];
  }
}

namespace {

void ReorderPixels(uint8_t* row, int32_t rowBytes, const TPixelOrder& order) {
  ReorderPixelsFrom(row, 0, rowBytes, order);
}

}  // namespace

TSaveRowKernels PlainSaveRowKernels() { return {FilterRow, FilteredRowCost, ReorderPixels}; }

TSaveRowKernels SaveRowKernels() { return Kernels().PngSave; }

}  // namespace imaging::png
