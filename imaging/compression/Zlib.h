// Whole-buffer deflate and inflate in the zlib format, for PNG image data, and the error
// classes that zlib failures raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <imaging/ImagingErrors.h>

namespace imaging {

class TMemoryStream;

/// A zlib call failed; the message is "zlib: " and zlib's text for the code.
IMAGING_DECLARE_ERROR(EZlibError, EError);
/// Deflating a buffer failed.
IMAGING_DECLARE_ERROR(ECompressionError, EZlibError);
/// Inflating a buffer failed (damaged data, or data that ends before the zlib stream).
IMAGING_DECLARE_ERROR(EDecompressionError, EZlibError);

/// A heap block of bytes that grows without zero-filling the new part; freed with the
/// object. Sizes stay within signed 32 bits like every chunk and stream of the format.
class TByteBlock {
 public:
  TByteBlock() = default;
  ~TByteBlock();
  TByteBlock(TByteBlock&& other) noexcept;
  TByteBlock& operator=(TByteBlock&& other) noexcept;
  TByteBlock(const TByteBlock&) = delete;
  TByteBlock& operator=(const TByteBlock&) = delete;

  [[nodiscard]] uint8_t* Data() { return data_; }
  [[nodiscard]] const uint8_t* Data() const { return data_; }
  [[nodiscard]] int32_t Size() const { return size_; }
  /// Keeps the first min(old, new) bytes; raises std::bad_alloc.
  void Resize(int32_t size);

 private:
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
};

/// One complete zlib stream (header, deflate data, Adler-32) of the input at a level
/// 0..9. Raises ECompressionError, also when the result would not fit in 32 bits.
[[nodiscard]] TByteBlock CompressBuf(const void* input, size_t size, int32_t level);

/// One zlib stream of input handed over in pieces, appended to a memory stream as it
/// comes out, so that neither the whole input nor the whole output need be held. At the
/// levels of SplitsLikeOneCall the bytes are those of one CompressBuf call over all the
/// pieces, wherever they are cut. Raises ECompressionError as CompressBuf does.
class TDeflateStream {
 public:
  /// totalSize is the sum of the pieces to come; CompressBuf's limits apply to it.
  TDeflateStream(int32_t level, size_t totalSize, TMemoryStream& target);
  ~TDeflateStream();
  TDeflateStream(const TDeflateStream&) = delete;
  TDeflateStream& operator=(const TDeflateStream&) = delete;

  /// Deflates the next piece.
  void Write(const void* input, size_t size);
  /// Ends the stream; call once, after the last piece.
  void Finish();

  /// True for the levels whose output does not depend on how the input is cut: 1 to 9
  /// and zlib's default (-1). Level 0 sizes its stored blocks by the input and output
  /// space of each call.
  [[nodiscard]] static bool SplitsLikeOneCall(int32_t level);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

/// The inflated bytes of the zlib stream in the input. sizeHint is the first output
/// size (0: the input size rounded up to 256, which is also the growth step). With a
/// limit above 0 inflation stops once that many bytes are out, whether or not the
/// stream has ended, so that a small input cannot inflate without bound. Raises
/// EDecompressionError for damaged data or input that ends before the stream does.
[[nodiscard]] TByteBlock DecompressBuf(const void* input, int32_t size, int32_t sizeHint, int32_t limit = 0);

/// Inflates the zlib stream in the input straight into output, stopping once capacity
/// bytes are out whether or not the stream has ended; returns the bytes written. Writes,
/// returns and raises exactly what DecompressBuf(input, size, capacity, capacity) holds,
/// without the block of its own: for callers that know the largest useful output, such
/// as a PNG decoder that knows its rows. capacity must be at least 1.
[[nodiscard]] int64_t InflateInto(const void* input, int32_t size, uint8_t* output, int32_t capacity);

}  // namespace imaging
