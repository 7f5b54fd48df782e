// The higher-quality block encoders of DXT1, DXT3 and DXT5, beside the defined encoder of
// BlockCodecs.h: "high" fits endpoints along the principal axis and refits them to the
// chosen indices, "best" adds a cluster-fit search over the orderings of the texels along
// the axis. Every form (plain, SSE2, SSE4.1, AVX2: one body, BlockEncodeQualityBody.inl)
// gives the same bytes; the kernel table holds the one of the level in force.
#pragma once

#include <cstdint>

#include "BlockEncodeForms.h"
#include "Simd.h"

namespace imaging {

/// The encoders a block format can be written with; Standard is the defined encoder.
enum class TBlockQuality : int32_t { Standard = 0, High = 1, Best = 2 };

/// The row encoder of a DXT format (DXT1, DXT3 or DXT5) at High or Best from the kernel
/// table in force; nullptr for another format or for Standard. DXT1 texels whose alpha is
/// below 128 come out transparent, as with the defined encoder.
[[nodiscard]] TEncodeBlockRow QualityRowEncoder(int32_t format, TBlockQuality quality);
/// The same row encoder in its plain form, whatever the vector level.
[[nodiscard]] TEncodeBlockRow QualityRowEncoderPlain(int32_t format, TBlockQuality quality);

void EncodeRowHighDXT1Plain(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowHighDXT3Plain(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowHighDXT5Plain(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowBestDXT1Plain(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowBestDXT3Plain(const uint8_t* rows, int32_t width, uint8_t* target);
void EncodeRowBestDXT5Plain(const uint8_t* rows, int32_t width, uint8_t* target);

#if VELORN_X86_SIMD
#define VELORN_QUALITY_ROW_FORMS                                                  \
  void EncodeRowHighDXT1(const uint8_t* rows, int32_t width, uint8_t* target); \
  void EncodeRowHighDXT3(const uint8_t* rows, int32_t width, uint8_t* target); \
  void EncodeRowHighDXT5(const uint8_t* rows, int32_t width, uint8_t* target); \
  void EncodeRowBestDXT1(const uint8_t* rows, int32_t width, uint8_t* target); \
  void EncodeRowBestDXT3(const uint8_t* rows, int32_t width, uint8_t* target); \
  void EncodeRowBestDXT5(const uint8_t* rows, int32_t width, uint8_t* target);
namespace sse2 {
VELORN_QUALITY_ROW_FORMS
}
namespace sse41 {
VELORN_QUALITY_ROW_FORMS
}
namespace avx2 {
VELORN_QUALITY_ROW_FORMS
}
#undef VELORN_QUALITY_ROW_FORMS
#endif

}  // namespace imaging
