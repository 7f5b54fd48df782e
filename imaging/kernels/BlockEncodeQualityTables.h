// The constant tables of the higher-quality block encoders, shared by every vector form
// of BlockEncodeQualityBody.inl.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace imaging::quality {

constexpr int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

/// The 8-bit values of the 5- and 6-bit codes, expanded by truncating division as the
/// decoder does.
struct TExpandTables {
  int32_t Five[32], Six[64];
  constexpr TExpandTables() : Five{}, Six{} {
    for (int32_t q = 0; q < 32; ++q) Five[q] = q * 255 / 31;
    for (int32_t q = 0; q < 64; ++q) Six[q] = q * 255 / 63;
  }
};
inline constexpr TExpandTables Expand565;

/// For each 8-bit value, the 5- and 6-bit codes whose truncating expansion is nearest
/// (the lower code on a tie).
struct TNearestCodes {
  uint8_t Five[256], Six[256];
  constexpr TNearestCodes() : Five{}, Six{} {
    for (int32_t v = 0; v < 256; ++v) {
      int32_t best5 = 0, best6 = 0;
      for (int32_t q = 0; q < 32; ++q)
        if (std::abs(q * 255 / 31 - v) < std::abs(best5 * 255 / 31 - v)) best5 = q;
      for (int32_t q = 0; q < 64; ++q)
        if (std::abs(q * 255 / 63 - v) < std::abs(best6 * 255 / 63 - v)) best6 = q;
      Five[v] = uint8_t(best5);
      Six[v] = uint8_t(best6);
    }
  }
};
inline constexpr TNearestCodes NearestCodes;

/// The lane forms of the encoders compute the tables' values: these are the formulas, true
/// for every entry.
constexpr bool ArithmeticCodesMatchTables() {
  for (int32_t q = 0; q < 32; ++q)
    if ((q * 1053) >> 7 != Expand565.Five[q]) return false;
  for (int32_t q = 0; q < 64; ++q)
    if ((q * 4145) >> 10 != Expand565.Six[q]) return false;
  for (int32_t v = 0; v < 256; ++v)
    if ((v * 249 + 1039) >> 11 != NearestCodes.Five[v] || (v * 253 + 505) >> 10 != NearestCodes.Six[v]) return false;
  for (int32_t x = 0; x < 3 * 255 + 2; ++x)
    if ((x * 43691) >> 17 != x / 3) return false;
  return true;
}
static_assert(ArithmeticCodesMatchTables());

/// For each 8-bit value, the endpoint codes (q0, q1) whose palette entry 2 comes nearest to
/// it: (2 e0 + e1 + 1) div 3 in four-colour blocks, (e0 + e1) div 2 in three-colour blocks.
/// A block of one colour decodes closest through that entry.
struct TSingleColorTable {
  uint8_t Q0[256], Q1[256];
  int32_t Bits, Colors;
  constexpr TSingleColorTable(int32_t bits, int32_t colors) : Q0{}, Q1{}, Bits(bits), Colors(colors) {
    const int32_t top = (1 << bits) - 1;
    for (int32_t v = 0; v < 256; ++v) {
      int32_t bestError = 1 << 20, bestSpread = 1 << 20;
      for (int32_t q0 = 0; q0 <= top; ++q0) {
        // The entry is near v only when c1 is near 3 v - 2 c0 (2 v - c0): try the codes
        // around the one nearest to that.
        const int32_t c0 = q0 * 255 / top;
        const int32_t aim = Clamp255(colors == 4 ? 3 * v - 2 * c0 : 2 * v - c0);
        const int32_t near = bits == 5 ? NearestCodes.Five[aim] : NearestCodes.Six[aim];
        for (int32_t q1 = (near > 0 ? near - 1 : 0); q1 <= (near < top ? near + 1 : top); ++q1) {
          const int32_t c1 = q1 * 255 / top;
          const int32_t entry = colors == 4 ? (2 * c0 + c1 + 1) / 3 : (c0 + c1) / 2;
          const int32_t error = std::abs(entry - v), spread = std::abs(q0 - q1);
          if (error < bestError || (error == bestError && spread < bestSpread)) {
            bestError = error;
            bestSpread = spread;
            Q0[v] = uint8_t(q0);
            Q1[v] = uint8_t(q1);
          }
        }
      }
    }
  }
};

inline constexpr TSingleColorTable SingleFive4{5, 4}, SingleSix4{6, 4}, SingleFive3{5, 3}, SingleSix3{6, 3};

/// The cluster fit of n texels ordered along the axis visits the pairs (j, k), 0 <= j <= k
/// <= n, listed with j from n down to 0 and k from j up to n; the pairs with j >= i then
/// come first, this many of them.
constexpr int32_t PairsFrom(int32_t n, int32_t i) { return (n - i + 1) * (n - i + 2) / 2; }

/// The groups of 8 pairs a cluster fit of n texels scores: four colours take, for each i
/// from 0 to n, the groups of the pairs with j >= i; three colours take every pair once.
constexpr int32_t SplitGroupCount(int32_t n, bool four) {
  int32_t count = 0;
  for (int32_t i = 0; i <= (four ? n : 0); ++i) count += (PairsFrom(n, i) + 7) / 8;
  return count;
}

/// The constants of a group of 8 cluster-fit splits of n texels ordered along the axis: the
/// pairs Offset to Offset + 7 of the list above. Four colours split at (i, j, k) with i =
/// Base: [0, i) take palette entry 0, [i, j) entry 2, [j, k) entry 3 and [k, n) entry 1;
/// three colours split at (j, k): [0, j) take entry 0, [j, k) the midpoint and [k, n) entry
/// 1 (Base 0). With the texels less their mean, X their sum weighted by endpoint 0's share
/// and det the determinant of the weights' normal equations, the least-squares endpoints
/// take Scale |X|^2 = |X|^2 / det, times a constant of the block, off the summed squared
/// error. Split holds i << 10 | j << 5 | k (three colours: i = j). Lanes past the pairs with
/// j >= i, or whose endpoints are undetermined, have Scale NaN: their score is NaN, which
/// no comparison prefers.
struct TSplitGroup {
  float Scale[8];
  int32_t Split[8];
  int32_t Base, Offset;
};

constexpr TSplitGroup MakeSplitGroup(int32_t n, bool four, int32_t i, int32_t offset) {
  TSplitGroup group{};
  group.Base = four ? i : 0;
  group.Offset = offset;
  // The pair at the offset: row j of the list holds n - j + 1 pairs.
  int32_t j = n, start = 0;
  while (j >= 0 && start + n - j + 1 <= offset) start += n - j + 1, --j;
  int32_t k = j + offset - start;
  for (int32_t l = 0; l < 8; ++l) {
    const int32_t a = four ? i : j;  // the end of the run of entry 0
    // The sums of w0 w0, w1 w1 and w0 w1 over the texels (times 9, or 4).
    const int32_t aa = four ? 9 * a + 4 * (j - a) + (k - j) : 4 * a + (k - a);
    const int32_t bb = four ? (j - a) + 4 * (k - j) + 9 * (n - k) : (k - a) + 4 * (n - k);
    const int32_t ab = four ? 2 * (k - a) : k - a;
    const int32_t det = aa * bb - ab * ab;
    if (j >= a && j >= 0 && det > 0) {
      group.Scale[l] = 1.0f / float(det);
      group.Split[l] = a << 10 | j << 5 | k;
    } else {
      group.Scale[l] = __builtin_nanf("");
      group.Split[l] = -1;
    }
    if (++k > n) --j, k = j;
  }
  return group;
}

/// The groups of a block of 16 texels in the order the cluster fit visits them.
template <bool Four>
struct TSplitTable {
  static constexpr int32_t Size = SplitGroupCount(16, Four);
  TSplitGroup Groups[Size];
  constexpr TSplitTable() : Groups{} {
    int32_t g = 0;
    for (int32_t i = 0; i <= (Four ? 16 : 0); ++i)
      for (int32_t offset = 0; offset < PairsFrom(16, i); offset += 8) Groups[g++] = MakeSplitGroup(16, Four, i, offset);
  }
};
inline constexpr TSplitTable<true> FourColorSplits;
inline constexpr TSplitTable<false> ThreeColorSplits;

}  // namespace imaging::quality
