// libjpeg decoding of a whole file with the settings the library's JPEG reader uses.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <csetjmp>

#include <imaging/ImagingErrors.h>
#include "LibraryDecoders.h"

namespace floors {

namespace {

#ifdef JCS_EXTENSIONS
constexpr J_COLOR_SPACE BlueFirstRgb = JCS_EXT_BGR;
#else
constexpr J_COLOR_SPACE BlueFirstRgb = JCS_RGB;
#endif

// Manager has to stay the first member: libjpeg only hands back a pointer to it, and JumpBack
// casts that pointer to the whole struct to reach Jump and Message.
struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

// libjpeg requires error_exit not to return, so this formats the text into Message and then jumps,
// making the setjmp in Decode return 1.
[[noreturn]] void JumpBack(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  info->err->format_message(info, error->Message);
  std::longjmp(error->Jump, 1);
}

void Silent(j_common_ptr, int) {}

// Lives in the caller's frame, outside the reach of the longjmp, so its destructor runs whether
// Decode finishes, fails or throws from Allocate.
struct TDecompression {
  jpeg_decompress_struct Info{};
  TJpegError Error{};
  bool Created = false;
  ~TDecompression() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
};

enum class TResult { Done, Failed, Unsupported };

// Runs under the error manager's jump target: only trivially destructible locals here.
TResult Decode(TDecompression& jpeg, std::FILE* file, TFloorOutput& output) {
  jpeg_decompress_struct& info = jpeg.Info;
  // The error manager goes in before jpeg_create_decompress because creation itself can report
  // errors through it.
  info.err = jpeg_std_error(&jpeg.Error.Manager);
  jpeg.Error.Manager.error_exit = JumpBack;
  jpeg.Error.Manager.emit_message = Silent;
  if (setjmp(jpeg.Error.Jump) != 0) return TResult::Failed;
  jpeg_create_decompress(&info);
  jpeg.Created = true;
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 1;
  info.do_block_smoothing = TRUE;
  // jpeg_read_header has chosen a default output space from the file; four-component files default
  // to CMYK and end up in the Unsupported branch.
  if (info.out_color_space == JCS_RGB) {
    info.out_color_space = BlueFirstRgb;
  } else if (info.out_color_space == JCS_GRAYSCALE) {
    // The library's reader takes gray through the 256-level quantizer, whose indexes
    // are the gray levels.
    info.quantize_colors = TRUE;
    info.desired_number_of_colors = 256;
  } else {
    return TResult::Unsupported;
  }
  jpeg_start_decompress(&info);
  // The output dimensions are final only after jpeg_start_decompress. A colour row 100 pixels wide
  // takes 300 bytes, a quantized gray one 100.
  const size_t rowBytes = size_t(info.output_width) * size_t(info.output_components);
  uint8_t* row = output.Allocate(rowBytes * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row};
    // This failure does not pass through JumpBack, so Message stays empty and the caller picks its
    // own text about missing rows.
    if (jpeg_read_scanlines(&info, rows, 1) != 1) return TResult::Failed;
    row += rowBytes;
  }
  jpeg_finish_decompress(&info);
  return TResult::Done;
}

}  // namespace

void DecodeWithLibjpeg(const std::string& fileName, TFloorOutput& output) {
  const TFile file(fileName);
  // Declared after the file, so libjpeg's state is destroyed before the FILE it reads from is
  // closed.
  TDecompression jpeg;
  switch (Decode(jpeg, file.Get(), output)) {
    case TResult::Done:
      return;
    case TResult::Unsupported:
      throw imaging::EError("only gray and colour JPEGs are measured");
    case TResult::Failed:
      break;
  }
  const std::string cause = jpeg.Error.Message[0] != 0 ? jpeg.Error.Message : "fewer rows than the header gives";
  throw imaging::EError("libjpeg failed: " + cause);
}

}  // namespace floors
