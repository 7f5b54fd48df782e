// DecodePNGData and FinishFrameImage: inflating and unfiltering a frame's image data,
// Adam7 deinterlacing, expansion of packed values, and the frame's palette,
// transparency and background applied to the decoded pixels.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "PngCodec.h"
#include "PngRows.h"
#include "Zlib.h"
#include "LoadMemoryLimit.h"

namespace imaging {

namespace {

using png::TSampleOrder;

// Starting row and column and the steps between them of the seven Adam7 passes.
struct TAdam7Pass {
  int32_t Row, Column, RowStep, ColumnStep;
};
constexpr TAdam7Pass Adam7Passes[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                       {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

uint32_t ReadBigEndian32(uint32_t stored) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&stored);
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// Gray values of 1, 2 and 4 bits are widened to 8 by these factors (all bits set stays
// all bits set).
constexpr uint16_t GrayScaleOfDepth(int32_t bitDepth) {
  return bitDepth == 1 ? 255 : bitDepth == 2 ? 85 : bitDepth == 4 ? 17 : 1;
}

// The decoder's buffer that becomes the image's pixels, freed unless handed over.
struct TImageBufferFree {
  void operator()(uint8_t* buffer) const { FreeImageBuffer(buffer); }
};
using TImageBuffer = std::unique_ptr<uint8_t, TImageBufferFree>;

TImageBuffer AllocBuffer(int64_t size) {
  return TImageBuffer(static_cast<uint8_t*>(AllocImageBuffer(static_cast<size_t>(size))));
}

// Everything about the frame's rows that the header decides.
struct TRowLayout {
  const TPngLoadFormat* Load = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitDepth = 0;
  int32_t BitsPerPixel = 0;
  int32_t RowBytes = 0;
  int32_t Distance = 0;  ///< bytes of one whole pixel, at least 1
  bool Interlaced = false;
  bool Intrapixel = false;
  TSampleOrder Order;
  int64_t InflatedSize = 0;  ///< filter bytes and rows of every pass
  int64_t ImageSize = 0;
};

int64_t PassRowBytes(int64_t width, int32_t bitsPerPixel) { return (width * bitsPerPixel + 7) / 8; }

// False when the pair does not load or a buffer would not fit in signed 32 bits.
bool PlanRows(const TIHDR& header, TRowLayout& layout) {
  layout.Load = FindPngLoadFormat(header.ColorType, header.BitDepth);
  if (layout.Load == nullptr) return false;
  const uint32_t width = ReadBigEndian32(header.Width);
  const uint32_t height = ReadBigEndian32(header.Height);
  // An image the library cannot hold does not load; refusing it first keeps every product
  // below within 64 bits.
  if (!ImageDimensionsFit(width, height, layout.Load->Format)) return false;
  layout.Width = static_cast<int32_t>(width);
  layout.Height = static_cast<int32_t>(height);
  layout.BitDepth = header.BitDepth;
  layout.BitsPerPixel = layout.Load->Channels * header.BitDepth;
  layout.Distance = (layout.BitsPerPixel + 7) / 8;
  layout.Interlaced = header.Interlacing == 1;
  const bool color = header.ColorType == 2 || header.ColorType == 6;
  layout.Intrapixel = color && header.Filter == PngIntrapixelFilterMethod;
  layout.Order = TSampleOrder{layout.Load->Channels, header.BitDepth == 16 ? 2 : 1, color};

  const int64_t rowBytes = PassRowBytes(width, layout.BitsPerPixel);
  if (layout.Interlaced) {
    for (const TAdam7Pass& pass : Adam7Passes) {
      if (pass.Column >= layout.Width || pass.Row >= layout.Height) continue;
      const int64_t passWidth = (int64_t(width) - pass.Column + pass.ColumnStep - 1) / pass.ColumnStep;
      const int64_t passRows = (int64_t(height) - pass.Row + pass.RowStep - 1) / pass.RowStep;
      layout.InflatedSize += passRows * (PassRowBytes(passWidth, layout.BitsPerPixel) + 1);
    }
  } else {
    layout.InflatedSize = int64_t(height) * (rowBytes + 1);
  }
  layout.ImageSize = int64_t(width) * height * layout.Distance;
  if (rowBytes >= INT32_MAX || layout.InflatedSize > INT32_MAX || int64_t(height) * rowBytes > INT32_MAX ||
      layout.ImageSize > INT32_MAX)
    return false;
  layout.RowBytes = static_cast<int32_t>(rowBytes);
  return true;
}

// Memory order, then green added back to red and blue for the intrapixel method.
void FinishRow(uint8_t* row, const TRowLayout& layout) {
  if (layout.BitDepth < 8) return;
  if (layout.Order.ChangesAnything()) png::ExchangeSampleOrder(row, layout.Width, layout.Order);
  if (!layout.Intrapixel) return;
  const int32_t channels = layout.Load->Channels;
  if (layout.BitDepth == 8) {
    for (int32_t x = 0; x < layout.Width; ++x, row += channels) {
      row[0] = static_cast<uint8_t>(row[0] + row[1]);
      row[2] = static_cast<uint8_t>(row[2] + row[1]);
    }
    return;
  }
  for (int32_t x = 0; x < layout.Width; ++x, row += channels * 2) {
    uint16_t samples[3];
    std::memcpy(samples, row, sizeof samples);
    samples[0] = static_cast<uint16_t>(samples[0] + samples[1]);
    samples[2] = static_cast<uint16_t>(samples[2] + samples[1]);
    std::memcpy(row, samples, sizeof samples);
  }
}

// A non-interlaced frame inflates straight into the buffer that becomes its pixels: rows of
// a filter type byte and row bytes bytes, each reconstructed where it lies and moved down by
// y + 1 bytes to its place in the packed image. The reconstructed row above ends right before
// it, and the filtered bytes of every later row lie after it. The buffer is charged as the
// packed image it ends as; the height bytes beyond that are given back once the rows are done.
TImageBuffer InflateRows(TMemoryStream& data, const TRowLayout& layout, int64_t& inflated) {
  ChargeLoadMemory(static_cast<size_t>(int64_t(layout.Height) * layout.RowBytes));
  TImageBuffer buffer(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(layout.InflatedSize))));
  if (buffer == nullptr) throw std::bad_alloc();
  inflated = InflateInto(data.Data(), static_cast<int32_t>(data.GetSize()), buffer.get(),
                         static_cast<int32_t>(layout.InflatedSize));
  return buffer;
}

// Rows one after another, each unfiltered against the row above. Rows with an unknown
// filter type and rows the inflated data does not reach are zero; returns the number of
// rows reached. Samples go into memory order in the same pass, except for the intrapixel
// method: its rows are finished a row late, once they have served as the row above in
// PNG order. Two Paeth rows in a row are reconstructed together; the second one's place
// still holds filtered bytes of the first then, so it goes to a row of its own first.
int32_t DecodeSequential(uint8_t* buffer, int64_t inflated, const TRowLayout& layout) {
  const std::vector<uint8_t> zeroRow(static_cast<size_t>(layout.RowBytes), 0);
  std::vector<uint8_t> secondRow(static_cast<size_t>(layout.RowBytes));
  const int64_t rowBytes = layout.RowBytes;
  const int64_t stride = rowBytes + 1;
  const auto rows = static_cast<int32_t>(std::min<int64_t>(layout.Height, inflated / stride));
  const bool inOrder = !layout.Intrapixel;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* raw = buffer + y * stride + 1;
    const uint8_t type = raw[-1];
    uint8_t* row = buffer + y * rowBytes;
    const uint8_t* prior = y == 0 ? zeroRow.data() : row - rowBytes;
    if (inOrder && type == png::FilterPaeth && y + 1 < rows && raw[stride - 1] == png::FilterPaeth) {
      png::ReconstructPaethRows(raw, row, prior, raw + stride, secondRow.data(), layout.RowBytes, layout.Distance,
                                layout.Order);
      std::memcpy(row + rowBytes, secondRow.data(), secondRow.size());
      ++y;
      continue;
    }
    const bool known = inOrder ? png::ReconstructRowInOrder(type, raw, row, prior, layout.RowBytes, layout.Distance,
                                                            layout.Order)
                               : png::ReconstructRow(type, raw, row, prior, layout.RowBytes, layout.Distance);
    if (!known) std::memset(row, 0, static_cast<size_t>(rowBytes));
    if (!inOrder && y > 0) FinishRow(row - rowBytes, layout);
  }
  if (!inOrder && rows > 0) FinishRow(buffer + (rows - 1) * rowBytes, layout);
  std::memset(buffer + rows * rowBytes, 0, static_cast<size_t>((layout.Height - rows) * rowBytes));
  return rows;
}

template <int32_t D>
void ScatterPixels(const uint8_t* source, int32_t count, uint8_t* out, int64_t step) {
  for (int32_t i = 0; i < count; ++i, source += D, out += step) std::memcpy(out, source, D);
}

// Copies a pass row's pixels into the packed row at column, column + step, ...
void ScatterPassRow(const uint8_t* source, int32_t passWidth, uint8_t* target, const TAdam7Pass& pass,
                    const TRowLayout& layout) {
  if (layout.BitsPerPixel < 8) {
    const int32_t bits = layout.BitsPerPixel;
    const int32_t mask = (1 << bits) - 1;
    for (int32_t i = 0; i < passWidth; ++i) {
      const int64_t from = int64_t(i) * bits;
      const int64_t to = (int64_t(pass.Column) + int64_t(i) * pass.ColumnStep) * bits;
      const int32_t value = source[from >> 3] >> (8 - bits - (from & 7)) & mask;
      target[to >> 3] = static_cast<uint8_t>(target[to >> 3] | value << (8 - bits - (to & 7)));
    }
    return;
  }
  const int32_t d = layout.Distance;
  uint8_t* out = target + int64_t(pass.Column) * d;
  const int64_t step = int64_t(pass.ColumnStep) * d;
  switch (d) {
    case 1: ScatterPixels<1>(source, passWidth, out, step); break;
    case 2: ScatterPixels<2>(source, passWidth, out, step); break;
    case 3: ScatterPixels<3>(source, passWidth, out, step); break;
    case 4: ScatterPixels<4>(source, passWidth, out, step); break;
    case 6: ScatterPixels<6>(source, passWidth, out, step); break;
    default: ScatterPixels<8>(source, passWidth, out, step); break;
  }
}

// The seven Adam7 passes, each a small image of its own whose rows are unfiltered
// against each other in two alternating buffers. Stops where the inflated data ends;
// returns one more than the last image row written (0 for none).
int32_t DecodePasses(const TByteBlock& inflated, const TRowLayout& layout, uint8_t* packed) {
  std::vector<uint8_t> current(static_cast<size_t>(layout.RowBytes) + 1);
  std::vector<uint8_t> previous(current.size());
  int64_t position = 0;
  int32_t rowsReached = 0;
  for (const TAdam7Pass& pass : Adam7Passes) {
    if (pass.Column >= layout.Width) continue;
    const int32_t passWidth = (layout.Width - pass.Column + pass.ColumnStep - 1) / pass.ColumnStep;
    const auto passRowBytes = static_cast<int32_t>(PassRowBytes(passWidth, layout.BitsPerPixel));
    std::fill(current.begin(), current.end(), uint8_t(0));
    std::fill(previous.begin(), previous.end(), uint8_t(0));
    for (int64_t y = pass.Row; y < layout.Height; y += pass.RowStep) {
      if (position + passRowBytes + 1 > inflated.Size()) return rowsReached;
      std::memcpy(current.data(), inflated.Data() + position, static_cast<size_t>(passRowBytes) + 1);
      position += passRowBytes + 1;
      png::ReconstructRow(current[0], current.data() + 1, current.data() + 1, previous.data() + 1, passRowBytes,
                          layout.Distance);
      ScatterPassRow(current.data() + 1, passWidth, packed + y * layout.RowBytes, pass, layout);
      rowsReached = std::max(rowsReached, static_cast<int32_t>(y + 1));
      current.swap(previous);
    }
  }
  return rowsReached;
}

// Rows beyond those reached are zero and stay zero through every later step, so the
// steps over whole rows stop there.
int32_t DecodeInterlaced(const TByteBlock& inflated, const TRowLayout& layout, uint8_t* packed) {
  const int32_t rows = DecodePasses(inflated, layout, packed);
  for (int32_t y = 0; y < rows; ++y) FinishRow(packed + int64_t(y) * layout.RowBytes, layout);
  return rows;
}

// One byte per pixel from packed values of 1, 2 or 4 bits: gray scaled to 8 bits,
// palette indices as they are.
void ExpandPackedValues(const uint8_t* packed, const TRowLayout& layout, int32_t rows, uint8_t colorType,
                        uint8_t* pixels) {
  const int32_t bits = layout.BitDepth;
  const int32_t mask = (1 << bits) - 1;
  const uint16_t scale = colorType == 0 ? GrayScaleOfDepth(bits) : 1;
  uint8_t values[256];
  for (int32_t v = 0; v < 256; ++v) values[v] = static_cast<uint8_t>((v & mask) * scale);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* source = packed + int64_t(y) * layout.RowBytes;
    uint8_t* target = pixels + int64_t(y) * layout.Width;
    for (int32_t x = 0; x < layout.Width; ++x) {
      const int32_t bit = x * bits;
      target[x] = values[source[bit >> 3] >> (8 - bits - (bit & 7))];
    }
  }
}

// ---- FinishFrameImage ---------------------------------------------------------------------

// A colour key or background: four 16-bit samples in host order, blue first for colour.
struct TColorRecord {
  uint16_t Samples[4] = {};
};

TColorRecord ReadColorRecord(const std::vector<uint8_t>& data, int32_t size, bool colorSamples, uint16_t scale) {
  uint8_t bytes[8] = {};
  const size_t count = std::min({static_cast<size_t>(std::max(size, 0)), sizeof bytes, data.size()});
  if (count > 0) std::memcpy(bytes, data.data(), count);
  TColorRecord record;
  for (int i = 0; i < 4; ++i) record.Samples[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  if (colorSamples) std::swap(record.Samples[0], record.Samples[2]);
  record.Samples[0] = static_cast<uint16_t>(record.Samples[0] * scale);
  return record;
}

TImageFormatId KeyedFormatOf(TImageFormatId format) {
  switch (format) {
    case Gray8: return A8Gray8;
    case Gray16: return A16Gray16;
    case R8G8B8: return A8R8G8B8;
    case R16G16B16: return A16R16G16B16;
    default: return FormatNone;
  }
}

// A pixel of the keyed format from a record's samples and an alpha: 8-bit formats take
// each sample's low byte.
void StoreKeyPixel(TImageFormatId format, const TColorRecord& record, bool opaque, uint8_t* pixel) {
  const uint16_t* s = record.Samples;
  switch (format) {
    case A8Gray8: {
      const uint8_t bytes[2] = {uint8_t(s[0]), uint8_t(opaque ? 255 : 0)};
      std::memcpy(pixel, bytes, sizeof bytes);
      break;
    }
    case A16Gray16: {
      const uint16_t samples[2] = {s[0], uint16_t(opaque ? 65535 : 0)};
      std::memcpy(pixel, samples, sizeof samples);
      break;
    }
    case A8R8G8B8: {
      const uint8_t bytes[4] = {uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(opaque ? 255 : 0)};
      std::memcpy(pixel, bytes, sizeof bytes);
      break;
    }
    default: {
      const uint16_t samples[4] = {s[0], s[1], s[2], uint16_t(opaque ? 65535 : 0)};
      std::memcpy(pixel, samples, sizeof samples);
      break;
    }
  }
}

void ApplyColorKey(TImageData& image, const TColorRecord& key, const TColorRecord& background) {
  const TImageFormatId keyed = KeyedFormatOf(image.Format);
  if (keyed == FormatNone) return;
  ConvertImageFormat(image, keyed);
  uint8_t keyPixel[8];
  uint8_t replacement[8];
  StoreKeyPixel(keyed, key, true, keyPixel);
  StoreKeyPixel(keyed, background, false, replacement);
  ReplaceImageColor(image, 0, 0, image.Width, image.Height, keyPixel, replacement);
}

void FillPalette(const TFrameInfo& frame, const TImageFormatInfo& info, const std::vector<uint8_t>* alpha,
                 TImageData& image) {
  const auto paletteBytes = static_cast<size_t>(info.PaletteSize) * sizeof(TPalette32);
  if (image.Palette == nullptr) image.Palette = static_cast<TPalette32*>(AllocImageBuffer(paletteBytes));
  std::memset(image.Palette, 0xFF, paletteBytes);
  const int64_t entries =
      std::min<int64_t>({info.PaletteSize, frame.PaletteEntries, static_cast<int64_t>(frame.PaletteData.size() / 3)});
  for (int64_t i = 0; i < entries; ++i) {
    const uint8_t* rgb = frame.PaletteData.data() + 3 * i;
    image.Palette[i] = TPixel32{rgb[2], rgb[1], rgb[0], 255};
  }
  if (alpha == nullptr) return;
  const int64_t alphas = std::min<int64_t>(info.PaletteSize, static_cast<int64_t>(alpha->size()));
  for (int64_t i = 0; i < alphas; ++i) image.Palette[i].A = (*alpha)[static_cast<size_t>(i)];
}

}  // namespace

const TPngLoadFormat* FindPngLoadFormat(uint8_t colorType, uint8_t bitDepth) {
  for (const TPngLoadFormat& row : PngLoadFormats)
    if (row.ColorType == colorType && row.BitDepth == bitDepth) return &row;
  return nullptr;
}

void DecodePNGData(const TIHDR& header, TMemoryStream& data, TImageData& image) {
  TRowLayout layout;
  if (!PlanRows(header, layout)) return;
  // A header whose rows the image data could not hold even at deflate's densest is
  // refused before anything is allocated for it. (Missing data is an inflate error.)
  if (data.GetSize() > 0 && !DeflateCanHold(data.GetSize(), layout.InflatedSize)) return;

  const int64_t packedSize = int64_t(layout.Height) * layout.RowBytes;
  TImageBuffer packed;
  int32_t rows = 0;
  if (layout.Interlaced) {
    packed = AllocBuffer(packedSize);
    const TByteBlock inflated = DecompressBuf(data.Data(), static_cast<int32_t>(data.GetSize()), 0,
                                              static_cast<int32_t>(layout.InflatedSize));
    rows = DecodeInterlaced(inflated, layout, packed.get());
  } else {
    int64_t inflated = 0;
    packed = InflateRows(data, layout, inflated);
    rows = DecodeSequential(packed.get(), inflated, layout);
  }

  if (layout.BitDepth < 8) {
    TImageBuffer pixels = AllocBuffer(layout.ImageSize);
    ExpandPackedValues(packed.get(), layout, rows, header.ColorType, pixels.get());
    packed = std::move(pixels);
  } else if (!layout.Interlaced) {
    // Shrinking in place: should it ever fail, the larger block serves as well.
    if (void* shrunk = std::realloc(packed.get(), static_cast<size_t>(packedSize))) {
      (void)packed.release();
      packed.reset(static_cast<uint8_t*>(shrunk));
    }
  }
  image.Width = layout.Width;
  image.Height = layout.Height;
  image.Format = layout.Load->Format;
  image.Size = static_cast<int32_t>(layout.ImageSize);
  image.Pixels = packed.release();
}

void FinishFrameImage(const TFrameInfo& frame, TImageData& image) {
  const TImageFormatInfo* info = FindFormatInfo(image.Format);
  if (info == nullptr) return;
  const bool colorSamples = frame.IsJNG ? frame.JHDR.ColorType == 10 || frame.JHDR.ColorType == 14
                                        : frame.IHDR.ColorType == 2 || frame.IHDR.ColorType == 6;
  // Keys of packed gray are scaled like the pixels they are compared with.
  const bool packedGray = !frame.IsJNG && (frame.IHDR.ColorType == 0 || frame.IHDR.ColorType == 4);
  const uint16_t scale = packedGray ? GrayScaleOfDepth(frame.IHDR.BitDepth) : 1;

  const std::vector<uint8_t>* paletteAlpha = nullptr;
  bool hasKey = false;
  TColorRecord key;
  if (!frame.TransparencyData.empty()) {
    if (info->IsIndexed) {
      paletteAlpha = &frame.TransparencyData;
    } else if (!info->HasAlpha) {
      key = ReadColorRecord(frame.TransparencyData, frame.TransparencySize, colorSamples, scale);
      hasKey = true;
    }
  }
  const bool hasBackground = !frame.BackgroundData.empty();
  const TColorRecord background =
      hasBackground ? ReadColorRecord(frame.BackgroundData, frame.BackgroundSize, colorSamples, scale) : key;

  if (info->IsIndexed) FillPalette(frame, *info, paletteAlpha, image);
  if (hasKey && !info->HasAlpha) ApplyColorKey(image, key, background);
}

}  // namespace imaging
