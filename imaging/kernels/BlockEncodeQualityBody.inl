// The body of the higher-quality block encoders, written once for every vector level: each
// file that includes it (BlockEncodeQuality.cpp for the plain form, BlockEncodeQualitySse2.cpp,
// ...Sse41.cpp, ...Avx2.cpp for the vector ones) sets its instruction set, opens its own
// namespace and includes this file, and the compiler vectorises the fixed 16-lane loops for
// that set. It needs <algorithm>, <cmath>, <cstdint>, <cstring>, "BlockCodecs.h" and
// "BlockEncodeQualityTables.h" included before.
//
// The lanes carry integers: distances, errors and the sums of the least-squares fits are
// exact, in int32 or in single precision (every value below 2^24), so the order in which a
// vector form adds them cannot change a result. The few inexact steps (the principal axis,
// the positions along it, the fitted endpoints, the cluster fit's scores) are element-wise
// IEEE single-precision operations in one fixed order (the build has -ffp-contract=off), so
// each level gives the bytes of the plain form.
//
// Both encoders aim at the palette the decoder builds (5:6:5 expanded by truncating
// division, thirds rounded up at one half), never at an idealised one: every candidate is
// judged by the exact squared RGB error of its decoded block.

#define VELORN_QUALITY_INLINE [[gnu::always_inline]] inline

namespace {

using namespace ::imaging::quality;

// Eight lanes in GCC's generic vectors: element-wise IEEE operations, one vector on AVX2,
// two on SSE, lanes on other processors. They never cross a call (always inlined), so the
// calling convention of 32-byte vectors below AVX, which -Wpsabi notes, never applies (the
// compiler notes it at the end of the file, hence no pop).
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float TF8 __attribute__((vector_size(32)));
typedef int32_t TI8 __attribute__((vector_size(32)));
typedef int32_t TI4 __attribute__((vector_size(16)));
typedef float TF4 __attribute__((vector_size(16)));

VELORN_QUALITY_INLINE TF8 LoadF8(const float* p) {
  TF8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
VELORN_QUALITY_INLINE TI8 LoadI8(const int32_t* p) {
  TI8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
VELORN_QUALITY_INLINE void StoreI8(int32_t* p, TI8 v) { std::memcpy(p, &v, sizeof v); }
VELORN_QUALITY_INLINE TF8 SplatF8(float x) { return TF8{x, x, x, x, x, x, x, x}; }
VELORN_QUALITY_INLINE TI8 SplatI8(int32_t x) { return TI8{x, x, x, x, x, x, x, x}; }
VELORN_QUALITY_INLINE TF8 MinF8(TF8 a, TF8 b) { return b < a ? b : a; }
/// The sum of the lanes (wrapping, so exact for the integers and packed pairs these carry).
VELORN_QUALITY_INLINE int32_t SumI8(TI8 v) {
  v += __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
  v += __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
  v += __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
  return v[0];
}
VELORN_QUALITY_INLINE float MinOfF8(TF8 v) {
  v = MinF8(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
  v = MinF8(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
  v = MinF8(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
  return v[0];
}

/// The texels a colour block is fitted to, packed into the first Count lanes: the DXT1
/// transparent texels are left out. Lanes past Count repeat lane 0 with Mask 0.
struct TColorSet {
  int32_t R[16], G[16], B[16];
  int32_t Mask[16];  // -1 for the lanes of texels, 0 past Count
  // R + 65536 G and B + 65536 per lane, so that one product with a small weight u gives
  // two sums at once (u R and u G in the low and high halves; u B and u).
  int32_t PackedRG[16], PackedB1[16];
  float FR[16], FG[16], FB[16];
  // -8 R, -8 G, -8 B: with them a palette entry's rank is one product per channel.
  float XR[16], XG[16], XB[16];
  int32_t Count;
  int32_t SumR, SumG, SumB;
  int32_t SumSquares;  // the sum of R^2 + G^2 + B^2 over the texels
  uint8_t Position[16];      // the texel of the block each lane came from
  uint32_t TransparentMask;  // bit i: texel i takes index 3 (three-colour blocks only)
};

/// One candidate colour block: endpoints, per-lane indices and its squared RGB error, with
/// the sums of the indices' least-squares refit: u is the weight of endpoint 0 in the
/// chosen entry (3, 0, 2, 1 with four colours; 2, 0, 1 with three).
struct TColorCandidate {
  uint16_t E0 = 0, E1 = 0;
  int32_t Colors = 4;
  int32_t Error = INT32_MAX;
  int32_t SumU = 0, SumUU = 0, SumUR = 0, SumUG = 0, SumUB = 0;
  int32_t Index[16] = {};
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

/// The palette the decoder builds from two endpoints, as the evaluation uses it: per
/// entry k its channels (R[k], G[k], B[k]) and 4 |entry|^2 + k. With three colours entry 3
/// repeats entry 2.
struct TPaletteChannels {
  float R[4], G[4], B[4], Norm[4];
};

VELORN_QUALITY_INLINE TPaletteChannels DecoderPalette(uint16_t e0, uint16_t e1, int32_t colors) {
  // Lanes R, G, B, 0 of each entry.
  const TI4 c0 = {Expand565.Five[e0 >> 11], Expand565.Six[(e0 >> 5) & 63], Expand565.Five[e0 & 31], 0};
  const TI4 c1 = {Expand565.Five[e1 >> 11], Expand565.Six[(e1 >> 5) & 63], Expand565.Five[e1 & 31], 0};
  TI4 c2, c3;
  if (colors == 4) {
    // x div 3 as (x 43691) >> 17, exact for x below 98304.
    c2 = ((c0 + c0 + c1 + 1) * 43691) >> 17;
    c3 = ((c0 + c1 + c1 + 1) * 43691) >> 17;
  } else {
    c2 = c3 = (c0 + c1) >> 1;
  }
  // Transposed to channels over entries.
  const TI4 lo01 = __builtin_shufflevector(c0, c1, 0, 4, 1, 5), lo23 = __builtin_shufflevector(c2, c3, 0, 4, 1, 5);
  const TI4 hi01 = __builtin_shufflevector(c0, c1, 2, 6, 3, 7), hi23 = __builtin_shufflevector(c2, c3, 2, 6, 3, 7);
  const TI4 r = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5), g = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
  const TI4 b = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
  const TI4 norm = ((r * r + g * g + b * b) << 2) + TI4{0, 1, 2, 3};
  TPaletteChannels p;
  const TF4 fr = __builtin_convertvector(r, TF4), fg = __builtin_convertvector(g, TF4),
            fb = __builtin_convertvector(b, TF4), fn = __builtin_convertvector(norm, TF4);
  std::memcpy(p.R, &fr, sizeof fr), std::memcpy(p.G, &fg, sizeof fg), std::memcpy(p.B, &fb, sizeof fb);
  std::memcpy(p.Norm, &fn, sizeof fn);
  return p;
}

/// Gives every lane the nearest palette entry (the lowest index on a tie), and the
/// candidate its summed squared error and (with Sums, for a refit) its refit sums. The
/// squared distance of texel x to entry p is |x|^2 + |p|^2 - 2 x.p; the lane ranks each
/// entry by 4 (|p|^2 - 2 x.p) + index, exact in single precision (below 2^22 in size), so
/// the smallest rank is the nearest entry with the lowest index, and the rank shifted down
/// by two, plus |x|^2, is the distance. With three colours entry 3 repeats entry 2 and is
/// not ranked.
template <bool Sums = false>
VELORN_QUALITY_INLINE void Evaluate(const TColorSet& set, TColorCandidate& c) {
  const TPaletteChannels p = DecoderPalette(c.E0, c.E1, c.Colors);
  const bool four = c.Colors == 4;
  const float *pr = p.R, *pg = p.G, *pb = p.B, *norm = p.Norm;
  TI8 error = SplatI8(0), suu = error, surg = error, subu = error;
  for (int32_t h = 0; h < 16; h += 8) {
    const TF8 r = LoadF8(set.XR + h), g = LoadF8(set.XG + h), b = LoadF8(set.XB + h);
    TF8 rank = r * SplatF8(pr[0]) + g * SplatF8(pg[0]) + b * SplatF8(pb[0]) + SplatF8(norm[0]);
    rank = MinF8(rank, r * SplatF8(pr[1]) + g * SplatF8(pg[1]) + b * SplatF8(pb[1]) + SplatF8(norm[1]));
    rank = MinF8(rank, r * SplatF8(pr[2]) + g * SplatF8(pg[2]) + b * SplatF8(pb[2]) + SplatF8(norm[2]));
    if (four) rank = MinF8(rank, r * SplatF8(pr[3]) + g * SplatF8(pg[3]) + b * SplatF8(pb[3]) + SplatF8(norm[3]));
    const TI8 ranks = __builtin_convertvector(rank, TI8), mask = LoadI8(set.Mask + h);
    const TI8 k = ranks & 3;
    StoreI8(c.Index + h, k);
    error += (ranks >> 2) & mask;
    if constexpr (!Sums) continue;
    // Four colours: indices 0, 1, 2, 3 weigh endpoint 0 by 3, 0, 2, 1; three: 2, 0, 1.
    const TI8 u = (four ? (k < 2 ? 3 - 3 * k : 4 - k) : (k < 2 ? 2 - 2 * k : SplatI8(1))) & mask;
    suu += u * u, surg += u * LoadI8(set.PackedRG + h), subu += u * LoadI8(set.PackedB1 + h);
  }
  c.Error = SumI8(error) + set.SumSquares;
  if constexpr (!Sums) return;
  // Each half of the packed sums stays below 65536 (at most 16 times 3 times 255).
  const int32_t rg = SumI8(surg), bu = SumI8(subu);
  c.SumUU = SumI8(suu);
  c.SumUR = rg & 0xFFFF, c.SumUG = int32_t(uint32_t(rg) >> 16), c.SumUB = bu & 0xFFFF;
  c.SumU = int32_t(uint32_t(bu) >> 16);
}

/// The endpoints that fit the candidate's indices best in the least-squares sense; false
/// when the indices leave them undetermined (one index for every texel). Entry k of the
/// palette is (u c0 + (s - u) c1) / s: s = 3 with four colours, 2 with three.
VELORN_QUALITY_INLINE bool RefitEndpoints(const TColorSet& set, const TColorCandidate& c, uint16_t& e0,
                                          uint16_t& e1) {
  const int32_t s = c.Colors == 4 ? 3 : 2, n = set.Count;
  const int32_t a = c.SumUU, b = s * c.SumU - c.SumUU, d = s * s * n - 2 * s * c.SumU + c.SumUU;
  const int32_t x0r = c.SumUR, x0g = c.SumUG, x0b = c.SumUB;
  const int32_t x1r = s * set.SumR - x0r, x1g = s * set.SumG - x0g, x1b = s * set.SumB - x0b;
  const int32_t det = a * d - b * b;
  if (det == 0) return false;
  const float inv = float(s) / float(det);
  e0 = QuantizeColor(float(d * x0r - b * x1r) * inv, float(d * x0g - b * x1g) * inv, float(d * x0b - b * x1b) * inv);
  e1 = QuantizeColor(float(a * x1r - b * x0r) * inv, float(a * x1g - b * x0g) * inv, float(a * x1b - b * x0b) * inv);
  return true;
}

/// Refits the endpoints to the chosen indices and chooses again, while that lowers the
/// error, at most the given number of times.
VELORN_QUALITY_INLINE void Refine(const TColorSet& set, TColorCandidate& c, int32_t passes) {
  for (int32_t pass = 0; pass < passes && c.Error > 0; ++pass) {
    TColorCandidate next;
    next.Colors = c.Colors;
    if (!RefitEndpoints(set, c, next.E0, next.E1)) return;
    if ((next.E0 == c.E0 && next.E1 == c.E1) || (next.E0 == c.E1 && next.E1 == c.E0)) return;
    if (pass + 1 < passes) Evaluate<true>(set, next);
    else Evaluate(set, next);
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
  TI8 vrr = SplatI8(0), vrg = vrr, vrb = vrr, vgg = vrr, vgb = vrr, vbb = vrr;
  for (int32_t h = 0; h < 16; h += 8) {
    const TI8 mask = LoadI8(set.Mask + h);
    const TI8 r = LoadI8(set.R + h) & mask, g = LoadI8(set.G + h) & mask, b = LoadI8(set.B + h) & mask;
    vrr += r * r, vrg += r * g, vrb += r * b, vgg += g * g, vgb += g * b, vbb += b * b;
  }
  const int32_t rr = SumI8(vrr), rg = SumI8(vrg), rb = SumI8(vrb), gg = SumI8(vgg), gb = SumI8(vgb), bb = SumI8(vbb);
  const int32_t sr = set.SumR, sg = set.SumG, sb = set.SumB;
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
  // Four steps without scaling: the covariance entries are below 2^21 and the start below
  // 2^23, so the vector stays far inside the single-precision range.
  for (int32_t pass = 0; pass < 4; ++pass) {
    const float r = crr * vr + crg * vg + crb * vb, g = crg * vr + cgg * vg + cgb * vb,
                b = crb * vr + cgb * vg + cbb * vb;
    vr = r, vg = g, vb = b;
  }
  const float m = std::max(std::fabs(vr), std::max(std::fabs(vg), std::fabs(vb)));
  if (!(m > 1e-30f) || !(m < 1e38f)) return axis;
  const float unit = 1.0f / m;
  vr *= unit, vg *= unit, vb *= unit;
  const float scale = 1.0f / std::sqrt(vr * vr + vg * vg + vb * vb);
  axis.R = vr * scale, axis.G = vg * scale, axis.B = vb * scale;
  return axis;
}

/// The positions of the lanes along the axis.
VELORN_QUALITY_INLINE TF8 AxisPositions8(const TColorSet& set, const TAxis& axis, int32_t h) {
  return (LoadF8(set.FR + h) - SplatF8(axis.MeanR)) * SplatF8(axis.R) +
         (LoadF8(set.FG + h) - SplatF8(axis.MeanG)) * SplatF8(axis.G) +
         (LoadF8(set.FB + h) - SplatF8(axis.MeanB)) * SplatF8(axis.B);
}

VELORN_QUALITY_INLINE void AxisPositions(const TColorSet& set, const TAxis& axis, float* t) {
  const TF8 t0 = AxisPositions8(set, axis, 0), t1 = AxisPositions8(set, axis, 8);
  std::memcpy(t, &t0, sizeof t0);
  std::memcpy(t + 8, &t1, sizeof t1);
}

/// Endpoints at the extremes of the colours along the axis, each moved inwards by a
/// sixteenth of the span (the extremes themselves are rarely the best palette ends).
VELORN_QUALITY_INLINE void AxisEndpoints(const TColorSet& set, const TAxis& axis, uint16_t& e0, uint16_t& e1) {
  // Lanes past Count repeat lane 0, so all 16 can be taken; a minimum is exact whatever
  // the order (the maximum is the negated minimum of the negated positions).
  const TF8 t0 = AxisPositions8(set, axis, 0), t1 = AxisPositions8(set, axis, 8);
  float lo = MinOfF8(MinF8(t0, t1)), hi = -MinOfF8(MinF8(-t0, -t1));
  const float inset = (hi - lo) / 16.0f;
  hi -= inset, lo += inset;
  e0 = QuantizeColor(axis.MeanR + axis.R * hi, axis.MeanG + axis.G * hi, axis.MeanB + axis.B * hi);
  e1 = QuantizeColor(axis.MeanR + axis.R * lo, axis.MeanG + axis.G * lo, axis.MeanB + axis.B * lo);
}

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
  TI8 differs = SplatI8(0);
  for (int32_t h = 0; h < 16; h += 8)
    differs |= (LoadI8(set.R + h) ^ SplatI8(set.R[0])) | (LoadI8(set.G + h) ^ SplatI8(set.G[0])) |
               (LoadI8(set.B + h) ^ SplatI8(set.B[0]));
  return SumI8(differs != 0) == 0;
}

/// The three-colour mode of an opaque block is tried only when the four-colour fit leaves
/// more than this mean squared error per texel: below it the midpoint palette has never
/// won enough to pay for its search.
constexpr int32_t ThreeColorErrorPerTexel = 30;

/// The refits of the higher mode's axis endpoints (a refit that does not lower the error ends them).
constexpr int32_t HighRefits = 2;

/// The candidates of the higher mode: the axis endpoints refined in each allowed mode, and
/// for a block of one colour the endpoints of the single-colour tables.
VELORN_QUALITY_INLINE TColorCandidate FitHigh(const TColorSet& set, const TAxis& axis, bool fourColors,
                                              bool threeColors) {
  TColorCandidate best;
  uint16_t e0 = 0, e1 = 0;
  AxisEndpoints(set, axis, e0, e1);
  for (int32_t colors = 4; colors >= 3; --colors) {
    if (colors == 4 ? !fourColors : !threeColors) continue;
    if (colors == 3 && best.Error <= ThreeColorErrorPerTexel * set.Count) continue;
    TColorCandidate c;
    c.E0 = e0, c.E1 = e1, c.Colors = colors;
    Evaluate<true>(set, c);
    Refine(set, c, HighRefits);
    KeepBetter(best, c);
  }
  return best;
}

/// The lanes of the set in order of their position along the axis (ties by lane): lane i
/// goes after every lane j whose position is lower, or equal with j < i.
VELORN_QUALITY_INLINE void OrderAlongAxis(const TColorSet& set, const TAxis& axis, uint8_t* order) {
  float t[16];
  AxisPositions(set, axis, t);
  const TF8 t0 = LoadF8(t), t1 = LoadF8(t + 8);
  const TI8 lanes0 = TI8{0, 1, 2, 3, 4, 5, 6, 7}, lanes1 = lanes0 + SplatI8(8);
  TI8 rank0 = SplatI8(0), rank1 = rank0;  // minus the count of lanes before each
  for (int32_t j = 0; j < set.Count; ++j) {
    const TF8 v = SplatF8(t[j]);
    const TI8 after = SplatI8(j);
    rank0 += lanes0 > after ? TI8(v <= t0) : TI8(v < t0);
    rank1 += lanes1 > after ? TI8(v <= t1) : TI8(v < t1);
  }
  int32_t rank[16];
  StoreI8(rank, -rank0);
  StoreI8(rank + 8, -rank1);
  for (int32_t i = 0; i < set.Count; ++i) order[rank[i]] = uint8_t(i);
}

/// The best split so far in each lane of a run of groups.
struct TBestSplits {
  TF8 Score;
  TI8 Split;
};

/// The prefix sums P of the ordered colours less their mean, times n (so that they are
/// integers and P[n] = 0), and, for the list of pairs (j, k) of the split tables, the sums
/// P[j] + P[k] per channel. Every value is an integer below 2^24, so all are exact.
struct TSplitSums {
  float PR[24], PG[24], PB[24];
  float SR[168], SG[168], SB[168];
};

/// Scores the 8 splits of a group (TSplitGroup): X = P[Base] + P[j] + P[k] (four colours)
/// or P[j] + P[k] (three, with P[0] = 0).
VELORN_QUALITY_INLINE void ScoreSplits(const TSplitGroup& group, const TSplitSums& sums, TBestSplits& best) {
  const int32_t b = group.Base, o = group.Offset;
  const TF8 xr = SplatF8(sums.PR[b]) + LoadF8(sums.SR + o), xg = SplatF8(sums.PG[b]) + LoadF8(sums.SG + o),
            xb = SplatF8(sums.PB[b]) + LoadF8(sums.SB + o);
  const TF8 score = (xr * xr + xg * xg + xb * xb) * LoadF8(group.Scale);
  const TI8 better = score > best.Score;
  best.Score = better ? score : best.Score;
  best.Split = better ? LoadI8(group.Split) : best.Split;
}

/// Cluster fit: for the texels ordered along the axis, every split into consecutive runs
/// that take palette entries 0, 2, 3, 1 (four colours) or 0, 2, 1 (three), judged by the
/// least-squares error of its best unquantised endpoints; the best split's endpoints are
/// quantised and refined against the real palette.
VELORN_QUALITY_INLINE TColorCandidate ClusterFit(const TColorSet& set, const uint8_t* order, const TAxis& axis,
                                                 int32_t colors) {
  const int32_t n = set.Count;
  // Prefix sums of the ordered colours less their rounded mean, for the endpoints of the
  // chosen split.
  const int32_t mr = int32_t(axis.MeanR + 0.5f), mg = int32_t(axis.MeanG + 0.5f), mb = int32_t(axis.MeanB + 0.5f);
  int32_t pr[24] = {}, pg[24] = {}, pb[24] = {};
  for (int32_t i = 0; i < n; ++i) {
    const int32_t lane = order[i];
    pr[i + 1] = pr[i] + set.R[lane] - mr;
    pg[i + 1] = pg[i] + set.G[lane] - mg;
    pb[i + 1] = pb[i] + set.B[lane] - mb;
  }
  const int32_t s = colors == 4 ? 3 : 2;
  const bool four = colors == 4;
  // The search's sums: n pr[k] - k pr[n], the prefix sums of n x less the total, and 0
  // past n.
  TSplitSums sums;
  for (int32_t h = 0; h < 24; h += 8) {
    const TI8 lanes = SplatI8(h) + TI8{0, 1, 2, 3, 4, 5, 6, 7}, count = SplatI8(n), in = lanes <= count;
    const TF8 r = __builtin_convertvector((count * LoadI8(pr + h) - lanes * SplatI8(pr[n])) & in, TF8),
              g = __builtin_convertvector((count * LoadI8(pg + h) - lanes * SplatI8(pg[n])) & in, TF8),
              b = __builtin_convertvector((count * LoadI8(pb + h) - lanes * SplatI8(pb[n])) & in, TF8);
    std::memcpy(sums.PR + h, &r, sizeof r);
    std::memcpy(sums.PG + h, &g, sizeof g);
    std::memcpy(sums.PB + h, &b, sizeof b);
  }
  // Row j of the pair list, P[j] + P[j..n], in 8-lane stores that the next row overwrites
  // past its end; the lanes past the last row are zero.
  for (int32_t j = n, start = 0; j >= 0; start += n - j + 1, --j)
    for (int32_t m = 0; m <= n - j; m += 8) {
      const TF8 r = SplatF8(sums.PR[j]) + LoadF8(sums.PR + j + m), g = SplatF8(sums.PG[j]) + LoadF8(sums.PG + j + m),
                b = SplatF8(sums.PB[j]) + LoadF8(sums.PB + j + m);
      std::memcpy(sums.SR + start + m, &r, sizeof r);
      std::memcpy(sums.SG + start + m, &g, sizeof g);
      std::memcpy(sums.SB + start + m, &b, sizeof b);
    }
  const int32_t pairs = PairsFrom(n, 0);
  const TF8 zero = SplatF8(0.0f);
  std::memcpy(sums.SR + pairs, &zero, sizeof zero);
  std::memcpy(sums.SG + pairs, &zero, sizeof zero);
  std::memcpy(sums.SB + pairs, &zero, sizeof zero);
  // Four sets of bests, taken in turn, so that successive groups do not wait on each
  // other's comparison.
  TBestSplits best[4];
  for (TBestSplits& b : best) b.Score = SplatF8(-1.0f), b.Split = SplatI8(-1);
  if (n == 16) {
    // A full block takes its groups' constants from the table, others compute them.
    const TSplitGroup* table = four ? FourColorSplits.Groups : ThreeColorSplits.Groups;
    const int32_t count = four ? FourColorSplits.Size : ThreeColorSplits.Size;
    int32_t g = 0;
    for (; g + 4 <= count; g += 4) {
      ScoreSplits(table[g], sums, best[0]);
      ScoreSplits(table[g + 1], sums, best[1]);
      ScoreSplits(table[g + 2], sums, best[2]);
      ScoreSplits(table[g + 3], sums, best[3]);
    }
    for (; g < count; ++g) ScoreSplits(table[g], sums, best[0]);
  } else {
    for (int32_t i = 0; i <= (four ? n : 0); ++i)
      for (int32_t offset = 0; offset < PairsFrom(n, i); offset += 8)
        ScoreSplits(MakeSplitGroup(n, four, i, offset), sums, best[(offset >> 3) & 3]);
  }
  // The top score, and of the lanes that hold it the first by set, then by lane: each
  // candidate carries 8 set + lane above its split code (below 2^15).
  const TF8 high8 = MinF8(MinF8(-best[0].Score, -best[1].Score), MinF8(-best[2].Score, -best[3].Score));
  const float high = -MinOfF8(high8);
  TColorCandidate c;
  c.Colors = colors;
  if (!(high >= 0.0f)) return c;
  TI8 first = SplatI8(INT32_MAX), other;
  for (int32_t a = 0; a < 4; ++a) {
    const TI8 key = (SplatI8(8 * a) + TI8{0, 1, 2, 3, 4, 5, 6, 7}) << 15 | best[a].Split;
    other = best[a].Score == SplatF8(high) ? key : SplatI8(INT32_MAX), first = other < first ? other : first;
  }
  other = __builtin_shufflevector(first, first, 4, 5, 6, 7, 0, 1, 2, 3), first = other < first ? other : first;
  other = __builtin_shufflevector(first, first, 2, 3, 0, 1, 6, 7, 4, 5), first = other < first ? other : first;
  other = __builtin_shufflevector(first, first, 1, 0, 3, 2, 5, 4, 7, 6), first = other < first ? other : first;
  const int32_t split = first[0] & 0x7FFF;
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
  Evaluate<true>(set, c);
  Refine(set, c, 2);
  return c;
}

/// Moves one channel of one endpoint one step either way while that lowers the error:
/// the quantised optimum of a fit is often one code away from its rounding. Each round
/// judges all twelve moves from the same endpoints (independent evaluations) and takes the
/// one that lowers the error most (the first of equals).
VELORN_QUALITY_INLINE void PolishEndpoints(const TColorSet& set, TColorCandidate& c, int32_t passes) {
  // The three fields of a 5:6:5 code: shift and largest value.
  constexpr int32_t shifts[3] = {11, 5, 0}, tops[3] = {31, 63, 31};
  for (int32_t pass = 0; pass < passes && c.Error > 0; ++pass) {
    TColorCandidate moves[12];
    for (int32_t m = 0; m < 12; ++m) {
      const int32_t e = m / 6, f = (m / 2) % 3, step = m % 2 == 0 ? -1 : 1;
      const uint16_t code = e == 0 ? c.E0 : c.E1;
      const int32_t field = (code >> shifts[f]) & tops[f];
      TColorCandidate& next = moves[m];
      next.E0 = c.E0, next.E1 = c.E1, next.Colors = c.Colors;
      if (field + step < 0 || field + step > tops[f]) continue;
      (e == 0 ? next.E0 : next.E1) = uint16_t(code + step * (1 << shifts[f]));
      Evaluate(set, next);
    }
    int32_t chosen = -1, error = c.Error;
    for (int32_t m = 0; m < 12; ++m)
      if (moves[m].Error < error) chosen = m, error = moves[m].Error;
    if (chosen < 0) return;
    c = moves[chosen];
  }
}

/// How many rounds of one-code moves the best mode gives its winner.
constexpr int32_t PolishPasses = 2;

/// The cluster fits of every allowed mode, each kept where it beats the candidate.
VELORN_QUALITY_INLINE void ClusterFits(const TColorSet& set, const TAxis& axis, bool fourColors, bool threeColors,
                                       TColorCandidate& best) {
  uint8_t order[16] = {};
  OrderAlongAxis(set, axis, order);
  if (fourColors) KeepBetter(best, ClusterFit(set, order, axis, 4));
  // As in the higher mode, an opaque block whose four-colour fit is already close skips
  // the three-colour search.
  if (threeColors && (!fourColors || best.Error > ThreeColorErrorPerTexel * set.Count))
    KeepBetter(best, ClusterFit(set, order, axis, 3));
}

/// The best mode: the higher mode's candidates and the cluster fits of every allowed mode,
/// the best of them polished.
VELORN_QUALITY_INLINE TColorCandidate FitBest(const TColorSet& set, const TAxis& axis, bool fourColors,
                                              bool threeColors) {
  TColorCandidate best = FitHigh(set, axis, fourColors, threeColors);
  if (best.Error == 0) return best;
  ClusterFits(set, axis, fourColors, threeColors, best);
  PolishEndpoints(set, best, PolishPasses);
  return best;
}

/// Gathers a block's texels from A8R8G8B8 rows; with transparency the texels whose alpha is
/// below 128 are left out of the set (DXT1).
VELORN_QUALITY_INLINE void GatherColorSet(const uint8_t* p, size_t rowBytes, bool transparency, TColorSet& set) {
  // B, G, R, A from the low byte up: rows 0 and 1, rows 2 and 3, each row loaded straight
  // from the image (a wide load of narrower stores would wait for them).
  TI4 rows[4];
  for (int32_t y = 0; y < 4; ++y) std::memcpy(&rows[y], p + size_t(y) * rowBytes, 16);
  const TI8 top = __builtin_shufflevector(rows[0], rows[1], 0, 1, 2, 3, 4, 5, 6, 7);
  const TI8 bottom = __builtin_shufflevector(rows[2], rows[3], 0, 1, 2, 3, 4, 5, 6, 7);
  uint32_t transparent = 0;
  // Alpha below 128 is a clear top bit; each lane gives its own bit of the mask.
  if (transparency) {
    const TI8 lane = TI8{0, 1, 2, 3, 4, 5, 6, 7};
    const TI8 low = ((~top >> 31) & 1) << lane, high = ((~bottom >> 31) & 1) << (lane + 8);
    transparent = uint32_t(SumI8(low | high));
  }
  set.TransparentMask = transparent;
  if (transparent == 0) {
    for (int32_t h = 0; h < 16; h += 8) {
      const TI8 v = h == 0 ? top : bottom;
      StoreI8(set.B + h, v & 255), StoreI8(set.G + h, (v >> 8) & 255), StoreI8(set.R + h, (v >> 16) & 255);
      StoreI8(set.Mask + h, SplatI8(-1));
    }
    for (int32_t i = 0; i < 16; ++i) set.Position[i] = uint8_t(i);
    set.Count = 16;
  } else {
    int32_t texels[16];
    std::memcpy(texels, &top, sizeof top), std::memcpy(texels + 8, &bottom, sizeof bottom);
    int32_t n = 0;
    for (int32_t i = 0; i < 16; ++i) {
      if (transparent >> i & 1) continue;
      set.B[n] = texels[i] & 255, set.G[n] = texels[i] >> 8 & 255, set.R[n] = texels[i] >> 16 & 255;
      set.Mask[n] = -1;
      set.Position[n] = uint8_t(i);
      ++n;
    }
    set.Count = n;
    // A block with no texel left (every alpha below 128) repeats black.
    const int32_t r0 = n > 0 ? set.R[0] : 0, g0 = n > 0 ? set.G[0] : 0, b0 = n > 0 ? set.B[0] : 0;
    for (int32_t i = n; i < 16; ++i) {
      set.R[i] = r0, set.G[i] = g0, set.B[i] = b0, set.Mask[i] = 0;
      set.Position[i] = 0;
    }
  }
  TI8 sr = SplatI8(0), sg = sr, sb = sr, squares = sr;
  for (int32_t h = 0; h < 16; h += 8) {
    const TI8 r = LoadI8(set.R + h), g = LoadI8(set.G + h), b = LoadI8(set.B + h), mask = LoadI8(set.Mask + h);
    const TF8 fr = __builtin_convertvector(r, TF8), fg = __builtin_convertvector(g, TF8),
              fb = __builtin_convertvector(b, TF8);
    std::memcpy(set.FR + h, &fr, sizeof fr), std::memcpy(set.FG + h, &fg, sizeof fg);
    std::memcpy(set.FB + h, &fb, sizeof fb);
    const TF8 xr = fr * SplatF8(-8.0f), xg = fg * SplatF8(-8.0f), xb = fb * SplatF8(-8.0f);
    std::memcpy(set.XR + h, &xr, sizeof xr), std::memcpy(set.XG + h, &xg, sizeof xg);
    std::memcpy(set.XB + h, &xb, sizeof xb);
    StoreI8(set.PackedRG + h, r + (g << 16)), StoreI8(set.PackedB1 + h, b + SplatI8(65536));
    const TI8 mr = r & mask, mg = g & mask, mb = b & mask;
    sr += mr, sg += mg, sb += mb;
    squares += mr * mr + mg * mg + mb * mb;
  }
  set.SumR = SumI8(sr), set.SumG = SumI8(sg), set.SumB = SumI8(sb), set.SumSquares = SumI8(squares);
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
  if (set.Count == 16) {
    // Lane l is texel l: each lane's index moved to its bits, the disjoint bits summed.
    const TI8 shift = TI8{0, 2, 4, 6, 8, 10, 12, 14};
    TI8 bits = SplatI8(0);
    for (int32_t h = 0; h < 16; h += 8) {
      TI8 k = LoadI8(c.Index + h);
      if (flip) k ^= c.Colors == 4 ? SplatI8(1) : (k < 2) & 1;
      if (chooseMode && equal) k = SplatI8(0);
      bits += k << (shift + 2 * h);
    }
    WriteColorBlock(block, e0, e1, uint32_t(SumI8(bits)));
    return;
  }
  for (int32_t l = 0; l < set.Count; ++l) {
    uint32_t k = uint32_t(c.Index[l]);
    if (flip && (c.Colors == 4 || k < 2)) k ^= 1;
    // Equal endpoints decode in three-colour mode in DXT1; every entry but 3 is then the one
    // colour, so index 0 stands for all of them.
    if (chooseMode && equal) k = 0;
    indices |= k << (2 * set.Position[l]);
  }
  if (set.TransparentMask != 0)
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
  TColorCandidate c;
  if (IsSingleColor(set)) {
    if (four) KeepBetter(c, SingleColor(set, 4));
    if (three) KeepBetter(c, SingleColor(set, 3));
  } else {
    const TAxis axis = PrincipalAxis(set);
    c = best ? FitBest(set, axis, four, three) : FitHigh(set, axis, four, three);
  }
  WriteCandidate(set, c, dxt1, block);
}

#include "BlockEncodeQualityLanes.inl"

// ---- Interpolated (DXT5) alpha ------------------------------------------------------------

struct TAlphaCandidate {
  int32_t A0 = 0, A1 = 0;
  int32_t Error = INT32_MAX;
  int32_t Index[16] = {};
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

VELORN_QUALITY_INLINE TI8 AbsI8(TI8 v) { return v < 0 ? -v : v; }
VELORN_QUALITY_INLINE TI8 MinI8(TI8 a, TI8 b) { return b < a ? b : a; }

/// Gives every alpha the nearest entry of the table (the lowest index on a tie), ranked
/// 8 d + index, and the candidate its summed squared error.
VELORN_QUALITY_INLINE void EvaluateAlpha(const int32_t* alpha, TAlphaCandidate& c) {
  int32_t table[8];
  AlphaTable(c.A0, c.A1, table);
  TI8 error = SplatI8(0);
  for (int32_t h = 0; h < 16; h += 8) {
    const TI8 a = LoadI8(alpha + h);
    TI8 rank = AbsI8(a - SplatI8(table[0])) << 3;
    for (int32_t k = 1; k < 8; ++k) rank = MinI8(rank, (AbsI8(a - SplatI8(table[k])) << 3) | k);
    StoreI8(c.Index + h, rank & 7);
    const TI8 d = rank >> 3;
    error += d * d;
  }
  c.Error = SumI8(error);
}

/// Least-squares alphas for the chosen indices in the candidate's mode; entries 6 and 7
/// of the six-value table (0 and 255) do not depend on them.
VELORN_QUALITY_INLINE bool RefitAlpha(const int32_t* alpha, const TAlphaCandidate& c, int32_t& a0, int32_t& a1) {
  const bool eight = c.A0 > c.A1;
  const int32_t s = eight ? 7 : 5;
  TI8 sa = SplatI8(0), sb = sa, sd = sa, sx0 = sa, sx1 = sa;
  for (int32_t h = 0; h < 16; h += 8) {
    const TI8 k = LoadI8(c.Index + h), x = LoadI8(alpha + h);
    const TI8 used = eight ? SplatI8(-1) : (k < 6);
    const TI8 u = (k == 0 ? SplatI8(s) : k == 1 ? SplatI8(0) : SplatI8(s + 1) - k) & used;
    const TI8 v = (SplatI8(s) - u) & used;
    sa += u * u, sb += u * v, sd += v * v, sx0 += u * x, sx1 += v * x;
  }
  const int32_t a = SumI8(sa), b = SumI8(sb), d = SumI8(sd), x0 = SumI8(sx0), x1 = SumI8(sx1);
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
  for (int32_t pass = 0; pass < 2 && c.Error > 0; ++pass) {
    TAlphaCandidate next;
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
/// six-value mode over the range of those other than 0 and 255, each refined; the better
/// one. A block of one alpha takes it as both values, every index 0.
VELORN_QUALITY_INLINE void EncodeAlphaQuality(const uint8_t* p, size_t rowBytes, uint8_t* block) {
  int32_t alpha[16];
  for (int32_t i = 0; i < 16; ++i) alpha[i] = p[size_t(i >> 2) * rowBytes + size_t(i & 3) * 4 + 3];
  int32_t hi = 0, lo = 255, innerHi = 0, innerLo = 255;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t a = alpha[i];
    hi = std::max(hi, a), lo = std::min(lo, a);
    const bool inner = a != 0 && a != 255;
    innerHi = std::max(innerHi, inner ? a : 0), innerLo = std::min(innerLo, inner ? a : 255);
  }
  if (hi == lo) {
    block[0] = block[1] = uint8_t(hi);
    std::memset(block + 2, 0, 6);
    return;
  }
  TAlphaCandidate best;
  best.A0 = hi, best.A1 = lo;
  EvaluateAlpha(alpha, best);
  RefineAlpha(alpha, best);
  if (best.Error > 0) {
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

/// A row of blocks: rows points at the first of four pixel rows of width pixels. Eight
/// blocks at a time go through the lane forms, the rest one by one.
template <int32_t Format, bool Best>
void EncodeQualityRow(const uint8_t* rows, int32_t width, uint8_t* target) {
  constexpr int32_t bytes = Format == 1 ? 8 : 16;
  const size_t rowBytes = size_t(width) * 4;
  const int32_t blocks = width / 4;
  int32_t bx = 0;
  for (; bx + 8 <= blocks; bx += 8) {
    const uint8_t* p = rows + size_t(bx) * 16;
    uint8_t* out = target + size_t(bx) * bytes;
    if constexpr (Format == 1) {
      EncodeColorLanes<Best>(p, rowBytes, true, out, bytes);
    } else {
      for (int32_t b = 0; b < 8; ++b) {
        if constexpr (Format == 3) EncodeAlphaRounded(p + 16 * b, rowBytes, out + bytes * size_t(b));
        else EncodeAlphaQuality(p + 16 * b, rowBytes, out + bytes * size_t(b));
      }
      EncodeColorLanes<Best>(p, rowBytes, false, out + 8, bytes);
    }
  }
  for (; bx < blocks; ++bx)
    EncodeQualityBlock<Format, Best>(rows + size_t(bx) * 16, rowBytes, target + size_t(bx) * bytes);
}

}  // namespace

#undef VELORN_QUALITY_INLINE

/// The row encoders of this form: DXT1, DXT3 and DXT5 at the higher and the best quality.
void EncodeRowHighDXT1(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeQualityRow<1, false>(rows, width, target);
}
void EncodeRowHighDXT3(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeQualityRow<3, false>(rows, width, target);
}
void EncodeRowHighDXT5(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeQualityRow<5, false>(rows, width, target);
}
void EncodeRowBestDXT1(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeQualityRow<1, true>(rows, width, target);
}
void EncodeRowBestDXT3(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeQualityRow<3, true>(rows, width, target);
}
void EncodeRowBestDXT5(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeQualityRow<5, true>(rows, width, target);
}
