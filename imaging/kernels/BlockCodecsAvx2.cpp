// The AVX2 forms of the block encoder: the endpoint pair search, the colour and DXT5 alpha
// index searches with a whole block in two 256-bit vectors, and encoders of a row of DXT1,
// DXT3 and DXT5 blocks that read each block straight from the image rows.
#include "BlockEncodeForms.h"

#if VELORN_X86_SIMD

#include <immintrin.h>

#include <cstring>
#include <utility>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace imaging::avx2 {

namespace {

/// A block in 32-bit lanes, texels 0-7 in the first vector and 8-15 in the second. The
/// channels are scaled by 16, so that _mm256_madd_epi16 of a difference with itself gives
/// 256 x the squared distance: the low byte is then free for a pair code or an index, and
/// 3 x (16 x 255)^2 still fits a signed 32-bit lane.
struct TBlockLanes {
  __m256i Pixels[2];    // the texels as stored: blue, green, red, alpha
  __m256i RedGreen[2];  // 16 x red and 16 x green, a pair of 16-bit lanes
  __m256i Blue[2];      // 16 x blue and 0
};

inline TBlockLanes BlockLanes(__m256i first, __m256i second) {
  const __m256i redGreen =
      _mm256_setr_epi8(2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1, 2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9,
                       -1, 14, -1, 13, -1);
  const __m256i blue = _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0, -1, -1, -1,
                                        4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
  TBlockLanes lanes;
  lanes.Pixels[0] = first;
  lanes.Pixels[1] = second;
  for (size_t v = 0; v < 2; ++v) {
    lanes.RedGreen[v] = _mm256_slli_epi16(_mm256_shuffle_epi8(lanes.Pixels[v], redGreen), 4);
    lanes.Blue[v] = _mm256_slli_epi16(_mm256_shuffle_epi8(lanes.Pixels[v], blue), 4);
  }
  return lanes;
}

inline __m256i LoadTwoRows(const uint8_t* a, const uint8_t* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

/// The block whose top-left pixel is at p, in rows rowBytes apart.
inline TBlockLanes LoadBlock(const uint8_t* p, size_t rowBytes) {
  return BlockLanes(LoadTwoRows(p, p + rowBytes), LoadTwoRows(p + 2 * rowBytes, p + 3 * rowBytes));
}

/// The block of a texel record; alpha comes from the record's Alpha.
TBlockLanes TexelLanes(const TBlockTexels& texels) {
  alignas(32) uint8_t pixels[4 * BlockTexelCount];
  for (size_t i = 0; i < size_t(BlockTexelCount); ++i) {
    pixels[4 * i] = texels[i].Color.B;
    pixels[4 * i + 1] = texels[i].Color.G;
    pixels[4 * i + 2] = texels[i].Color.R;
    pixels[4 * i + 3] = texels[i].Alpha;
  }
  return BlockLanes(_mm256_load_si256(reinterpret_cast<const __m256i*>(pixels)),
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels + 32)));
}

/// 256 x ColorDistance, lane by lane.
inline __m256i Distances(__m256i redGreenA, __m256i blueA, __m256i redGreenB, __m256i blueB) {
  const __m256i dRedGreen = _mm256_sub_epi16(redGreenA, redGreenB);
  const __m256i dBlue = _mm256_sub_epi16(blueA, blueB);
  return _mm256_add_epi32(_mm256_madd_epi16(dRedGreen, dRedGreen), _mm256_madd_epi16(dBlue, dBlue));
}

// The 120 pairs fill fifteen vectors exactly: the first eight texels against the last eight
// rotated by s = 0..7 (64 pairs), each half against itself rotated by s = 1..3 (48), and
// texels 0-3 and 8-11 against 4-7 and 12-15 (8). Each lane carries the code 255 - (16 i + j)
// of its pair (i < j), so that the largest rank over all lanes is the farthest pair and,
// of equal distances, the earliest one, wherever the lanes put them.
constexpr int32_t PairVectorCount = 15;
constexpr int32_t CrossVectors = 0, FirstHalfVectors = 7, SecondHalfVectors = 10, HalvesVector = 14;

struct TPairCodeTable {
  alignas(32) int32_t Code[PairVectorCount][8];
  alignas(32) int32_t Rotation[8][8];
  static constexpr int32_t Of(int32_t a, int32_t b) { return a < b ? 255 - (16 * a + b) : 255 - (16 * b + a); }
  constexpr TPairCodeTable() : Code{}, Rotation{} {
    for (int32_t s = 0; s < 8; ++s)
      for (int32_t k = 0; k < 8; ++k) {
        Rotation[s][k] = (k + s) & 7;
        Code[CrossVectors + s][k] = Of(k, 8 + ((k + s) & 7));
        if (s >= 1 && s <= 3) {
          Code[FirstHalfVectors + s][k] = Of(k, (k + s) & 7);
          Code[SecondHalfVectors + s][k] = Of(8 + k, 8 + ((k + s) & 7));
        }
        Code[HalvesVector][k] = k < 4 ? Of(k, k + 4) : Of(k + 4, k + 8);
      }
  }
};
constexpr TPairCodeTable PairTable;

inline __m256i TakePairs(__m256i best, __m256i redGreenA, __m256i blueA, __m256i redGreenB,
                                            __m256i blueB, int32_t vector) {
  const __m256i code = _mm256_load_si256(reinterpret_cast<const __m256i*>(PairTable.Code[vector]));
  return _mm256_max_epi32(best, _mm256_or_si256(Distances(redGreenA, blueA, redGreenB, blueB), code));
}

/// The largest 32-bit lane.
inline int32_t LargestLane(__m256i v) {
  __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(m);
}

/// The rank of the farthest pair, as BestPairRankSse2 gives it.
inline int32_t BestPairRank(const TBlockLanes& lanes) {
  const __m256i redGreen0 = lanes.RedGreen[0], blue0 = lanes.Blue[0];
  const __m256i redGreen1 = lanes.RedGreen[1], blue1 = lanes.Blue[1];
  // Two running maxima keep the chains of dependent maxima short.
  __m256i best = TakePairs(_mm256_setzero_si256(), redGreen0, blue0, redGreen1, blue1, CrossVectors);
  __m256i other = _mm256_setzero_si256();
  for (int32_t s = 1; s < 8; ++s) {
    const __m256i rotation = _mm256_load_si256(reinterpret_cast<const __m256i*>(PairTable.Rotation[s]));
    const __m256i redGreen1s = _mm256_permutevar8x32_epi32(redGreen1, rotation);
    const __m256i blue1s = _mm256_permutevar8x32_epi32(blue1, rotation);
    best = TakePairs(best, redGreen0, blue0, redGreen1s, blue1s, CrossVectors + s);
    if (s <= 3) {
      other = TakePairs(other, redGreen1, blue1, redGreen1s, blue1s, SecondHalfVectors + s);
      other = TakePairs(other, redGreen0, blue0, _mm256_permutevar8x32_epi32(redGreen0, rotation),
                        _mm256_permutevar8x32_epi32(blue0, rotation), FirstHalfVectors + s);
    }
  }
  other = TakePairs(other, _mm256_permute2x128_si256(redGreen0, redGreen1, 0x20),
                    _mm256_permute2x128_si256(blue0, blue1, 0x20),
                    _mm256_permute2x128_si256(redGreen0, redGreen1, 0x31),
                    _mm256_permute2x128_si256(blue0, blue1, 0x31), HalvesVector);
  return LargestLane(_mm256_max_epi32(best, other));
}

/// The OR of all 32-bit lanes.
inline uint32_t OrOfLanes(__m256i v) {
  __m128i m = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_or_si128(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_or_si128(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(m));
}

/// The palette ColorIndices chooses from (see IndexPalette), entries 0 and 1 in the first
/// vector and 2 and 3 in the second, each in both 128-bit halves, as 16-bit lanes red,
/// green, blue, 0.
struct TPaletteLanes {
  __m256i Ends;
  __m256i Inner;
};

inline TPaletteLanes PaletteLanes(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount) {
  const __m128i ends = _mm_set_epi64x(static_cast<long long>(ExpandedChannels(endpoint1)),
                                      static_cast<long long>(ExpandedChannels(endpoint0)));
  const __m128i swapped = _mm_shuffle_epi32(ends, _MM_SHUFFLE(1, 0, 3, 2));
  __m128i inner;
  if (colorCount == 3) {
    // (c0 + c1) div 2 in both entries.
    inner = _mm_srli_epi16(_mm_add_epi16(ends, swapped), 1);
  } else {
    // (2 c0 + c1 + 1) div 3 and (2 c1 + c0 + 1) div 3; the multiply by 21846 / 65536
    // divides exactly for numerators up to 3 x 255 + 1.
    const __m128i sums = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(ends, ends), swapped), _mm_set1_epi16(1));
    inner = _mm_mulhi_epu16(sums, _mm_set1_epi16(21846));
  }
  return {_mm256_broadcastsi128_si256(ends), _mm256_broadcastsi128_si256(inner)};
}

/// 8 x |entry|^2 + index for the two entries of a palette vector, in the 32-bit lanes 0
/// (first entry) and 2 (second entry) of each half.
inline __m256i EntryTerms(__m256i entries, int32_t firstIndex) {
  const __m256i squares = _mm256_madd_epi16(entries, entries);
  const __m256i norms = _mm256_add_epi32(squares, _mm256_shuffle_epi32(squares, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm256_add_epi32(_mm256_slli_epi32(norms, 3),
                          _mm256_setr_epi32(firstIndex, 0, firstIndex + 1, 0, firstIndex, 0, firstIndex + 1, 0));
}

/// The colour index word; see ColorIndicesPlain. The distance from texel t to entry p is
/// |t|^2 + |p|^2 - 2 t.p, and |t|^2 is the same for every entry, so each entry is ranked
/// 8 (|p|^2 - 2 t.p) + index: the smallest rank is the nearest entry and, among equally
/// near ones, the lowest index, which is the rank's low three bits.
inline uint32_t ColorIndexWord(const TBlockLanes& lanes, const TPaletteLanes& palette,
                                                  int32_t colorCount) {
  const __m256i terms[2] = {EntryTerms(palette.Ends, 0), EntryTerms(palette.Inner, 2)};
  const __m256i entries[2] = {palette.Ends, palette.Inner};
  __m256i best[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  for (int32_t k = 0; k < colorCount; ++k) {
    // Entry k: its (red, green) and (blue, 0) lanes and its term, broadcast; the texel lanes
    // are 16 x the channels, so that their products give 16 t.p = 8 x 2 t.p.
    const __m256i source = entries[k >> 1], term = terms[k >> 1];
    const __m256i redGreen = (k & 1) ? _mm256_shuffle_epi32(source, 0xAA) : _mm256_shuffle_epi32(source, 0x00);
    const __m256i blue = (k & 1) ? _mm256_shuffle_epi32(source, 0xFF) : _mm256_shuffle_epi32(source, 0x55);
    const __m256i entryTerm = (k & 1) ? _mm256_shuffle_epi32(term, 0xAA) : _mm256_shuffle_epi32(term, 0x00);
    for (size_t v = 0; v < 2; ++v) {
      const __m256i products = _mm256_add_epi32(_mm256_madd_epi16(lanes.RedGreen[v], redGreen),
                                                _mm256_madd_epi16(lanes.Blue[v], blue));
      const __m256i rank = _mm256_sub_epi32(entryTerm, products);
      best[v] = k == 0 ? rank : _mm256_min_epi32(best[v], rank);
    }
  }
  const __m256i three = _mm256_set1_epi32(3);
  for (size_t v = 0; v < 2; ++v) {
    best[v] = _mm256_and_si256(best[v], three);
    // With three colours a texel whose alpha is below 128 (top bit clear) takes index 3.
    if (colorCount == 3)
      best[v] = _mm256_or_si256(best[v], _mm256_andnot_si256(_mm256_srai_epi32(lanes.Pixels[v], 31), three));
  }
  const __m256i shifts0 = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
  const __m256i shifts1 = _mm256_setr_epi32(16, 18, 20, 22, 24, 26, 28, 30);
  return OrOfLanes(_mm256_or_si256(_mm256_sllv_epi32(best[0], shifts0), _mm256_sllv_epi32(best[1], shifts1)));
}

/// The 16 alphas of a block in 16-bit lanes, in texel order.
inline __m256i BlockAlphas(const TBlockLanes& lanes) {
  // The pack interleaves the halves by 128-bit lane; the permutation restores texel order.
  const __m256i packed = _mm256_packus_epi32(_mm256_srli_epi32(lanes.Pixels[0], 24),
                                             _mm256_srli_epi32(lanes.Pixels[1], 24));
  return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

/// The 48-bit alpha index field; table holds the eight entries in 16-bit lanes.
inline uint64_t AlphaIndexBits(__m256i alphas, __m128i table) {
  // Ranked 8 x difference | index, as the plain form ranks them.
  const __m256i alphas8 = _mm256_slli_epi16(alphas, 3);
  const __m256i table8 = _mm256_broadcastsi128_si256(_mm_slli_epi16(table, 3));
  __m256i best = _mm256_setzero_si256();
  for (int32_t k = 0; k < 8; ++k) {
    const __m256i entryBytes = _mm256_set1_epi16(static_cast<int16_t>(2 * k | (2 * k + 1) << 8));
    const __m256i entry = _mm256_shuffle_epi8(table8, entryBytes);
    const __m256i rank = _mm256_or_si256(_mm256_abs_epi16(_mm256_sub_epi16(alphas8, entry)),
                                         _mm256_set1_epi16(static_cast<int16_t>(k)));
    best = k == 0 ? rank : _mm256_min_epi16(best, rank);
  }
  // Two indices per 32-bit lane (6 bits), then four lanes per 128-bit half (24 bits).
  const __m256i indices = _mm256_and_si256(best, _mm256_set1_epi16(7));
  const __m256i pairs = _mm256_madd_epi16(indices, _mm256_set1_epi32(1 | 8 << 16));
  __m256i fields = _mm256_sllv_epi32(pairs, _mm256_setr_epi32(0, 6, 12, 18, 0, 6, 12, 18));
  fields = _mm256_or_si256(fields, _mm256_shuffle_epi32(fields, _MM_SHUFFLE(1, 0, 3, 2)));
  fields = _mm256_or_si256(fields, _mm256_shuffle_epi32(fields, _MM_SHUFFLE(2, 3, 0, 1)));
  const uint32_t low = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(fields)));
  const uint32_t high = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(fields, 1)));
  return uint64_t(low) | uint64_t(high) << 24;
}

/// The eight-value alpha table in 16-bit lanes: ((8 - k) a0 + (k - 1) a1 + 3) div 7 for
/// k >= 2, and a0, a1 themselves as (7 a + 3) div 7. The division is a multiply by 9363 /
/// 65536, exact for every numerator up to 7 x 255 + 3.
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
inline void EncodeAlphaBlock(const TBlockLanes& lanes, uint8_t* block) {
  const __m256i alphas = BlockAlphas(lanes);
  const __m128i low = _mm256_castsi256_si128(alphas), high = _mm256_extracti128_si256(alphas, 1);
  const int32_t alpha1 = _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_min_epu16(low, high))) & 0xFFFF;
  const int32_t alpha0 =
      255 - (_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(_mm_max_epu16(low, high), _mm_set1_epi16(255)))) &
             0xFFFF);
  // alpha0 >= alpha1 always; when they are equal every entry is alpha0 and index 0 wins.
  const uint64_t bits = AlphaIndexBits(alphas, EightValueTable(alpha0, alpha1));
  // The block is little-endian, as this processor is.
  const uint64_t word = uint64_t(alpha0) | uint64_t(alpha1) << 8 | bits << 16;
  std::memcpy(block, &word, 8);
}

/// The 8-byte explicit alpha block: the top nibble of each alpha, two texels per byte.
inline void EncodeExplicitAlphaBlock(const TBlockLanes& lanes, uint8_t* block) {
  const __m256i nibbles = _mm256_srli_epi16(BlockAlphas(lanes), 4);
  // Texel 2k in bits 0-3 and texel 2k + 1 in bits 4-7 of each 32-bit lane.
  const __m256i bytes = _mm256_or_si256(nibbles, _mm256_srli_epi32(nibbles, 12));
  const __m256i gathered = _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1,
                              -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const uint64_t word = uint64_t(uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(gathered)))) |
                        uint64_t(uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(gathered, 1)))) << 32;
  std::memcpy(block, &word, 8);
}

/// The 8-byte colour block from the rank of its farthest pair: endpoints ordered, then the
/// index word.
inline void EncodeColorBlock(const TBlockLanes& lanes, int32_t pairRank, const uint8_t* p,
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
inline bool AnyTransparent(const TBlockLanes& lanes) {
  return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(lanes.Pixels[0], lanes.Pixels[1]))) != 0xFF;
}

enum class TBlockFormat { DXT1, DXT3, DXT5 };

/// One block of the format, its pair search done.
template <TBlockFormat Format>
inline void EncodeBlock(const TBlockLanes& lanes, int32_t pairRank, const uint8_t* p,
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

/// A row of blocks, two at a time: the pair search of the second block then runs while
/// the first waits for its own search, on which everything else in a block depends.
template <TBlockFormat Format, int32_t BlockBytes>
inline void EncodeBlockRow(const uint8_t* rows, int32_t width, uint8_t* target) {
  const size_t rowBytes = size_t(width) * 4;
  const int32_t blockCount = width / 4;
  int32_t b = 0;
  for (; b + 2 <= blockCount; b += 2, rows += 32, target += 2 * BlockBytes) {
    const TBlockLanes first = LoadBlock(rows, rowBytes), second = LoadBlock(rows + 16, rowBytes);
    const int32_t firstRank = BestPairRank(first), secondRank = BestPairRank(second);
    EncodeBlock<Format>(first, firstRank, rows, rowBytes, target);
    EncodeBlock<Format>(second, secondRank, rows + 16, rowBytes, target + BlockBytes);
  }
  if (b < blockCount) {
    const TBlockLanes last = LoadBlock(rows, rowBytes);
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

}  // namespace imaging::avx2

#pragma GCC pop_options

#endif
