// The higher mode's colour fit for eight blocks at once, lane b of every vector holding
// block b: the same steps as the one-block fit of BlockEncodeQualityBody.inl (principal
// axis, axis endpoints, the evaluation and its refits, the three-colour trial), each one
// the same IEEE single-precision or integer operation per lane, so every block comes out
// with the bytes the one-block fit gives it. What the one-block fit does per block (the
// power iteration, the solves of the refit, the rounding to 5:6:5) here runs once for
// eight blocks, and no branch depends on one block's data.
//
// Blocks of one colour and DXT1 blocks with texels below alpha 128 take the one-block
// path (their lanes are computed and then overwritten). Included by
// BlockEncodeQualityBody.inl inside its namespace.

/// Eight blocks side by side, the channels of texel i of block b in lane b of entry i.
struct TLaneSet {
  TF8 FR[16], FG[16], FB[16];
  TF8 XR[16], XG[16], XB[16];  // -8 times the channels
  TI8 PackedRG[16], PackedB1[16];
  TI8 SumR, SumG, SumB, SumRR, SumRG, SumRB, SumGG, SumGB, SumBB, SumSquares;
};

/// One candidate per block: endpoint codes, indices per texel, squared error and the
/// refit sums (as in TColorCandidate).
struct TLaneCandidate {
  TI8 E0, E1, Error, SumU, SumUU, SumUR, SumUG, SumUB;
  TI8 Index[16];
};

VELORN_QUALITY_INLINE TF8 AbsF8(TF8 v) {
  TI8 bits;
  std::memcpy(&bits, &v, sizeof v);
  bits &= SplatI8(0x7FFFFFFF);
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
/// std::max and std::min per lane: (a < b ? b : a) and (b < a ? b : a).
VELORN_QUALITY_INLINE TF8 MaxF8(TF8 a, TF8 b) { return a < b ? b : a; }
VELORN_QUALITY_INLINE bool AnyLane(TI8 mask) {
  TI8 v = mask | __builtin_shufflevector(mask, mask, 4, 5, 6, 7, 0, 1, 2, 3);
  v |= __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
  v |= __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
  return v[0] != 0;
}
VELORN_QUALITY_INLINE TI8 SelectI8(TI8 mask, TI8 a, TI8 b) { return (a & mask) | (b & ~mask); }

/// The arithmetic forms of the code tables, one per lane (BlockEncodeQualityTables.h
/// proves them equal to the tables).
VELORN_QUALITY_INLINE TI8 ExpandFiveLanes(TI8 q) { return (q * 1053) >> 7; }
VELORN_QUALITY_INLINE TI8 ExpandSixLanes(TI8 q) { return (q * 4145) >> 10; }
VELORN_QUALITY_INLINE TI8 NearestFiveLanes(TI8 v) { return (v * 249 + 1039) >> 11; }
VELORN_QUALITY_INLINE TI8 NearestSixLanes(TI8 v) { return (v * 253 + 505) >> 10; }

/// A float clamped to 0..255 and rounded, per lane.
VELORN_QUALITY_INLINE TI8 ByteLanes(TF8 v) {
  TF8 c = SplatF8(0.0f) < v ? v : SplatF8(0.0f);
  c = c < SplatF8(255.0f) ? c : SplatF8(255.0f);
  return __builtin_convertvector(c + SplatF8(0.5f), TI8);
}

/// QuantizeColor per lane.
VELORN_QUALITY_INLINE TI8 QuantizeLanes(TF8 r, TF8 g, TF8 b) {
  return (NearestFiveLanes(ByteLanes(r)) << 11) | (NearestSixLanes(ByteLanes(g)) << 5) |
         NearestFiveLanes(ByteLanes(b));
}

VELORN_QUALITY_INLINE TF8 FloatLanes(TI8 v) { return __builtin_convertvector(v, TF8); }

/// Gathers eight adjacent blocks from A8R8G8B8 rows; gives the lanes that take the
/// one-block path.
VELORN_QUALITY_INLINE TI8 GatherLaneSet(const uint8_t* p, size_t rowBytes, bool dxt1, TLaneSet& set) {
  TI8 sr = SplatI8(0), sg = sr, sb = sr, srr = sr, srg = sr, srb = sr, sgg = sr, sgb = sr, sbb = sr;
  TI8 first = sr, differs = sr, clear = sr;
  for (int32_t y = 0; y < 4; ++y) {
    // Row y of blocks 2j and 2j + 1 in v[j]; then x[c] holds texel (c, y) of the eight.
    TI8 v[4];
    for (int32_t j = 0; j < 4; ++j) std::memcpy(&v[j], p + size_t(y) * rowBytes + size_t(32 * j), 32);
    const TI8 a = __builtin_shufflevector(v[0], v[1], 0, 4, 8, 12, 1, 5, 9, 13);
    const TI8 b = __builtin_shufflevector(v[0], v[1], 2, 6, 10, 14, 3, 7, 11, 15);
    const TI8 c = __builtin_shufflevector(v[2], v[3], 0, 4, 8, 12, 1, 5, 9, 13);
    const TI8 d = __builtin_shufflevector(v[2], v[3], 2, 6, 10, 14, 3, 7, 11, 15);
    const TI8 x[4] = {__builtin_shufflevector(a, c, 0, 1, 2, 3, 8, 9, 10, 11),
                      __builtin_shufflevector(a, c, 4, 5, 6, 7, 12, 13, 14, 15),
                      __builtin_shufflevector(b, d, 0, 1, 2, 3, 8, 9, 10, 11),
                      __builtin_shufflevector(b, d, 4, 5, 6, 7, 12, 13, 14, 15)};
    for (int32_t column = 0; column < 4; ++column) {
      const int32_t i = 4 * y + column;
      const TI8 w = x[column];
      const TI8 rgb = w & 0xFFFFFF;
      if (i == 0) first = rgb;
      differs |= rgb ^ first;
      clear |= ~w;  // top bit: alpha below 128
      const TI8 r = (w >> 16) & 255, g = (w >> 8) & 255, bl = w & 255;
      const TF8 fr = __builtin_convertvector(r, TF8), fg = __builtin_convertvector(g, TF8),
                fb = __builtin_convertvector(bl, TF8);
      set.FR[i] = fr, set.FG[i] = fg, set.FB[i] = fb;
      set.XR[i] = fr * SplatF8(-8.0f), set.XG[i] = fg * SplatF8(-8.0f), set.XB[i] = fb * SplatF8(-8.0f);
      set.PackedRG[i] = r + (g << 16), set.PackedB1[i] = bl + 65536;
      sr += r, sg += g, sb += bl;
      srr += r * r, srg += r * g, srb += r * bl, sgg += g * g, sgb += g * bl, sbb += bl * bl;
    }
  }
  set.SumR = sr, set.SumG = sg, set.SumB = sb;
  set.SumRR = srr, set.SumRG = srg, set.SumRB = srb, set.SumGG = sgg, set.SumGB = sgb, set.SumBB = sbb;
  set.SumSquares = srr + sgg + sbb;
  TI8 special = differs == 0;
  if (dxt1) special |= clear >> 31;
  return special;
}

struct TLaneAxis {
  TF8 MeanR, MeanG, MeanB, R, G, B;
};

/// PrincipalAxis per lane, for blocks of 16 texels.
VELORN_QUALITY_INLINE TLaneAxis LaneAxis(const TLaneSet& set) {
  const TF8 n = SplatF8(16.0f);
  const TF8 sr = __builtin_convertvector(set.SumR, TF8), sg = __builtin_convertvector(set.SumG, TF8),
            sb = __builtin_convertvector(set.SumB, TF8);
  TLaneAxis axis;
  axis.MeanR = sr / n, axis.MeanG = sg / n, axis.MeanB = sb / n;
  const TF8 crr = __builtin_convertvector(set.SumRR, TF8) - sr * axis.MeanR,
            crg = __builtin_convertvector(set.SumRG, TF8) - sr * axis.MeanG,
            crb = __builtin_convertvector(set.SumRB, TF8) - sr * axis.MeanB,
            cgg = __builtin_convertvector(set.SumGG, TF8) - sg * axis.MeanG,
            cgb = __builtin_convertvector(set.SumGB, TF8) - sg * axis.MeanB,
            cbb = __builtin_convertvector(set.SumBB, TF8) - sb * axis.MeanB;
  TF8 vr = crr + crg + crb, vg = crg + cgg + cgb, vb = crb + cgb + cbb;
  const TI8 flat = AbsF8(vr) + AbsF8(vg) + AbsF8(vb) < SplatF8(1e-3f);
  const TI8 pickR = (crr >= cgg) & (crr >= cbb), pickG = ~pickR & (cgg >= cbb), pickB = ~pickR & ~pickG;
  const TF8 one = SplatF8(1.0f), zero = SplatF8(0.0f);
  vr = flat ? (pickR ? one : zero) : vr;
  vg = flat ? (pickG ? one : zero) : vg;
  vb = flat ? (pickB ? one : zero) : vb;
  for (int32_t pass = 0; pass < 4; ++pass) {
    const TF8 r = crr * vr + crg * vg + crb * vb, g = crg * vr + cgg * vg + cgb * vb,
              b = crb * vr + cgb * vg + cbb * vb;
    vr = r, vg = g, vb = b;
  }
  const TF8 m = MaxF8(AbsF8(vr), MaxF8(AbsF8(vg), AbsF8(vb)));
  const TI8 valid = (m > SplatF8(1e-30f)) & (m < SplatF8(1e38f));
  // Lanes that are not valid keep a zero axis; their quotients below are never used.
  const TF8 unit = one / (valid ? m : one);
  vr *= unit, vg *= unit, vb *= unit;
  TF8 length = vr * vr + vg * vg + vb * vb;
  for (int32_t l = 0; l < 8; ++l) length[l] = std::sqrt(length[l]);
  const TF8 scale = one / (valid ? length : one);
  axis.R = valid ? vr * scale : zero, axis.G = valid ? vg * scale : zero, axis.B = valid ? vb * scale : zero;
  return axis;
}

/// AxisEndpoints per lane.
VELORN_QUALITY_INLINE void LaneAxisEndpoints(const TLaneSet& set, const TLaneAxis& axis, TI8& e0, TI8& e1) {
  TF8 lo = SplatF8(0.0f), hi = lo;
  for (int32_t i = 0; i < 16; ++i) {
    const TF8 t = (set.FR[i] - axis.MeanR) * axis.R + (set.FG[i] - axis.MeanG) * axis.G +
                  (set.FB[i] - axis.MeanB) * axis.B;
    lo = i == 0 ? t : MinF8(lo, t);
    hi = i == 0 ? t : MaxF8(hi, t);
  }
  const TF8 inset = (hi - lo) / SplatF8(16.0f);
  hi -= inset, lo += inset;
  e0 = QuantizeLanes(axis.MeanR + axis.R * hi, axis.MeanG + axis.G * hi, axis.MeanB + axis.B * hi);
  e1 = QuantizeLanes(axis.MeanR + axis.R * lo, axis.MeanG + axis.G * lo, axis.MeanB + axis.B * lo);
}

/// The palette the decoder builds from each lane's endpoints, as the evaluation uses it:
/// per entry k its channels and 4 |entry|^2 + k. three marks the lanes with three colours,
/// where entry 2 is the midpoint and entry 3 ranks far above any other entry (the ranks stay
/// below 2^22 in size), so it is never chosen.
struct TLanePalette {
  TF8 R[4], G[4], B[4], Norm[4];
};

VELORN_QUALITY_INLINE TLanePalette LanePalette(TI8 e0, TI8 e1, TI8 three) {
  const TI8 r0 = ExpandFiveLanes(e0 >> 11), g0 = ExpandSixLanes((e0 >> 5) & 63), b0 = ExpandFiveLanes(e0 & 31);
  const TI8 r1 = ExpandFiveLanes(e1 >> 11), g1 = ExpandSixLanes((e1 >> 5) & 63), b1 = ExpandFiveLanes(e1 & 31);
  // x div 3 as (x 43691) >> 17, exact for x below 98304.
  const TI8 r[4] = {r0, r1, SelectI8(three, (r0 + r1) >> 1, ((r0 + r0 + r1 + 1) * 43691) >> 17),
                    ((r0 + r1 + r1 + 1) * 43691) >> 17};
  const TI8 g[4] = {g0, g1, SelectI8(three, (g0 + g1) >> 1, ((g0 + g0 + g1 + 1) * 43691) >> 17),
                    ((g0 + g1 + g1 + 1) * 43691) >> 17};
  const TI8 b[4] = {b0, b1, SelectI8(three, (b0 + b1) >> 1, ((b0 + b0 + b1 + 1) * 43691) >> 17),
                    ((b0 + b1 + b1 + 1) * 43691) >> 17};
  TLanePalette p;
  for (int32_t k = 0; k < 4; ++k) {
    p.R[k] = FloatLanes(r[k]), p.G[k] = FloatLanes(g[k]), p.B[k] = FloatLanes(b[k]);
    p.Norm[k] = FloatLanes(((r[k] * r[k] + g[k] * g[k] + b[k] * b[k]) << 2) + k);
  }
  p.Norm[3] = three != 0 ? SplatF8(float(1 << 26)) : p.Norm[3];
  return p;
}

/// The rank of texel i's nearest entry among the first entries of the palette, as in
/// Evaluate: 4 (|p|^2 - 2 x.p) + index.
VELORN_QUALITY_INLINE TI8 LaneRank(const TLaneSet& set, const TLanePalette& p, int32_t i, int32_t entries) {
  const TF8 x = set.XR[i], y = set.XG[i], z = set.XB[i];
  TF8 rank = x * p.R[0] + y * p.G[0] + z * p.B[0] + p.Norm[0];
  for (int32_t k = 1; k < entries; ++k) rank = MinF8(rank, x * p.R[k] + y * p.G[k] + z * p.B[k] + p.Norm[k]);
  return __builtin_convertvector(rank, TI8);
}

/// Evaluate per lane, with the refit sums; Four chooses the palette.
template <bool Four>
VELORN_QUALITY_INLINE void LaneEvaluate(const TLaneSet& set, TLaneCandidate& c) {
  const TLanePalette palette = LanePalette(c.E0, c.E1, SplatI8(Four ? 0 : -1));
  TI8 error = SplatI8(0), suu = error, surg = error, subu = error;
  for (int32_t i = 0; i < 16; ++i) {
    const TI8 ranks = LaneRank(set, palette, i, Four ? 4 : 3);
    const TI8 k = ranks & 3;
    c.Index[i] = k;
    error += ranks >> 2;
    const TI8 u = Four ? (k < 2 ? 3 - 3 * k : 4 - k) : (k < 2 ? 2 - 2 * k : SplatI8(1));
    suu += u * u, surg += u * set.PackedRG[i], subu += u * set.PackedB1[i];
  }
  c.Error = error + set.SumSquares;
  c.SumUU = suu;
  c.SumUR = surg & 0xFFFF, c.SumUG = (surg >> 16) & 0xFFFF, c.SumUB = subu & 0xFFFF;
  c.SumU = (subu >> 16) & 0xFFFF;
}

/// RefitEndpoints per lane; ok is false where the indices leave the endpoints undetermined.
template <bool Four>
VELORN_QUALITY_INLINE void LaneRefit(const TLaneSet& set, const TLaneCandidate& c, TI8& e0, TI8& e1, TI8& ok) {
  constexpr int32_t s = Four ? 3 : 2, n = 16;
  const TI8 a = c.SumUU, b = s * c.SumU - c.SumUU, d = s * s * n - 2 * s * c.SumU + c.SumUU;
  const TI8 x0r = c.SumUR, x0g = c.SumUG, x0b = c.SumUB;
  const TI8 x1r = s * set.SumR - x0r, x1g = s * set.SumG - x0g, x1b = s * set.SumB - x0b;
  const TI8 det = a * d - b * b;
  ok = det != 0;
  const TF8 inv = SplatF8(float(s)) / __builtin_convertvector(SelectI8(ok, det, SplatI8(1)), TF8);
  e0 = QuantizeLanes(FloatLanes(d * x0r - b * x1r) * inv, FloatLanes(d * x0g - b * x1g) * inv,
                     FloatLanes(d * x0b - b * x1b) * inv);
  e1 = QuantizeLanes(FloatLanes(a * x1r - b * x0r) * inv, FloatLanes(a * x1g - b * x0g) * inv,
                     FloatLanes(a * x1b - b * x0b) * inv);
}

VELORN_QUALITY_INLINE void LaneSelect(TI8 mask, const TLaneCandidate& from, TLaneCandidate& to) {
  to.E0 = SelectI8(mask, from.E0, to.E0), to.E1 = SelectI8(mask, from.E1, to.E1);
  to.Error = SelectI8(mask, from.Error, to.Error);
  to.SumU = SelectI8(mask, from.SumU, to.SumU), to.SumUU = SelectI8(mask, from.SumUU, to.SumUU);
  to.SumUR = SelectI8(mask, from.SumUR, to.SumUR), to.SumUG = SelectI8(mask, from.SumUG, to.SumUG);
  to.SumUB = SelectI8(mask, from.SumUB, to.SumUB);
  for (int32_t i = 0; i < 16; ++i) to.Index[i] = SelectI8(mask, from.Index[i], to.Index[i]);
}

/// Refine per lane: refits while that lowers a lane's error, each lane stopping on its own.
template <bool Four>
VELORN_QUALITY_INLINE void LaneRefine(const TLaneSet& set, TLaneCandidate& c, int32_t passes) {
  TI8 active = SplatI8(-1);
  for (int32_t pass = 0; pass < passes; ++pass) {
    TLaneCandidate next;
    TI8 ok;
    LaneRefit<Four>(set, c, next.E0, next.E1, ok);
    const TI8 same = ((next.E0 == c.E0) & (next.E1 == c.E1)) | ((next.E0 == c.E1) & (next.E1 == c.E0));
    active &= (c.Error > 0) & ok & ~same;
    if (!AnyLane(active)) return;
    LaneEvaluate<Four>(set, next);
    active &= next.Error < c.Error;
    LaneSelect(active, next, c);
  }
}

/// Writes lane b's candidate as a colour block: the endpoint order that selects its mode
/// (DXT1), the indices of its texels.
VELORN_QUALITY_INLINE void WriteLaneBlocks(const TLaneCandidate& c, TI8 three, bool chooseMode, uint8_t* block,
                                           size_t blockBytes) {
  TI8 e0 = c.E0, e1 = c.E1, flip = SplatI8(0), equal = SplatI8(0);
  if (chooseMode) {
    flip = SelectI8(three, e0 > e1, e0 < e1);
    const TI8 t = e0;
    e0 = SelectI8(flip, e1, e0), e1 = SelectI8(flip, t, e1);
    equal = e0 == e1;
  }
  TI8 bits = SplatI8(0);
  for (int32_t i = 0; i < 16; ++i) {
    TI8 k = c.Index[i];
    // Swapping the endpoints mirrors the palette: four colours swap 0/1 and 2/3, three 0/1.
    k ^= flip & SelectI8(three, (k < 2) & 1, SplatI8(1));
    k &= ~equal;
    bits |= k << (2 * i);
  }
  for (int32_t b = 0; b < 8; ++b)
    WriteColorBlock(block + size_t(b) * blockBytes, uint16_t(e0[b]), uint16_t(e1[b]), uint32_t(bits[b]));
}

/// The higher mode's fit of every lane: the best candidate and the lanes it has three
/// colours in.
VELORN_QUALITY_INLINE void LaneFitHigh(const TLaneSet& set, TI8 special, bool dxt1, TLaneCandidate& best,
                                       TI8& three) {
  const TLaneAxis axis = LaneAxis(set);
  TI8 e0, e1;
  LaneAxisEndpoints(set, axis, e0, e1);
  best.E0 = e0, best.E1 = e1;
  LaneEvaluate<true>(set, best);
  LaneRefine<true>(set, best, HighRefits);
  three = SplatI8(0);
  if (dxt1) {
    // As in the one-block fit: the three-colour mode where four colours leave enough error.
    const TI8 trial = ~special & (best.Error > ThreeColorErrorPerTexel * 16);
    if (AnyLane(trial)) {
      TLaneCandidate c;
      c.E0 = e0, c.E1 = e1;
      LaneEvaluate<false>(set, c);
      LaneRefine<false>(set, c, HighRefits);
      three = trial & (c.Error < best.Error);
      LaneSelect(three, c, best);
    }
  }
}

/// Eight adjacent colour blocks at the higher quality: the texels of block b start at
/// p + 16 b, its bytes at block + b blockBytes.
VELORN_QUALITY_INLINE void EncodeColorHighLanes(const uint8_t* p, size_t rowBytes, bool dxt1, uint8_t* block,
                                                size_t blockBytes) {
  TLaneSet set;
  const TI8 special = GatherLaneSet(p, rowBytes, dxt1, set);
  TLaneCandidate best;
  TI8 three;
  LaneFitHigh(set, special, dxt1, best, three);
  WriteLaneBlocks(best, three, dxt1, block, blockBytes);
  if (!AnyLane(special)) return;
  for (int32_t b = 0; b < 8; ++b)
    if (special[b]) EncodeColorQuality(p + 16 * b, rowBytes, dxt1, false, block + size_t(b) * blockBytes);
}

/// The squared error (and with Indices the indices) of endpoints whose palettes differ by
/// lane: three marks the lanes with three colours.
template <bool Indices>
VELORN_QUALITY_INLINE TI8 LaneEvaluateMixed(const TLaneSet& set, TI8 e0, TI8 e1, TI8 three, TI8* index) {
  const TLanePalette palette = LanePalette(e0, e1, three);
  TI8 error = SplatI8(0);
  for (int32_t i = 0; i < 16; ++i) {
    const TI8 ranks = LaneRank(set, palette, i, 4);
    if constexpr (Indices) index[i] = ranks & 3;
    error += ranks >> 2;
  }
  return error + set.SumSquares;
}

/// PolishEndpoints per lane, for the lanes of active: each round judges the twelve one-code
/// moves from the same endpoints and takes the one that lowers a lane's error most (the
/// first of equals); a lane stops when no move lowers its error.
VELORN_QUALITY_INLINE void LanePolish(const TLaneSet& set, TI8& e0, TI8& e1, TI8 three, TI8& error, TI8 active,
                                      int32_t passes) {
  constexpr int32_t shifts[3] = {11, 5, 0}, tops[3] = {31, 63, 31};
  for (int32_t pass = 0; pass < passes; ++pass) {
    active &= error > 0;
    if (!AnyLane(active)) return;
    TI8 bestError = error, bestE0 = e0, bestE1 = e1, chosen = SplatI8(0);
    for (int32_t m = 0; m < 12; ++m) {
      const int32_t e = m / 6, f = (m / 2) % 3, step = m % 2 == 0 ? -1 : 1;
      const TI8 code = e == 0 ? e0 : e1;
      const TI8 field = (code >> shifts[f]) & tops[f];
      const TI8 valid = step < 0 ? field > 0 : field < tops[f];
      const TI8 moved = SelectI8(valid, code + step * (1 << shifts[f]), code);
      const TI8 n0 = e == 0 ? moved : e0, n1 = e == 0 ? e1 : moved;
      const TI8 moveError = LaneEvaluateMixed<false>(set, n0, n1, three, nullptr);
      const TI8 better = active & valid & (moveError < bestError);
      bestError = SelectI8(better, moveError, bestError);
      bestE0 = SelectI8(better, n0, bestE0), bestE1 = SelectI8(better, n1, bestE1);
      chosen |= better;
    }
    e0 = bestE0, e1 = bestE1, error = bestError;
    active = chosen;
  }
}

/// Eight adjacent colour blocks at the best quality: the higher mode's fit in lanes, the
/// cluster fits block by block, the polish in lanes.
VELORN_QUALITY_INLINE void EncodeColorBestLanes(const uint8_t* p, size_t rowBytes, bool dxt1, uint8_t* block,
                                                size_t blockBytes) {
  TLaneSet lanes;
  const TI8 special = GatherLaneSet(p, rowBytes, dxt1, lanes);
  TLaneCandidate high;
  TI8 three;
  LaneFitHigh(lanes, special, dxt1, high, three);
  TI8 e0 = high.E0, e1 = high.E1, error = high.Error;
  for (int32_t b = 0; b < 8; ++b) {
    if (special[b] || error[b] == 0) continue;
    TColorSet set;
    GatherColorSet(p + 16 * b, rowBytes, dxt1, set);
    const TAxis axis = PrincipalAxis(set);
    TColorCandidate c;
    c.E0 = uint16_t(e0[b]), c.E1 = uint16_t(e1[b]), c.Colors = three[b] ? 3 : 4, c.Error = error[b];
    ClusterFits(set, axis, true, dxt1, c);
    e0[b] = c.E0, e1[b] = c.E1, three[b] = c.Colors == 3 ? -1 : 0, error[b] = c.Error;
  }
  LanePolish(lanes, e0, e1, three, error, ~special, PolishPasses);
  TLaneCandidate final;
  final.E0 = e0, final.E1 = e1;
  LaneEvaluateMixed<true>(lanes, e0, e1, three, final.Index);
  WriteLaneBlocks(final, three, dxt1, block, blockBytes);
  if (!AnyLane(special)) return;
  for (int32_t b = 0; b < 8; ++b)
    if (special[b]) EncodeColorQuality(p + 16 * b, rowBytes, dxt1, true, block + size_t(b) * blockBytes);
}

/// Eight adjacent colour blocks at the higher or the best quality.
template <bool Best>
VELORN_QUALITY_INLINE void EncodeColorLanes(const uint8_t* p, size_t rowBytes, bool dxt1, uint8_t* block,
                                            size_t blockBytes) {
  if constexpr (Best) EncodeColorBestLanes(p, rowBytes, dxt1, block, blockBytes);
  else EncodeColorHighLanes(p, rowBytes, dxt1, block, blockBytes);
}
