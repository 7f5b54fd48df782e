// The body of the higher-quality block encoders, one copy for every vector level: plain C++
// over fixed 16-lane arrays that the compiler vectorises for the instruction set of the
// function it is inlined into. Every step is integer arithmetic or IEEE single-precision
// operations in a fixed order (no contraction, no reassociation), so each level gives the
// same bytes as the plain form.
//
// Both encoders aim at the palette the decoder builds (5:6:5 expanded by truncating
// division, thirds rounded up at one half), never at an idealised one: every candidate is
// judged by the exact squared RGB error of its decoded block.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "BlockCodecs.h"
#include "BlockEncodeForms.h"

#define VELORN_QUALITY_INLINE [[gnu::always_inline]] inline

namespace imaging::quality {

/// The texels a colour block is fitted to, packed into the first Count lanes: the DXT1
/// transparent texels are left out. Lanes past Count repeat lane 0 with weight 0.
struct TColorSet {
  int32_t R[16], G[16], B[16], Weight[16];
  int32_t Count;
  uint8_t Position[16];  // the texel of the block each lane came from
  uint32_t TransparentMask;  // bit i: texel i takes index 3 (three-colour blocks only)
};

/// One candidate colour block: endpoints, per-lane indices and its squared RGB error.
struct TColorCandidate {
  uint16_t E0 = 0, E1 = 0;
  int32_t Colors = 4;
  int32_t Error = INT32_MAX;
  int32_t Index[16] = {};
};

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
        const int32_t aim = std::min(255, std::max(0, colors == 4 ? 3 * v - 2 * c0 : 2 * v - c0));
        const int32_t near = bits == 5 ? NearestCodes.Five[aim] : NearestCodes.Six[aim];
        for (int32_t q1 = std::max(0, near - 1); q1 <= std::min(top, near + 1); ++q1) {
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

VELORN_QUALITY_INLINE uint16_t PackCode(int32_t r, int32_t g, int32_t b) { return uint16_t(r << 11 | g << 5 | b); }

/// The 5:6:5 code nearest to a colour given as floats (clamped to 0..255, rounded).
VELORN_QUALITY_INLINE uint16_t QuantizeColor(float r, float g, float b) {
  const auto byte = [](float v) {
    const float c = std::min(255.0f, std::max(0.0f, v));
    return int32_t(c + 0.5f);
  };
  return PackCode(NearestCodes.Five[byte(r)], NearestCodes.Six[byte(g)], NearestCodes.Five[byte(b)]);
}

/// The palette the decoder builds from two endpoints, per channel; with three colours
/// entry 3 repeats entry 2 so that the search never picks it (the lower index wins ties).
struct TPaletteChannels {
  int32_t R[4], G[4], B[4];
};

VELORN_QUALITY_INLINE TPaletteChannels DecoderPalette(uint16_t e0, uint16_t e1, int32_t colors) {
  const TPixel32 c0 = ExpandRgb565(e0), c1 = ExpandRgb565(e1);
  TPaletteChannels p;
  const int32_t r0 = c0.R, r1 = c1.R, g0 = c0.G, g1 = c1.G, b0 = c0.B, b1 = c1.B;
  p.R[0] = r0, p.R[1] = r1, p.G[0] = g0, p.G[1] = g1, p.B[0] = b0, p.B[1] = b1;
  if (colors == 4) {
    p.R[2] = (2 * r0 + r1 + 1) / 3, p.R[3] = (r0 + 2 * r1 + 1) / 3;
    p.G[2] = (2 * g0 + g1 + 1) / 3, p.G[3] = (g0 + 2 * g1 + 1) / 3;
    p.B[2] = (2 * b0 + b1 + 1) / 3, p.B[3] = (b0 + 2 * b1 + 1) / 3;
  } else {
    p.R[2] = p.R[3] = (r0 + r1) / 2;
    p.G[2] = p.G[3] = (g0 + g1) / 2;
    p.B[2] = p.B[3] = (b0 + b1) / 2;
  }
  return p;
}

/// Gives every lane the nearest palette entry (the lowest index on a tie) and returns the
/// summed squared error of the weighted lanes. Each candidate is ranked (distance << 2) |
/// index, so that the smallest rank is the nearest entry with the lowest index.
VELORN_QUALITY_INLINE int32_t ChooseIndices(const TColorSet& set, uint16_t e0, uint16_t e1, int32_t colors,
                                            int32_t* index) {
  const TPaletteChannels p = DecoderPalette(e0, e1, colors);
  const int32_t r0 = p.R[0], r1 = p.R[1], r2 = p.R[2], r3 = p.R[3];
  const int32_t g0 = p.G[0], g1 = p.G[1], g2 = p.G[2], g3 = p.G[3];
  const int32_t b0 = p.B[0], b1 = p.B[1], b2 = p.B[2], b3 = p.B[3];
  int32_t error = 0;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t r = set.R[i], g = set.G[i], b = set.B[i];
    const int32_t d0 = (r - r0) * (r - r0) + (g - g0) * (g - g0) + (b - b0) * (b - b0);
    const int32_t d1 = (r - r1) * (r - r1) + (g - g1) * (g - g1) + (b - b1) * (b - b1);
    const int32_t d2 = (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
    const int32_t d3 = (r - r3) * (r - r3) + (g - g3) * (g - g3) + (b - b3) * (b - b3);
    const int32_t rank = std::min(std::min(d0 << 2, d1 << 2 | 1), std::min(d2 << 2 | 2, d3 << 2 | 3));
    index[i] = rank & 3;
    error += (rank >> 2) * set.Weight[i];
  }
  return error;
}

VELORN_QUALITY_INLINE void Evaluate(const TColorSet& set, TColorCandidate& c) {
  c.Error = ChooseIndices(set, c.E0, c.E1, c.Colors, c.Index);
}

/// The endpoints that fit the candidate's indices best in the least-squares sense; false
/// when the indices leave them undetermined (one index for every texel).
VELORN_QUALITY_INLINE bool RefitEndpoints(const TColorSet& set, const TColorCandidate& c, uint16_t& e0,
                                          uint16_t& e1) {
  // Entry k of the palette is (w0 c0 + w1 c1) / s: s = 3 with four colours, 2 with three.
  const int32_t s = c.Colors == 4 ? 3 : 2;
  int32_t w0[16];
  for (int32_t i = 0; i < 16; ++i) {
    // Four colours: indices 0, 1, 2, 3 weigh endpoint 0 by 3, 0, 2, 1; three: 2, 0, 1.
    const int32_t k = c.Index[i];
    const int32_t w = c.Colors == 4 ? (k < 2 ? 3 - 3 * k : 4 - k) : (k < 2 ? 2 - 2 * k : 1);
    w0[i] = w * set.Weight[i];
  }
  int32_t a = 0, b = 0, d = 0, x0r = 0, x0g = 0, x0b = 0, x1r = 0, x1g = 0, x1b = 0;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t u = w0[i], v = (s - w0[i]) * set.Weight[i];
    a += u * u, b += u * v, d += v * v;
    x0r += u * set.R[i], x0g += u * set.G[i], x0b += u * set.B[i];
    x1r += v * set.R[i], x1g += v * set.G[i], x1b += v * set.B[i];
  }
  const int32_t det = a * d - b * b;
  if (det == 0) return false;
  const float inv = float(s) / float(det);
  e0 = QuantizeColor(float(d * x0r - b * x1r) * inv, float(d * x0g - b * x1g) * inv, float(d * x0b - b * x1b) * inv);
  e1 = QuantizeColor(float(a * x1r - b * x0r) * inv, float(a * x1g - b * x0g) * inv, float(a * x1b - b * x0b) * inv);
  return true;
}

/// Refits the endpoints to the chosen indices and chooses again, while that lowers the error.
VELORN_QUALITY_INLINE void Refine(const TColorSet& set, TColorCandidate& c, int32_t passes = 3) {
  for (int32_t pass = 0; pass < passes && c.Error > 0; ++pass) {
    TColorCandidate next = c;
    if (!RefitEndpoints(set, c, next.E0, next.E1)) return;
    if ((next.E0 == c.E0 && next.E1 == c.E1) || (next.E0 == c.E1 && next.E1 == c.E0)) return;
    Evaluate(set, next);
    if (next.Error >= c.Error) return;
    c = next;
  }
}

VELORN_QUALITY_INLINE void KeepBetter(TColorCandidate& best, const TColorCandidate& c) {
  if (c.Error < best.Error) best = c;
}

/// The block's mean and principal axis (unit length; zero when the colours do not spread).
struct TAxis {
  float MeanR, MeanG, MeanB, R, G, B;
};

VELORN_QUALITY_INLINE TAxis PrincipalAxis(const TColorSet& set) {
  int32_t sr = 0, sg = 0, sb = 0, rr = 0, rg = 0, rb = 0, gg = 0, gb = 0, bb = 0;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t w = set.Weight[i], r = set.R[i] * w, g = set.G[i] * w, b = set.B[i] * w;
    sr += r, sg += g, sb += b;
    rr += r * set.R[i], rg += r * set.G[i], rb += r * set.B[i];
    gg += g * set.G[i], gb += g * set.B[i], bb += b * set.B[i];
  }
  const float n = float(set.Count);
  TAxis axis{float(sr) / n, float(sg) / n, float(sb) / n, 0.0f, 0.0f, 0.0f};
  // Covariance times n, from exact integer sums.
  const float crr = float(rr) - float(sr) * axis.MeanR, crg = float(rg) - float(sr) * axis.MeanG,
              crb = float(rb) - float(sr) * axis.MeanB, cgg = float(gg) - float(sg) * axis.MeanG,
              cgb = float(gb) - float(sg) * axis.MeanB, cbb = float(bb) - float(sb) * axis.MeanB;
  float vr = crr + crg + crb, vg = crg + cgg + cgb, vb = crb + cgb + cbb;
  if (std::fabs(vr) + std::fabs(vg) + std::fabs(vb) < 1e-3f) {
    // (1, 1, 1) is orthogonal to the spread: start from the channel that spreads most.
    if (crr >= cgg && crr >= cbb) vr = 1.0f, vg = 0.0f, vb = 0.0f;
    else if (cgg >= cbb) vr = 0.0f, vg = 1.0f, vb = 0.0f;
    else vr = 0.0f, vg = 0.0f, vb = 1.0f;
  }
  for (int32_t pass = 0; pass < 6; ++pass) {
    const float r = crr * vr + crg * vg + crb * vb, g = crg * vr + cgg * vg + cgb * vb,
                b = crb * vr + cgb * vg + cbb * vb;
    const float m = std::max(std::fabs(r), std::max(std::fabs(g), std::fabs(b)));
    if (!(m > 1e-6f)) return axis;
    vr = r / m, vg = g / m, vb = b / m;
  }
  const float length = std::sqrt(vr * vr + vg * vg + vb * vb);
  axis.R = vr / length, axis.G = vg / length, axis.B = vb / length;
  return axis;
}

/// Endpoints at the extremes of the colours along the axis, each moved inwards by a
/// sixteenth of the span (the extremes themselves are rarely the best palette ends).
VELORN_QUALITY_INLINE void AxisEndpoints(const TColorSet& set, const TAxis& axis, uint16_t& e0, uint16_t& e1) {
  // Lanes past Count repeat lane 0, so all 16 can be taken.
  float lo = 1e30f, hi = -1e30f;
  for (int32_t i = 0; i < 16; ++i) {
    const float t = (float(set.R[i]) - axis.MeanR) * axis.R + (float(set.G[i]) - axis.MeanG) * axis.G +
                    (float(set.B[i]) - axis.MeanB) * axis.B;
    lo = std::min(lo, t), hi = std::max(hi, t);
  }
  const float inset = (hi - lo) / 16.0f;
  hi -= inset, lo += inset;
  e0 = QuantizeColor(axis.MeanR + axis.R * hi, axis.MeanG + axis.G * hi, axis.MeanB + axis.B * hi);
  e1 = QuantizeColor(axis.MeanR + axis.R * lo, axis.MeanG + axis.G * lo, axis.MeanB + axis.B * lo);
}

inline constexpr TSingleColorTable SingleFive4{5, 4}, SingleSix4{6, 4}, SingleFive3{5, 3}, SingleSix3{6, 3};

/// A block of one colour: the endpoints whose entry 2 decodes nearest to it.
VELORN_QUALITY_INLINE TColorCandidate SingleColor(const TColorSet& set, int32_t colors) {
  const TSingleColorTable& five = colors == 4 ? SingleFive4 : SingleFive3;
  const TSingleColorTable& six = colors == 4 ? SingleSix4 : SingleSix3;
  const int32_t r = set.R[0], g = set.G[0], b = set.B[0];
  TColorCandidate c;
  c.Colors = colors;
  c.E0 = PackCode(five.Q0[r], six.Q0[g], five.Q0[b]);
  c.E1 = PackCode(five.Q1[r], six.Q1[g], five.Q1[b]);
  Evaluate(set, c);
  return c;
}

VELORN_QUALITY_INLINE bool IsSingleColor(const TColorSet& set) {
  int32_t differs = 0;
  for (int32_t i = 0; i < 16; ++i)
    differs |= ((set.R[i] ^ set.R[0]) | (set.G[i] ^ set.G[0]) | (set.B[i] ^ set.B[0])) & -set.Weight[i];
  return differs == 0;
}

/// The candidates of the higher mode: the axis endpoints refined, and for a block of one
/// colour the endpoints of the single-colour tables.
VELORN_QUALITY_INLINE TColorCandidate FitHigh(const TColorSet& set, bool fourColors, bool threeColors) {
  TColorCandidate best;
  if (IsSingleColor(set)) {
    if (fourColors) KeepBetter(best, SingleColor(set, 4));
    if (threeColors) KeepBetter(best, SingleColor(set, 3));
    return best;
  }
  const TAxis axis = PrincipalAxis(set);
  uint16_t e0 = 0, e1 = 0;
  AxisEndpoints(set, axis, e0, e1);
  for (int32_t colors = 4; colors >= 3; --colors) {
    if (colors == 4 ? !fourColors : !threeColors) continue;
    TColorCandidate c;
    c.E0 = e0, c.E1 = e1, c.Colors = colors;
    Evaluate(set, c);
    Refine(set, c);
    KeepBetter(best, c);
  }
  return best;
}

/// The lanes of the set in order of their position along the axis (ties by lane).
VELORN_QUALITY_INLINE void OrderAlongAxis(const TColorSet& set, const TAxis& axis, uint8_t* order) {
  float t[16];
  for (int32_t i = 0; i < 16; ++i)
    t[i] = (float(set.R[i]) - axis.MeanR) * axis.R + (float(set.G[i]) - axis.MeanG) * axis.G +
           (float(set.B[i]) - axis.MeanB) * axis.B;
  for (int32_t i = 0; i < set.Count; ++i) {
    int32_t j = i;
    const float v = t[i];
    for (; j > 0 && t[order[j - 1]] > v; --j) order[j] = order[j - 1];
    order[j] = uint8_t(i);
  }
}

/// The state of a cluster fit: the prefix sums of the ordered texels (repeating the total
/// past n) and, per lane, the best split found so far with its score as numerator and
/// determinant (compared by cross-multiplying). A split (i, j, k) puts [0, i) on entry 0,
/// [i, j) on entry 2, [j, k) on entry 3 and [k, n) on entry 1; with three colours j = i
/// and [i, k) takes the midpoint.
struct TSplitScores {
  int32_t PR[33], PG[33], PB[33];
  float TR, TG, TB;
  int32_t N, Colors;
  float BestNumerator[16], BestDeterminant[16];
  int32_t BestSplit[16];
};

/// Scores the splits (i, j, first + l) of the 16 lanes l: the score is what the split's
/// least-squares endpoints take off the summed squared error.
VELORN_QUALITY_INLINE void ScoreSplits(TSplitScores& state, int32_t i, int32_t j, int32_t first) {
  // Local copies, so that the compiler sees no aliasing and keeps the lanes in vectors.
  const int32_t n = state.N;
  const bool four = state.Colors == 4;
  int32_t pr[16], pg[16], pb[16];
  float bestNumerator[16], bestDeterminant[16];
  int32_t bestSplit[16];
  std::memcpy(pr, state.PR + first, sizeof pr);
  std::memcpy(pg, state.PG + first, sizeof pg);
  std::memcpy(pb, state.PB + first, sizeof pb);
  std::memcpy(bestNumerator, state.BestNumerator, sizeof bestNumerator);
  std::memcpy(bestDeterminant, state.BestDeterminant, sizeof bestDeterminant);
  std::memcpy(bestSplit, state.BestSplit, sizeof bestSplit);
  // Four colours weigh endpoint 0 (times 3) by 3, 2, 1, 0 over the runs: the sum of w x is
  // P[i] + P[j] + P[k]. Three colours (times 2) by 2, 1, 0: P[i] + P[k].
  const int32_t baseR = state.PR[i] + (four ? state.PR[j] : 0), baseG = state.PG[i] + (four ? state.PG[j] : 0),
                baseB = state.PB[i] + (four ? state.PB[j] : 0);
  const float tr = state.TR, tg = state.TG, tb = state.TB;
  for (int32_t l = 0; l < 16; ++l) {
    const int32_t k = first + l;
    const int32_t kk = std::min(k, n);
    const int32_t aa = four ? 9 * i + 4 * (j - i) + (kk - j) : 4 * i + (kk - i);
    const int32_t bb = four ? (j - i) + 4 * (kk - j) + 9 * (n - kk) : (kk - i) + 4 * (n - kk);
    const int32_t ab2 = four ? 2 * (kk - i) : kk - i;
    const int32_t det = aa * bb - ab2 * ab2;
    const float fr = float(baseR + pr[l]), fg = float(baseG + pg[l]), fb = float(baseB + pb[l]);
    const float gr = tr - fr, gg = tg - fg, gb = tb - fb;
    const float xx = fr * fr + fg * fg + fb * fb, xy = fr * gr + fg * gg + fb * gb, yy = gr * gr + gg * gg + gb * gb;
    const float numerator = float(bb) * xx - 2.0f * float(ab2) * xy + float(aa) * yy;
    const float fdet = float(det);
    const bool better = (k <= n) & (det > 0) & (numerator * bestDeterminant[l] > bestNumerator[l] * fdet);
    bestNumerator[l] = better ? numerator : bestNumerator[l];
    bestDeterminant[l] = better ? fdet : bestDeterminant[l];
    bestSplit[l] = better ? (i << 10) | (j << 5) | k : bestSplit[l];
  }
  std::memcpy(state.BestNumerator, bestNumerator, sizeof bestNumerator);
  std::memcpy(state.BestDeterminant, bestDeterminant, sizeof bestDeterminant);
  std::memcpy(state.BestSplit, bestSplit, sizeof bestSplit);
}

/// Cluster fit: for the texels ordered along the axis, every split into consecutive runs
/// that take palette entries 0, 2, 3, 1 (four colours) or 0, 2, 1 (three), judged by the
/// least-squares error of its best unquantised endpoints; the best split's endpoints are
/// quantised and refined against the real palette.
VELORN_QUALITY_INLINE TColorCandidate ClusterFit(const TColorSet& set, const TAxis& axis, int32_t colors) {
  uint8_t order[16] = {};
  OrderAlongAxis(set, axis, order);
  const int32_t n = set.Count;
  // Prefix sums of the ordered colours less their rounded mean, which keeps the products
  // small enough for single precision; lanes past n repeat the total.
  const int32_t mr = int32_t(axis.MeanR + 0.5f), mg = int32_t(axis.MeanG + 0.5f), mb = int32_t(axis.MeanB + 0.5f);
  TSplitScores scores;
  int32_t* pr = scores.PR;
  int32_t* pg = scores.PG;
  int32_t* pb = scores.PB;
  pr[0] = pg[0] = pb[0] = 0;
  for (int32_t i = 0; i < 32; ++i) {
    const bool in = i < n;
    pr[i + 1] = pr[i] + (in ? set.R[order[i]] - mr : 0);
    pg[i + 1] = pg[i] + (in ? set.G[order[i]] - mg : 0);
    pb[i + 1] = pb[i] + (in ? set.B[order[i]] - mb : 0);
  }
  const int32_t s = colors == 4 ? 3 : 2;
  scores.TR = float(s * pr[n]), scores.TG = float(s * pg[n]), scores.TB = float(s * pb[n]);
  scores.N = n, scores.Colors = colors;
  for (int32_t l = 0; l < 16; ++l)
    scores.BestNumerator[l] = -1.0f, scores.BestDeterminant[l] = 1.0f, scores.BestSplit[l] = -1;
  if (colors == 4) {
    for (int32_t i = 0; i <= n; ++i)
      for (int32_t j = i; j <= n; ++j) {
        ScoreSplits(scores, i, j, j);
        if (j == 0) ScoreSplits(scores, i, j, 16);  // k = 16 when the first runs are empty
      }
  } else {
    for (int32_t i = 0; i <= n; ++i) {
      ScoreSplits(scores, i, i, i);
      if (i == 0) ScoreSplits(scores, i, i, 16);
    }
  }
  float topNumerator = -1.0f, topDeterminant = 1.0f;
  int32_t split = -1;
  for (int32_t l = 0; l < 16; ++l)
    if (scores.BestNumerator[l] * topDeterminant > topNumerator * scores.BestDeterminant[l])
      topNumerator = scores.BestNumerator[l], topDeterminant = scores.BestDeterminant[l], split = scores.BestSplit[l];
  TColorCandidate c;
  c.Colors = colors;
  if (split < 0) return c;
  const int32_t i = split >> 10, j = (split >> 5) & 31, k = split & 31;
  int32_t ar, ag, ab, aa, bb, ab2;
  if (colors == 4) {
    ar = pr[i] + pr[j] + pr[k], ag = pg[i] + pg[j] + pg[k], ab = pb[i] + pb[j] + pb[k];
    aa = 9 * i + 4 * (j - i) + (k - j), bb = (j - i) + 4 * (k - j) + 9 * (n - k), ab2 = 2 * (k - i);
  } else {
    ar = pr[i] + pr[k], ag = pg[i] + pg[k], ab = pb[i] + pb[k];
    aa = 4 * i + (k - i), bb = (k - i) + 4 * (n - k), ab2 = k - i;
  }
  const int32_t gr = s * pr[n] - ar, gg = s * pg[n] - ag, gb = s * pb[n] - ab;
  const float inv = float(s) / float(aa * bb - ab2 * ab2);
  c.E0 = QuantizeColor(float(bb * ar - ab2 * gr) * inv + float(mr), float(bb * ag - ab2 * gg) * inv + float(mg),
                       float(bb * ab - ab2 * gb) * inv + float(mb));
  c.E1 = QuantizeColor(float(aa * gr - ab2 * ar) * inv + float(mr), float(aa * gg - ab2 * ag) * inv + float(mg),
                       float(aa * gb - ab2 * ab) * inv + float(mb));
  Evaluate(set, c);
  Refine(set, c);
  return c;
}

/// Moves each channel of each endpoint one step either way while that lowers the error:
/// the quantised optimum of a fit is often one code away from its rounding.
VELORN_QUALITY_INLINE void PolishEndpoints(const TColorSet& set, TColorCandidate& c) {
  // The three fields of a 5:6:5 code: shift and largest value.
  constexpr int32_t shifts[3] = {11, 5, 0}, tops[3] = {31, 63, 31};
  for (int32_t pass = 0; pass < 4 && c.Error > 0; ++pass) {
    bool improved = false;
    for (int32_t e = 0; e < 2; ++e)
      for (int32_t f = 0; f < 3; ++f)
        for (int32_t step = -1; step <= 1; step += 2) {
          const uint16_t code = e == 0 ? c.E0 : c.E1;
          const int32_t field = (code >> shifts[f]) & tops[f];
          if (field + step < 0 || field + step > tops[f]) continue;
          TColorCandidate next = c;
          (e == 0 ? next.E0 : next.E1) = uint16_t(code + step * (1 << shifts[f]));
          Evaluate(set, next);
          if (next.Error < c.Error) {
            c = next;
            improved = true;
          }
        }
    if (!improved) return;
  }
}

/// The best mode: the higher mode's candidates and the cluster fits of every allowed mode,
/// the best of them polished.
VELORN_QUALITY_INLINE TColorCandidate FitBest(const TColorSet& set, bool fourColors, bool threeColors) {
  TColorCandidate best = FitHigh(set, fourColors, threeColors);
  if (best.Error == 0 || IsSingleColor(set)) return best;
  const TAxis axis = PrincipalAxis(set);
  if (fourColors) KeepBetter(best, ClusterFit(set, axis, 4));
  if (threeColors) KeepBetter(best, ClusterFit(set, axis, 3));
  PolishEndpoints(set, best);
  return best;
}

/// Gathers a block's texels from A8R8G8B8 rows; with a threshold the texels whose alpha is
/// below it are left out of the set (DXT1 transparency).
VELORN_QUALITY_INLINE void GatherColorSet(const uint8_t* p, size_t rowBytes, bool transparency, TColorSet& set) {
  int32_t n = 0;
  set.TransparentMask = 0;
  for (int32_t i = 0; i < 16; ++i) {
    const uint8_t* t = p + size_t(i >> 2) * rowBytes + size_t(i & 3) * 4;
    if (transparency && t[3] < 128) {
      set.TransparentMask |= 1u << i;
      continue;
    }
    set.B[n] = t[0], set.G[n] = t[1], set.R[n] = t[2], set.Weight[n] = 1;
    set.Position[n] = uint8_t(i);
    ++n;
  }
  set.Count = n;
  for (int32_t i = n; i < 16; ++i) {
    set.R[i] = set.R[0], set.G[i] = set.G[0], set.B[i] = set.B[0], set.Weight[i] = 0;
    set.Position[i] = 0;
  }
}

inline void WriteColorBlock(uint8_t* block, uint16_t e0, uint16_t e1, uint32_t indices) {
  block[0] = uint8_t(e0), block[1] = uint8_t(e0 >> 8), block[2] = uint8_t(e1), block[3] = uint8_t(e1 >> 8);
  for (int32_t k = 0; k < 4; ++k) block[4 + k] = uint8_t(indices >> (8 * k));
}

/// Writes the chosen candidate: endpoints in the order that selects its mode (DXT1), the
/// indices moved to their texels, transparent texels on index 3.
VELORN_QUALITY_INLINE void WriteCandidate(const TColorSet& set, const TColorCandidate& c, bool chooseMode,
                                          uint8_t* block) {
  uint16_t e0 = c.E0, e1 = c.E1;
  // Swapping the endpoints mirrors the palette: four colours swap 0/1 and 2/3, three
  // colours 0/1 only.
  uint32_t flip = 0;
  if (chooseMode && (c.Colors == 4 ? e0 < e1 : e0 > e1)) {
    std::swap(e0, e1);
    flip = 1;
  }
  uint32_t indices = 0;
  const bool equal = e0 == e1;
  for (int32_t l = 0; l < set.Count; ++l) {
    uint32_t k = c.Index[l];
    if (flip && (c.Colors == 4 || k < 2)) k ^= 1;
    // Equal endpoints decode in three-colour mode in DXT1; every entry but 3 is then the one
    // colour, so index 0 stands for all of them.
    if (chooseMode && equal) k = 0;
    indices |= k << (2 * set.Position[l]);
  }
  for (int32_t i = 0; i < 16; ++i)
    if (set.TransparentMask >> i & 1) indices |= 3u << (2 * i);
  WriteColorBlock(block, e0, e1, indices);
}

/// A DXT1 (chooseMode) or DXT3/DXT5 colour block at the higher or the best quality.
VELORN_QUALITY_INLINE void EncodeColorQuality(const uint8_t* p, size_t rowBytes, bool dxt1, bool best,
                                              uint8_t* block) {
  TColorSet set;
  GatherColorSet(p, rowBytes, dxt1, set);
  if (set.Count == 0) {
    WriteColorBlock(block, 0, 0, 0xFFFFFFFFu);
    return;
  }
  // Four colours need every texel opaque in DXT1; three colours exist only in DXT1.
  const bool four = !dxt1 || set.Count == 16, three = dxt1;
  const TColorCandidate c = best ? FitBest(set, four, three) : FitHigh(set, four, three);
  WriteCandidate(set, c, dxt1, block);
}

// ---- Interpolated (DXT5) alpha ------------------------------------------------------------

struct TAlphaCandidate {
  int32_t A0 = 0, A1 = 0;
  int32_t Error = INT32_MAX;
  uint8_t Index[16] = {};
};

/// The table the decoder builds from the two alphas (eight values when a0 > a1).
VELORN_QUALITY_INLINE void AlphaTable(int32_t a0, int32_t a1, int32_t* table) {
  table[0] = a0, table[1] = a1;
  if (a0 > a1) {
    for (int32_t k = 2; k < 8; ++k) table[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
  } else {
    for (int32_t k = 2; k < 6; ++k) table[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
    table[6] = 0, table[7] = 255;
  }
}

VELORN_QUALITY_INLINE void EvaluateAlpha(const int32_t* alpha, TAlphaCandidate& c) {
  int32_t table[8];
  AlphaTable(c.A0, c.A1, table);
  int32_t rank[16];
  for (int32_t i = 0; i < 16; ++i) rank[i] = std::abs(alpha[i] - table[0]) << 3;
  for (int32_t k = 1; k < 8; ++k)
    for (int32_t i = 0; i < 16; ++i) rank[i] = std::min(rank[i], std::abs(alpha[i] - table[k]) << 3 | k);
  int32_t error = 0;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t d = rank[i] >> 3;
    c.Index[i] = uint8_t(rank[i] & 7);
    error += d * d;
  }
  c.Error = error;
}

/// Least-squares alphas for the chosen indices in the candidate's mode; entries 6 and 7
/// of the six-value table (0 and 255) do not depend on them.
VELORN_QUALITY_INLINE bool RefitAlpha(const int32_t* alpha, const TAlphaCandidate& c, int32_t& a0, int32_t& a1) {
  const bool eight = c.A0 > c.A1;
  const int32_t s = eight ? 7 : 5;
  int32_t a = 0, b = 0, d = 0, x0 = 0, x1 = 0;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t k = c.Index[i];
    int32_t u;
    if (eight) u = k == 0 ? 7 : k == 1 ? 0 : 8 - k;
    else u = k == 0 ? 5 : k == 1 ? 0 : 6 - k;
    const int32_t used = eight || k < 6 ? 1 : 0;
    u *= used;
    const int32_t v = (s - u) * used;
    a += u * u, b += u * v, d += v * v;
    x0 += u * alpha[i], x1 += v * alpha[i];
  }
  const int32_t det = a * d - b * b;
  if (det == 0) return false;
  const float inv = float(s) / float(det);
  const auto byte = [](float v) { return int32_t(std::min(255.0f, std::max(0.0f, v)) + 0.5f); };
  a0 = byte(float(d * x0 - b * x1) * inv);
  a1 = byte(float(a * x1 - b * x0) * inv);
  return true;
}

VELORN_QUALITY_INLINE void RefineAlpha(const int32_t* alpha, TAlphaCandidate& c) {
  const bool eight = c.A0 > c.A1;
  for (int32_t pass = 0; pass < 4 && c.Error > 0; ++pass) {
    TAlphaCandidate next = c;
    if (!RefitAlpha(alpha, c, next.A0, next.A1)) return;
    // Keep the mode: its order of the two alphas decides it.
    if (eight ? next.A0 < next.A1 : next.A0 > next.A1) std::swap(next.A0, next.A1);
    if (eight && next.A0 == next.A1) return;
    if (next.A0 == c.A0 && next.A1 == c.A1) return;
    EvaluateAlpha(alpha, next);
    if (next.Error >= c.Error) return;
    c = next;
  }
}

/// The interpolated alpha block: the eight-value mode over the range of the alphas and the
/// six-value mode over the range of those other than 0 and 255, each refined; the better one.
VELORN_QUALITY_INLINE void EncodeAlphaQuality(const uint8_t* p, size_t rowBytes, uint8_t* block) {
  int32_t alpha[16];
  int32_t hi = 0, lo = 255, innerHi = 0, innerLo = 255;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t a = p[size_t(i >> 2) * rowBytes + size_t(i & 3) * 4 + 3];
    alpha[i] = a;
    hi = std::max(hi, a), lo = std::min(lo, a);
    if (a != 0 && a != 255) innerHi = std::max(innerHi, a), innerLo = std::min(innerLo, a);
  }
  TAlphaCandidate best;
  best.A0 = hi, best.A1 = lo;
  EvaluateAlpha(alpha, best);
  if (hi > lo) {
    RefineAlpha(alpha, best);
    TAlphaCandidate six;
    six.A0 = innerLo <= innerHi ? innerLo : 0;
    six.A1 = innerLo <= innerHi ? innerHi : 0;
    EvaluateAlpha(alpha, six);
    RefineAlpha(alpha, six);
    if (six.Error < best.Error) best = six;
  }
  uint64_t bits = 0;
  for (int32_t i = 0; i < 16; ++i) bits |= uint64_t(best.Index[i]) << (3 * i);
  block[0] = uint8_t(best.A0), block[1] = uint8_t(best.A1);
  for (int32_t k = 0; k < 6; ++k) block[2 + k] = uint8_t(bits >> (8 * k));
}

/// The explicit alpha block with each alpha rounded to the nearest of the 16 levels n * 17.
VELORN_QUALITY_INLINE void EncodeAlphaRounded(const uint8_t* p, size_t rowBytes, uint8_t* block) {
  for (int32_t k = 0; k < 8; ++k) {
    const int32_t i = 2 * k;
    const int32_t a = p[size_t(i >> 2) * rowBytes + size_t(i & 3) * 4 + 3];
    const int32_t b = p[size_t((i + 1) >> 2) * rowBytes + size_t((i + 1) & 3) * 4 + 3];
    block[k] = uint8_t((a + 8) / 17 + 16 * ((b + 8) / 17));
  }
}

/// One block of a format at a quality, from the top-left texel p of rows rowBytes apart.
template <int32_t Format, bool Best>
VELORN_QUALITY_INLINE void EncodeQualityBlock(const uint8_t* p, size_t rowBytes, uint8_t* block) {
  if constexpr (Format == 1) {
    EncodeColorQuality(p, rowBytes, true, Best, block);
  } else if constexpr (Format == 3) {
    EncodeAlphaRounded(p, rowBytes, block);
    EncodeColorQuality(p, rowBytes, false, Best, block + 8);
  } else {
    EncodeAlphaQuality(p, rowBytes, block);
    EncodeColorQuality(p, rowBytes, false, Best, block + 8);
  }
}

/// A row of blocks: rows points at the first of four pixel rows of width pixels.
template <int32_t Format, bool Best>
VELORN_QUALITY_INLINE void EncodeQualityRow(const uint8_t* rows, int32_t width, uint8_t* target) {
  constexpr int32_t bytes = Format == 1 ? 8 : 16;
  const size_t rowBytes = size_t(width) * 4;
  for (int32_t bx = 0; bx < width / 4; ++bx) EncodeQualityBlock<Format, Best>(rows + size_t(bx) * 16, rowBytes, target + size_t(bx) * bytes);
}

}  // namespace imaging::quality
