// The one place that asks the processor what it has (the vector instruction sets, and BMI2
// for the inflate's fast loop), the level the kernels use, which callers (tests, benchmarks,
// VELORN_SIMD) may lower, and the kernel table of that level, filled whenever it is set.
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "Adler32Kernels.h"
#include "ConversionKernels.h"
#include "KernelTable.h"

namespace imaging {

namespace {

// Process-wide like the rest of the library's state; written at start-up or by a caller
// between operations. Before the first SetSimdLevel the table holds the plain forms.
TSimdLevel Active = TSimdLevel::Scalar;
TKernelTable Table = KernelTableFor(TSimdLevel::Scalar, false);

#if VELORN_X86_SIMD
[[nodiscard]] bool AtLeast(TSimdLevel level, TSimdLevel wanted) {
  return static_cast<int32_t>(level) >= static_cast<int32_t>(wanted);
}

/// The resampler's kernels of a level over those below; a null entry keeps the lower form.
void Overlay(resampling::TByteKernels& chosen, const resampling::TByteKernels& kernels) {
  if (kernels.Vertical != nullptr) chosen.Vertical = kernels.Vertical;
  for (size_t b = 0; b < std::size(kernels.Horizontal); ++b)
    if (kernels.Horizontal[b] != nullptr) chosen.Horizontal[b] = kernels.Horizontal[b];
}
#endif

/// The higher-quality row encoders of one form: DXT1, DXT3, DXT5 at high, then at best.
void SetQualityRows(TKernelTable& t, TEncodeBlockRow high1, TEncodeBlockRow high3, TEncodeBlockRow high5,
                    TEncodeBlockRow best1, TEncodeBlockRow best3, TEncodeBlockRow best5) {
  t.EncodeRowHigh[0] = high1, t.EncodeRowHigh[1] = high3, t.EncodeRowHigh[2] = high5;
  t.EncodeRowBest[0] = best1, t.EncodeRowBest[1] = best3, t.EncodeRowBest[2] = best5;
}

[[nodiscard]] bool HasBmi2() {
#if VELORN_X86_SIMD
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") != 0;
#else
  return false;
#endif
}

}  // namespace

TKernelTable KernelTableFor(TSimdLevel level, bool bmi2) {
  TKernelTable t;
  t.Level = TSimdLevel::Scalar;
  t.FindEndpoints = FindEndpointsPlain;
  t.ColorIndices = ColorIndicesPlain;
  t.AlphaIndicesDXT5 = AlphaIndicesDXT5Plain;
  t.EncodeRowDXT1 = EncodeRowDXT1Plain;
  t.EncodeRowDXT3 = EncodeRowDXT3Plain;
  t.EncodeRowDXT5 = EncodeRowDXT5Plain;
  t.EncodeRowBTC = EncodeRowBTCPlain;
  SetQualityRows(t, EncodeRowHighDXT1Plain, EncodeRowHighDXT3Plain, EncodeRowHighDXT5Plain, EncodeRowBestDXT1Plain,
                 EncodeRowBestDXT3Plain, EncodeRowBestDXT5Plain);
  t.Gray8FromBgr = Gray8FromBgrPlain;
  t.Gray8FromBgra = Gray8FromBgraPlain;
  t.HalvesToFloats = HalvesToFloatsPlain;
  t.FloatsToHalves = FloatsToHalvesPlain;
  t.UnitsToWords = UnitsToWordsPlain;
  t.Resampler = resampling::PlainByteKernels();
  t.PngSave = png::PlainSaveRowKernels();
  t.PngReconstruct = nullptr;
  t.PngPaethRows = nullptr;
  t.Adler32 = Adler32Plain;
  t.InflateBmi2 = false;
#if VELORN_X86_SIMD
  if (AtLeast(level, TSimdLevel::Sse2)) {
    t.Level = TSimdLevel::Sse2;
    // At this level the DXT rows go block by block through the per-block codec, whose
    // searches are the SSE2 ones.
    t.FindEndpoints = sse2::FindEndpoints;
    t.ColorIndices = sse2::ColorIndices;
    t.AlphaIndicesDXT5 = sse2::AlphaIndicesDXT5;
    t.EncodeRowBTC = sse2::EncodeRowBTC;
    SetQualityRows(t, sse2::EncodeRowHighDXT1, sse2::EncodeRowHighDXT3, sse2::EncodeRowHighDXT5,
                   sse2::EncodeRowBestDXT1, sse2::EncodeRowBestDXT3, sse2::EncodeRowBestDXT5);
    t.Gray8FromBgr = sse2::Gray8FromBgr;
    t.Gray8FromBgra = sse2::Gray8FromBgra;
    t.HalvesToFloats = sse2::HalvesToFloats;
    t.FloatsToHalves = sse2::FloatsToHalves;
    t.UnitsToWords = sse2::UnitsToWords;
    Overlay(t.Resampler, resampling::sse2::ByteKernels());
    t.PngSave.Filter = png::sse2::FilterRow;
    t.PngSave.Cost = png::sse2::FilteredRowCost;
    t.PngReconstruct = png::sse2::ReconstructRow;
    t.Adler32 = sse2::Adler32;
  }
  if (AtLeast(level, TSimdLevel::Sse41)) {
    t.Level = TSimdLevel::Sse41;
    t.FindEndpoints = sse41::FindEndpoints;
    t.ColorIndices = sse41::ColorIndices;
    t.AlphaIndicesDXT5 = sse41::AlphaIndicesDXT5;
    t.EncodeRowDXT1 = sse41::EncodeRowDXT1;
    t.EncodeRowDXT3 = sse41::EncodeRowDXT3;
    t.EncodeRowDXT5 = sse41::EncodeRowDXT5;
    SetQualityRows(t, sse41::EncodeRowHighDXT1, sse41::EncodeRowHighDXT3, sse41::EncodeRowHighDXT5,
                   sse41::EncodeRowBestDXT1, sse41::EncodeRowBestDXT3, sse41::EncodeRowBestDXT5);
    t.PngSave.Reorder = png::sse41::ReorderPixels;
    t.PngReconstruct = png::sse41::ReconstructRow;
    t.PngPaethRows = png::sse41::ReconstructPaethRows;
  }
  if (AtLeast(level, TSimdLevel::Avx2)) {
    t.Level = TSimdLevel::Avx2;
    t.FindEndpoints = avx2::FindEndpoints;
    t.ColorIndices = avx2::ColorIndices;
    t.AlphaIndicesDXT5 = avx2::AlphaIndicesDXT5;
    t.EncodeRowDXT1 = avx2::EncodeRowDXT1;
    t.EncodeRowDXT3 = avx2::EncodeRowDXT3;
    t.EncodeRowDXT5 = avx2::EncodeRowDXT5;
    SetQualityRows(t, avx2::EncodeRowHighDXT1, avx2::EncodeRowHighDXT3, avx2::EncodeRowHighDXT5,
                   avx2::EncodeRowBestDXT1, avx2::EncodeRowBestDXT3, avx2::EncodeRowBestDXT5);
    Overlay(t.Resampler, resampling::avx2::ByteKernels());
    t.PngSave.Filter = png::avx2::FilterRow;
    t.PngSave.Cost = png::avx2::FilteredRowCost;
    t.Adler32 = avx2::Adler32;
    t.InflateBmi2 = bmi2;
  }
#else
  (void)level;
  (void)bmi2;
#endif
  return t;
}

const TKernelTable& Kernels() { return Table; }

TSimdLevel DetectedSimdLevel() {
#if VELORN_X86_SIMD
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return TSimdLevel::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return TSimdLevel::Sse41;
  return TSimdLevel::Sse2;
#else
  return TSimdLevel::Scalar;
#endif
}

TSimdLevel ActiveSimdLevel() { return Active; }

TSimdLevel SetSimdLevel(TSimdLevel level) {
  const TSimdLevel detected = DetectedSimdLevel();
  Active = static_cast<int32_t>(level) < static_cast<int32_t>(detected) ? level : detected;
  if (static_cast<int32_t>(Active) < 0) Active = TSimdLevel::Scalar;
  Table = KernelTableFor(Active, HasBmi2());
  return Active;
}

bool ParseSimdLevel(std::string_view name, TSimdLevel& level) {
  static constexpr struct {
    std::string_view Name;
    TSimdLevel Level;
  } Names[] = {{"scalar", TSimdLevel::Scalar},
               {"sse2", TSimdLevel::Sse2},
               {"sse4.1", TSimdLevel::Sse41},
               {"avx2", TSimdLevel::Avx2}};
  for (const auto& entry : Names)
    if (entry.Name == name) {
      level = entry.Level;
      return true;
    }
  return false;
}

void SelectSimdLevel() {
  TSimdLevel level = TSimdLevel::Avx2;
  // Lowering the level never changes a result, only the speed: every vector form gives
  // the bytes of its plain form.
  if (const char* wanted = std::getenv("VELORN_SIMD"); wanted != nullptr) ParseSimdLevel(wanted, level);
  SetSimdLevel(level);
}

}  // namespace imaging
