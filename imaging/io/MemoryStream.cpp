// TMemoryStream: a growable byte stream in memory, for coders that run on memory.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <imaging/ImagingIO.h>

namespace imaging {

namespace {

// Positions are 32-bit like every position of the I/O layer.
constexpr int64_t MaxPosition = INT32_MAX;
// The first allocation; later ones double, so that byte-sized writes stay cheap.
constexpr int64_t MinCapacity = 256;

}  // namespace

TMemoryStream::TMemoryStream(const void* data, int32_t size) {
  if (data == nullptr || size <= 0) return;
  Write(data, size);
  position_ = 0;
}

TMemoryStream::~TMemoryStream() { std::free(data_); }

void TMemoryStream::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  position_ = 0;
}

int64_t TMemoryStream::Seek(int32_t offset, int32_t origin) {
  int64_t position = 0;
  switch (origin) {
    case FromBeginning: position = offset; break;
    case FromCurrent: position = position_ + offset; break;
    case FromEnd: position = size_ + offset; break;
    default: return -1;
  }
  if (position < 0 || position > MaxPosition) return -1;
  position_ = position;
  return position_;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // SetPosition accepts any value; only positions inside the data give bytes.
  if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
  const int64_t moved = std::min<int64_t>(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(moved));
  position_ += moved;
  return static_cast<int32_t>(moved);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0 || position_ >= MaxPosition) return 0;
  const int64_t moved = std::min<int64_t>(count, MaxPosition - position_);
  uint8_t* space = WriteSpace(static_cast<int32_t>(moved));
  std::memcpy(space, buffer, static_cast<size_t>(moved));
  return static_cast<int32_t>(moved);
}

uint8_t* TMemoryStream::WriteSpace(int32_t count) {
  if (count <= 0 || position_ < 0 || int64_t(count) > MaxPosition - position_) return nullptr;
  const int64_t moved = count;
  const int64_t end = position_ + moved;
  if (end > capacity_) {
    const int64_t capacity = std::max({end, std::min(capacity_ * 2, MaxPosition), MinCapacity});
    auto* data = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(capacity)));
    if (data == nullptr) throw std::bad_alloc();
    data_ = data;
    capacity_ = capacity;
  }
  // A write after a seek past the end leaves zeros in between.
  if (position_ > size_) std::memset(data_ + size_, 0, static_cast<size_t>(position_ - size_));
  uint8_t* space = data_ + position_;
  position_ = end;
  size_ = std::max(size_, end);
  return space;
}

}  // namespace imaging
