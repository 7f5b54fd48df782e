// The SSE4.1 forms of the block encoder: the endpoint pair search, the colour and DXT5
// alpha index searches with a block as four 128-bit rows, and encoders of a row of DXT1,
// DXT3 and DXT5 blocks that read each block straight from the image rows. They follow the
// AVX2 forms with half the lanes.
#include "BlockEncodeForms.h"

#if VELORN_X86_SIMD

#include <smmintrin.h>

#include <cstring>
#include <utility>

#pragma GCC push_options
#pragma GCC target("sse4.1")

namespace imaging::sse41 {

namespace {

/// A block as its four rows of four texels in 32-bit lanes. The channels are scaled by 16,
/// so that _mm_madd_epi16 of a difference with itself gives 256 x the squared distance,
/// leaving the low byte free for a pair code or an index.
struct TRowLanes {
  __m128i Pixels[4];    // the texels as stored: blue, green, red, alpha
  __m128i RedGreen[4];  // 16 x red and 16 x green, a pair of 16-bit lanes
  __m128i Blue[4];      // 16 x blue and 0
};

inline void FillChannelLanes(TRowLanes& lanes) {
  const __m128i redGreen = _mm_setr_epi8(2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1);
  const __m128i blue = _mm_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
  for (size_t r = 0; r < 4; ++r) {
    lanes.RedGreen[r] = _mm_slli_epi16(_mm_shuffle_epi8(lanes.Pixels[r], redGreen), 4);
    lanes.Blue[r] = _mm_slli_epi16(_mm_shuffle_epi8(lanes.Pixels[r], blue), 4);
  }
}

/// The block whose top-left pixel is at p, in rows rowBytes apart.
inline TRowLanes LoadBlock(const uint8_t* p, size_t rowBytes) {
  TRowLanes lanes;
  for (size_t r = 0; r < 4; ++r) lanes.Pixels[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r * rowBytes));
  FillChannelLanes(lanes);
  return lanes;
}

/// The block of a texel record; alpha comes from the record's Alpha.
TRowLanes TexelLanes(const TBlockTexels& texels) {
  alignas(16) uint8_t pixels[4 * BlockTexelCount];
  for (size_t i = 0; i < size_t(BlockTexelCount); ++i) {
    pixels[4 * i] = texels[i].Color.B;
    pixels[4 * i + 1] = texels[i].Color.G;
    pixels[4 * i + 2] = texels[i].Color.R;
    pixels[4 * i + 3] = texels[i].Alpha;
  }
  TRowLanes lanes;
  for (size_t r = 0; r < 4; ++r) lanes.Pixels[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(pixels + 16 * r));
  FillChannelLanes(lanes);
  return lanes;
}

/// 256 x ColorDistance, lane by lane.
inline __m128i Distances(__m128i redGreenA, __m128i blueA, __m128i redGreenB, __m128i blueB) {
  const __m128i dRedGreen = _mm_sub_epi16(redGreenA, redGreenB);
  const __m128i dBlue = _mm_sub_epi16(blueA, blueB);
  return _mm_add_epi32(_mm_madd_epi16(dRedGreen, dRedGreen), _mm_madd_epi16(dBlue, dBlue));
}

// The 120 pairs fill thirty vectors exactly: each row against each later row rotated by
// s = 0..3 (96 pairs), each row against itself rotated by 1 (16), and rows 0, 1 and rows
// 2, 3 with their halves crossed (8). Each lane carries the code 255 - (16 i + j) of its
// pair (i < j), so that the largest rank is the farthest pair and, of equal distances, the
// earliest one, wherever the lanes put them.
constexpr int32_t PairVectorCount = 30;
constexpr int32_t RowPairVectors = 0, WithinRowVectors = 24, CrossedHalvesVectors = 28;

struct TPairCodeTable {
  alignas(16) int32_t Code[PairVectorCount][4];
  static constexpr int32_t Of(int32_t a, int32_t b) { return a < b ? 255 - (16 * a + b) : 255 - (16 * b + a); }
  constexpr TPairCodeTable() : Code{} {
    int32_t vector = RowPairVectors;
    for (int32_t a = 0; a < 4; ++a)
      for (int32_t b = a + 1; b < 4; ++b)
        for (int32_t s = 0; s < 4; ++s, ++vector)
          for (int32_t k = 0; k < 4; ++k) Code[vector][k] = Of(4 * a + k, 4 * b + ((k + s) & 3));
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t k = 0; k < 4; ++k) Code[WithinRowVectors + r][k] = Of(4 * r + k, 4 * r + ((k + 1) & 3));
    for (int32_t h = 0; h < 2; ++h)
      for (int32_t k = 0; k < 4; ++k) {
        // Lanes 0, 1 from row 2h and lanes 2, 3 from row 2h + 1: texel c against c + 2.
        const int32_t texel = 4 * (2 * h + k / 2) + k % 2;
        Code[CrossedHalvesVectors + h][k] = Of(texel, texel + 2);
      }
  }
};
constexpr TPairCodeTable PairTable;

inline __m128i TakePairs(__m128i best, __m128i redGreenA, __m128i blueA, __m128i redGreenB,
                                             __m128i blueB, int32_t vector) {
  const __m128i code = _mm_load_si128(reinterpret_cast<const __m128i*>(PairTable.Code[vector]));
  return _mm_max_epi32(best, _mm_or_si128(Distances(redGreenA, blueA, redGreenB, blueB), code));
}

/// Lane k of the result is lane (k + s) mod 4 of v.
template <int32_t S>
inline __m128i Rotate(__m128i v) {
  return _mm_shuffle_epi32(v, _MM_SHUFFLE((3 + S) & 3, (2 + S) & 3, (1 + S) & 3, S & 3));
}

/// The rank of the farthest pair, as BestPairRankSse2 gives it.
inline int32_t BestPairRank(const TRowLanes& lanes) {
  // Each row rotated by 0..3.
  __m128i redGreen[4][4], blue[4][4];
  for (size_t r = 0; r < 4; ++r) {
    redGreen[r][0] = lanes.RedGreen[r];
    blue[r][0] = lanes.Blue[r];
    redGreen[r][1] = Rotate<1>(lanes.RedGreen[r]);
    blue[r][1] = Rotate<1>(lanes.Blue[r]);
    redGreen[r][2] = Rotate<2>(lanes.RedGreen[r]);
    blue[r][2] = Rotate<2>(lanes.Blue[r]);
    redGreen[r][3] = Rotate<3>(lanes.RedGreen[r]);
    blue[r][3] = Rotate<3>(lanes.Blue[r]);
  }
  // Two running maxima keep the chains of dependent maxima short.
  __m128i best[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  int32_t vector = RowPairVectors;
  for (size_t a = 0; a < 4; ++a)
    for (size_t b = a + 1; b < 4; ++b)
      for (size_t s = 0; s < 4; ++s, ++vector)
        best[s & 1] = TakePairs(best[s & 1], redGreen[a][0], blue[a][0], redGreen[b][s], blue[b][s], vector);
  for (size_t r = 0; r < 4; ++r)
    best[r & 1] = TakePairs(best[r & 1], redGreen[r][0], blue[r][0], redGreen[r][1], blue[r][1],
                            WithinRowVectors + int32_t(r));
  for (size_t h = 0; h < 2; ++h) {
    const __m128i* rg = lanes.RedGreen + 2 * h;
    const __m128i* bl = lanes.Blue + 2 * h;
    best[h] = TakePairs(best[h], _mm_unpacklo_epi64(rg[0], rg[1]), _mm_unpacklo_epi64(bl[0], bl[1]),
                        _mm_unpackhi_epi64(rg[0], rg[1]), _mm_unpackhi_epi64(bl[0], bl[1]),
                        CrossedHalvesVectors + int32_t(h));
  }
  __m128i m = _mm_max_epi32(best[0], best[1]);
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(m);
}

/// The palette ColorIndices chooses from (see IndexPalette): entries 0 and 1, then 2 and
/// 3, as 16-bit lanes red, green, blue, 0.
struct TPaletteLanes {
  __m128i Ends;
  __m128i Inner;
};

inline TPaletteLanes PaletteLanes(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount) {
  const __m128i ends = _mm_set_epi64x(static_cast<long long>(ExpandedChannels(endpoint1)),
                                      static_cast<long long>(ExpandedChannels(endpoint0)));
  const __m128i swapped = _mm_shuffle_epi32(ends, _MM_SHUFFLE(1, 0, 3, 2));
  if (colorCount == 3) return {ends, _mm_srli_epi16(_mm_add_epi16(ends, swapped), 1)};
  // (2 c0 + c1 + 1) div 3 and (2 c1 + c0 + 1) div 3; the multiply by 21846 / 65536
  // divides exactly for numerators up to 3 x 255 + 1.
  const __m128i sums = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(ends, ends), swapped), _mm_set1_epi16(1));
  return {ends, _mm_mulhi_epu16(sums, _mm_set1_epi16(21846))};
}

/// 8 x |entry|^2 + index for the two entries of a palette vector, in lanes 0 and 2.
inline __m128i EntryTerms(__m128i entries, int32_t firstIndex) {
  const __m128i squares = _mm_madd_epi16(entries, entries);
  const __m128i norms = _mm_add_epi32(squares, _mm_shuffle_epi32(squares, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_add_epi32(_mm_slli_epi32(norms, 3), _mm_setr_epi32(firstIndex, 0, firstIndex + 1, 0));
}

/// The colour index word, ranked as the AVX2 form ranks it: 8 (|p|^2 - 2 t.p) + index, the
/// distance less the |t|^2 that every entry shares.
inline uint32_t ColorIndexWord(const TRowLanes& lanes, const TPaletteLanes& palette,
                                                   int32_t colorCount) {
  const __m128i terms[2] = {EntryTerms(palette.Ends, 0), EntryTerms(palette.Inner, 2)};
  const __m128i entries[2] = {palette.Ends, palette.Inner};
  __m128i best[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  for (int32_t k = 0; k < colorCount; ++k) {
    const __m128i source = entries[k >> 1], term = terms[k >> 1];
    const __m128i redGreen = (k & 1) ? _mm_shuffle_epi32(source, 0xAA) : _mm_shuffle_epi32(source, 0x00);
    const __m128i blue = (k & 1) ? _mm_shuffle_epi32(source, 0xFF) : _mm_shuffle_epi32(source, 0x55);
    const __m128i entryTerm = (k & 1) ? _mm_shuffle_epi32(term, 0xAA) : _mm_shuffle_epi32(term, 0x00);
    for (size_t r = 0; r < 4; ++r) {
      const __m128i products =
          _mm_add_epi32(_mm_madd_epi16(lanes.RedGreen[r], redGreen), _mm_madd_epi16(lanes.Blue[r], blue));
      const __m128i rank = _mm_sub_epi32(entryTerm, products);
      best[r] = k == 0 ? rank : _mm_min_epi32(best[r], rank);
    }
  }
  const __m128i three = _mm_set1_epi32(3);
  for (size_t r = 0; r < 4; ++r) {
    best[r] = _mm_and_si128(best[r], three);
    // With three colours a texel whose alpha is below 128 (top bit clear) takes index 3.
    if (colorCount == 3)
      best[r] = _mm_or_si128(best[r], _mm_andnot_si128(_mm_srai_epi32(lanes.Pixels[r], 31), three));
  }
  // One byte per texel, then four texels of two bits per byte.
  const __m128i indices = _mm_packus_epi16(_mm_packs_epi32(best[0], best[1]), _mm_packs_epi32(best[2], best[3]));
  const __m128i pairs = _mm_maddubs_epi16(indices, _mm_set1_epi16(1 | 4 << 8));
  const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(1 | 16 << 16));
  return uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi8(quads, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1,
                                                                          -1, -1, -1, -1, -1))));
}

/// The 16 alphas of a block in 16-bit lanes: texels 0-7 and 8-15.
struct TAlphaLanes {
  __m128i Low;
  __m128i High;
};

inline TAlphaLanes BlockAlphas(const TRowLanes& lanes) {
  return {_mm_packus_epi32(_mm_srli_epi32(lanes.Pixels[0], 24), _mm_srli_epi32(lanes.Pixels[1], 24)),
          _mm_packus_epi32(_mm_srli_epi32(lanes.Pixels[2], 24), _mm_srli_epi32(lanes.Pixels[3], 24))};
}

/// The 48-bit alpha index field; table holds the eight entries in 16-bit lanes.
inline uint64_t AlphaIndexBits(const TAlphaLanes& alphas, __m128i table) {
  // Ranked 8 x difference | index, as the plain form ranks them.
  const __m128i low8 = _mm_slli_epi16(alphas.Low, 3), high8 = _mm_slli_epi16(alphas.High, 3);
  const __m128i table8 = _mm_slli_epi16(table, 3);
  __m128i bestLow = _mm_setzero_si128(), bestHigh = _mm_setzero_si128();
  for (int32_t k = 0; k < 8; ++k) {
    const __m128i entry = _mm_shuffle_epi8(table8, _mm_set1_epi16(static_cast<int16_t>(2 * k | (2 * k + 1) << 8)));
    const __m128i index = _mm_set1_epi16(static_cast<int16_t>(k));
    const __m128i rankLow = _mm_or_si128(_mm_abs_epi16(_mm_sub_epi16(low8, entry)), index);
    const __m128i rankHigh = _mm_or_si128(_mm_abs_epi16(_mm_sub_epi16(high8, entry)), index);
    bestLow = k == 0 ? rankLow : _mm_min_epi16(bestLow, rankLow);
    bestHigh = k == 0 ? rankHigh : _mm_min_epi16(bestHigh, rankHigh);
  }
  // Two indices per 32-bit lane (6 bits), then four per 32-bit lane (12 bits), then the
  // four 12-bit fields side by side.
  const __m128i seven = _mm_set1_epi16(7);
  const __m128i pairsPerTexel = _mm_set1_epi32(1 | 8 << 16);
  const __m128i pairs = _mm_packus_epi32(_mm_madd_epi16(_mm_and_si128(bestLow, seven), pairsPerTexel),
                                         _mm_madd_epi16(_mm_and_si128(bestHigh, seven), pairsPerTexel));
  const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(1 | 64 << 16));
  const auto fields = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi32(quads, quads)));
  return (fields & 0xFFF) | (fields >> 4 & 0xFFF000) | (fields >> 8 & 0xFFF000000) | (fields >> 12 & 0xFFF000000000);
}

/// The eight-value alpha table in 16-bit lanes; see the AVX2 form.
inline __m128i EightValueTable(int32_t alpha0, int32_t alpha1) {
  const __m128i weights0 = _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1);
  const __m128i weights1 = _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6);
  const __m128i sums =
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(alpha0)), weights0),
                                  _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(alpha1)), weights1)),
                    _mm_set1_epi16(3));
  return _mm_mulhi_epu16(sums, _mm_set1_epi16(9363));
}

/// The 8-byte interpolated alpha block.
inline void EncodeAlphaBlock(const TRowLanes& lanes, uint8_t* block) {
  const TAlphaLanes alphas = BlockAlphas(lanes);
  const int32_t alpha1 = _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_min_epu16(alphas.Low, alphas.High))) & 0xFFFF;
  const __m128i inverted = _mm_xor_si128(_mm_max_epu16(alphas.Low, alphas.High), _mm_set1_epi16(255));
  const int32_t alpha0 = 255 - (_mm_cvtsi128_si32(_mm_minpos_epu16(inverted)) & 0xFFFF);
  const uint64_t bits = AlphaIndexBits(alphas, EightValueTable(alpha0, alpha1));
  // The block is little-endian, as this processor is.
  const uint64_t word = uint64_t(alpha0) | uint64_t(alpha1) << 8 | bits << 16;
  std::memcpy(block, &word, 8);
}

/// The 8-byte explicit alpha block: the top nibble of each alpha, two texels per byte.
inline void EncodeExplicitAlphaBlock(const TRowLanes& lanes, uint8_t* block) {
  const TAlphaLanes alphas = BlockAlphas(lanes);
  const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  uint32_t halves[2];
  const __m128i nibbles[2] = {_mm_srli_epi16(alphas.Low, 4), _mm_srli_epi16(alphas.High, 4)};
  for (size_t h = 0; h < 2; ++h) {
    // Texel 2k in bits 0-3 and texel 2k + 1 in bits 4-7 of each 32-bit lane.
    const __m128i bytes = _mm_or_si128(nibbles[h], _mm_srli_epi32(nibbles[h], 12));
    halves[h] = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi8(bytes, gather)));
  }
  const uint64_t word = uint64_t(halves[0]) | uint64_t(halves[1]) << 32;
  std::memcpy(block, &word, 8);
}

/// The 8-byte colour block from the rank of its farthest pair: endpoints ordered, then the
/// index word.
inline void EncodeColorBlock(const TRowLanes& lanes, int32_t pairRank, const uint8_t* p,
                                                 size_t rowBytes, bool threeColors, uint8_t* block) {
  const int32_t pair = 255 - (pairRank & 255);
  uint16_t endpoint0 = RowTexelKey(p, rowBytes, pair >> 4), endpoint1 = RowTexelKey(p, rowBytes, pair & 15);
  if (threeColors ? endpoint0 > endpoint1 : endpoint0 < endpoint1) std::swap(endpoint0, endpoint1);
  const int32_t colorCount = threeColors ? 3 : 4;
  const uint32_t indices = ColorIndexWord(lanes, PaletteLanes(endpoint0, endpoint1, colorCount), colorCount);
  const uint64_t word = uint64_t(endpoint0) | uint64_t(endpoint1) << 16 | uint64_t(indices) << 32;
  std::memcpy(block, &word, 8);
}

/// True when any texel's alpha is below 128 (its top bit clear).
inline bool AnyTransparent(const TRowLanes& lanes) {
  const __m128i all = _mm_and_si128(_mm_and_si128(lanes.Pixels[0], lanes.Pixels[1]),
                                    _mm_and_si128(lanes.Pixels[2], lanes.Pixels[3]));
  return _mm_movemask_ps(_mm_castsi128_ps(all)) != 0xF;
}

enum class TBlockFormat { DXT1, DXT3, DXT5 };

/// One block of the format, its pair search done.
template <TBlockFormat Format>
inline void EncodeBlock(const TRowLanes& lanes, int32_t pairRank, const uint8_t* p,
                                            size_t rowBytes, uint8_t* block) {
  if constexpr (Format == TBlockFormat::DXT1) {
    EncodeColorBlock(lanes, pairRank, p, rowBytes, AnyTransparent(lanes), block);
  } else {
    if constexpr (Format == TBlockFormat::DXT3)
      EncodeExplicitAlphaBlock(lanes, block);
    else
      EncodeAlphaBlock(lanes, block);
    EncodeColorBlock(lanes, pairRank, p, rowBytes, false, block + 8);
  }
}

/// A row of blocks, two at a time, as the AVX2 form walks it.
template <TBlockFormat Format, int32_t BlockBytes>
inline void EncodeBlockRow(const uint8_t* rows, int32_t width, uint8_t* target) {
  const size_t rowBytes = size_t(width) * 4;
  const int32_t blockCount = width / 4;
  int32_t b = 0;
  for (; b + 2 <= blockCount; b += 2, rows += 32, target += 2 * BlockBytes) {
    const TRowLanes first = LoadBlock(rows, rowBytes), second = LoadBlock(rows + 16, rowBytes);
    const int32_t firstRank = BestPairRank(first), secondRank = BestPairRank(second);
    EncodeBlock<Format>(first, firstRank, rows, rowBytes, target);
    EncodeBlock<Format>(second, secondRank, rows + 16, rowBytes, target + BlockBytes);
  }
  if (b < blockCount) {
    const TRowLanes last = LoadBlock(rows, rowBytes);
    EncodeBlock<Format>(last, BestPairRank(last), rows, rowBytes, target);
  }
}

}  // namespace

void FindEndpoints(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1) {
  EndpointsOfRank(BestPairRank(TexelLanes(texels)), texels, endpoint0, endpoint1);
}

uint32_t ColorIndices(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount,
                                               const TBlockTexels& texels) {
  return ColorIndexWord(TexelLanes(texels), PaletteLanes(endpoint0, endpoint1, colorCount), colorCount);
}

uint64_t AlphaIndicesDXT5(const TBlockTexels& texels, const std::array<uint8_t, 8>& table) {
  uint64_t entries = 0;
  std::memcpy(&entries, table.data(), 8);
  const __m128i table16 = _mm_cvtepu8_epi16(_mm_cvtsi64_si128(static_cast<long long>(entries)));
  return AlphaIndexBits(BlockAlphas(TexelLanes(texels)), table16);
}

void EncodeRowDXT1(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeBlockRow<TBlockFormat::DXT1, DXT1BlockBytes>(rows, width, target);
}

void EncodeRowDXT3(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeBlockRow<TBlockFormat::DXT3, DXT3BlockBytes>(rows, width, target);
}

void EncodeRowDXT5(const uint8_t* rows, int32_t width, uint8_t* target) {
  EncodeBlockRow<TBlockFormat::DXT5, DXT5BlockBytes>(rows, width, target);
}

}  // namespace imaging::sse41

#pragma GCC pop_options

#endif
