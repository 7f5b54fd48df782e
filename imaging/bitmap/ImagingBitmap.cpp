// The Windows Bitmap format: detection, the reader of every header kind, bit count and
// compression, the writer, and the conversion of images it cannot store.
#include "ImagingBitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BitmapRle.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "SignaturePeek.h"

namespace imaging {

namespace {

constexpr int32_t FileHeaderSize = sizeof(TBitmapFileHeader);
constexpr int32_t MaskBytes = 3 * sizeof(uint32_t);
// The Index8 palette holds 256 entries; a longer colour table is skipped.
constexpr int64_t MaxPaletteEntries = 256;
constexpr int32_t OS2PaletteEntryBytes = 3;
constexpr int32_t WindowsPaletteEntryBytes = 4;
constexpr int32_t PixelsPerMeter = 2835;  // 72 dots per inch

// Rows of BMP pixel data are padded to whole 32-bit words.
constexpr int64_t PaddedRowLength(int64_t width, int64_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// The pixel format that a header's bit count and masks describe; none for bit counts the
// format does not know.
TImageFormatId FormatOfHeader(const TBitmapInfoHeader& header) {
  switch (header.BitCount) {
    case 1:
    case 4:
    case 8:
      return Index8;
    case 16:
      // Plain 16-bit files carry no masks and hold 5 bits per channel.
      if (header.RedMask == 0x0F00) return header.AlphaMask == 0 ? X4R4G4B4 : A4R4G4B4;
      if (header.RedMask == 0xF800) return R5G6B5;
      return A1R5G5B5;
    case 24:
      return R8G8B8;
    case 32:
      return A8R8G8B8;
    default:
      return FormatNone;
  }
}

// The format a writer stores an image in that it cannot store as it is.
TImageFormatId SavingFormatOf(const TImageFormatInfo& info) {
  if (info.IsFloat) return info.HasAlpha ? A8R8G8B8 : R8G8B8;
  if (info.IsGray || info.IsIndexed) return info.HasAlpha ? A8R8G8B8 : Index8;
  if (info.HasAlpha) return A8R8G8B8;
  if (info.IsPacked) return X1R5G5B5;
  return R8G8B8;
}

// Reads one BMP file at the handle's position. Every offset of the file counts from where
// it starts; every seek is kept between that start and the end of the data, so a header
// pointing elsewhere simply finds nothing to read.
class TBitmapReader {
 public:
  TBitmapReader(const TIORoutines& io, TIOHandle handle) : io_(io), handle_(handle) {
    start_ = io_.Tell(handle_);
    end_ = std::max(io_.Seek(handle_, 0, FromEnd), start_);
    io_.Seek(handle_, start_, FromBeginning);
  }

  void Read(TImageData& image) {
    TBitmapFileHeader fileHeader{};
    ReadBytes(&fileHeader, FileHeaderSize);
    ReadInfoHeader(fileHeader);

    const TImageFormatId format = FormatOfHeader(info_);
    if (format == FormatNone) return;
    // The core rejects the empty record when the dimensions give no image.
    const int64_t height = info_.Height < 0 ? -int64_t(info_.Height) : int64_t(info_.Height);
    if (!ImageDimensionsFit(info_.Width, height, format)) return;
    if (!CreateImage(info_.Width, static_cast<int32_t>(height), format, image)) return;
    topDown_ = info_.Height < 0;

    if (info_.BitCount <= 8) ReadPalette(image);
    SeekTo(fileHeader.PixelOffset);
    switch (info_.Compression) {
      case BitmapRaw:
      case BitmapColorMasks:
        ReadRawPixels(image);
        break;
      case BitmapRle8:
      case BitmapRle4:
        ReadRlePixels(image);
        break;
      default:
        break;  // other compressions are not decoded: the pixels stay zero
    }

    // Without an alpha mask a file's alpha bits only count when some pixel uses them.
    if (info_.AlphaMask == 0) {
      const int32_t pixelCount = image.Width * image.Height;
      if (image.Format == A1R5G5B5 && !AnyTopBitSet16(pixelCount, image.Pixels)) image.Format = X1R5G5B5;
      if (image.Format == A8R8G8B8 && !AnyAlphaSet32(pixelCount, image.Pixels)) image.Format = X8R8G8B8;
    }
  }

 private:
  int32_t ReadBytes(void* buffer, int64_t count) {
    return count > 0 ? io_.Read(handle_, buffer, static_cast<int32_t>(count)) : 0;
  }

  // Seeks to an offset from the file's start, no further than the end.
  void SeekTo(int64_t offset) {
    const int64_t position = std::min<int64_t>(int64_t(start_) + offset, end_);
    io_.Seek(handle_, static_cast<int32_t>(position), FromBeginning);
  }

  int64_t BytesLeft() const { return std::max<int64_t>(int64_t(end_) - io_.Tell(handle_), 0); }

  // The info header is read in two steps: its size, which tells the kind, then the rest.
  void ReadInfoHeader(const TBitmapFileHeader& fileHeader) {
    info_ = TBitmapInfoHeader{};
    ReadBytes(&info_.Size, sizeof info_.Size);
    os2_ = info_.Size == BitmapCoreHeaderSize;
    if (os2_) {
      TBitmapCoreHeader core{};
      ReadBytes(&core.Width, sizeof core - sizeof core.Size);
      info_.Width = core.Width;
      info_.Height = core.Height;
      info_.Planes = core.Planes;
      info_.BitCount = core.BitCount;
      return;
    }
    const int64_t rest = std::min<int64_t>(int64_t(info_.Size) - 4, sizeof info_ - sizeof info_.Size);
    ReadBytes(reinterpret_cast<uint8_t*>(&info_) + sizeof info_.Size, rest);
    if (info_.ImageSize == 0)
      info_.ImageSize =
          static_cast<uint32_t>(std::max<int64_t>(int64_t(fileHeader.FileSize) - fileHeader.PixelOffset, 0));
    if (info_.Compression == BitmapColorMasks && info_.Size == BitmapInfoHeaderSize)
      ReadBytes(&info_.RedMask, MaskBytes);
  }

  // The palette follows the info header; entries are blue, green, red (and a fourth byte
  // in Windows files). Every entry read is opaque.
  void ReadPalette(TImageData& image) {
    SeekTo(int64_t(FileHeaderSize) + info_.Size);
    int32_t entriesRead = 0;
    if (os2_) {
      uint8_t entries[MaxPaletteEntries * OS2PaletteEntryBytes];
      const int32_t count = 1 << info_.BitCount;
      entriesRead = ReadBytes(entries, int64_t(count) * OS2PaletteEntryBytes) / OS2PaletteEntryBytes;
      for (int32_t i = 0; i < entriesRead; ++i) {
        const uint8_t* entry = entries + i * OS2PaletteEntryBytes;
        image.Palette[i] = TPixel32{entry[0], entry[1], entry[2], 0};
      }
    } else {
      const int64_t count = info_.ColorsUsed != 0 ? int64_t(info_.ColorsUsed) : int64_t(1) << info_.BitCount;
      entriesRead = ReadBytes(image.Palette, std::min(count, MaxPaletteEntries) * WindowsPaletteEntryBytes) /
                    WindowsPaletteEntryBytes;
    }
    for (int32_t i = 0; i < entriesRead; ++i) image.Palette[i].A = 255;
  }

  // Raw rows in file order: bottom-up files fill the image from its last row. A short read
  // ends the pixel data; what was not read stays zero. Rows of whole bytes per pixel go
  // straight into the image and their padding is skipped; 1- and 4-bit rows are widened
  // from a row buffer.
  void ReadRawPixels(TImageData& image) {
    const int32_t bitCount = info_.BitCount;
    auto* pixels = static_cast<uint8_t*>(image.Pixels);
    if (bitCount >= 8) {
      const int32_t rowBytes = image.Width * (bitCount / 8);
      const auto padding = static_cast<int32_t>(PaddedRowLength(image.Width, bitCount) - rowBytes);
      for (int32_t i = 0; i < image.Height; ++i) {
        uint8_t* row = pixels + static_cast<size_t>(RowOf(i, image.Height)) * static_cast<size_t>(rowBytes);
        if (ReadBytes(row, rowBytes) < rowBytes) return;
        if (padding > 0) io_.Seek(handle_, padding, FromCurrent);
      }
      return;
    }
    const auto padded = static_cast<int32_t>(PaddedRowLength(image.Width, bitCount));
    std::vector<uint8_t> rowBuffer(static_cast<size_t>(padded));
    for (int32_t i = 0; i < image.Height; ++i) {
      uint8_t* row = pixels + static_cast<size_t>(RowOf(i, image.Height)) * static_cast<size_t>(image.Width);
      const int32_t got = ReadBytes(rowBuffer.data(), padded);
      std::fill(rowBuffer.begin() + got, rowBuffer.end(), uint8_t(0));
      if (bitCount == 1)
        UnpackIndices1(rowBuffer.data(), row, image.Width, 1, padded);
      else
        UnpackIndices4(rowBuffer.data(), row, image.Width, 1, padded);
      if (got < padded) return;
    }
  }

  // Run-length data is read in one piece of at most the image size field's count.
  void ReadRlePixels(TImageData& image) {
    std::vector<uint8_t> data(static_cast<size_t>(std::min<int64_t>(info_.ImageSize, BytesLeft())));
    const int32_t got = ReadBytes(data.data(), static_cast<int64_t>(data.size()));
    const bitmap::TRleTarget target{static_cast<uint8_t*>(image.Pixels), image.Width, image.Height, topDown_};
    if (info_.Compression == BitmapRle8)
      bitmap::DecodeRle8(data.data(), static_cast<size_t>(got), target);
    else
      bitmap::DecodeRle4(data.data(), static_cast<size_t>(got), target);
  }

  int32_t RowOf(int32_t fileRow, int32_t height) const { return topDown_ ? fileRow : height - 1 - fileRow; }

  const TIORoutines& io_;
  TIOHandle handle_;
  int32_t start_ = 0;
  int32_t end_ = 0;
  TBitmapInfoHeader info_{};
  bool os2_ = false;
  bool topDown_ = false;
};

// Hands the run-length encoder's blocks to the output handle.
class THandleSink final : public bitmap::TRleSink {
 public:
  THandleSink(const TIORoutines& io, TIOHandle handle) : io_(io), handle_(handle) {}
  void Write(const uint8_t* bytes, int32_t count) override { io_.Write(handle_, bytes, count); }

 private:
  const TIORoutines& io_;
  TIOHandle handle_;
};

}  // namespace

TBitmapFileFormat::TBitmapFileFormat() {
  DisplayName = "Windows Bitmap Image";
  SetFileMasks("*.bmp,*.dib");
  LoadEnabled = true;
  SaveEnabled = true;
  MultiImage = false;
  for (const TImageFormatId format :
       {Index8, R5G6B5, A1R5G5B5, A4R4G4B4, X1R5G5B5, X4R4G4B4, R8G8B8, A8R8G8B8, X8R8G8B8})
    SavableFormats.set(static_cast<size_t>(format));
  RegisterOptionSlot(OptionBitmapUseRLE, &UseRLE);
}

bool TBitmapFileFormat::DetectFormat(TIOHandle handle) {
  uint8_t bytes[FileHeaderSize];
  return PeekSignature(handle, bytes, FileHeaderSize) && bytes[0] == 'B' && bytes[1] == 'M';
}

// A BMP file holds one image; the only-first flag changes nothing. Malformed headers give
// an empty or a partly zero image, never an error of the reader's own.
bool TBitmapFileFormat::ReadImages(TIOHandle handle, TDynImageDataArray& images, bool /*onlyFirst*/) {
  TIORoutines io;
  FetchIORoutines(io);
  ReleaseImageArray(images);
  images.resize(1);
  TBitmapReader(io, handle).Read(images[0]);
  return true;
}

bool TBitmapFileFormat::WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) {
  TIORoutines io;
  FetchIORoutines(io);
  if (index < 0 || static_cast<size_t>(index) >= images.size()) return false;
  const TSavableCopy savable(*this, images[static_cast<size_t>(index)]);
  if (!savable.Ok()) return false;
  const TImageData& image = savable.Image();
  const TImageFormatInfo& info = *FindFormatInfo(image.Format);

  const int32_t start = io.Tell(handle);
  TBitmapFileHeader fileHeader{};
  fileHeader.Type[0] = 'B';
  fileHeader.Type[1] = 'M';
  io.Write(handle, &fileHeader, FileHeaderSize);

  // 16-bit formats with alpha need the version-4 header: only it has an alpha mask.
  TBitmapInfoHeader header{};
  header.Size = info.HasAlpha && info.BytesPerPixel == 2 ? BitmapV4HeaderSize : BitmapInfoHeaderSize;
  header.Width = image.Width;
  header.Height = image.Height;
  header.Planes = 1;
  header.BitCount = static_cast<uint16_t>(info.BytesPerPixel * 8);
  header.XPixelsPerMeter = PixelsPerMeter;
  header.YPixelsPerMeter = PixelsPerMeter;
  if (info.BytesPerPixel == 1 && UseRLE != 0)
    header.Compression = BitmapRle8;
  else if (info.BytesPerPixel == 2 && (info.HasAlpha || image.Format != X1R5G5B5))
    header.Compression = BitmapColorMasks;
  else
    header.Compression = BitmapRaw;
  io.Write(handle, &header, static_cast<int32_t>(header.Size));

  if (header.Compression == BitmapColorMasks) {
    const TPackedPixelLayout& layout = *info.PackedLayout;
    header.RedMask = layout.RMask;
    header.GreenMask = layout.GMask;
    header.BlueMask = layout.BMask;
    header.AlphaMask = layout.AMask;
    if (header.Size == BitmapInfoHeaderSize) io.Write(handle, &header.RedMask, MaskBytes);
  }
  if (image.Palette != nullptr)
    io.Write(handle, image.Palette, info.PaletteSize * WindowsPaletteEntryBytes);
  const int32_t pixelOffset = io.Tell(handle) - start;

  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  if (header.Compression == BitmapRle8) {
    THandleSink sink(io, handle);
    bitmap::EncodeRle8(pixels, image.Width, image.Height, sink);
  } else {
    const int32_t rowBytes = image.Width * info.BytesPerPixel;
    const auto padding = static_cast<int32_t>(PaddedRowLength(image.Width, header.BitCount) - rowBytes);
    static constexpr uint8_t Zeros[4] = {};
    for (int32_t y = image.Height - 1; y >= 0; --y) {
      io.Write(handle, pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes), rowBytes);
      if (padding > 0) io.Write(handle, Zeros, padding);
    }
  }

  // Sizes are known only now: the headers are written again in place.
  const int32_t end = io.Tell(handle);
  io.Seek(handle, start, FromBeginning);
  fileHeader.FileSize = static_cast<uint32_t>(end - start);
  fileHeader.PixelOffset = static_cast<uint32_t>(pixelOffset);
  header.ImageSize = fileHeader.FileSize - fileHeader.PixelOffset;
  io.Write(handle, &fileHeader, FileHeaderSize);
  io.Write(handle, &header, static_cast<int32_t>(header.Size));
  io.Seek(handle, end, FromBeginning);
  return true;
}

void TBitmapFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const {
  ConvertImageFormat(image, SavingFormatOf(info));
}

}  // namespace imaging
