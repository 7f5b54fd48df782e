// libjpeg's source, destination and error managers over JpegIORoutines, and the owners
// of the coder objects.
#include "JpegManagers.h"

#include <jerror.h>

#include <algorithm>
#include <new>
#include <string>

#include <imaging/Imaging.h>
#include "ImagingJpeg.h"
#include "Messages.h"

namespace imaging {

namespace {

TJpegErrorManager& ErrorManagerOf(j_common_ptr info) { return *reinterpret_cast<TJpegErrorManager*>(info->err); }

// ---- Error manager ------------------------------------------------------------------------

[[noreturn]] void JumpOnError(j_common_ptr info) noexcept { std::longjmp(ErrorManagerOf(info).Jump, 1); }

void IgnoreMessage(j_common_ptr, int) noexcept {}

void OutputNothing(j_common_ptr) noexcept {}

// The standard manager brings libjpeg's message catalogue (format_message) and resets
// the message code and the warning count at every image (reset_error_mgr).
jpeg_error_mgr* InitErrorManager(TJpegErrorManager& manager) {
  jpeg_error_mgr* error = jpeg_std_error(&manager.Public);
  error->error_exit = JumpOnError;
  error->emit_message = IgnoreMessage;
  error->output_message = OutputNothing;
  return error;
}

[[noreturn]] void RaiseJpegError(TJpegErrorManager& manager, j_common_ptr info) {
  if (manager.CallbackError) {
    const std::exception_ptr error = manager.CallbackError;
    manager.CallbackError = nullptr;
    std::rethrow_exception(error);
  }
  char message[JMSG_LENGTH_MAX] = {};
  manager.Public.format_message(info, message);
  RaiseImagingError(messages::JpegLibraryError, {std::string_view(message)});
}

// Runs one I/O routine for a manager callback. What the routine raises is kept, and
// libjpeg is failed with the code, which jumps back into the coder; the frame holds
// nothing that needs destroying when it does.
template <typename TRoutine>
int32_t CallIORoutine(j_common_ptr info, int code, TRoutine routine) noexcept {
  int32_t result = 0;
  bool failed = false;
  try {
    result = routine();
  } catch (...) {
    ErrorManagerOf(info).CallbackError = std::current_exception();
    failed = true;
  }
  if (failed) ERREXIT(info, code);
  return result;
}

// ---- Source manager -----------------------------------------------------------------------

TJpegSourceManager& SourceOf(j_decompress_ptr info) { return *reinterpret_cast<TJpegSourceManager*>(info->src); }

void InitSource(j_decompress_ptr info) noexcept { SourceOf(info).StartOfFile = true; }

// At the end of the data an end-of-image marker stands in for the missing bytes, so
// data that ends early reads as a JPEG that ends there.
boolean FillInputBuffer(j_decompress_ptr info) noexcept {
  TJpegSourceManager& source = SourceOf(info);
  int32_t count = CallIORoutine(reinterpret_cast<j_common_ptr>(info), JERR_FILE_READ, [&] {
    return JpegIORoutines.Read(source.Handle, source.Buffer, int32_t(JpegBufferSize));
  });
  if (count <= 0) {
    source.Buffer[0] = 0xFF;
    source.Buffer[1] = JPEG_EOI;
    count = 2;
  }
  source.Public.next_input_byte = source.Buffer;
  source.Public.bytes_in_buffer = std::min(size_t(count), JpegBufferSize);
  source.StartOfFile = false;
  return TRUE;
}

// Every refill brings at least two bytes, so the loop ends.
void SkipInputData(j_decompress_ptr info, long count) noexcept {
  if (count <= 0) return;
  jpeg_source_mgr& source = SourceOf(info).Public;
  auto left = static_cast<size_t>(count);
  while (left > source.bytes_in_buffer) {
    left -= source.bytes_in_buffer;
    FillInputBuffer(info);
  }
  source.next_input_byte += left;
  source.bytes_in_buffer -= left;
}

// Gives back the bytes read ahead, so that the handle stands just behind the last byte
// libjpeg consumed (the end-of-image marker).
void TermSource(j_decompress_ptr info) noexcept {
  TJpegSourceManager& source = SourceOf(info);
  const auto back = -static_cast<int32_t>(source.Public.bytes_in_buffer);
  CallIORoutine(reinterpret_cast<j_common_ptr>(info), JERR_FILE_READ,
                [&] { return JpegIORoutines.Seek(source.Handle, back, FromCurrent); });
}

// ---- Destination manager ------------------------------------------------------------------

TJpegDestinationManager& DestinationOf(j_compress_ptr info) {
  return *reinterpret_cast<TJpegDestinationManager*>(info->dest);
}

void InitDestination(j_compress_ptr info) noexcept {
  TJpegDestinationManager& destination = DestinationOf(info);
  destination.Public.next_output_byte = destination.Buffer;
  destination.Public.free_in_buffer = JpegBufferSize;
}

// The counts the routine returns are not examined.
void WriteBuffer(j_compress_ptr info, size_t count) noexcept {
  TJpegDestinationManager& destination = DestinationOf(info);
  CallIORoutine(reinterpret_cast<j_common_ptr>(info), JERR_FILE_WRITE,
                [&] { return JpegIORoutines.Write(destination.Handle, destination.Buffer, int32_t(count)); });
}

boolean EmptyOutputBuffer(j_compress_ptr info) noexcept {
  WriteBuffer(info, JpegBufferSize);
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) noexcept {
  const size_t used = JpegBufferSize - DestinationOf(info).Public.free_in_buffer;
  if (used > 0) WriteBuffer(info, used);
}

}  // namespace

// ---- Coder objects ------------------------------------------------------------------------

TJpegDecompression::TJpegDecompression() { Info.err = InitErrorManager(Error); }

// Safe in every state, also before jpeg_create_decompress has run.
TJpegDecompression::~TJpegDecompression() { jpeg_destroy_decompress(&Info); }

void TJpegDecompression::RaiseError() { RaiseJpegError(Error, reinterpret_cast<j_common_ptr>(&Info)); }

TJpegCompression::TJpegCompression() { Info.err = InitErrorManager(Error); }

TJpegCompression::~TJpegCompression() { jpeg_destroy_compress(&Info); }

void TJpegCompression::RaiseError() { RaiseJpegError(Error, reinterpret_cast<j_common_ptr>(&Info)); }

// ---- Installation -------------------------------------------------------------------------

void InstallJpegSource(jpeg_decompress_struct& info, TIOHandle handle) {
  void* memory =
      info.mem->alloc_small(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(TJpegSourceManager));
  auto* source = new (memory) TJpegSourceManager;
  source->Public.init_source = InitSource;
  source->Public.fill_input_buffer = FillInputBuffer;
  source->Public.skip_input_data = SkipInputData;
  source->Public.resync_to_restart = jpeg_resync_to_restart;
  source->Public.term_source = TermSource;
  source->Public.bytes_in_buffer = 0;
  source->Public.next_input_byte = nullptr;
  source->Handle = handle;
  source->StartOfFile = true;
  info.src = &source->Public;
}

void InstallJpegDestination(jpeg_compress_struct& info, TIOHandle handle) {
  const auto common = reinterpret_cast<j_common_ptr>(&info);
  void* memory = info.mem->alloc_small(common, JPOOL_PERMANENT, sizeof(TJpegDestinationManager));
  auto* destination = new (memory) TJpegDestinationManager;
  destination->Public.init_destination = InitDestination;
  destination->Public.empty_output_buffer = EmptyOutputBuffer;
  destination->Public.term_destination = TermDestination;
  destination->Public.next_output_byte = nullptr;
  destination->Public.free_in_buffer = 0;
  destination->Handle = handle;
  destination->Buffer = static_cast<JOCTET*>(info.mem->alloc_small(common, JPOOL_IMAGE, JpegBufferSize));
  info.dest = &destination->Public;
}

}  // namespace imaging
