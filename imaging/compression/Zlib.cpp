// CompressBuf and DecompressBuf: zlib's deflate and inflate over whole buffers, with zlib
// return codes turned into our exceptions right at the call.
#include "Zlib.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include <imaging/ImagingIO.h>
#include "Inflate.h"
#include "Messages.h"

namespace imaging {

namespace {

// Outputs grow in steps of whole 256-byte blocks.
constexpr int64_t BlockGranule = 256;
constexpr int64_t MaxBlockSize = INT32_MAX;

int64_t RoundUpToGranule(int64_t size) { return (size + BlockGranule - 1) / BlockGranule * BlockGranule; }

template <typename TError>
[[noreturn]] void RaiseZlibError(int code) {
  throw TError(std::string(messages::ZlibErrorPrefix) + zError(code));
}

// Ends a deflate or inflate stream on every path out of the wrapper.
template <int (*End)(z_streamp)>
class TZlibStream {
 public:
  TZlibStream() = default;
  ~TZlibStream() {
    if (started_) End(&stream_);
  }
  TZlibStream(const TZlibStream&) = delete;
  TZlibStream& operator=(const TZlibStream&) = delete;

  z_stream& Stream() { return stream_; }
  void Started() { started_ = true; }

 private:
  z_stream stream_{};
  bool started_ = false;
};

// Points the stream's output at the free space of the block after what is already out.
void AimOutput(z_stream& stream, TByteBlock& output) {
  const auto done = static_cast<int32_t>(stream.total_out);
  stream.next_out = output.Data() + done;
  stream.avail_out = static_cast<uInt>(output.Size() - done);
}

}  // namespace

// ---- TByteBlock -----------------------------------------------------------------------------

TByteBlock::~TByteBlock() { std::free(data_); }

TByteBlock::TByteBlock(TByteBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

TByteBlock& TByteBlock::operator=(TByteBlock&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void TByteBlock::Resize(int32_t size) {
  if (size <= 0) {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    return;
  }
  auto* data = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(size)));
  if (data == nullptr) throw std::bad_alloc();
  data_ = data;
  size_ = size;
}

// ---- Deflate ------------------------------------------------------------------------------

TByteBlock CompressBuf(const void* input, size_t size, int32_t level) {
  // zlib counts input in 32-bit units and a chunk holds less than 2^31 bytes.
  if (size > MaxBlockSize * 2) RaiseZlibError<ECompressionError>(Z_BUF_ERROR);
  const auto inputSize = static_cast<int64_t>(size);
  TByteBlock output;
  // A tenth more than the input and a few bytes of header hold any deflate stream, so
  // the loop below normally runs once.
  output.Resize(static_cast<int32_t>(
      std::min((inputSize + inputSize / 10 + 12 + 255) / BlockGranule * BlockGranule, MaxBlockSize)));

  TZlibStream<deflateEnd> zlib;
  z_stream& stream = zlib.Stream();
  int result = deflateInit(&stream, level);
  if (result != Z_OK) RaiseZlibError<ECompressionError>(result);
  zlib.Started();
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  stream.avail_in = static_cast<uInt>(size);
  AimOutput(stream, output);
  while ((result = deflate(&stream, Z_FINISH)) != Z_STREAM_END) {
    if (result < 0) RaiseZlibError<ECompressionError>(result);
    if (stream.avail_out == 0) {
      if (output.Size() > MaxBlockSize - BlockGranule) RaiseZlibError<ECompressionError>(Z_BUF_ERROR);
      output.Resize(static_cast<int32_t>(output.Size() + BlockGranule));
      AimOutput(stream, output);
    }
  }
  output.Resize(static_cast<int32_t>(stream.total_out));
  return output;
}

// Output leaves zlib through a staging block of this size, one Write to the target each.
constexpr uInt DeflateStagingSize = 128 * 1024;

struct TDeflateStream::TState {
  TZlibStream<deflateEnd> Zlib;
  TMemoryStream* Target = nullptr;
  std::unique_ptr<uint8_t[]> Staging;

  // Runs deflate until it has taken all input (or, finishing, ended the stream), handing
  // every full staging block to the target; true once the stream has ended. A call that
  // could do nothing reports Z_BUF_ERROR, which only means that.
  bool Run(int flush) {
    z_stream& stream = Zlib.Stream();
    for (;;) {
      const int result = deflate(&stream, flush);
      if (result < 0 && result != Z_BUF_ERROR) RaiseZlibError<ECompressionError>(result);
      // The stream becomes one chunk, whose length is below 2^31.
      if (stream.total_out > static_cast<uLong>(MaxBlockSize)) RaiseZlibError<ECompressionError>(Z_BUF_ERROR);
      const bool full = stream.avail_out == 0;
      if (full || result == Z_STREAM_END) Drain();
      if (result == Z_STREAM_END) return true;
      if (!full && (flush != Z_FINISH || result == Z_BUF_ERROR)) return false;
    }
  }

  void Drain() {
    z_stream& stream = Zlib.Stream();
    const auto staged = static_cast<int32_t>(DeflateStagingSize - stream.avail_out);
    if (staged > 0) Target->Write(Staging.get(), staged);
    stream.next_out = Staging.get();
    stream.avail_out = DeflateStagingSize;
  }
};

TDeflateStream::TDeflateStream(int32_t level, size_t totalSize, TMemoryStream& target)
    : state_(std::make_unique<TState>()) {
  if (totalSize > MaxBlockSize * 2) RaiseZlibError<ECompressionError>(Z_BUF_ERROR);
  state_->Target = &target;
  state_->Staging = std::make_unique_for_overwrite<uint8_t[]>(DeflateStagingSize);
  z_stream& stream = state_->Zlib.Stream();
  const int result = deflateInit(&stream, level);
  if (result != Z_OK) RaiseZlibError<ECompressionError>(result);
  state_->Zlib.Started();
  stream.next_out = state_->Staging.get();
  stream.avail_out = DeflateStagingSize;
}

TDeflateStream::~TDeflateStream() = default;

void TDeflateStream::Write(const void* input, size_t size) {
  z_stream& stream = state_->Zlib.Stream();
  const auto* bytes = static_cast<const Bytef*>(input);
  // zlib counts input in 32-bit units.
  while (size > 0) {
    const auto piece = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = piece;
    state_->Run(Z_NO_FLUSH);
    bytes += piece;
    size -= piece;
  }
}

void TDeflateStream::Finish() {
  z_stream& stream = state_->Zlib.Stream();
  stream.next_in = nullptr;
  stream.avail_in = 0;
  if (!state_->Run(Z_FINISH)) RaiseZlibError<ECompressionError>(Z_BUF_ERROR);
}

bool TDeflateStream::SplitsLikeOneCall(int32_t level) {
  return (level >= 1 && level <= 9) || level == Z_DEFAULT_COMPRESSION;
}

// ---- Inflate ------------------------------------------------------------------------------

TByteBlock DecompressBuf(const void* input, int32_t size, int32_t sizeHint, int32_t limit) {
  size = std::max(size, 0);
  // The growth step is never 0, so that an empty input still gets an output to aim at.
  const int64_t step = std::max(RoundUpToGranule(size), BlockGranule);
  int64_t capacity = sizeHint > 0 ? sizeHint : step;
  if (limit > 0) capacity = std::min<int64_t>(capacity, limit);
  TByteBlock output;
  output.Resize(static_cast<int32_t>(std::min(capacity, MaxBlockSize)));
  // With a hint the whole stream usually fits the first output; the quick decoder finishes
  // only what zlib would finish there, with the same bytes, and leaves the rest to zlib.
  if (sizeHint > 0) {
    if (const auto written = TryInflate(static_cast<const uint8_t*>(input), static_cast<size_t>(size), output.Data(),
                                        static_cast<size_t>(output.Size()))) {
      output.Resize(static_cast<int32_t>(*written));
      return output;
    }
  }

  TZlibStream<inflateEnd> zlib;
  z_stream& stream = zlib.Stream();
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  stream.avail_in = static_cast<uInt>(size);
  int result = inflateInit(&stream);
  if (result != Z_OK) RaiseZlibError<EDecompressionError>(result);
  zlib.Started();
  AimOutput(stream, output);
  while ((result = inflate(&stream, Z_NO_FLUSH)) != Z_STREAM_END) {
    // A stream that asks for a preset dictionary cannot go on without one: inflate would
    // answer the same on every further call.
    if (result < 0 || result == Z_NEED_DICT) RaiseZlibError<EDecompressionError>(result);
    if (stream.avail_out != 0) continue;  // input used up: the next call reports it
    const int64_t done = stream.total_out;
    if (limit > 0 && done >= limit) break;
    int64_t grown = std::min(done + step, MaxBlockSize);
    if (limit > 0) grown = std::min<int64_t>(grown, limit);
    if (grown <= done) RaiseZlibError<EDecompressionError>(Z_BUF_ERROR);
    output.Resize(static_cast<int32_t>(grown));
    AimOutput(stream, output);
  }
  output.Resize(static_cast<int32_t>(stream.total_out));
  return output;
}

int64_t InflateInto(const void* input, int32_t size, uint8_t* output, int32_t capacity) {
  size = std::max(size, 0);
  capacity = std::max(capacity, 1);
  // A stream the quick decoder finishes is one zlib finishes within capacity, in the same
  // bytes; for every other stream zlib runs from the start and gives its own results.
  if (const auto written = TryInflate(static_cast<const uint8_t*>(input), static_cast<size_t>(size), output,
                                      static_cast<size_t>(capacity)))
    return static_cast<int64_t>(*written);
  TZlibStream<inflateEnd> zlib;
  z_stream& stream = zlib.Stream();
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  stream.avail_in = static_cast<uInt>(size);
  int result = inflateInit(&stream);
  if (result != Z_OK) RaiseZlibError<EDecompressionError>(result);
  zlib.Started();
  stream.next_out = output;
  stream.avail_out = static_cast<uInt>(capacity);
  while ((result = inflate(&stream, Z_NO_FLUSH)) != Z_STREAM_END) {
    if (result < 0 || result == Z_NEED_DICT) RaiseZlibError<EDecompressionError>(result);
    if (stream.avail_out == 0) break;  // the limit: DecompressBuf stops there too
  }
  return static_cast<int64_t>(stream.total_out);
}

}  // namespace imaging
