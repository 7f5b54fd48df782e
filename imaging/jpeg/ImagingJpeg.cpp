// The JPEG format class: detection, options, and the reader and writer that drive
// libjpeg through the managers of JpegManagers.
#include "ImagingJpeg.h"

#include <algorithm>
#include <csetjmp>
#include <utility>

#include <imaging/Imaging.h>
#include <imaging/ImagingColors.h>
#include <imaging/ImagingFormats.h>
#include "JpegManagers.h"
#include "SignaturePeek.h"

namespace imaging {

TIORoutines JpegIORoutines{};

namespace {

// R8G8B8 rows hold blue, green, red. libjpeg-turbo codes that order itself; a library
// without its extended colour spaces works in red-first order and the coder exchanges
// red and blue of every row.
#ifdef JCS_EXTENSIONS
constexpr J_COLOR_SPACE BlueFirstRgbSpace = JCS_EXT_BGR;
constexpr bool RowsNeedRedBlueSwap = false;
#else
constexpr J_COLOR_SPACE BlueFirstRgbSpace = JCS_RGB;
constexpr bool RowsNeedRedBlueSwap = true;
#endif

constexpr size_t RgbPixelBytes = 3;
// Rows asked of jpeg_read_scanlines at a time: more than the tallest row group (16 rows
// of 2 x 2 subsampled data) brings nothing.
constexpr JDIMENSION RowsPerRead = 16;
constexpr size_t CmykPixelBytes = 4;

void SwapRedBlue(const JSAMPLE* source, JSAMPLE* target, size_t pixels) {
  for (size_t i = 0; i < pixels * RgbPixelBytes; i += RgbPixelBytes) {
    const JSAMPLE first = source[i];
    target[i + 1] = source[i + 1];
    target[i] = source[i + 2];
    target[i + 2] = first;
  }
}

// Adobe CMYK and YCCK data hold 255 minus each ink amount.
void ConvertCmykPixels(JSAMPLE* pixels, size_t count) {
  for (JSAMPLE* pixel = pixels; pixel != pixels + count * CmykPixelBytes; pixel += CmykPixelBytes) {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    CMYKToRGB(uint8_t(255 - pixel[0]), uint8_t(255 - pixel[1]), uint8_t(255 - pixel[2]), uint8_t(255 - pixel[3]), r, g,
              b);
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
    pixel[3] = 255;
  }
}

struct TOutputSpace {
  J_COLOR_SPACE Space;
  TImageFormatId Format;
};
// The pixel format of each output colour space the reader takes; others have none.
constexpr TOutputSpace OutputSpaces[] = {{JCS_GRAYSCALE, Gray8}, {JCS_RGB, R8G8B8}, {JCS_CMYK, A8R8G8B8}};

TImageFormatId FormatOfOutputSpace(J_COLOR_SPACE space) {
  for (const TOutputSpace& row : OutputSpaces)
    if (row.Space == space) return row.Format;
  return FormatNone;
}

enum class TCodingResult { Done, NoImage, LibraryFailed };

// The libjpeg half of a load, run under the error manager's jump target: a fatal error
// jumps back here and the load ends with LibraryFailed. Only trivially destructible
// locals may live in this frame.
TCodingResult DecodeJpeg(TJpegDecompression& jpeg, TIOHandle handle, int64_t available, TImageData& image) {
  jpeg_decompress_struct& info = jpeg.Info;
  if (setjmp(jpeg.Error.Jump) != 0) return TCodingResult::LibraryFailed;

  jpeg_create_decompress(&info);
  InstallJpegSource(info, handle);
  jpeg_read_header(&info, TRUE);
  // A frame header whose blocks the datastream could not code is refused before the
  // image, or libjpeg's buffers, are sized from it.
  if (!JpegDataCanHold(available, info.image_width, info.image_height)) return TCodingResult::NoImage;
  info.scale_num = 1;
  info.scale_denom = 1;
  info.do_block_smoothing = TRUE;
  // For one gray component the 256-colour map lists the gray levels 0 to 255 in order,
  // so every index the quantizer delivers is a gray level. Its Floyd-Steinberg dithering
  // picks levels up to one away from a plain decoding.
  if (info.out_color_space == JCS_GRAYSCALE) {
    info.quantize_colors = TRUE;
    info.desired_number_of_colors = 256;
  }

  const TImageFormatId format = FormatOfOutputSpace(info.out_color_space);
  if (format == FormatNone || !ImageDimensionsFit(info.image_width, info.image_height, format))
    return TCodingResult::NoImage;
  if (!CreateImage(int32_t(info.image_width), int32_t(info.image_height), format, image)) return TCodingResult::NoImage;
  if (format == R8G8B8) info.out_color_space = BlueFirstRgbSpace;

  jpeg_start_decompress(&info);
  // The rows go straight into the image; what libjpeg delivers must fit them exactly.
  const auto bytesPerPixel = static_cast<int>(FindFormatInfo(format)->BytesPerPixel);
  if (info.output_width != info.image_width || info.output_height != info.image_height ||
      info.output_components != bytesPerPixel)
    return TCodingResult::NoImage;

  const size_t rowBytes = size_t(image.Width) * size_t(bytesPerPixel);
  auto* pixels = static_cast<JSAMPLE*>(image.Pixels);
  // Several rows per call, so that libjpeg hands over whole row groups of its upsampler
  // straight into the image instead of one row at a time through its own buffer.
  JSAMPROW rows[RowsPerRead];
  while (info.output_scanline < info.output_height) {
    const JDIMENSION first = info.output_scanline;
    const JDIMENSION wanted = std::min<JDIMENSION>(RowsPerRead, info.output_height - first);
    for (JDIMENSION k = 0; k < wanted; ++k) rows[k] = pixels + rowBytes * (first + k);
    const JDIMENSION read = jpeg_read_scanlines(&info, rows, wanted);
    // With a source that never suspends every call delivers a row; finishing early
    // lets libjpeg report the missing rows.
    if (read == 0) break;
    if constexpr (RowsNeedRedBlueSwap)
      if (format == R8G8B8)
        for (JDIMENSION k = 0; k < read; ++k) SwapRedBlue(rows[k], rows[k], size_t(image.Width));
  }
  if (format == A8R8G8B8)
    ConvertCmykPixels(static_cast<JSAMPLE*>(image.Pixels), size_t(image.Width) * size_t(image.Height));

  // Reads on to the end-of-image marker; the source then gives back what it read ahead.
  jpeg_finish_decompress(&info);
  return TCodingResult::Done;
}

struct TEncodeSettings {
  bool Gray;
  int Quality;
  bool Progressive;
};

// The libjpeg half of a save, under the jump target as DecodeJpeg.
TCodingResult EncodeJpeg(TJpegCompression& jpeg, TIOHandle handle, const TImageData& image, TEncodeSettings settings) {
  jpeg_compress_struct& info = jpeg.Info;
  if (setjmp(jpeg.Error.Jump) != 0) return TCodingResult::LibraryFailed;

  jpeg_create_compress(&info);
  InstallJpegDestination(info, handle);
  info.image_width = JDIMENSION(image.Width);
  info.image_height = JDIMENSION(image.Height);
  info.input_components = settings.Gray ? 1 : int(RgbPixelBytes);
  info.in_color_space = settings.Gray ? JCS_GRAYSCALE : BlueFirstRgbSpace;
  // Everything not set here keeps libjpeg's defaults: a JFIF header, 2 x 2 chroma
  // subsampling, Huffman tables not optimised.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, settings.Quality, TRUE);
  jpeg_set_colorspace(&info, settings.Gray ? JCS_GRAYSCALE : JCS_YCbCr);
  if (settings.Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);

  const size_t rowBytes = size_t(image.Width) * size_t(info.input_components);
  // libjpeg only reads the rows it is given; they come straight from the image unless
  // red and blue must be exchanged first.
  JSAMPLE* swapped = nullptr;
  if (RowsNeedRedBlueSwap && !settings.Gray)
    swapped =
        static_cast<JSAMPLE*>(info.mem->alloc_large(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, rowBytes));
  const auto* row = static_cast<const JSAMPLE*>(image.Pixels);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row)};
    if (swapped != nullptr) {
      SwapRedBlue(row, swapped, size_t(image.Width));
      rows[0] = swapped;
    }
    const JDIMENSION written = jpeg_write_scanlines(&info, rows, 1);
    if (written == 0) break;
    row += rowBytes * written;
  }
  jpeg_finish_compress(&info);
  return TCodingResult::Done;
}

}  // namespace

// ---- TJpegFileFormat ----------------------------------------------------------------------

TJpegFileFormat::TJpegFileFormat() {
  DisplayName = "Joint Photographic Experts Group Image";
  SetFileMasks("*.jpg,*.jpeg,*.jfif,*.jpe,*.jif");
  LoadEnabled = true;
  SaveEnabled = true;
  MultiImage = false;
  SavableFormats.set(Gray8).set(R8G8B8);
  RegisterOptionSlot(OptionJpegQuality, &Quality);
  RegisterOptionSlot(OptionJpegProgressive, &Progressive);
}

bool TJpegFileFormat::DetectFormat(TIOHandle handle) {
  // Ten bytes: the start-of-image marker and the first segment's marker and length.
  constexpr int32_t SignatureBytes = 10;
  uint8_t bytes[SignatureBytes] = {};
  return PeekSignature(handle, bytes, SignatureBytes) && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

void TJpegFileFormat::ValidateOptions() {
  if (Quality < JpegMinQuality || Quality > JpegMaxQuality) Quality = JpegDefaultQuality;
}

void TJpegFileFormat::SetJpegIORoutines(const TIORoutines& routines) { JpegIORoutines = routines; }

void TJpegFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const {
  ConvertImageFormat(image, info.IsGray ? Gray8 : R8G8B8);
}

bool TJpegFileFormat::ReadImages(TIOHandle handle, TDynImageDataArray& images, bool) {
  TIORoutines io;
  FetchIORoutines(io);
  SetJpegIORoutines(io);
  ReleaseImageArray(images);
  images.resize(1);

  // The data left for the coder, through the table it reads with.
  const int32_t start = JpegIORoutines.Tell(handle);
  const int32_t end = JpegIORoutines.Seek(handle, 0, FromEnd);
  JpegIORoutines.Seek(handle, start, FromBeginning);
  const int64_t available = std::max<int64_t>(int64_t(end) - start, 0);

  // A load that fails leaves the one image empty.
  TJpegDecompression jpeg;
  const TCodingResult result = DecodeJpeg(jpeg, handle, available, images[0]);
  if (result == TCodingResult::Done) return true;
  ReleaseImage(images[0]);
  if (result == TCodingResult::LibraryFailed) jpeg.RaiseError();
  return false;
}

bool TJpegFileFormat::WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) {
  TIORoutines io;
  FetchIORoutines(io);
  SetJpegIORoutines(io);
  if (index < 0 || size_t(index) >= images.size()) return false;

  const TSavableCopy copy(*this, images[size_t(index)]);
  if (!copy.Ok()) return false;
  const TImageData& image = copy.Image();
  SavingGray = image.Format == Gray8;

  TJpegCompression jpeg;
  const TEncodeSettings settings{SavingGray, Quality, Progressive != 0};
  if (EncodeJpeg(jpeg, handle, image, settings) == TCodingResult::LibraryFailed) jpeg.RaiseError();
  return true;
}

// ---- TCustomIOJpegFileFormat --------------------------------------------------------------

void TCustomIOJpegFileFormat::SetCustomIORoutines(const TIORoutines& routines) { CustomIORoutines = routines; }

void TCustomIOJpegFileFormat::SetJpegIORoutines(const TIORoutines&) { JpegIORoutines = CustomIORoutines; }

}  // namespace imaging
