// EncodePNGData and the PNG frame builder of the saver: the header of a savable pixel
// format, the row filters chosen by PreFilter, sample order, and deflate band by band.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "PngCodec.h"
#include "PngFilterKernels.h"
#include "PngRows.h"
#include "Zlib.h"

namespace imaging {

namespace {

constexpr int32_t AdaptivePreFilter = 6;
constexpr int32_t PalettePngColorType = 3;

int32_t ChannelsOfColorType(uint8_t colorType) {
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

uint32_t StoreBigEndian32(uint32_t value) {
  uint32_t stored = 0;
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  std::memcpy(&stored, bytes, sizeof stored);
  return stored;
}

// Filters source rows into stored rows (filter type byte, then the filtered bytes in the
// file's sample order) with the kernels of one vector level. Filters work per byte
// position with a whole pixel's distance, so reordering the filtered bytes gives what
// filtering rows already in the file's order would. The adaptive choice keeps the five
// filtered versions of a row side by side, allocated once per image.
class TRowFilterer {
 public:
  TRowFilterer(const TIHDR& header, const TImageFormatInfo& info, int32_t preFilter)
      : kernels_(png::SaveRowKernels()),
        distance_(info.BytesPerPixel),
        rowBytes_(static_cast<int32_t>(header.Width) * distance_),
        fixed_(FixedPngFilter(header, preFilter)),
        order_(png::PixelOrderOf(png::TSampleOrder{ChannelsOfColorType(header.ColorType), header.BitDepth / 8,
                                                   (header.ColorType == 2 || header.ColorType == 6) &&
                                                       !info.SwapsRedBlue})),
        zeroRow_(static_cast<size_t>(rowBytes_), 0) {
    if (fixed_ < 0) candidates_.resize(static_cast<size_t>(rowBytes_) * png::FilterTypeCount);
  }

  // Stored row y of the image at source into out (1 + row bytes).
  void Filter(const uint8_t* source, int32_t y, uint8_t* out) {
    const uint8_t* row = source + static_cast<size_t>(y) * static_cast<size_t>(rowBytes_);
    const uint8_t* prior = y == 0 ? zeroRow_.data() : row - rowBytes_;
    if (fixed_ < 0) {
      out[0] = Adaptive(row, prior, out + 1);
    } else {
      out[0] = static_cast<uint8_t>(fixed_);
      kernels_.Filter(out[0], row, prior, out + 1, rowBytes_, distance_);
    }
    kernels_.Reorder(out + 1, rowBytes_, order_);
  }

 private:
  // Filters the row every way and copies the cheapest into out; the lower type wins a tie.
  uint8_t Adaptive(const uint8_t* row, const uint8_t* prior, uint8_t* out) {
    uint8_t best = 0;
    uint64_t bestCost = UINT64_MAX;
    for (uint8_t type = 0; type < png::FilterTypeCount; ++type) {
      uint8_t* filtered = Candidate(type);
      kernels_.Filter(type, row, prior, filtered, rowBytes_, distance_);
      const uint64_t cost = kernels_.Cost(filtered, rowBytes_);
      if (cost < bestCost) {
        bestCost = cost;
        best = type;
      }
    }
    std::memcpy(out, Candidate(best), static_cast<size_t>(rowBytes_));
    return best;
  }

  uint8_t* Candidate(uint8_t type) {
    return candidates_.data() + static_cast<size_t>(type) * static_cast<size_t>(rowBytes_);
  }

  png::TSaveRowKernels kernels_;
  int32_t distance_;
  int32_t rowBytes_;
  int32_t fixed_;
  png::TPixelOrder order_;
  std::vector<uint8_t> zeroRow_;
  std::vector<uint8_t> candidates_;
};

// Rows are filtered and deflated a band at a time: a band stays in the cache between the
// two, and the image's filtered rows never exist whole.
constexpr size_t BandBytes = 128 * 1024;

}  // namespace

void PngHeaderOfFormat(const TImageFormatInfo& info, uint8_t& colorType, uint8_t& bitDepth) {
  const int32_t bits = info.BytesPerPixel * 8;
  if (info.IsGray) {
    colorType = info.HasAlpha ? 4 : 0;
    bitDepth = static_cast<uint8_t>(info.HasAlpha ? bits / 2 : bits);
  } else if (info.IsIndexed) {
    colorType = PalettePngColorType;
    bitDepth = static_cast<uint8_t>(bits);
  } else if (info.HasAlpha) {
    colorType = 6;
    bitDepth = static_cast<uint8_t>(bits / 4);
  } else {
    colorType = 2;
    bitDepth = static_cast<uint8_t>(bits / 3);
  }
}

int32_t FixedPngFilter(const TIHDR& header, int32_t preFilter) {
  if (preFilter >= png::FilterNone && preFilter <= png::FilterPaeth) return preFilter;
  if (preFilter == AdaptivePreFilter)
    return header.BitDepth >= 8 && header.ColorType != PalettePngColorType ? -1 : png::FilterNone;
  // 5, and every value outside the rule: Paeth suits photographic colour rows.
  return header.ColorType == 2 || header.ColorType == 6 ? png::FilterPaeth : png::FilterNone;
}

void EncodePNGData(const TIHDR& header, const void* pixels, const TImageFormatInfo& info, TMemoryStream& target,
                   int32_t preFilter, int32_t compressLevel) {
  const auto height = static_cast<int32_t>(header.Height);
  const size_t stride = static_cast<size_t>(header.Width) * static_cast<size_t>(info.BytesPerPixel) + 1;
  const size_t outputSize = stride * static_cast<size_t>(height);
  const auto* source = static_cast<const uint8_t*>(pixels);
  TRowFilterer filterer(header, info, preFilter);

  if (!TDeflateStream::SplitsLikeOneCall(compressLevel)) {
    // Stored blocks (level 0) follow the pieces deflate is given: one call over all rows.
    const auto output = std::make_unique_for_overwrite<uint8_t[]>(outputSize);
    for (int32_t y = 0; y < height; ++y) filterer.Filter(source, y, output.get() + static_cast<size_t>(y) * stride);
    const TByteBlock compressed = CompressBuf(output.get(), outputSize, compressLevel);
    target.Write(compressed.Data(), compressed.Size());
    return;
  }

  TDeflateStream deflater(compressLevel, outputSize, target);
  const auto bandRows = static_cast<int32_t>(std::clamp<size_t>(BandBytes / stride, 1, static_cast<size_t>(std::max(height, 1))));
  const auto band = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bandRows) * stride);
  for (int32_t first = 0; first < height; first += bandRows) {
    const int32_t rows = std::min(bandRows, height - first);
    for (int32_t r = 0; r < rows; ++r) filterer.Filter(source, first + r, band.get() + static_cast<size_t>(r) * stride);
    deflater.Write(band.get(), static_cast<size_t>(rows) * stride);
  }
  deflater.Finish();
}

void TNGFileSaver::AddPNGFrame(const TImageData& image) {
  const TImageFormatInfo& info = *FindFormatInfo(image.Format);
  TFrameInfo& frame = AddFrameInfo();
  frame.IsJNG = false;
  TIHDR& header = frame.IHDR;
  header = TIHDR{};
  header.Width = static_cast<uint32_t>(image.Width);
  header.Height = static_cast<uint32_t>(image.Height);
  PngHeaderOfFormat(info, header.ColorType, header.BitDepth);
  EncodePNGData(header, image.Pixels, info, frame.IDATMemory, PreFilter, CompressLevel);

  if (info.IsIndexed) {
    const int32_t entries = info.PaletteSize;
    frame.PaletteData.assign(static_cast<size_t>(entries) * 3, 0);
    frame.PaletteEntries = entries;
    bool translucent = false;
    if (image.Palette != nullptr) {
      for (int32_t i = 0; i < entries; ++i) {
        const TPixel32 entry = image.Palette[i];
        uint8_t* rgb = frame.PaletteData.data() + 3 * i;
        rgb[0] = entry.R;
        rgb[1] = entry.G;
        rgb[2] = entry.B;
        translucent = translucent || entry.A < 255;
      }
    }
    if (translucent) {
      frame.TransparencyData.resize(static_cast<size_t>(entries));
      for (int32_t i = 0; i < entries; ++i) frame.TransparencyData[static_cast<size_t>(i)] = image.Palette[i].A;
      frame.TransparencySize = entries;
    }
  }

  // The chunk writer takes the header as it is stored.
  header.Width = StoreBigEndian32(header.Width);
  header.Height = StoreBigEndian32(header.Height);
}

}  // namespace imaging
