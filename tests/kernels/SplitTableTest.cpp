// The cluster fit's split groups: for every count of texels, in both modes, the groups the
// fit visits hold each split whose endpoints are determined exactly once, with the scale
// of its normal equations, and the tables of full blocks are those groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "BlockEncodeQualityTables.h"

namespace imaging::quality {
namespace {

/// The determinant of the normal equations of a split, summed texel by texel: texel t takes
/// endpoint 0's share 3, 2, 1, 0 (four colours: t < i, t < j, t < k, else) or 2, 1, 0.
int32_t SplitDeterminant(int32_t n, bool four, int32_t i, int32_t j, int32_t k) {
  const int32_t s = four ? 3 : 2;
  int32_t aa = 0, bb = 0, ab = 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t w0 = four ? (t < i ? 3 : t < j ? 2 : t < k ? 1 : 0) : (t < j ? 2 : t < k ? 1 : 0);
    aa += w0 * w0, bb += (s - w0) * (s - w0), ab += w0 * (s - w0);
  }
  return aa * bb - ab * ab;
}

void ExpectSameGroup(const TSplitGroup& actual, const TSplitGroup& expected) {
  EXPECT_EQ(actual.Base, expected.Base);
  EXPECT_EQ(actual.Offset, expected.Offset);
  for (int32_t l = 0; l < 8; ++l) {
    EXPECT_EQ(actual.Split[l], expected.Split[l]) << l;
    EXPECT_TRUE(actual.Scale[l] == expected.Scale[l] || (std::isnan(actual.Scale[l]) && std::isnan(expected.Scale[l])))
        << l;
  }
}

TEST(SplitTable, EveryDeterminedSplitOnce) {
  for (bool four : {true, false})
    for (int32_t n = 1; n <= 16; ++n) {
      SCOPED_TRACE(std::to_string(n) + (four ? " texels, four colours" : " texels, three colours"));
      const TSplitGroup* table = n < 16 ? nullptr : four ? FourColorSplits.Groups : ThreeColorSplits.Groups;
      std::map<int32_t, float> seen;  // split code to scale
      int32_t groups = 0;
      for (int32_t i = 0; i <= (four ? n : 0); ++i)
        for (int32_t offset = 0; offset < PairsFrom(n, i); offset += 8, ++groups) {
          const TSplitGroup group = MakeSplitGroup(n, four, i, offset);
          if (table != nullptr) {
            ExpectSameGroup(table[groups], group);
          }
          for (int32_t l = 0; l < 8; ++l) {
            if (!std::isnan(group.Scale[l])) {
              EXPECT_TRUE(seen.emplace(group.Split[l], group.Scale[l]).second);
            }
          }
        }
      EXPECT_EQ(groups, SplitGroupCount(n, four));
      if (table != nullptr) {
        EXPECT_EQ(groups, four ? FourColorSplits.Size : ThreeColorSplits.Size);
      }
      int32_t determined = 0;
      for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = i; j <= (four ? n : i); ++j)
          for (int32_t k = j; k <= n; ++k) {
            const int32_t det = SplitDeterminant(n, four, i, four ? j : i, k);
            const auto found = seen.find(i << 10 | j << 5 | k);
            if (det <= 0) {
              EXPECT_EQ(found, seen.end()) << i << " " << j << " " << k;
              continue;
            }
            ++determined;
            ASSERT_NE(found, seen.end()) << i << " " << j << " " << k;
            EXPECT_EQ(found->second, 1.0f / float(det)) << i << " " << j << " " << k;
          }
      EXPECT_EQ(int32_t(seen.size()), determined);
    }
}

}  // namespace
}  // namespace imaging::quality
