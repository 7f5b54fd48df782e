// EncodePNGData and the PNG frame builder of the saver: the header of a savable pixel
// format, the row filters chosen by PreFilter, sample order, and deflate.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Imaging.h"
#include "ImagingFormats.h"
#include "PngCodec.h"
#include "PngRows.h"
#include "Zlib.h"

namespace imaging {

namespace {

constexpr int32_t AdaptivePreFilter = 6;
constexpr int32_t PalettePngColorType = 3;

// Samples per pixel; gray (0) and palette (3) both take the default of 1.
int32_t ChannelsOfColorType(uint8_t colorType) {
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Gives a value whose bytes in memory run from high to low on any host: 1 is stored as 00 00 00
// 01.
uint32_t StoreBigEndian32(uint32_t value) {
  uint32_t stored = 0;
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  std::memcpy(&stored, bytes, sizeof stored);
  return stored;
}

// The five filtered versions of a row side by side, for the adaptive choice; allocated
// once per image.
class TAdaptiveFilter {
 public:
  explicit TAdaptiveFilter(int32_t rowBytes)
      : rowBytes_(rowBytes), rows_(static_cast<size_t>(rowBytes) * png::FilterTypeCount) {}

  // Filters the row every way and copies the cheapest into out; the lower type wins a tie.
  uint8_t Filter(const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t distance) {
    uint8_t best = 0;
    // The highest possible start value lets type 0 be taken first, so best always names a row that
    // was filtered.
    uint64_t bestCost = UINT64_MAX;
    for (uint8_t type = 0; type < png::FilterTypeCount; ++type) {
      uint8_t* filtered = Row(type);
      png::FilterRow(type, row, prior, filtered, rowBytes_, distance);
      // The cost sums the filtered bytes as signed magnitudes: 255 counts as 1 and 128 as 128, so
      // small differences of either sign are cheap.
      const uint64_t cost = png::FilteredRowCost(filtered, rowBytes_);
      if (cost < bestCost) {
        bestCost = cost;
        best = type;
      }
    }
    std::memcpy(out, Row(best), static_cast<size_t>(rowBytes_));
    return best;
  }

 private:
  uint8_t* Row(uint8_t type) { return rows_.data() + static_cast<size_t>(type) * static_cast<size_t>(rowBytes_); }

  int32_t rowBytes_;
  std::vector<uint8_t> rows_;
};

}  // namespace

// The depth is bits per sample, the pixel size divided by the channel count: R8G8B8 gives 24 / 3 =
// 8, A16R16G16B16 gives 64 / 4 = 16. Gray is tested before alpha because gray with alpha has two
// channels, not four.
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

// Returns a filter type for the whole image, or -1 to have EncodePNGData choose row by row.
// Palette images get no filter under settings 5 and 6, since differences between indices say
// nothing about how close the colours are.
int32_t FixedPngFilter(const TIHDR& header, int32_t preFilter) {
  if (preFilter >= png::FilterNone && preFilter <= png::FilterPaeth) return preFilter;
  if (preFilter == AdaptivePreFilter)
    return header.BitDepth >= 8 && header.ColorType != PalettePngColorType ? -1 : png::FilterNone;
  // 5, and every value outside the rule: Paeth suits photographic colour rows.
  return header.ColorType == 2 || header.ColorType == 6 ? png::FilterPaeth : png::FilterNone;
}

// The header must still hold width and height in host byte order, and the source rows must follow
// each other without padding.
void EncodePNGData(const TIHDR& header, const void* pixels, const TImageFormatInfo& info, TMemoryStream& target,
                   int32_t preFilter, int32_t compressLevel) {
  const auto width = static_cast<int32_t>(header.Width);
  const auto height = static_cast<int32_t>(header.Height);
  const int32_t distance = info.BytesPerPixel;
  const int32_t rowBytes = width * distance;
  // Each stored row starts with one byte for its filter type: 10 pixels of R8G8B8 take 30 + 1 = 31
  // bytes.
  const size_t stride = static_cast<size_t>(rowBytes) + 1;
  const int32_t fixed = FixedPngFilter(header, preFilter);
  // Red and blue trade places only for colour types whose pixel format does not already have them
  // swapped; a sample size of 2 makes the exchange reverse the bytes of each sample as well.
  const png::TSampleOrder order{ChannelsOfColorType(header.ColorType), header.BitDepth / 8,
                                (header.ColorType == 2 || header.ColorType == 6) && !info.SwapsRedBlue};

  const size_t outputSize = stride * static_cast<size_t>(height);
  const std::unique_ptr<uint8_t[]> output(new uint8_t[outputSize]);
  const std::vector<uint8_t> zeroRow(static_cast<size_t>(rowBytes), 0);
  std::unique_ptr<TAdaptiveFilter> adaptive;
  if (fixed < 0) adaptive = std::make_unique<TAdaptiveFilter>(rowBytes);

  const auto* source = static_cast<const uint8_t*>(pixels);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
    // Filters predict from the unfiltered row above, so prior points into the source, never into
    // output. The first row has none and uses zeros.
    const uint8_t* prior = y == 0 ? zeroRow.data() : row - rowBytes;
    uint8_t* out = output.get() + static_cast<size_t>(y) * stride;
    if (adaptive) {
      out[0] = adaptive->Filter(row, prior, out + 1, distance);
    } else {
      out[0] = static_cast<uint8_t>(fixed);
      png::FilterRow(out[0], row, prior, out + 1, rowBytes, distance);
    }
    // Filters work per byte position with a whole pixel's distance, so reordering the
    // filtered bytes gives what filtering rows already in PNG order would.
    if (order.ChangesAnything()) png::ExchangeSampleOrder(out + 1, width, order);
  }

  // All rows are compressed in one call, so the frame's data is a single zlib stream.
  const TByteBlock compressed = CompressBuf(output.get(), outputSize, compressLevel);
  target.Write(compressed.Data(), compressed.Size());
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
  // This has to come before the header's size fields are turned big-endian below, because the
  // encoder computes its row and buffer sizes from them.
  EncodePNGData(header, image.Pixels, info, frame.IDATMemory, PreFilter, CompressLevel);

  if (info.IsIndexed) {
    const int32_t entries = info.PaletteSize;
    // Three bytes per entry, zeroed first, so an indexed image without a palette is written with
    // all entries black.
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
    // Alpha values are stored only if some entry is below 255, and then for every entry. The flag
    // can be set only when the palette exists, so the loop reads it without another null test.
    if (translucent) {
      frame.TransparencyData.resize(static_cast<size_t>(entries));
      for (int32_t i = 0; i < entries; ++i) frame.TransparencyData[static_cast<size_t>(i)] = image.Palette[i].A;
      frame.TransparencySize = entries;
    }
  }

  // The chunk writer takes the header as it is stored.
  header.Width = StoreBigEndian32(header.Width);
  // From here on the frame's width and height are no longer usable as numbers on a little-endian
  // host.
  header.Height = StoreBigEndian32(header.Height);
}

}  // namespace imaging
