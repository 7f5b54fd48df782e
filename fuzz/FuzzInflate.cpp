// Fuzz target of InflateInto: each input is taken as a zlib stream and inflated by
// InflateInto and by zlib alone, into buffers of several capacities around the size zlib
// reaches. Any difference in bytes, count, error class or message is a finding, and so is
// a stream the quick decoder finishes where zlib does not.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "Inflate.h"
#include "Zlib.h"

namespace {

// Larger outputs add time and no new paths.
constexpr int32_t MaxCapacity = 1 << 20;

struct TOutcome {
  std::string Error;  // empty when none
  int64_t Count = 0;  // on an error, how far zlib came
  std::vector<uint8_t> Bytes;
  bool Ended = false;
};

bool SameOutcome(const TOutcome& a, const TOutcome& b) {
  if (a.Error != b.Error) return false;
  return !a.Error.empty() || (a.Count == b.Count && a.Bytes == b.Bytes);
}

// zlib's inflate into capacity bytes, stopping when they are full.
TOutcome InflateWithZlib(const uint8_t* data, size_t size, int32_t capacity) {
  std::vector<uint8_t> output(static_cast<size_t>(capacity));
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  if (inflateInit(&stream) != Z_OK) std::abort();
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(capacity);
  TOutcome outcome;
  int result;
  while ((result = inflate(&stream, Z_NO_FLUSH)) != Z_STREAM_END) {
    if (result < 0 || result == Z_NEED_DICT) {
      outcome.Error = std::string("EDecompressionError: zlib: ") + zError(result);
      break;
    }
    if (stream.avail_out == 0) break;
  }
  outcome.Ended = result == Z_STREAM_END;
  outcome.Count = static_cast<int64_t>(stream.total_out);
  if (outcome.Error.empty()) {
    output.resize(static_cast<size_t>(outcome.Count));
    outcome.Bytes = std::move(output);
  }
  inflateEnd(&stream);
  return outcome;
}

TOutcome InflateWithUs(const uint8_t* data, size_t size, int32_t capacity) {
  std::vector<uint8_t> output(static_cast<size_t>(capacity));
  TOutcome outcome;
  try {
    outcome.Count = imaging::InflateInto(data, static_cast<int32_t>(size), output.data(), capacity);
    output.resize(static_cast<size_t>(outcome.Count));
    outcome.Bytes = std::move(output);
  } catch (const imaging::EError& error) {
    outcome.Error = std::string(error.ClassName()) + ": " + error.Message();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (velorn::fuzz::StartImaging(), true);
  (void)started;
  if (size > size_t(INT_MAX)) return 0;
  const int64_t reached = InflateWithZlib(data, size, MaxCapacity).Count;
  // Room to spare, exactly the room, a byte short and a byte over.
  for (const int64_t wanted : {reached + 4096, reached, reached - 1, reached + 1}) {
    const auto capacity = static_cast<int32_t>(std::clamp<int64_t>(wanted, 1, MaxCapacity));
    const TOutcome zlib = InflateWithZlib(data, size, capacity);
    if (!SameOutcome(InflateWithUs(data, size, capacity), zlib)) std::abort();
    // The quick decoder alone finishes exactly the streams zlib finishes, in its bytes.
    std::vector<uint8_t> output(static_cast<size_t>(capacity));
    const auto quick = imaging::TryInflate(data, size, output.data(), output.size());
    if (quick.has_value() != zlib.Ended) std::abort();
    if (quick && (static_cast<int64_t>(*quick) != zlib.Count ||
                  !std::equal(zlib.Bytes.begin(), zlib.Bytes.end(), output.begin())))
      std::abort();
  }
  return 0;
}
