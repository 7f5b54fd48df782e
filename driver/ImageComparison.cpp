// One pass over two A8R8G8B8 images gives the squared errors of colour and alpha, the
// sums of the 4x4 blocks and the largest error under each pixel of the error map. A row
// goes through a plain loop or, where the processor has them, SSE2 instructions that give
// the same sums; the library's vector level chooses between them.
#include "ImageComparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <imaging/Imaging.h>

#if !defined(VELORN_NO_SIMD) && defined(__x86_64__) && defined(__SSE2__)
#define VELORN_COMPARE_SSE2 1
#include <emmintrin.h>
#else
#define VELORN_COMPARE_SSE2 0
#endif

namespace velorn {

namespace {

using imaging::TPixel32;

constexpr int32_t BlockSide = 4;
constexpr size_t BlockBytes = BlockSide * 4;

double Psnr(uint64_t squaredErrors, uint64_t samples) {
  if (squaredErrors == 0 || samples == 0) return std::numeric_limits<double>::infinity();
  const double mse = double(squaredErrors) / double(samples);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

/// The error map's colours at a few errors, linear in between: small errors stay dark so
/// that the few bad places stand out.
struct TColorStop {
  int32_t Error;
  TPixel32 Color;
};
constexpr std::array<TColorStop, 5> ErrorRamp{{
    {0, {0, 0, 0, 255}},
    {1, {96, 0, 0, 255}},
    {8, {255, 160, 0, 255}},
    {24, {0, 230, 255, 255}},
    {64, {0, 0, 255, 255}},
}};

/// What one row adds: its squared errors of all four channels and of alpha, each block's
/// sum (added into the block's entry) and each pixel's largest channel error.
struct TRowSums {
  uint64_t All = 0;
  uint64_t Alpha = 0;
};

/// Pixels first..width of a row, a block of up to four at a time.
void CompareRowPlain(const uint8_t* a, const uint8_t* b, int32_t first, int32_t width, TRowSums& sums,
                     uint64_t* blockSums, uint8_t* largest) {
  for (int32_t start = first; start < width; start += BlockSide) {
    uint32_t all = 0, alpha = 0;
    for (int32_t x = start; x < std::min(width, start + BlockSide); ++x) {
      const uint8_t* p = a + size_t(x) * 4;
      const uint8_t* q = b + size_t(x) * 4;
      int32_t most = 0;
      for (size_t c = 0; c < 4; ++c) {
        const int32_t difference = int32_t(p[c]) - int32_t(q[c]);
        all += uint32_t(difference * difference);
        most = std::max(most, difference < 0 ? -difference : difference);
      }
      alpha += uint32_t((p[3] - q[3]) * (p[3] - q[3]));
      largest[x] = static_cast<uint8_t>(most);
    }
    sums.All += all;
    sums.Alpha += alpha;
    blockSums[start / BlockSide] += all;
  }
}

#if VELORN_COMPARE_SSE2
/// The whole blocks of a row with SSE2, the rest with the plain loop.
void CompareRowSse2(const uint8_t* a, const uint8_t* b, int32_t width, TRowSums& sums, uint64_t* blockSums,
                    uint8_t* largest) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i lowBytes = _mm_set1_epi32(0xFF);
  const int32_t blocks = width / BlockSide;
  // The lanes of one block sum at most 2 * 2 * 255^2; this many blocks keep them in 31 bits.
  constexpr int32_t FlushEvery = 4096;
  __m128i allLanes = zero, alphaLanesSum = zero;
  for (int32_t block = 0; block < blocks; ++block) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + size_t(block) * BlockBytes));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + size_t(block) * BlockBytes));
    const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    const __m128i all = _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high));
    const __m128i lowAlpha = _mm_and_si128(low, alphaLanes), highAlpha = _mm_and_si128(high, alphaLanes);
    alphaLanesSum = _mm_add_epi32(alphaLanesSum,
                                  _mm_add_epi32(_mm_madd_epi16(lowAlpha, lowAlpha), _mm_madd_epi16(highAlpha, highAlpha)));
    allLanes = _mm_add_epi32(allLanes, all);
    __m128i total = _mm_add_epi32(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(1, 0, 3, 2)));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
    blockSums[block] += static_cast<uint32_t>(_mm_cvtsi128_si32(total));
    // Each pixel's largest channel error ends in the low byte of its 32-bit lane.
    const __m128i size = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
    __m128i most = _mm_max_epu8(size, _mm_srli_epi32(size, 8));
    most = _mm_and_si128(_mm_max_epu8(most, _mm_srli_epi32(most, 16)), lowBytes);
    const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(most, zero), zero));
    std::memcpy(largest + size_t(block) * BlockSide, &packed, 4);
    if ((block + 1) % FlushEvery == 0 || block + 1 == blocks) {
      alignas(16) uint32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), allLanes);
      sums.All += uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), alphaLanesSum);
      sums.Alpha += uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
      allLanes = alphaLanesSum = zero;
    }
  }
  CompareRowPlain(a, b, blocks * BlockSide, width, sums, blockSums, largest);
}
#endif

}  // namespace

TPixel32 ErrorMapColor(uint8_t error) {
  const int32_t e = error;
  if (e >= ErrorRamp.back().Error) return ErrorRamp.back().Color;
  size_t stop = 1;
  while (ErrorRamp[stop].Error < e) ++stop;
  const TColorStop& low = ErrorRamp[stop - 1];
  const TColorStop& high = ErrorRamp[stop];
  const int32_t span = high.Error - low.Error, at = e - low.Error;
  const auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * (span - at) + b * at + span / 2) / span); };
  return {mix(low.Color.B, high.Color.B), mix(low.Color.G, high.Color.G), mix(low.Color.R, high.Color.R), 255};
}

TComparison CompareImages(const imaging::TImageData& expected, const imaging::TImageData& actual,
                          imaging::TImageData* errorMap, int32_t mapWidth, int32_t mapHeight) {
  const int32_t width = std::max(expected.Width, 0), height = std::max(expected.Height, 0);
  const bool mapped = errorMap != nullptr && mapWidth > 0 && mapHeight > 0 && width > 0 && height > 0;
  mapWidth = std::min(mapWidth, width);
  mapHeight = std::min(mapHeight, height);
  // Where each map pixel's columns start; the last entry is the width.
  std::vector<int32_t> cellStart(mapped ? size_t(mapWidth) + 1 : 0);
  for (size_t x = 0; x < cellStart.size(); ++x) cellStart[x] = static_cast<int32_t>(int64_t(x) * width / mapWidth);
  std::vector<uint8_t> cells(mapped ? size_t(mapWidth) * size_t(mapHeight) : 0);

  const size_t rowBytes = size_t(width) * 4;
  std::vector<uint8_t> largest(static_cast<size_t>(width));
  const int32_t blocksAcross = (width + BlockSide - 1) / BlockSide;
  std::vector<uint64_t> blockSums(static_cast<size_t>(blocksAcross));
#if VELORN_COMPARE_SSE2
  const bool vector = imaging::ActiveSimdLevel() >= imaging::TSimdLevel::Sse2;
#endif
  TRowSums sums;
  uint64_t worstSum = 0, worstArea = 1;
  TComparison result;
  bool anyBlock = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* a = static_cast<const uint8_t*>(expected.Pixels) + size_t(y) * rowBytes;
    const uint8_t* b = static_cast<const uint8_t*>(actual.Pixels) + size_t(y) * rowBytes;
#if VELORN_COMPARE_SSE2
    if (vector) {
      CompareRowSse2(a, b, width, sums, blockSums.data(), largest.data());
    } else {
      CompareRowPlain(a, b, 0, width, sums, blockSums.data(), largest.data());
    }
#else
    CompareRowPlain(a, b, 0, width, sums, blockSums.data(), largest.data());
#endif
    if (mapped) {
      uint8_t* cellRow = cells.data() + size_t(int64_t(y) * mapHeight / height) * size_t(mapWidth);
      for (int32_t cell = 0; cell < mapWidth; ++cell) {
        const auto from = largest.begin() + cellStart[size_t(cell)];
        const auto to = largest.begin() + cellStart[size_t(cell) + 1];
        if (from != to) cellRow[cell] = std::max(cellRow[cell], *std::max_element(from, to));
      }
    }
    if ((y + 1) % BlockSide != 0 && y + 1 != height) continue;
    // A row of blocks is complete: the worst one so far is compared by its mean, as a
    // fraction with the block's area, without rounding.
    const int32_t rows = y % BlockSide + 1;
    for (int32_t block = 0; block < blocksAcross; ++block) {
      const uint64_t area = uint64_t(rows) * uint64_t(std::min(BlockSide, width - block * BlockSide)) * 4;
      const uint64_t sum = blockSums[size_t(block)];
      if (!anyBlock || sum * worstArea > worstSum * area) {
        anyBlock = true;
        worstSum = sum;
        worstArea = area;
        result.WorstBlockX = block * BlockSide;
        result.WorstBlockY = y - rows + 1;
      }
    }
    std::fill(blockSums.begin(), blockSums.end(), 0);
  }
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  result.PsnrRgb = Psnr(sums.All - sums.Alpha, pixels * 3);
  result.PsnrAlpha = Psnr(sums.Alpha, pixels);
  result.WorstBlockRmse = anyBlock ? std::sqrt(double(worstSum) / double(worstArea)) : 0.0;
  // The map holds each error as its index into a palette of the ramp: a quarter of the
  // bytes of colours, which its PNG file deflates in a quarter of the time.
  if (mapped && imaging::CreateImageForOverwrite(mapWidth, mapHeight, imaging::Index8, *errorMap)) {
    std::memcpy(errorMap->Pixels, cells.data(), cells.size());
    for (int32_t i = 0; i < 256; ++i) errorMap->Palette[i] = ErrorMapColor(static_cast<uint8_t>(i));
  }
  return result;
}

}  // namespace velorn
