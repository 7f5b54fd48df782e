// The block walkers: encode and decode whole buffers of DXT1, DXT3, DXT5 and BTC blocks,
// (width div 4) x (height div 4) blocks in row-major block order, a block row at a time with
// the row encoder of the kernel table, and the dispatch of an image's blocks by format.
#include <cstring>

#include "BlockCodecs.h"
#include "BlockEncodeForms.h"
#include "BlockEncodeQuality.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "KernelTable.h"

namespace imaging {

namespace {

/// Byte offset of the top-left pixel of block (bx, by) in a buffer of rows width pixels long.
[[nodiscard]] inline size_t BlockOrigin(int32_t bx, int32_t by, int32_t width, int32_t bytesPerPixel) {
  return (size_t(by) * 4 * size_t(width) + size_t(bx) * 4) * size_t(bytesPerPixel);
}

/// Runs a row encoder of the kernel table over the block rows of a buffer, BlockBytes bytes
/// per block.
template <int32_t BlockBytes, int32_t BytesPerPixel>
void EncodeBlockRows(const uint8_t* source, uint8_t* target, int32_t width, int32_t height,
                     TEncodeBlockRow encodeRow) {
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
  EncodeBlockRows<DXT1BlockBytes, 4>(source, target, width, height, Kernels().EncodeRowDXT1);
}

void EncodeDXT3(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  EncodeBlockRows<DXT3BlockBytes, 4>(source, target, width, height, Kernels().EncodeRowDXT3);
}

void EncodeDXT5(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  EncodeBlockRows<DXT5BlockBytes, 4>(source, target, width, height, Kernels().EncodeRowDXT5);
}

void EncodeBTC(const uint8_t* source, uint8_t* target, int32_t width, int32_t height) {
  EncodeBlockRows<BTCBlockBytes, 1>(source, target, width, height, Kernels().EncodeRowBTC);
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
