// libpng decoding of a whole file to four 8-bit channels per pixel, blue first. Without
// libpng in the build the decoder reports that it is missing.
#include "LibraryDecoders.h"

#include <imaging/ImagingErrors.h>

#if defined(VELORN_HAVE_LIBPNG)
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>
#endif

namespace floors {

#if defined(VELORN_HAVE_LIBPNG)

namespace {

// A PNG image's rows must fit one buffer; 2^31 bytes is far above any corpus texture.
constexpr size_t MaxImageBytes = size_t(1) << 31;

struct TDecompression {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  char Message[256] = {};
  std::vector<png_bytep> Rows;  // sized before the jump target is set
  ~TDecompression() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

void RecordError(png_structp png, png_const_charp message) {
  auto* decompression = static_cast<TDecompression*>(png_get_error_ptr(png));
  std::snprintf(decompression->Message, sizeof decompression->Message, "%s", message);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

enum class TResult { Done, Failed, TooLarge };

// Runs under libpng's jump target: only trivially destructible locals here.
TResult Decode(TDecompression& png, std::FILE* file, TFloorOutput& output) {
  if (setjmp(png_jmpbuf(png.Png)) != 0) return TResult::Failed;
  png_init_io(png.Png, file);
  png_read_info(png.Png, png.Info);
  png_set_expand(png.Png);
  png_set_strip_16(png.Png);
  png_set_gray_to_rgb(png.Png);
  png_set_add_alpha(png.Png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png.Png);
  png_set_interlace_handling(png.Png);
  png_read_update_info(png.Png, png.Info);
  const size_t rowBytes = png_get_rowbytes(png.Png, png.Info);
  const png_uint_32 height = png_get_image_height(png.Png, png.Info);
  if (height == 0 || rowBytes > MaxImageBytes / height) return TResult::TooLarge;
  if (png.Rows.size() < height) return TResult::TooLarge;
  uint8_t* pixels = output.Allocate(rowBytes * height);
  for (png_uint_32 y = 0; y < height; ++y) png.Rows[y] = pixels + size_t(y) * rowBytes;
  png_read_image(png.Png, png.Rows.data());
  png_read_end(png.Png, nullptr);
  return TResult::Done;
}

// The height from the header, read before libpng runs so that the row table is sized
// outside the jump frame.
png_uint_32 HeaderHeight(std::FILE* file) {
  unsigned char head[24];
  const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
  std::rewind(file);
  if (!read || std::memcmp(head + 12, "IHDR", 4) != 0) return 0;
  return png_uint_32(head[20]) << 24 | png_uint_32(head[21]) << 16 | png_uint_32(head[22]) << 8 | head[23];
}

}  // namespace

bool HaveLibpng() { return true; }

void DecodeWithLibpng(const std::string& fileName, TFloorOutput& output) {
  const TFile file(fileName);
  TDecompression png;
  const png_uint_32 height = HeaderHeight(file.Get());
  // PNG heights are below 2^31; the row table of a bogus one is never made.
  if (height == 0 || height > (png_uint_32(1) << 24)) throw imaging::EError("not a PNG file libpng is measured on");
  png.Rows.resize(height);
  png.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &png, RecordError, IgnoreWarning);
  if (png.Png != nullptr) png.Info = png_create_info_struct(png.Png);
  if (png.Info == nullptr) throw imaging::EError("libpng could not start");
  switch (Decode(png, file.Get(), output)) {
    case TResult::Done:
      return;
    case TResult::TooLarge:
      throw imaging::EError("image too large for the libpng floor");
    case TResult::Failed:
      break;
  }
  throw imaging::EError("libpng failed: " + std::string(png.Message));
}

#else

bool HaveLibpng() { return false; }

void DecodeWithLibpng(const std::string&, TFloorOutput&) {
  throw imaging::EError("this velorn_floors was built without libpng");
}

#endif

}  // namespace floors
