// The PNG row filters on saving and the measure of the adaptive filter choice.
#include <cstring>

#include "PngRows.h"

namespace imaging::png {

void FilterRow(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t rowBytes,
               int32_t distance) {
  // Bytes before the row start count as 0: the first pixel is handled on its own, so
  // that the loops over the rest read only the source and vectorize.
  const int32_t d = distance < rowBytes ? distance : rowBytes;
  switch (type) {
    case FilterSub:
      std::memcpy(out, row, static_cast<size_t>(d));
      for (int32_t i = d; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - d]);
      break;
    case FilterUp:
      for (int32_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      break;
    case FilterAverage:
      for (int32_t i = 0; i < d; ++i) out[i] = static_cast<uint8_t>(row[i] - (prior[i] >> 1));
      for (int32_t i = d; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - ((row[i - d] + prior[i]) >> 1));
      break;
    case FilterPaeth:
      for (int32_t i = 0; i < d; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      for (int32_t i = d; i < rowBytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - PaethPredictor(row[i - d], prior[i], prior[i - d]));
      break;
    default: std::memcpy(out, row, static_cast<size_t>(rowBytes)); break;
  }
}

uint64_t FilteredRowCost(const uint8_t* out, int32_t rowBytes) {
  uint64_t sum = 0;
  for (int32_t i = 0; i < rowBytes; ++i) {
    const auto value = static_cast<int8_t>(out[i]);
    sum += static_cast<uint32_t>(value < 0 ? -value : value);
  }
  return sum;
}

}  // namespace imaging::png
