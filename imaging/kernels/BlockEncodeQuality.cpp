// The higher-quality block encoders' row forms: the one body of BlockEncodeQualityBody.h
// instantiated as the plain form and, where the build has vector code, an AVX2 form.
#include "BlockEncodeQuality.h"

#include <imaging/ImagingFormats.h>

#include "BlockEncodeQualityBody.h"
#include "KernelTable.h"
#include "Simd.h"

namespace imaging {

namespace {

template <int32_t Format, bool Best>
void EncodeRowPlain(const uint8_t* rows, int32_t width, uint8_t* target) {
  quality::EncodeQualityRow<Format, Best>(rows, width, target);
}

#if VELORN_X86_SIMD
template <int32_t Format, bool Best>
__attribute__((target("avx2"))) void EncodeRowAvx2(const uint8_t* rows, int32_t width, uint8_t* target) {
  quality::EncodeQualityRow<Format, Best>(rows, width, target);
}
#endif

/// One row of the table per format: the plain and AVX2 forms of High, then of Best.
struct TQualityRowForms {
  int32_t Format;
  TEncodeBlockRow Plain[2];
  TEncodeBlockRow Avx2[2];
};

#if VELORN_X86_SIMD
#define VELORN_AVX2_FORMS(f) {EncodeRowAvx2<f, false>, EncodeRowAvx2<f, true>}
#else
#define VELORN_AVX2_FORMS(f) {nullptr, nullptr}
#endif

constexpr TQualityRowForms QualityRowForms[] = {
    {DXT1, {EncodeRowPlain<1, false>, EncodeRowPlain<1, true>}, VELORN_AVX2_FORMS(1)},
    {DXT3, {EncodeRowPlain<3, false>, EncodeRowPlain<3, true>}, VELORN_AVX2_FORMS(3)},
    {DXT5, {EncodeRowPlain<5, false>, EncodeRowPlain<5, true>}, VELORN_AVX2_FORMS(5)},
};
#undef VELORN_AVX2_FORMS

[[nodiscard]] const TQualityRowForms* FindForms(int32_t format, TBlockQuality quality) {
  if (quality != TBlockQuality::High && quality != TBlockQuality::Best) return nullptr;
  for (const TQualityRowForms& forms : QualityRowForms)
    if (forms.Format == format) return &forms;
  return nullptr;
}

}  // namespace

TEncodeBlockRow QualityRowEncoderPlain(int32_t format, TBlockQuality quality) {
  const TQualityRowForms* forms = FindForms(format, quality);
  return forms != nullptr ? forms->Plain[quality == TBlockQuality::Best] : nullptr;
}

TEncodeBlockRow QualityRowEncoder(int32_t format, TBlockQuality quality) {
  const TQualityRowForms* forms = FindForms(format, quality);
  if (forms == nullptr) return nullptr;
#if VELORN_X86_SIMD
  if (Kernels().Level >= TSimdLevel::Avx2) return forms->Avx2[quality == TBlockQuality::Best];
#endif
  return forms->Plain[quality == TBlockQuality::Best];
}

}  // namespace imaging
