// The glue between libjpeg and the library: the source and destination managers that
// read and write through JpegIORoutines, the error manager that turns libjpeg's fatal
// errors into a jump back into the coder, and the owners of libjpeg's coder objects.
//
// libjpeg is C: no exception may pass through its frames. A fatal error longjmps from
// error_exit to the jump target the coder set, in a frame holding only trivially
// destructible locals; an error that an I/O routine raises inside a manager callback is
// kept in the error manager and libjpeg is failed the same way. Once out of libjpeg the
// coder raises the kept error, or EImagingError with libjpeg's own message.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <type_traits>

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

#include <imaging/ImagingIO.h>

namespace imaging {

/// Bytes read or written through the routine table in one call.
inline constexpr size_t JpegBufferSize = 16384;

/// libjpeg's source manager followed by the handle it reads and its buffer. Allocated
/// from the decompression object's permanent pool, so it lives as long as the object.
struct TJpegSourceManager {
  jpeg_source_mgr Public;
  TIOHandle Handle;
  JOCTET Buffer[JpegBufferSize];
  bool StartOfFile;
};

/// libjpeg's destination manager followed by the handle it writes and its buffer (from
/// the compression object's per-image pool).
struct TJpegDestinationManager {
  jpeg_destination_mgr Public;
  TIOHandle Handle;
  JOCTET* Buffer;
};

/// The error manager of one coder object. Warnings and traces are dropped; a fatal
/// error jumps to Jump, which the coder sets before its first libjpeg call.
struct TJpegErrorManager {
  jpeg_error_mgr Public;
  std::jmp_buf Jump;
  /// What an I/O routine raised inside a manager callback, to be raised again once
  /// libjpeg has been left.
  std::exception_ptr CallbackError;
};

// libjpeg hands the managers back as pointers to their first member.
static_assert(std::is_standard_layout_v<TJpegSourceManager>);
static_assert(std::is_standard_layout_v<TJpegDestinationManager>);
static_assert(std::is_standard_layout_v<TJpegErrorManager>);
static_assert(std::is_trivially_destructible_v<TJpegSourceManager>);
static_assert(std::is_trivially_destructible_v<TJpegDestinationManager>);

/// A decompression object with its error manager, destroyed with the scope in whatever
/// state it is. jpeg_create_decompress itself can fail, so the coder calls it under its
/// jump target.
class TJpegDecompression {
 public:
  TJpegDecompression();
  ~TJpegDecompression();
  TJpegDecompression(const TJpegDecompression&) = delete;
  TJpegDecompression& operator=(const TJpegDecompression&) = delete;

  /// Raises what ended the last libjpeg call with a jump (see the file comment).
  [[noreturn]] void RaiseError();

  TJpegErrorManager Error{};
  jpeg_decompress_struct Info{};
};

/// A compression object with its error manager; as TJpegDecompression.
class TJpegCompression {
 public:
  TJpegCompression();
  ~TJpegCompression();
  TJpegCompression(const TJpegCompression&) = delete;
  TJpegCompression& operator=(const TJpegCompression&) = delete;

  [[noreturn]] void RaiseError();

  TJpegErrorManager Error{};
  jpeg_compress_struct Info{};
};

/// Installs a source manager that reads the handle from its current position; the
/// first read fills the buffer. After the end-of-image marker the handle stands just
/// behind the last byte libjpeg consumed.
void InstallJpegSource(jpeg_decompress_struct& info, TIOHandle handle);
/// Installs a destination manager that writes to the handle at its current position.
void InstallJpegDestination(jpeg_compress_struct& info, TIOHandle handle);

}  // namespace imaging
