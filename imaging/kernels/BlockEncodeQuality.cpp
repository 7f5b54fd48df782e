// The plain form of the higher-quality block encoders (the body is
// BlockEncodeQualityBody.inl), and the choice of a row encoder by format and quality.
#include "BlockEncodeQuality.h"

#include <imaging/ImagingFormats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "BlockCodecs.h"
#include "BlockEncodeQualityTables.h"
#include "KernelTable.h"

namespace imaging {

namespace plain {
#include "BlockEncodeQualityBody.inl"
}  // namespace plain

void EncodeRowHighDXT1Plain(const uint8_t* rows, int32_t width, uint8_t* target) {
  plain::EncodeRowHighDXT1(rows, width, target);
}
void EncodeRowHighDXT3Plain(const uint8_t* rows, int32_t width, uint8_t* target) {
  plain::EncodeRowHighDXT3(rows, width, target);
}
void EncodeRowHighDXT5Plain(const uint8_t* rows, int32_t width, uint8_t* target) {
  plain::EncodeRowHighDXT5(rows, width, target);
}
void EncodeRowBestDXT1Plain(const uint8_t* rows, int32_t width, uint8_t* target) {
  plain::EncodeRowBestDXT1(rows, width, target);
}
void EncodeRowBestDXT3Plain(const uint8_t* rows, int32_t width, uint8_t* target) {
  plain::EncodeRowBestDXT3(rows, width, target);
}
void EncodeRowBestDXT5Plain(const uint8_t* rows, int32_t width, uint8_t* target) {
  plain::EncodeRowBestDXT5(rows, width, target);
}

namespace {

/// The row encoder of a table (or of the plain forms) for a format and quality.
[[nodiscard]] TEncodeBlockRow Choose(const TEncodeBlockRow (&high)[3], const TEncodeBlockRow (&best)[3],
                                     int32_t format, TBlockQuality quality) {
  const int32_t slot = format == DXT1 ? 0 : format == DXT3 ? 1 : format == DXT5 ? 2 : -1;
  if (slot < 0) return nullptr;
  if (quality == TBlockQuality::High) return high[slot];
  if (quality == TBlockQuality::Best) return best[slot];
  return nullptr;
}

}  // namespace

TEncodeBlockRow QualityRowEncoderPlain(int32_t format, TBlockQuality quality) {
  static constexpr TEncodeBlockRow High[3] = {EncodeRowHighDXT1Plain, EncodeRowHighDXT3Plain, EncodeRowHighDXT5Plain};
  static constexpr TEncodeBlockRow Best[3] = {EncodeRowBestDXT1Plain, EncodeRowBestDXT3Plain, EncodeRowBestDXT5Plain};
  return Choose(High, Best, format, quality);
}

TEncodeBlockRow QualityRowEncoder(int32_t format, TBlockQuality quality) {
  const TKernelTable& table = Kernels();
  return Choose(table.EncodeRowHigh, table.EncodeRowBest, format, quality);
}

}  // namespace imaging
