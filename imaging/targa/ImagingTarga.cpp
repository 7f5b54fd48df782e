// The Targa format class: detection, the reader (header, image ID, colour map, raw or
// run-length-encoded pixels, trailing extension area and footer) and the writer.
#include "ImagingTarga.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "TargaRle.h"
#include "SignaturePeek.h"

namespace imaging {

namespace {

constexpr uint8_t KnownImageTypes[] = {TargaNoImageData, TargaColorMapped, TargaTrueColor,    TargaGray,
                                       TargaRleColorMapped, TargaRleTrueColor, TargaRleGray};
constexpr uint8_t KnownPixelSizes[] = {1, 8, 15, 16, 24, 32};
constexpr uint8_t KnownColorMapEntrySizes[] = {0, 16, 24, 32};

template <size_t N>
bool IsOneOf(uint8_t value, const uint8_t (&values)[N]) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

struct TPixelSizeFormat {
  uint8_t PixelSize;
  TImageFormatId Format;
};
// True-colour images by their pixel size.
constexpr TPixelSizeFormat TrueColorFormats[] = {
    {15, X1R5G5B5}, {16, A1R5G5B5}, {24, R8G8B8}, {32, A8R8G8B8}};
// Any other image by its pixel size alone.
constexpr TPixelSizeFormat PixelSizeFormats[] = {
    {8, Gray8}, {15, X1R5G5B5}, {16, A1R5G5B5}, {24, R8G8B8}, {32, A8R8G8B8}};

template <size_t N>
TImageFormatId FormatByPixelSize(uint8_t pixelSize, const TPixelSizeFormat (&rows)[N]) {
  for (const TPixelSizeFormat& row : rows)
    if (row.PixelSize == pixelSize) return row.Format;
  return FormatNone;
}

TImageFormatId ChoosePixelFormat(const TTargaHeader& header) {
  TImageFormatId format = FormatNone;
  switch (header.ImageType) {
    case TargaColorMapped:
    case TargaRleColorMapped: format = Index8; break;
    case TargaGray:
    // 16-bit grey pixels hold grey and alpha bytes, A8Gray8's memory order; read as Gray8
    // they would come out as a garbled image of the wrong size.
    case TargaRleGray: format = header.PixelSize == 16 ? A8Gray8 : Gray8; break;
    case TargaTrueColor:
    case TargaRleTrueColor: format = FormatByPixelSize(header.PixelSize, TrueColorFormats); break;
    default: break;
  }
  return format != FormatNone ? format : FormatByPixelSize(header.PixelSize, PixelSizeFormats);
}

bool IsColorMappedType(uint8_t imageType) {
  return imageType == TargaColorMapped || imageType == TargaRleColorMapped;
}

TPalette32 ColorMapEntry(const uint8_t* entry, int32_t entryBytes) {
  switch (entryBytes) {
    case 2: {
      // 5 bits each of red, green and blue; bit 15 is the alpha bit, which stands for
      // full alpha as it does in A1R5G5B5 pixels.
      const auto word = static_cast<uint16_t>(entry[0] | entry[1] << 8);
      return {static_cast<uint8_t>((word & 0x1F) << 3), static_cast<uint8_t>((word >> 5 & 0x1F) << 3),
              static_cast<uint8_t>((word >> 10 & 0x1F) << 3), static_cast<uint8_t>(word & 0x8000 ? 255 : 0)};
    }
    case 3: return {entry[0], entry[1], entry[2], 255};
    default: return {entry[0], entry[1], entry[2], entry[3]};
  }
}

// Fills the palette of a colour-mapped image from the map and leaves the handle after
// the map; other images skip it. Entries the file does not hold stay zero.
void ReadColorMap(const TIORoutines& io, TIOHandle handle, const TTargaHeader& header, TImageData& image,
                  const TImageFormatInfo& info) {
  if (header.ColorMapType != 1) return;
  const int32_t entryBytes = header.ColorMapEntrySize / 8;
  const int32_t mapBytes = int32_t(header.ColorMapLength) * entryBytes;
  const bool known = IsOneOf(header.ColorMapEntrySize, KnownColorMapEntrySizes) && entryBytes > 0;
  if (!IsColorMappedType(header.ImageType) || !known || image.Palette == nullptr) {
    io.Seek(handle, mapBytes, FromCurrent);
    return;
  }
  // Only the entries the palette holds are read; the rest of the map is skipped.
  constexpr int32_t MaxEntryBytes = 4;
  uint8_t entries[256 * MaxEntryBytes];
  const int32_t used = std::min<int32_t>({header.ColorMapLength, info.PaletteSize, 256});
  const int32_t read = std::max(io.Read(handle, entries, used * entryBytes), 0);
  for (int32_t i = 0; i < read / entryBytes; ++i)
    image.Palette[i] = ColorMapEntry(entries + i * entryBytes, entryBytes);
  if (read == used * entryBytes) io.Seek(handle, mapBytes - used * entryBytes, FromCurrent);
}

// The bytes between the handle's position and the end of the file.
int64_t BytesLeft(const TIORoutines& io, TIOHandle handle) {
  const int32_t position = io.Tell(handle);
  const int32_t end = io.Seek(handle, 0, FromEnd);
  io.Seek(handle, position, FromBeginning);
  return std::max<int64_t>(int64_t(end) - position, 0);
}

// Reads the packets ahead in one piece and decodes them from memory, then gives back
// the bytes read beyond the packet stream.
void ReadRlePixels(const TIORoutines& io, TIOHandle handle, TImageData& image, int32_t bytesPerPixel) {
  const size_t pixelCount = size_t(image.Width) * size_t(image.Height);
  // Enough for any packet stream, however poorly packed (one-pixel packets), and never
  // more than the file still holds.
  const int64_t wanted = int64_t(pixelCount * TargaRleBytesPerPixelBound(bytesPerPixel));
  const auto readAhead = static_cast<int32_t>(std::min<int64_t>({wanted, BytesLeft(io, handle), INT32_MAX}));
  if (readAhead <= 0) return;
  const auto packets = std::make_unique_for_overwrite<uint8_t[]>(size_t(readAhead));
  const int32_t read = std::max(io.Read(handle, packets.get(), readAhead), 0);
  const size_t consumed =
      DecodeTargaRle(packets.get(), size_t(read), static_cast<uint8_t*>(image.Pixels), pixelCount, bytesPerPixel);
  io.Seek(handle, -static_cast<int32_t>(size_t(read) - consumed), FromCurrent);
}

// Steps over the extension areas and footers that directly follow the pixel data.
void SkipTrailingStructures(const TIORoutines& io, TIOHandle handle) {
  bool found = true;
  while (found) {
    found = false;
    uint16_t areaSize = 0;
    const int32_t sizeRead = io.Read(handle, &areaSize, sizeof areaSize);
    if (sizeRead == int32_t(sizeof areaSize)) {
      if (areaSize == TargaExtensionAreaSize) {
        io.Seek(handle, TargaExtensionAreaSize - int32_t(sizeof areaSize), FromCurrent);
        found = true;
      } else {
        io.Seek(handle, -int32_t(sizeof areaSize), FromCurrent);
      }
    }
    TTargaFooter footer{};
    const int32_t footerRead = io.Read(handle, &footer, sizeof footer);
    if (footerRead == int32_t(sizeof footer)) {
      if (std::memcmp(footer.Signature, TargaFooterSignature, sizeof footer.Signature) == 0) {
        found = true;
      } else {
        io.Seek(handle, -int32_t(sizeof footer), FromCurrent);
      }
    }
  }
}

TImageFormatId SavingFormatFor(const TImageFormatInfo& info) {
  if (info.IsGray) return info.HasAlpha ? A8R8G8B8 : Gray8;
  if (info.IsIndexed) return Index8;
  if (info.HasAlpha) return A8R8G8B8;
  if (info.IsPacked) return A1R5G5B5;
  return R8G8B8;
}

// Writes count bytes in as few pieces as the 32-bit count allows.
void WriteAll(const TIORoutines& io, TIOHandle handle, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const auto piece = static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
    io.Write(handle, bytes, piece);
    bytes += piece;
    count -= size_t(piece);
  }
}

// The packets are collected in a buffer of a few hundred KiB at most and written whenever
// the next row might not fit: the file gets the same bytes as from one buffer of the whole
// image, without a second image's worth of memory.
void WriteRlePixels(const TIORoutines& io, TIOHandle handle, const TImageData& image, int32_t bytesPerPixel) {
  constexpr size_t PieceBytes = size_t(256) << 10;
  const size_t rowBytes = size_t(image.Width) * size_t(bytesPerPixel);
  const size_t rowBound = size_t(image.Width) * TargaRleBytesPerPixelBound(bytesPerPixel);
  const size_t capacity = std::min(rowBound * size_t(image.Height), std::max(PieceBytes, rowBound));
  const auto packets = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  size_t length = 0;
  for (int32_t y = 0; y < image.Height; ++y) {
    if (capacity - length < rowBound) {
      WriteAll(io, handle, packets.get(), length);
      length = 0;
    }
    length += EncodeTargaRleRow(pixels + size_t(y) * rowBytes, image.Width, bytesPerPixel, packets.get() + length);
  }
  WriteAll(io, handle, packets.get(), length);
}

}  // namespace

TTargaFileFormat::TTargaFileFormat() {
  DisplayName = "Truevision Targa Image";
  SetFileMasks("*.tga");
  LoadEnabled = true;
  SaveEnabled = true;
  MultiImage = false;
  SavableFormats.set(Index8).set(Gray8).set(A1R5G5B5).set(R8G8B8).set(A8R8G8B8);
  RegisterOptionSlot(OptionTargaUseRLE, &UseRLE);
}

bool TTargaFileFormat::DetectFormat(TIOHandle handle) {
  TTargaHeader header{};
  return PeekSignature(handle, &header, int32_t(sizeof header)) && IsOneOf(header.ImageType, KnownImageTypes) &&
         IsOneOf(header.PixelSize, KnownPixelSizes) && IsOneOf(header.ColorMapEntrySize, KnownColorMapEntrySizes);
}

bool TTargaFileFormat::ReadImages(TIOHandle handle, TDynImageDataArray& images, bool) {
  TIORoutines io;
  FetchIORoutines(io);
  ReleaseImageArray(images);
  images.resize(1);
  TImageData& image = images[0];

  // A short header leaves the missing fields zero.
  TTargaHeader header{};
  io.Read(handle, &header, sizeof header);
  io.Seek(handle, header.IDLength, FromCurrent);

  // Without a pixel format or a size the image stays empty, which fails the load.
  const TImageFormatId format = ChoosePixelFormat(header);
  if (format == FormatNone || !ImageDimensionsFit(header.Width, header.Height, format)) return true;
  // Run-length data codes at most 128 pixels in a packet of one count byte and one pixel:
  // a header claiming more pixels than the rest of the file could code is refused before
  // the image is sized from it. (Raw data that ends early still loads, the rest zero.)
  if (header.ImageType >= TargaRleColorMapped && header.ImageType <= TargaRleGray) {
    const int64_t mapBytes = header.ColorMapType == 1 ? int64_t(header.ColorMapLength) * (header.ColorMapEntrySize / 8) : 0;
    const int64_t packetBytes = 1 + int64_t(FindFormatInfo(format)->BytesPerPixel);
    const int64_t packets = (int64_t(header.Width) * header.Height + 127) / 128;
    if (packets * packetBytes > BytesLeft(io, handle) - mapBytes) return true;
  }
  if (!CreateImage(header.Width, header.Height, format, image)) return true;
  const TImageFormatInfo& info = *FindFormatInfo(format);

  ReadColorMap(io, handle, header, image, info);
  // Short reads leave the rest of the pixels zero.
  if (header.ImageType <= TargaGray) {
    io.Read(handle, image.Pixels, image.Size);
  } else if (header.ImageType >= TargaRleColorMapped && header.ImageType <= TargaRleGray) {
    ReadRlePixels(io, handle, image, info.BytesPerPixel);
  }

  // Most 16-bit files leave the alpha bit clear throughout: they hold no alpha at all.
  if (image.Format == A1R5G5B5 && !AnyTopBitSet16(image.Width * image.Height, image.Pixels))
    image.Format = X1R5G5B5;

  SkipTrailingStructures(io, handle);

  // Descriptors below 31 mean rows stored from the bottom; from 31 up the rows count as
  // top-down (bit 5 is set in all of them but 31). Right-to-left rows are not mirrored.
  constexpr uint8_t TopDownDescriptors = 31;
  if (header.Descriptor < TopDownDescriptors) FlipImageVertical(image);
  return true;
}

bool TTargaFileFormat::WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) {
  TIORoutines io;
  FetchIORoutines(io);
  if (index < 0 || size_t(index) >= images.size()) return false;
  // The 16-bit size fields would describe another image.
  const TImageData& source = images[size_t(index)];
  if (source.Width > TargaMaxSide || source.Height > TargaMaxSide) return false;

  const TSavableCopy copy(*this, source);
  if (!copy.Ok()) return false;
  const TImageData& image = copy.Image();
  const TImageFormatInfo& info = *FindFormatInfo(image.Format);
  const bool rle = UseRLE != 0;

  TTargaHeader header{};
  const bool hasPalette = info.PaletteSize > 0;
  header.ColorMapType = hasPalette ? 1 : 0;
  header.ImageType = info.IsIndexed ? TargaColorMapped : info.IsGray ? TargaGray : TargaTrueColor;
  if (rle) header.ImageType += TargaRleTypeOffset;
  header.ColorMapLength = static_cast<uint16_t>(info.PaletteSize);
  header.ColorMapEntrySize = hasPalette ? 24 : 0;
  header.Width = static_cast<uint16_t>(image.Width);
  header.Height = static_cast<uint16_t>(image.Height);
  header.PixelSize = static_cast<uint8_t>(info.BytesPerPixel * 8);
  header.Descriptor = TargaTopLeftOrigin;
  if (image.Format == A8R8G8B8) header.Descriptor |= TargaEightAlphaBits;
  if (image.Format == A1R5G5B5) header.Descriptor |= TargaOneAlphaBit;
  io.Write(handle, &header, sizeof header);

  if (hasPalette) {
    // The map stores B, G, R of each entry; the entries' alpha is not kept.
    constexpr size_t EntryBytes = 3;
    uint8_t map[256 * EntryBytes];
    const int32_t entries = std::min(info.PaletteSize, 256);
    for (int32_t i = 0; i < entries; ++i) {
      map[size_t(i) * EntryBytes + 0] = image.Palette[i].B;
      map[size_t(i) * EntryBytes + 1] = image.Palette[i].G;
      map[size_t(i) * EntryBytes + 2] = image.Palette[i].R;
    }
    io.Write(handle, map, entries * int32_t(EntryBytes));
  }

  if (rle) {
    WriteRlePixels(io, handle, image, info.BytesPerPixel);
  } else {
    io.Write(handle, image.Pixels, image.Size);
  }
  return true;
}

void TTargaFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const {
  ConvertImageFormat(image, SavingFormatFor(info));
}

}  // namespace imaging
