/*
 * Checks the choice of SIMD level: names parse to levels, and a requested level becomes the active
 * one only as far as detection allows.
 */
#include <gtest/gtest.h>

#include <imaging/Imaging.h>
#include "TestSimd.h"

namespace imaging {
namespace {

TEST(SimdLevel, ParsesTheFourNamesAndIgnoresOthers) {
  struct {
    const char* Name;
    bool Known;
    TSimdLevel Level;
  } const cases[] = {{"scalar", true, TSimdLevel::Scalar}, {"sse2", true, TSimdLevel::Sse2},
                     {"sse4.1", true, TSimdLevel::Sse41}, {"avx2", true, TSimdLevel::Avx2},
                     {"AVX2", false, TSimdLevel::Sse2},     {"", false, TSimdLevel::Sse2},
                     {"avx512", false, TSimdLevel::Sse2}};
  for (const auto& c : cases) {
    // Rows with Known false expect Sse2 back, so a rejected name must leave the caller's level
    // untouched; "AVX2" is rejected because case matters.
    TSimdLevel level = TSimdLevel::Sse2;
    EXPECT_EQ(ParseSimdLevel(c.Name, level), c.Known) << c.Name;
    EXPECT_EQ(level, c.Level) << c.Name;
  }
}

TEST(SimdLevel, IsCappedAtWhatTheProcessorHas) {
  const test::TSimdLevelScope scope(ActiveSimdLevel());
  EXPECT_EQ(SetSimdLevel(TSimdLevel::Scalar), TSimdLevel::Scalar);
  EXPECT_EQ(ActiveSimdLevel(), TSimdLevel::Scalar);
  // The return value is the level put in force, not the one requested: where detection gives
  // Sse41, asking for Avx2 yields Sse41.
  EXPECT_EQ(SetSimdLevel(TSimdLevel::Avx2), DetectedSimdLevel());
  EXPECT_EQ(ActiveSimdLevel(), DetectedSimdLevel());
#if defined(VELORN_NO_SIMD)
  // Here the Avx2 request above must also have ended at Scalar.
  EXPECT_EQ(DetectedSimdLevel(), TSimdLevel::Scalar);
#endif
}

}  // namespace
}  // namespace imaging
