// The BC4, BC5, BC6H and BC7 block decoders: the interpolated one-channel blocks, the
// mode tables, partition shapes and anchor texels of the two 128-bit formats, endpoint
// unquantization and the weighted interpolation they share.
#include "ModernBlockDecoders.h"

#include <bit>
#include <cstring>
#include <utility>

namespace imaging {

namespace {

// ---- Reading a 128-bit block from its lowest bit up -----------------------------------------

class TBlockBits {
 public:
  explicit TBlockBits(const uint8_t* block) {
    std::memcpy(&low_, block, 8);
    std::memcpy(&high_, block + 8, 8);
  }
  /// The next count bits (at most 32), the first of them lowest.
  uint32_t Take(int32_t count) {
    if (count == 0) return 0;
    uint64_t bits = 0;
    if (position_ >= 64)
      bits = high_ >> (position_ - 64);
    else if (position_ + count <= 64)
      bits = low_ >> position_;
    else
      bits = (low_ >> position_) | (high_ << (64 - position_));
    position_ += count;
    return uint32_t(bits & ((uint64_t(1) << count) - 1));
  }
  void Skip(int32_t count) { position_ += count; }

 private:
  uint64_t low_ = 0, high_ = 0;
  int32_t position_ = 0;
};

// ---- Interpolation weights of BC6H and BC7, in 64ths ----------------------------------------

constexpr uint8_t Weights2[4] = {0, 21, 43, 64};
constexpr uint8_t Weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t Weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

constexpr const uint8_t* WeightsFor(int32_t indexBits) {
  return indexBits == 2 ? Weights2 : indexBits == 3 ? Weights3 : Weights4;
}

// ---- Partition shapes -------------------------------------------------------------------------

/// The 64 two-subset shapes: bit i set when texel i lies in subset 1. BC6H uses the first 32.
constexpr uint16_t TwoSubsetShapes[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

/// The 64 three-subset shapes, the subset of each texel in row-major order.
constexpr uint8_t ThreeSubsetShapes[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

/// The anchor texel of subset 1 of each two-subset shape (subset 0's is texel 0).
constexpr uint8_t TwoSubsetAnchors[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,  8,  15, 2, 8,  2, 2,
    8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6, 6, 2, 6,  8,  15, 15, 2, 2,
    15, 15, 15, 15, 15, 2,  2,  15,
};
/// The anchor texels of subsets 1 and 2 of each three-subset shape.
constexpr uint8_t ThreeSubsetAnchors1[64] = {
    3,  3, 15, 15, 8, 3, 15, 15, 8,  8, 6, 6,  6, 5,  3,  3,  3, 3, 8, 15, 3, 3,  6,  10, 5,  8,  8, 6,  8,  5, 15, 15,
    8, 15, 3,  5,  6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15, 3, 15, 5, 5,  5, 8,  5,  10, 5, 10, 8, 13, 15, 12, 3, 3,
};
constexpr uint8_t ThreeSubsetAnchors2[64] = {
    15, 8, 8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,  15, 8,  3,  15, 6, 10,
    15, 15, 10, 8, 15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 3,  15, 15, 8,
};

constexpr int32_t SubsetOf(int32_t subsets, int32_t shape, int32_t texel) {
  if (subsets == 1) return 0;
  if (subsets == 2) return (TwoSubsetShapes[shape] >> texel) & 1;
  return ThreeSubsetShapes[shape][texel];
}

/// True when texel is the anchor of its subset: its index is stored with one bit less.
constexpr bool IsAnchor(int32_t subsets, int32_t shape, int32_t texel) {
  if (texel == 0) return true;
  if (subsets == 2) return texel == TwoSubsetAnchors[shape];
  if (subsets == 3) return texel == ThreeSubsetAnchors1[shape] || texel == ThreeSubsetAnchors2[shape];
  return false;
}

// Every anchor lies in the subset it anchors, and is that subset's only anchor.
constexpr bool AnchorsLieInTheirSubsets() {
  for (int32_t shape = 0; shape < 64; ++shape) {
    if (SubsetOf(2, shape, TwoSubsetAnchors[shape]) != 1 || SubsetOf(2, shape, 0) != 0) return false;
    if (SubsetOf(3, shape, ThreeSubsetAnchors1[shape]) != 1 || SubsetOf(3, shape, ThreeSubsetAnchors2[shape]) != 2 ||
        SubsetOf(3, shape, 0) != 0)
      return false;
  }
  return true;
}
static_assert(AnchorsLieInTheirSubsets());

/// ((64 - w) * a + w * b + 32) >> 6: the weighted mean both 128-bit formats use.
constexpr int32_t Interpolate(int32_t a, int32_t b, int32_t weight) {
  return ((64 - weight) * a + weight * b + 32) >> 6;
}

// ---- BC4 ----------------------------------------------------------------------------------------

/// One entry of a signed BC4 palette, (a * e0 + b * e1) / d with e0, e1 in [-127, 127],
/// mapped from [-1, 1] to [0, 255] and rounded to nearest, halves up.
constexpr uint8_t SignedEntry(int32_t a, int32_t e0, int32_t b, int32_t e1, int32_t d) {
  const int32_t scaled = (a * e0 + b * e1 + 127 * d) * 255;  // at least 0
  const int32_t divisor = 254 * d;
  return uint8_t((2 * scaled + divisor) / (2 * divisor));
}

std::array<uint8_t, 8> SignedTableBC4(int8_t raw0, int8_t raw1) {
  const int32_t e0 = raw0 == -128 ? -127 : raw0, e1 = raw1 == -128 ? -127 : raw1;
  std::array<uint8_t, 8> table{};
  table[0] = SignedEntry(1, e0, 0, e1, 1);
  table[1] = SignedEntry(0, e0, 1, e1, 1);
  if (e0 > e1) {
    for (int32_t i = 2; i < 8; ++i) table[size_t(i)] = SignedEntry(8 - i, e0, i - 1, e1, 7);
  } else {
    for (int32_t i = 2; i < 6; ++i) table[size_t(i)] = SignedEntry(6 - i, e0, i - 1, e1, 5);
    table[6] = 0;    // -1
    table[7] = 255;  // +1
  }
  return table;
}

// ---- BC6H ---------------------------------------------------------------------------------------

/// The twelve endpoint values a BC6H block stores: red, green and blue of the endpoints W
/// and X of region 0 and Y and Z of region 1.
enum TBc6Field : uint8_t { RW, GW, BW, RX, GX, BX, RY, GY, BY, RZ, GZ, BZ, Bc6FieldCount };

/// Bits of one field in the block: Count bits from bit First upward, or with Count below
/// zero, -Count bits from bit First downward (the highest bits of some fields are stored
/// reversed).
struct TBc6Run {
  TBc6Field Field;
  uint8_t First;
  int8_t Count;
};

struct TBc6Mode {
  uint8_t ModeBits;      ///< 2 or 5
  uint8_t Code;          ///< the value of those bits
  uint8_t Regions;       ///< 1 or 2
  bool Transformed;      ///< X, Y and Z are stored as differences to W
  uint8_t EndpointBits;  ///< precision of W and of the unquantized endpoints
  uint8_t DeltaBits[3];  ///< bits of X, Y and Z per channel
  uint8_t RunCount;
  TBc6Run Runs[24];
};

// The fourteen modes: after the mode bits, the fields' bits as the block stores them.
constexpr TBc6Mode Bc6Modes[] = {
    {2, 0x00, 2, true, 10, {5, 5, 5}, 19,
     {{GY, 4, 1}, {BY, 4, 1}, {BZ, 4, 1}, {RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 5}, {GZ, 4, 1},
      {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 5},
      {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}}},
    {2, 0x01, 2, true, 7, {6, 6, 6}, 23,
     {{GY, 5, 1}, {GZ, 4, 1}, {GZ, 5, 1}, {RW, 0, 7}, {BZ, 0, 1}, {BZ, 1, 1}, {BY, 4, 1}, {GW, 0, 7},
      {BY, 5, 1}, {BZ, 2, 1}, {GY, 4, 1}, {BW, 0, 7}, {BZ, 3, 1}, {BZ, 5, 1}, {BZ, 4, 1}, {RX, 0, 6},
      {GY, 0, 4}, {GX, 0, 6}, {GZ, 0, 4}, {BX, 0, 6}, {BY, 0, 4}, {RY, 0, 6}, {RZ, 0, 6}}},
    {5, 0x02, 2, true, 11, {5, 4, 4}, 18,
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 5}, {RW, 10, 1}, {GY, 0, 4}, {GX, 0, 4}, {GW, 10, 1},
      {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 4}, {BW, 10, 1}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 5}, {BZ, 2, 1},
      {RZ, 0, 5}, {BZ, 3, 1}}},
    {5, 0x06, 2, true, 11, {4, 5, 4}, 20,
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 4}, {RW, 10, 1}, {GZ, 4, 1}, {GY, 0, 4}, {GX, 0, 5},
      {GW, 10, 1}, {GZ, 0, 4}, {BX, 0, 4}, {BW, 10, 1}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 4}, {BZ, 0, 1},
      {BZ, 2, 1}, {RZ, 0, 4}, {GY, 4, 1}, {BZ, 3, 1}}},
    {5, 0x0A, 2, true, 11, {4, 4, 5}, 20,
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 4}, {RW, 10, 1}, {BY, 4, 1}, {GY, 0, 4}, {GX, 0, 4},
      {GW, 10, 1}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 5}, {BW, 10, 1}, {BY, 0, 4}, {RY, 0, 4}, {BZ, 1, 1},
      {BZ, 2, 1}, {RZ, 0, 4}, {BZ, 4, 1}, {BZ, 3, 1}}},
    {5, 0x0E, 2, true, 9, {5, 5, 5}, 19,
     {{RW, 0, 9}, {BY, 4, 1}, {GW, 0, 9}, {GY, 4, 1}, {BW, 0, 9}, {BZ, 4, 1}, {RX, 0, 5}, {GZ, 4, 1},
      {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 5},
      {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}}},
    {5, 0x12, 2, true, 8, {6, 5, 5}, 19,
     {{RW, 0, 8}, {GZ, 4, 1}, {BY, 4, 1}, {GW, 0, 8}, {BZ, 2, 1}, {GY, 4, 1}, {BW, 0, 8}, {BZ, 3, 1},
      {BZ, 4, 1}, {RX, 0, 6}, {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1},
      {BY, 0, 4}, {RY, 0, 6}, {RZ, 0, 6}}},
    {5, 0x16, 2, true, 8, {5, 6, 5}, 21,
     {{RW, 0, 8}, {BZ, 0, 1}, {BY, 4, 1}, {GW, 0, 8}, {GY, 5, 1}, {GY, 4, 1}, {BW, 0, 8}, {GZ, 5, 1},
      {BZ, 4, 1}, {RX, 0, 5}, {GZ, 4, 1}, {GY, 0, 4}, {GX, 0, 6}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1},
      {BY, 0, 4}, {RY, 0, 5}, {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}}},
    {5, 0x1A, 2, true, 8, {5, 5, 6}, 21,
     {{RW, 0, 8}, {BZ, 1, 1}, {BY, 4, 1}, {GW, 0, 8}, {BY, 5, 1}, {GY, 4, 1}, {BW, 0, 8}, {BZ, 5, 1},
      {BZ, 4, 1}, {RX, 0, 5}, {GZ, 4, 1}, {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 6},
      {BY, 0, 4}, {RY, 0, 5}, {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}}},
    {5, 0x1E, 2, false, 6, {6, 6, 6}, 23,
     {{RW, 0, 6}, {GZ, 4, 1}, {BZ, 0, 1}, {BZ, 1, 1}, {BY, 4, 1}, {GW, 0, 6}, {GY, 5, 1}, {BY, 5, 1},
      {BZ, 2, 1}, {GY, 4, 1}, {BW, 0, 6}, {GZ, 5, 1}, {BZ, 3, 1}, {BZ, 5, 1}, {BZ, 4, 1}, {RX, 0, 6},
      {GY, 0, 4}, {GX, 0, 6}, {GZ, 0, 4}, {BX, 0, 6}, {BY, 0, 4}, {RY, 0, 6}, {RZ, 0, 6}}},
    {5, 0x03, 1, false, 10, {10, 10, 10}, 6,
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 10}, {GX, 0, 10}, {BX, 0, 10}}},
    {5, 0x07, 1, true, 11, {9, 9, 9}, 9,
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 9}, {RW, 10, 1}, {GX, 0, 9}, {GW, 10, 1}, {BX, 0, 9},
      {BW, 10, 1}}},
    {5, 0x0B, 1, true, 12, {8, 8, 8}, 9,
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 8}, {RW, 11, -2}, {GX, 0, 8}, {GW, 11, -2}, {BX, 0, 8},
      {BW, 11, -2}}},
    {5, 0x0F, 1, true, 16, {4, 4, 4}, 9,
     {{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 4}, {RW, 15, -6}, {GX, 0, 4}, {GW, 15, -6}, {BX, 0, 4},
      {BW, 15, -6}}},
};

constexpr int32_t FieldBits(const TBc6Mode& mode, int32_t field) {
  if (field == RW || field == GW || field == BW) return mode.EndpointBits;
  return mode.DeltaBits[field % 3];
}

// Each mode's runs set every bit of every field it uses exactly once and fill the block:
// mode bits, endpoints, then 5 shape bits and 46 index bits (two regions) or 63 index bits.
constexpr bool Bc6LayoutsAreWhole() {
  for (const TBc6Mode& mode : Bc6Modes) {
    uint32_t seen[Bc6FieldCount] = {};
    int32_t total = mode.ModeBits;
    for (int32_t r = 0; r < mode.RunCount; ++r) {
      const TBc6Run& run = mode.Runs[r];
      const int32_t count = run.Count < 0 ? -run.Count : run.Count;
      for (int32_t k = 0; k < count; ++k) {
        const int32_t bit = run.Count < 0 ? run.First - k : run.First + k;
        if (bit < 0 || bit >= FieldBits(mode, run.Field) || (seen[run.Field] >> bit & 1) != 0) return false;
        seen[run.Field] |= 1u << bit;
      }
      total += count;
    }
    const int32_t fields = mode.Regions == 2 ? Bc6FieldCount : 6;
    for (int32_t f = 0; f < fields; ++f)
      if (seen[f] != (uint32_t(1) << FieldBits(mode, f)) - 1) return false;
    for (int32_t f = fields; f < Bc6FieldCount; ++f)
      if (seen[f] != 0) return false;
    if (total + (mode.Regions == 2 ? 5 + 46 : 63) != 128) return false;
  }
  return true;
}
static_assert(Bc6LayoutsAreWhole());

const TBc6Mode* FindBc6Mode(const uint8_t* block) {
  for (const TBc6Mode& mode : Bc6Modes) {
    const uint32_t code = block[0] & ((1u << mode.ModeBits) - 1);
    if (code == mode.Code) return &mode;
  }
  return nullptr;  // 0x13, 0x17, 0x1B, 0x1F: reserved
}

constexpr int32_t SignExtend(int32_t value, int32_t bits) {
  const int32_t shift = 32 - bits;
  return int32_t(uint32_t(value) << shift) >> shift;
}

/// An endpoint value of the given precision widened to the 16 or 17 bits the
/// interpolation works in.
constexpr int32_t Unquantize(int32_t value, int32_t bits, bool isSigned) {
  if (!isSigned) {
    if (bits >= 15 || value == 0) return value;
    if (value == (1 << bits) - 1) return 0xFFFF;
    return ((value << 16) + 0x8000) >> bits;
  }
  if (bits >= 16) return value;
  const bool negative = value < 0;
  const int32_t magnitude = negative ? -value : value;
  int32_t widened = 0;
  if (magnitude == 0)
    widened = 0;
  else if (magnitude >= (1 << (bits - 1)) - 1)
    widened = 0x7FFF;
  else
    widened = ((magnitude << 15) + 0x4000) >> (bits - 1);
  return negative ? -widened : widened;
}

/// The interpolated value as the bits of a half float: unsigned values scale to at most
/// 0x7BFF, signed ones keep their sign in the top bit.
constexpr uint16_t FinishUnquantize(int32_t value, bool isSigned) {
  if (!isSigned) return uint16_t((value * 31) >> 6);
  if (value < 0) return uint16_t(0x8000 | (((-value) * 31) >> 5));
  return uint16_t((value * 31) >> 5);
}

// ---- BC7 ----------------------------------------------------------------------------------------

struct TBc7Mode {
  uint8_t Subsets;
  uint8_t ShapeBits;
  uint8_t RotationBits;
  uint8_t IndexSelectionBits;
  uint8_t ColorBits;
  uint8_t AlphaBits;
  uint8_t EndpointPBits;  ///< one P bit per endpoint
  uint8_t SharedPBits;    ///< one P bit per subset
  uint8_t IndexBits;
  uint8_t SecondaryIndexBits;
};

constexpr TBc7Mode Bc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

/// A value of bits bits (4 to 8) widened to 8 by repeating its top bits below it.
constexpr uint8_t Widen(uint32_t value, int32_t bits) {
  value <<= 8 - bits;
  return uint8_t(value | (value >> bits));
}

}  // namespace

void DecodeBlockBC4(const uint8_t* block, bool isSigned, TBlockGrays& values) {
  const std::array<uint8_t, 8> table =
      isSigned ? SignedTableBC4(int8_t(block[0]), int8_t(block[1])) : AlphaTableDXT5(block[0], block[1]);
  uint64_t bits = 0;
  for (int32_t k = 0; k < 6; ++k) bits |= uint64_t(block[2 + k]) << (8 * k);
  for (int32_t i = 0; i < BlockTexelCount; ++i) values[size_t(i)] = table[(bits >> (3 * i)) & 7];
}

void DecodeBlockBC5(const uint8_t* block, bool isSigned, TBlockPixels& pixels) {
  TBlockGrays red{}, green{};
  DecodeBlockBC4(block, isSigned, red);
  DecodeBlockBC4(block + BC4BlockBytes, isSigned, green);
  for (size_t i = 0; i < size_t(BlockTexelCount); ++i) pixels[i] = TPixel32{0, green[i], red[i], 255};
}

void DecodeBlockBC6H(const uint8_t* block, bool isSigned, TBlockHalves& texels) {
  const TBc6Mode* mode = FindBc6Mode(block);
  if (mode == nullptr) {
    texels = TBlockHalves{};
    return;
  }
  TBlockBits bits(block);
  bits.Skip(mode->ModeBits);
  int32_t fields[Bc6FieldCount] = {};
  for (int32_t r = 0; r < mode->RunCount; ++r) {
    const TBc6Run& run = mode->Runs[r];
    if (run.Count > 0) {
      fields[run.Field] |= int32_t(bits.Take(run.Count)) << run.First;
    } else {
      for (int32_t k = 0; k < -run.Count; ++k) fields[run.Field] |= int32_t(bits.Take(1)) << (run.First - k);
    }
  }
  const int32_t shape = mode->Regions == 2 ? int32_t(bits.Take(5)) : 0;

  // Signed forms sign-extend W; X, Y and Z are sign-extended when they are differences or
  // signed values, then the differences are added to W within the endpoint precision.
  const int32_t precision = mode->EndpointBits;
  const int32_t fieldCount = mode->Regions == 2 ? Bc6FieldCount : 6;
  for (int32_t f = 0; f < fieldCount; ++f) {
    const bool isW = f < 3;
    if ((isW && isSigned) || (!isW && (isSigned || mode->Transformed)))
      fields[f] = SignExtend(fields[f], FieldBits(*mode, f));
  }
  if (mode->Transformed) {
    const int32_t wrap = (1 << precision) - 1;
    for (int32_t f = 3; f < fieldCount; ++f) {
      fields[f] = (fields[f] + fields[f % 3]) & wrap;
      if (isSigned) fields[f] = SignExtend(fields[f], precision);
    }
  }
  for (int32_t f = 0; f < fieldCount; ++f) fields[f] = Unquantize(fields[f], precision, isSigned);

  const int32_t indexBits = mode->Regions == 2 ? 3 : 4;
  const uint8_t* weights = WeightsFor(indexBits);
  for (int32_t texel = 0; texel < BlockTexelCount; ++texel) {
    const int32_t region = SubsetOf(mode->Regions, shape, texel);
    const int32_t index = int32_t(bits.Take(IsAnchor(mode->Regions, shape, texel) ? indexBits - 1 : indexBits));
    const int32_t* a = fields + 6 * region;  // W or Y
    const int32_t* b = a + 3;                // X or Z
    for (size_t c = 0; c < 3; ++c)
      texels[size_t(texel)][c] = FinishUnquantize(Interpolate(a[c], b[c], weights[index]), isSigned);
  }
}

void DecodeBlockBC7(const uint8_t* block, TBlockPixels& pixels) {
  if (block[0] == 0) {
    pixels.fill(TPixel32{0, 0, 0, 0});
    return;
  }
  const int32_t modeNumber = std::countr_zero(uint32_t(block[0]));
  const TBc7Mode& mode = Bc7Modes[modeNumber];
  TBlockBits bits(block);
  bits.Skip(modeNumber + 1);
  const int32_t shape = int32_t(bits.Take(mode.ShapeBits));
  const uint32_t rotation = bits.Take(mode.RotationBits);
  const uint32_t indexSelection = bits.Take(mode.IndexSelectionBits);

  // endpoints[2 * subset + end][channel], channels R, G, B, A, stored channel by channel.
  const int32_t ends = 2 * mode.Subsets;
  uint32_t endpoints[6][4] = {};
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t e = 0; e < ends; ++e) endpoints[e][c] = bits.Take(mode.ColorBits);
  for (int32_t e = 0; e < ends; ++e) endpoints[e][3] = mode.AlphaBits > 0 ? bits.Take(mode.AlphaBits) : 255;

  int32_t colorBits = mode.ColorBits, alphaBits = mode.AlphaBits;
  if (mode.EndpointPBits != 0 || mode.SharedPBits != 0) {
    uint32_t p[6] = {};
    if (mode.EndpointPBits != 0)
      for (int32_t e = 0; e < ends; ++e) p[e] = bits.Take(1);
    else
      for (int32_t s = 0; s < mode.Subsets; ++s) p[2 * s] = p[2 * s + 1] = bits.Take(1);
    for (int32_t e = 0; e < ends; ++e)
      for (int32_t c = 0; c < (mode.AlphaBits > 0 ? 4 : 3); ++c) endpoints[e][c] = endpoints[e][c] << 1 | p[e];
    ++colorBits;
    if (alphaBits > 0) ++alphaBits;
  }
  for (int32_t e = 0; e < ends; ++e) {
    for (int32_t c = 0; c < 3; ++c) endpoints[e][c] = Widen(endpoints[e][c], colorBits);
    if (alphaBits > 0) endpoints[e][3] = Widen(endpoints[e][3], alphaBits);
  }

  uint8_t primary[BlockTexelCount] = {}, secondary[BlockTexelCount] = {};
  for (int32_t texel = 0; texel < BlockTexelCount; ++texel)
    primary[texel] =
        uint8_t(bits.Take(IsAnchor(mode.Subsets, shape, texel) ? mode.IndexBits - 1 : mode.IndexBits));
  if (mode.SecondaryIndexBits != 0)
    for (int32_t texel = 0; texel < BlockTexelCount; ++texel)
      secondary[texel] = uint8_t(bits.Take(texel == 0 ? mode.SecondaryIndexBits - 1 : mode.SecondaryIndexBits));

  // With two index sets, the selection bit swaps which of them colour and alpha take.
  const bool swapSets = indexSelection != 0;
  const uint8_t* colorIndices = mode.SecondaryIndexBits != 0 && swapSets ? secondary : primary;
  const uint8_t* alphaIndices = mode.SecondaryIndexBits != 0 && !swapSets ? secondary : primary;
  const int32_t colorIndexBits = swapSets ? mode.SecondaryIndexBits : mode.IndexBits;
  const int32_t alphaIndexBits =
      mode.SecondaryIndexBits == 0 ? mode.IndexBits : (swapSets ? mode.IndexBits : mode.SecondaryIndexBits);
  const uint8_t* colorWeights = WeightsFor(colorIndexBits);
  const uint8_t* alphaWeights = WeightsFor(alphaIndexBits);

  for (int32_t texel = 0; texel < BlockTexelCount; ++texel) {
    const int32_t subset = SubsetOf(mode.Subsets, shape, texel);
    const uint32_t* a = endpoints[2 * subset];
    const uint32_t* b = endpoints[2 * subset + 1];
    const int32_t cw = colorWeights[colorIndices[texel]], aw = alphaWeights[alphaIndices[texel]];
    uint8_t rgba[4] = {uint8_t(Interpolate(int32_t(a[0]), int32_t(b[0]), cw)),
                       uint8_t(Interpolate(int32_t(a[1]), int32_t(b[1]), cw)),
                       uint8_t(Interpolate(int32_t(a[2]), int32_t(b[2]), cw)),
                       uint8_t(Interpolate(int32_t(a[3]), int32_t(b[3]), aw))};
    // Rotation 1, 2, 3 exchanges alpha with red, green or blue.
    if (rotation != 0) std::swap(rgba[3], rgba[rotation - 1]);
    pixels[size_t(texel)] = TPixel32{rgba[2], rgba[1], rgba[0], rgba[3]};
  }
}

}  // namespace imaging
