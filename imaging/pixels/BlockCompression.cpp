// The block walkers: encode and decode whole buffers of DXT1, DXT3, DXT5 and BTC blocks,
// (width div 4) x (height div 4) blocks in row-major block order, a block row at a time with
// the row encoder of the vector level in force, and the dispatch of an image's blocks by format.
#include <cstring>

#include "BlockCodecs.h"
#include "BlockEncodeForms.h"
#include "BlockEncodeQuality.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "Simd.h"

namespace imaging {

namespace {

/// Byte offset of the top-left pixel of block (bx, by) in a buffer of rows width pixels long.
[[nodiscard]] inline size_t BlockOrigin(int32_t bx, int32_t by, int32_t width, int32_t bytesPerPixel) {
  return (size_t(by) * 4 * size_t(width) + size_t(bx) * 4) * size_t(bytesPerPixel);
}

/// Encodes a row of blocks one block at a time with the per-block codec, whose searches
/// choose their own vector forms.
template <int32_t BlockBytes, void (*EncodeBlock)(const TBlockTexels&, uint8_t*)>
void EncodeRowByBlocks(const uint8_t* rows, int32_t width, uint8_t* target) {
  TBlockTexels texels;
  for (int32_t bx = 0; bx < width / 4; ++bx, target += BlockBytes) {
    GetBlockTexels(rows + BlockOrigin(bx, 0, width, 4), width, texels);
    EncodeBlock(texels, target);
  }
}

void EncodeRowBTCByBlocks(const uint8_t* rows, int32_t width, uint8_t* target) {
  TBlockGrays grays;
  for (int32_t bx = 0; bx < width / 4; ++bx, target += BTCBlockBytes) {
    const uint8_t* in = rows + BlockOrigin(bx, 0, width, 1);
    for (size_t row = 0; row < 4; ++row, in += size_t(width)) std::memcpy(&grays[row * 4], in, 4);
    EncodeBlockBTC(grays, target);
  }
}

/// The row encoder for the vector level in force: one choice per image.
struct TRowEncoders {
  TEncodeBlockRow Plain;
  TEncodeBlockRow Sse2;
  TEncodeBlockRow Sse41;
  TEncodeBlockRow Avx2;
};

[[nodiscard]] TEncodeBlockRow ChooseRowEncoder(const TRowEncoders& encoders) {
#if VELORN_X86_SIMD
  if (encoders.Avx2 != nullptr && SimdAtLeast(TSimdLevel::Avx2)) return encoders.Avx2;
  if (encoders.Sse41 != nullptr && SimdAtLeast(TSimdLevel::Sse41)) return encoders.Sse41;
  if (encoders.Sse2 != nullptr && SimdAtLeast(TSimdLevel::Sse2)) return encoders.Sse2;
#endif
  return encoders.Plain;
}

#if VELORN_X86_SIMD
// At the SSE2 level the DXT rows go block by block through the per-block codec, whose
// searches have SSE2 forms.
constexpr TRowEncoders DXT1Encoders{EncodeRowByBlocks<DXT1BlockBytes, EncodeBlockDXT1>, nullptr, EncodeRowDXT1Sse41,
                                    EncodeRowDXT1Avx2};
constexpr TRowEncoders DXT3Encoders{EncodeRowByBlocks<DXT3BlockBytes, EncodeBlockDXT3>, nullptr, EncodeRowDXT3Sse41,
                                    EncodeRowDXT3Avx2};
constexpr TRowEncoders DXT5Encoders{EncodeRowByBlocks<DXT5BlockBytes, EncodeBlockDXT5>, nullptr, EncodeRowDXT5Sse41,
                                    EncodeRowDXT5Avx2};
constexpr TRowEncoders BTCEncoders{EncodeRowBTCByBlocks, EncodeRowBTCSse2, nullptr, nullptr};
#else
constexpr TRowEncoders DXT1Encoders{EncodeRowByBlocks<DXT1BlockBytes, EncodeBlockDXT1>, nullptr, nullptr, nullptr};
constexpr TRowEncoders DXT3Encoders{EncodeRowByBlocks<DXT3BlockBytes, EncodeBlockDXT3>, nullptr, nullptr, nullptr};
constexpr TRowEncoders DXT5Encoders{EncodeRowByBlocks<DXT5BlockBytes, EncodeBlockDXT5>, nullptr, nullptr, nullptr};
constexpr TRowEncoders BTCEncoders{EncodeRowBTCByBlocks, nullptr, nullptr, nullptr};
#endif

/// Runs the chosen row encoder over the block rows of a buffer, BlockBytes bytes per block.
template <int32_t BlockBytes, int32_t BytesPerPixel>
void EncodeBlockRows(const uint8_t* source, uint8_t* target, int32_t width, int32_t height,
                     const TRowEncoders& encoders) {
  const TEncodeBlockRow encodeRow = ChooseRowEncoder(encoders);
  const size_t rowBlockBytes = size_t(width / 4) * BlockBytes;
  for (int32_t by = 0; by < height / 4; ++by, target += rowBlockBytes)
    encodeRow(source + BlockOrigin(0, by, width, BytesPerPixel), width, target);
}

/// Runs decodeBlock over the blocks of a buffer and writes the texels as A8R8G8B8.
template <int32_t BlockBytes, class TDecodeBlock>
void DecodeArgbBlocks(const uint8_t* source, uint8_t* target, int32_t width, int32_t height,
                      TDecodeBlock decodeBlock) {
  static_assert(sizeof(TPixel32) == 4, "texels are stored as A8R8G8B8 pixels");
  TBlockPixels pixels;
  const size_t rowBytes = size_t(width) * 4;
  for (int32_t by = 0; by < height / 4; ++by)
    for (int32_t bx = 0; bx < width / 4; ++bx, source += BlockBytes) {
      decodeBlock(source, pixels);
      uint8_t* out = target + BlockOrigin(bx, by, width, 4);
      for (size_t row = 0; row < 4; ++row, out += rowBytes) std::memcpy(out, &pixels[row * 4], 16);
    }
}

}  // namespace

void DecodeDXT1(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  DecodeArgbBlocks<DXT1BlockBytes>(source, target, width, height, [](const uint8_t* block, TBlockPixels& pixels) {
    DecodeColorBlock(block, true, pixels);
  });
}

void DecodeDXT3(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  DecodeArgbBlocks<DXT3BlockBytes>(source, target, width, height, [](const uint8_t* block, TBlockPixels& pixels) {
    DecodeColorBlock(block + 8, false, pixels);
    DecodeAlphaDXT3(block, pixels);
  });
}

void DecodeDXT5(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  DecodeArgbBlocks<DXT5BlockBytes>(source, target, width, height, [](const uint8_t* block, TBlockPixels& pixels) {
    DecodeColorBlock(block + 8, false, pixels);
    DecodeAlphaDXT5(block, pixels);
  });
}

void DecodeBTC(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  TBlockGrays grays;
  for (int32_t by = 0; by < height / 4; ++by)
    for (int32_t bx = 0; bx < width / 4; ++bx, source += BTCBlockBytes) {
      DecodeBlockBTC(source, grays);
      uint8_t* out = target + BlockOrigin(bx, by, width, 1);
      for (size_t row = 0; row < 4; ++row, out += size_t(width)) std::memcpy(out, &grays[row * 4], 4);
    }
}

void EncodeDXT1(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  EncodeBlockRows<DXT1BlockBytes, 4>(source, target, width, height, DXT1Encoders);
}

void EncodeDXT3(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  EncodeBlockRows<DXT3BlockBytes, 4>(source, target, width, height, DXT3Encoders);
}

void EncodeDXT5(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  EncodeBlockRows<DXT5BlockBytes, 4>(source, target, width, height, DXT5Encoders);
}

void EncodeBTC(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  EncodeBlockRows<BTCBlockBytes, 1>(source, target, width, height, BTCEncoders);
}

void DecompressBlocks(const TImageData& image, uint8_t* target, const TImageFormatInfo& sourceInfo) {
  const auto* source = static_cast<const uint8_t*>(image.Pixels);
  switch (sourceInfo.Id) {
    case DXT1: DecodeDXT1(source, target, image.Width, image.Height); break;
    case DXT3: DecodeDXT3(source, target, image.Width, image.Height); break;
    case DXT5: DecodeDXT5(source, target, image.Width, image.Height); break;
    case BTC: DecodeBTC(source, target, image.Width, image.Height); break;
    default: break;
  }
}

void CompressBlocks(TImageData& image, const uint8_t* source, const TImageFormatInfo& targetInfo) {
  auto* target = static_cast<uint8_t*>(image.Pixels);
  // The block quality option picks another encoder for the DXT formats; unbound (before
  // start-up) it reads as the standard one.
  const int32_t quality = GetImagingOption(OptionBlockQuality);
  if (quality == int32_t(TBlockQuality::High) || quality == int32_t(TBlockQuality::Best)) {
    const TEncodeBlockRow encodeRow = QualityRowEncoder(targetInfo.Id, TBlockQuality(quality));
    if (encodeRow != nullptr) {
      const size_t rowBlockBytes = size_t(image.Width / 4) * (targetInfo.Id == DXT1 ? DXT1BlockBytes : DXT5BlockBytes);
      for (int32_t by = 0; by < image.Height / 4; ++by)
        encodeRow(source + BlockOrigin(0, by, image.Width, 4), image.Width, target + size_t(by) * rowBlockBytes);
      return;
    }
  }
  switch (targetInfo.Id) {
    case DXT1: EncodeDXT1(source, target, image.Width, image.Height); break;
    case DXT3: EncodeDXT3(source, target, image.Width, image.Height); break;
    case DXT5: EncodeDXT5(source, target, image.Width, image.Height); break;
    case BTC: EncodeBTC(source, target, image.Width, image.Height); break;
    default: break;
  }
}

}  // namespace imaging
