// The block-level half of the SSE4.1 and AVX2 block encoders, written once: the entries of
// the kernel table (the three searches of one block and the DXT1, DXT3 and DXT5 row
// encoders) and the walk that turns a block's lanes into its bytes. BlockCodecsSse41.cpp
// and BlockCodecsAvx2.cpp set their instruction set, open their namespace, define the lane
// work of their layout and include this file inside that namespace.
//
// The including file provides, in an anonymous namespace: TLanes (a block's texels and
// channels in that target's lanes); LoadBlock(p, rowBytes) and TexelLanes(texels);
// BestPairRank(lanes), the rank of the farthest pair as PairRank gives it; PaletteLanes and
// ColorIndexWord(lanes, palette, colorCount), the colour index word; BlockAlphas(lanes) and
// AlphaIndexBits(alphas, table16), the 48-bit alpha index field; EncodeAlphaBlock and
// EncodeExplicitAlphaBlock(lanes, block), the 8-byte alpha blocks of DXT5 and DXT3; and
// AnyTransparent(lanes).

namespace {

/// The 8-byte colour block from the rank of its farthest pair: endpoints ordered, then the
/// index word.
inline void EncodeColorBlock(const TLanes& lanes, int32_t pairRank, const uint8_t* p, size_t rowBytes,
                             bool threeColors, uint8_t* block) {
  const int32_t pair = 255 - (pairRank & 255);
  uint16_t endpoint0 = RowTexelKey(p, rowBytes, pair >> 4), endpoint1 = RowTexelKey(p, rowBytes, pair & 15);
  if (threeColors ? endpoint0 > endpoint1 : endpoint0 < endpoint1) std::swap(endpoint0, endpoint1);
  const int32_t colorCount = threeColors ? 3 : 4;
  const uint32_t indices = ColorIndexWord(lanes, PaletteLanes(endpoint0, endpoint1, colorCount), colorCount);
  const uint64_t word = uint64_t(endpoint0) | uint64_t(endpoint1) << 16 | uint64_t(indices) << 32;
  std::memcpy(block, &word, 8);
}

enum class TBlockFormat { DXT1, DXT3, DXT5 };

/// One block of the format, its pair search done.
template <TBlockFormat Format>
inline void EncodeBlock(const TLanes& lanes, int32_t pairRank, const uint8_t* p, size_t rowBytes, uint8_t* block) {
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
    const TLanes first = LoadBlock(rows, rowBytes), second = LoadBlock(rows + 16, rowBytes);
    const int32_t firstRank = BestPairRank(first), secondRank = BestPairRank(second);
    EncodeBlock<Format>(first, firstRank, rows, rowBytes, target);
    EncodeBlock<Format>(second, secondRank, rows + 16, rowBytes, target + BlockBytes);
  }
  if (b < blockCount) {
    const TLanes last = LoadBlock(rows, rowBytes);
    EncodeBlock<Format>(last, BestPairRank(last), rows, rowBytes, target);
  }
}

}  // namespace

void FindEndpoints(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1) {
  EndpointsOfRank(BestPairRank(TexelLanes(texels)), texels, endpoint0, endpoint1);
}

uint32_t ColorIndices(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount, const TBlockTexels& texels) {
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
