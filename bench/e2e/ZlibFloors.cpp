// zlib driven the plainest way: one call per stream, every buffer given whole.
#include "ZlibFloors.h"

#include <zlib.h>

#include <limits>
#include <string>

#include <imaging/ImagingErrors.h>

namespace floors {

namespace {

// zlib counts bytes in 32-bit fields; one call cannot take more.
constexpr size_t MaxCallBytes = std::numeric_limits<uInt>::max();

// The numeric result is kept in the text because it tells the failures apart, such as Z_DATA_ERROR
// (-3) from Z_BUF_ERROR (-5).
[[noreturn]] void RaiseZlib(const char* what, int result) {
  throw imaging::EError(std::string(what) + " failed (zlib result " + std::to_string(result) + ")");
}

// Ends the stream whatever happens after its init succeeded.
template <int (*End)(z_streamp)>
class TStreamGuard {
 public:
  // Holds only a reference, so the stream must be declared before the guard, and the guard made
  // only once init has returned Z_OK.
  explicit TStreamGuard(z_stream& stream) : stream_(stream) {}
  ~TStreamGuard() { End(&stream_); }
  TStreamGuard(const TStreamGuard&) = delete;
  TStreamGuard& operator=(const TStreamGuard&) = delete;

 private:
  z_stream& stream_;
};

}  // namespace

void InflateExactly(const uint8_t* source, size_t sourceSize, uint8_t* target, size_t targetSize) {
  if (sourceSize > MaxCallBytes || targetSize > MaxCallBytes)
    throw imaging::EError("zlib stream too large for one call");
  // Zeroed fields matter here: null zalloc and zfree make zlib use its default allocators.
  z_stream stream{};
  int result = inflateInit(&stream);
  if (result != Z_OK) RaiseZlib("inflateInit", result);
  const TStreamGuard<inflateEnd> guard(stream);
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = static_cast<uInt>(sourceSize);
  stream.next_out = target;
  stream.avail_out = static_cast<uInt>(targetSize);
  result = inflate(&stream, Z_FINISH);
  // Z_FINISH gives Z_STREAM_END only if the whole stream fitted. With a 10-byte target, a stream
  // of 12 bytes stops here with Z_BUF_ERROR, as does a truncated one.
  if (result != Z_STREAM_END) RaiseZlib("inflate", result);
  // A stream that ends early still gives Z_STREAM_END: 8 bytes for a 10-byte target get past the
  // check above and are caught here.
  if (stream.total_out != targetSize) throw imaging::EError("IDAT data inflates to fewer bytes than the rows need");
}

size_t DeflateCapacity(size_t size) {
  if (size > MaxCallBytes) throw imaging::EError("rows too large for one zlib call");
  // The bound holds for deflateInit's default window and memory settings, so DeflateOnce has to
  // keep using them.
  return compressBound(static_cast<uLong>(size));
}

size_t DeflateOnce(const uint8_t* source, size_t size, int level, uint8_t* target, size_t targetSize) {
  if (size > MaxCallBytes || targetSize > MaxCallBytes) throw imaging::EError("rows too large for one zlib call");
  z_stream stream{};
  int result = deflateInit(&stream, level);
  if (result != Z_OK) RaiseZlib("deflateInit", result);
  const TStreamGuard<deflateEnd> guard(stream);
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = target;
  stream.avail_out = static_cast<uInt>(targetSize);
  result = deflate(&stream, Z_FINISH);
  // A target that is too small leaves deflate short of Z_STREAM_END, so this raises instead of
  // returning the size of a partial stream.
  if (result != Z_STREAM_END) RaiseZlib("deflate", result);
  return stream.total_out;
}

}  // namespace floors
