// DecodeJPEGStream, DecodeJNGData, EncodeJPEGStream and the JNG frame builder of the
// saver. The JPEG data runs through a private JPEG coder over the stream routines, so
// the core's current routines never change.
#include "JngCodec.h"

#include <cstring>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "PngCodec.h"
#include "ImagingJpeg.h"

namespace imaging {

namespace {

constexpr uint8_t JngGray = 8;
constexpr uint8_t JngColor = 10;
constexpr uint8_t JngGrayAlpha = 12;
constexpr uint8_t JngColorAlpha = 14;
constexpr uint8_t JngTwelveBitDepth = 12;
constexpr uint8_t JngHuffmanCompression = 8;
constexpr uint8_t JngProgressive = 8;
constexpr uint8_t JngAlphaJpeg = 8;
constexpr int32_t NearestFilter = 0;

uint32_t ReadBigEndian32(uint32_t stored) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&stored);
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

uint32_t StoreBigEndian32(uint32_t value) {
  uint32_t stored = 0;
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  std::memcpy(&stored, bytes, sizeof stored);
  return stored;
}

// The stream as a handle of the stream routines.
TIOHandle StreamHandle(TMemoryStream& stream, TIOHandle (*open)(const char*)) {
  TSeekableStream* seekable = &stream;
  return open(static_cast<const char*>(static_cast<void*>(seekable)));
}

// A JPEG coder of its own over the stream routines, with the handle it opened; both go
// on every path. Its constructor's option bindings are refused: the registered JPEG
// format holds options 10 and 11.
class TStreamJpegCoder {
 public:
  TStreamJpegCoder(TMemoryStream& stream, bool writing) {
    coder_.SetCustomIORoutines(StreamBackend);
    handle_ = StreamHandle(stream, writing ? StreamBackend.OpenForWriting : StreamBackend.OpenForReading);
  }
  ~TStreamJpegCoder() { StreamBackend.Close(handle_); }
  TStreamJpegCoder(const TStreamJpegCoder&) = delete;
  TStreamJpegCoder& operator=(const TStreamJpegCoder&) = delete;

  TCustomIOJpegFileFormat& Coder() { return coder_; }
  [[nodiscard]] TIOHandle Handle() const { return handle_; }

 private:
  TCustomIOJpegFileFormat coder_;
  TIOHandle handle_ = nullptr;
};


// Copies one byte per pixel between a Gray8 plane and a byte of each wider pixel.
void CopyPlaneIntoPixels(const uint8_t* plane, uint8_t* pixels, size_t count, size_t stride, size_t offset) {
  for (size_t i = 0; i < count; ++i) pixels[i * stride + offset] = plane[i];
}

void CopyPixelsIntoPlane(const uint8_t* pixels, uint8_t* plane, size_t count, size_t stride, size_t offset) {
  for (size_t i = 0; i < count; ++i) plane[i] = pixels[i * stride + offset];
}

uint8_t JngColorTypeOf(TImageFormatId format) {
  switch (format) {
    case Gray8: return JngGray;
    case A8Gray8: return JngGrayAlpha;
    case A8R8G8B8: return JngColorAlpha;
    default: return JngColor;
  }
}

}  // namespace

void DecodeJPEGStream(TMemoryStream& stream, const TJHDR& header, TImageData& image) {
  if (header.SampleDepth == JngTwelveBitDepth) {
    // Not decoded, but the header's size must still be one the data could code.
    const uint32_t width = ReadBigEndian32(header.Width);
    const uint32_t height = ReadBigEndian32(header.Height);
    if (ImageDimensionsFit(width, height, R8G8B8) && JpegDataCanHold(stream.GetSize(), width, height))
      CreateImage(int32_t(width), int32_t(height), R8G8B8, image);
    return;
  }
  stream.SetPosition(0);
  TStreamJpegCoder jpeg(stream, false);
  TImageArrayOwner decoded;
  if (!jpeg.Coder().ReadImages(jpeg.Handle(), decoded.Images, true) || decoded.Images.empty()) return;
  ReleaseImage(image);
  image = decoded.Images.front();
  decoded.Images.erase(decoded.Images.begin());
}

void DecodeJNGData(const TJHDR& header, TMemoryStream& idat, TMemoryStream& jdat, TMemoryStream& jdaa,
                   TImageData& image) {
  DecodeJPEGStream(jdat, header, image);
  if (header.ColorType != JngGrayAlpha && header.ColorType != JngColorAlpha) return;
  if (image.Format != Gray8 && image.Format != R8G8B8) return;
  // The alpha plane is sized from the header, so the header's size must first be the one
  // the colour data has: a header that claims another is corrupt, and the frame is
  // refused (left empty) before a plane of its size exists.
  if (ReadBigEndian32(header.Width) != uint32_t(image.Width) || ReadBigEndian32(header.Height) != uint32_t(image.Height)) {
    ReleaseImage(image);
    return;
  }

  TImageOwner alpha;
  if (header.AlphaCompression == 0) {
    TIHDR alphaHeader{};
    alphaHeader.Width = header.Width;
    alphaHeader.Height = header.Height;
    alphaHeader.BitDepth = header.AlphaSampleDepth;
    alphaHeader.ColorType = 0;
    alphaHeader.Filter = header.AlphaFilter;
    alphaHeader.Interlacing = header.AlphaInterlacing;
    DecodePNGData(alphaHeader, idat, alpha.Image);
  } else {
    DecodeJPEGStream(jdaa, header, alpha.Image);
  }
  TImageData& plane = alpha.Image;
  if (IsImageValid(plane)) {
    if (plane.Width != image.Width || plane.Height != image.Height)
      ScaleImage(plane, image.Width, image.Height, NearestFilter);
    const TImageFormatInfo* info = FindFormatInfo(plane.Format);
    if (info->BytesPerPixel > 1 || !info->IsGray) ConvertImageFormat(plane, Gray8);
  }

  const bool gray = image.Format == Gray8;
  ConvertImageFormat(image, gray ? A8Gray8 : A8R8G8B8);
  // A plane that could not be decoded or brought to the colour size leaves the image
  // opaque rather than copying bytes it does not have.
  if (!IsImageValid(plane) || plane.Format != Gray8 || plane.Width != image.Width || plane.Height != image.Height)
    return;
  const size_t count = size_t(image.Width) * size_t(image.Height);
  CopyPlaneIntoPixels(static_cast<const uint8_t*>(plane.Pixels), static_cast<uint8_t*>(image.Pixels), count,
                      gray ? 2 : 4, gray ? 1 : 3);
}

void EncodeJPEGStream(TMemoryStream& stream, const TImageData& image, int32_t quality, bool progressive) {
  TStreamJpegCoder jpeg(stream, true);
  jpeg.Coder().Quality = quality;
  jpeg.Coder().Progressive = progressive ? 1 : 0;
  const TDynImageDataArray images{image};
  jpeg.Coder().WriteImages(jpeg.Handle(), images, 0);
}

void TNGFileSaver::AddJNGFrame(const TImageData& image) {
  const TImageFormatInfo& info = *FindFormatInfo(image.Format);
  TFrameInfo& frame = AddFrameInfo();
  frame.IsJNG = true;
  TJHDR& header = frame.JHDR;
  header = TJHDR{};
  header.ColorType = JngColorTypeOf(image.Format);
  header.SampleDepth = 8;
  header.Compression = JngHuffmanCompression;
  header.Interlacing = Progressive ? JngProgressive : 0;
  header.AlphaSampleDepth = info.HasAlpha ? 8 : 0;
  header.AlphaCompression = LossyAlpha ? JngAlphaJpeg : 0;
  header.AlphaFilter = 0;
  header.AlphaInterlacing = 0;

  if (!info.HasAlpha) {
    EncodeJPEGStream(frame.JDATMemory, image, Quality, Progressive);
  } else {
    const bool gray = image.Format == A8Gray8;
    TImageOwner color;
    TImageOwner alpha;
    DuplicateImage(image, color.Image);
    ConvertImageFormat(color.Image, gray ? Gray8 : R8G8B8);
    CreateImage(image.Width, image.Height, Gray8, alpha.Image);
    const size_t count = size_t(image.Width) * size_t(image.Height);
    CopyPixelsIntoPlane(static_cast<const uint8_t*>(image.Pixels), static_cast<uint8_t*>(alpha.Image.Pixels), count,
                        gray ? 2 : 4, gray ? 1 : 3);

    EncodeJPEGStream(frame.JDATMemory, color.Image, Quality, Progressive);
    if (LossyAlpha) {
      EncodeJPEGStream(frame.JDAAMemory, alpha.Image, Quality, false);
    } else {
      TIHDR alphaHeader{};
      alphaHeader.Width = static_cast<uint32_t>(image.Width);
      alphaHeader.Height = static_cast<uint32_t>(image.Height);
      alphaHeader.BitDepth = header.AlphaSampleDepth;
      alphaHeader.ColorType = 0;
      alphaHeader.Filter = header.AlphaFilter;
      alphaHeader.Interlacing = header.AlphaInterlacing;
      EncodePNGData(alphaHeader, alpha.Image.Pixels, *FindFormatInfo(Gray8), frame.IDATMemory, PreFilter,
                    CompressLevel);
    }
  }

  // The chunk writer takes the header as it is stored.
  header.Width = StoreBigEndian32(static_cast<uint32_t>(image.Width));
  header.Height = StoreBigEndian32(static_cast<uint32_t>(image.Height));
}

}  // namespace imaging
