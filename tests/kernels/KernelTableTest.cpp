// The kernel table: filled with the forms of the level in force when the level is set, the
// plain forms alone at the scalar level (VELORN_SIMD=scalar included), and a form of a
// higher instruction set never entered below its level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Adler32Kernels.h"
#include "ConversionKernels.h"
#include "KernelTable.h"
#include "TestSimd.h"

namespace imaging {
namespace {

/// Every entry of two tables, side by side; the inflate's BMI2 choice apart, as it also
/// depends on the processor.
void ExpectSameEntries(const TKernelTable& actual, const TKernelTable& expected) {
  EXPECT_EQ(actual.Level, expected.Level);
  EXPECT_EQ(actual.FindEndpoints, expected.FindEndpoints);
  EXPECT_EQ(actual.ColorIndices, expected.ColorIndices);
  EXPECT_EQ(actual.AlphaIndicesDXT5, expected.AlphaIndicesDXT5);
  EXPECT_EQ(actual.EncodeRowDXT1, expected.EncodeRowDXT1);
  EXPECT_EQ(actual.EncodeRowDXT3, expected.EncodeRowDXT3);
  EXPECT_EQ(actual.EncodeRowDXT5, expected.EncodeRowDXT5);
  EXPECT_EQ(actual.EncodeRowBTC, expected.EncodeRowBTC);
  for (int32_t f = 0; f < 3; ++f) {
    EXPECT_EQ(actual.EncodeRowHigh[f], expected.EncodeRowHigh[f]) << f;
    EXPECT_EQ(actual.EncodeRowBest[f], expected.EncodeRowBest[f]) << f;
  }
  EXPECT_EQ(actual.Gray8FromBgr, expected.Gray8FromBgr);
  EXPECT_EQ(actual.Gray8FromBgra, expected.Gray8FromBgra);
  EXPECT_EQ(actual.HalvesToFloats, expected.HalvesToFloats);
  EXPECT_EQ(actual.FloatsToHalves, expected.FloatsToHalves);
  EXPECT_EQ(actual.UnitsToWords, expected.UnitsToWords);
  EXPECT_EQ(actual.Resampler.Vertical, expected.Resampler.Vertical);
  for (int32_t b = 1; b <= 4; ++b) EXPECT_EQ(actual.Resampler.Horizontal[b], expected.Resampler.Horizontal[b]) << b;
  EXPECT_EQ(actual.PngSave.Filter, expected.PngSave.Filter);
  EXPECT_EQ(actual.PngSave.Cost, expected.PngSave.Cost);
  EXPECT_EQ(actual.PngSave.Reorder, expected.PngSave.Reorder);
  EXPECT_EQ(actual.PngReconstruct, expected.PngReconstruct);
  EXPECT_EQ(actual.PngPaethRows, expected.PngPaethRows);
  EXPECT_EQ(actual.Adler32, expected.Adler32);
}

TEST(KernelTable, TheScalarLevelHoldsOnlyThePlainForms) {
  const test::TSimdLevelScope scope(TSimdLevel::Scalar);
  const TKernelTable& table = Kernels();
  EXPECT_EQ(table.Level, TSimdLevel::Scalar);
  EXPECT_EQ(table.Gray8FromBgr, Gray8FromBgrPlain);
  EXPECT_EQ(table.Gray8FromBgra, Gray8FromBgraPlain);
  EXPECT_EQ(table.HalvesToFloats, HalvesToFloatsPlain);
  EXPECT_EQ(table.FloatsToHalves, FloatsToHalvesPlain);
  EXPECT_EQ(table.UnitsToWords, UnitsToWordsPlain);
  EXPECT_EQ(table.FindEndpoints, FindEndpointsPlain);
  EXPECT_EQ(table.ColorIndices, ColorIndicesPlain);
  EXPECT_EQ(table.AlphaIndicesDXT5, AlphaIndicesDXT5Plain);
  EXPECT_EQ(table.EncodeRowDXT1, EncodeRowDXT1Plain);
  EXPECT_EQ(table.EncodeRowBTC, EncodeRowBTCPlain);
  EXPECT_EQ(table.EncodeRowHigh[0], EncodeRowHighDXT1Plain);
  EXPECT_EQ(table.EncodeRowBest[2], EncodeRowBestDXT5Plain);
  EXPECT_EQ(table.Resampler.Vertical, resampling::PlainByteKernels().Vertical);
  EXPECT_EQ(table.PngSave.Filter, png::FilterRow);
  EXPECT_EQ(table.PngSave.Cost, png::FilteredRowCost);
  EXPECT_EQ(table.PngReconstruct, nullptr);
  EXPECT_EQ(table.PngPaethRows, nullptr);
  EXPECT_EQ(table.Adler32, Adler32Plain);
  EXPECT_FALSE(table.InflateBmi2);
}

// Setting a level refills the table with that level's forms; each level up to what the
// processor has changes the conversion kernels or the block searches, so a caller that kept
// a form of its own instead of reading the table would be caught by the per-level tests.
TEST(KernelTable, EachLevelFillsTheTableOfThatLevel) {
  test::ForEachSimdLevel([](TSimdLevel level) {
    ExpectSameEntries(Kernels(), KernelTableFor(level, false));
    if (level != TSimdLevel::Scalar) {
      EXPECT_NE(Kernels().Gray8FromBgra, Gray8FromBgraPlain);
      EXPECT_NE(Kernels().FindEndpoints, FindEndpointsPlain);
    }
    if (level != TSimdLevel::Avx2) {
      EXPECT_FALSE(Kernels().InflateBmi2);
    }
  });
  // Levels the processor lacks still have their own table, for the tests of other machines.
  const TKernelTable highest = KernelTableFor(TSimdLevel::Avx2, true);
#if VELORN_X86_SIMD
  EXPECT_EQ(highest.Level, TSimdLevel::Avx2);
  EXPECT_TRUE(highest.InflateBmi2);
#else
  ExpectSameEntries(highest, KernelTableFor(TSimdLevel::Scalar, false));
#endif
}

// The environment variable the CI runs the suite under: "scalar" puts the plain forms of
// every family, conversions included, in the table.
TEST(KernelTable, VelornSimdScalarSelectsThePlainTable) {
  const test::TSimdLevelScope restore(ActiveSimdLevel());
  const char* before = std::getenv("VELORN_SIMD");
  const std::string saved = before != nullptr ? before : "";
  ASSERT_EQ(setenv("VELORN_SIMD", "scalar", 1), 0);
  SelectSimdLevel();
  EXPECT_EQ(ActiveSimdLevel(), TSimdLevel::Scalar);
  ExpectSameEntries(Kernels(), KernelTableFor(TSimdLevel::Scalar, false));
  EXPECT_EQ(Kernels().UnitsToWords, UnitsToWordsPlain);
  if (before != nullptr)
    setenv("VELORN_SIMD", saved.c_str(), 1);
  else
    unsetenv("VELORN_SIMD");
}

}  // namespace
}  // namespace imaging
