// Small helpers shared across the library: message formatting, clamping, byte order,
// memory fills and checked size arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ImagingExport.h"

namespace imaging IMAGING_API {

/// One argument of FormatText: an integer, a text or an address.
class TFormatArg {
 public:
  enum class Kind { Integer, Text, Pointer };

  TFormatArg(int value) : kind_(Kind::Integer), integer_(value) {}
  TFormatArg(long value) : kind_(Kind::Integer), integer_(value) {}
  TFormatArg(long long value) : kind_(Kind::Integer), integer_(value) {}
  TFormatArg(unsigned value) : kind_(Kind::Integer), integer_(value) {}
  TFormatArg(unsigned long value) : kind_(Kind::Integer), integer_(static_cast<long long>(value)) {}
  TFormatArg(const char* value) : kind_(Kind::Text), text_(value ? value : "") {}
  TFormatArg(const std::string& value) : kind_(Kind::Text), text_(value) {}
  TFormatArg(std::string_view value) : kind_(Kind::Text), text_(value) {}
  TFormatArg(const void* value) : kind_(Kind::Pointer), pointer_(reinterpret_cast<uintptr_t>(value)) {}

  [[nodiscard]] Kind GetKind() const { return kind_; }
  [[nodiscard]] long long Integer() const { return integer_; }
  [[nodiscard]] std::string_view Text() const { return text_; }
  [[nodiscard]] uintptr_t Pointer() const { return pointer_; }

 private:
  Kind kind_;
  long long integer_ = 0;
  std::string_view text_;
  uintptr_t pointer_ = 0;
};

/// Fills a message template: %d a decimal integer, %s a text, %p an address in
/// upper-case hexadecimal (at least eight digits), %.0n an integer with a comma between
/// groups of three digits, %% a percent sign. A placeholder whose argument is missing or
/// of another kind is written as it stands.
std::string FormatText(std::string_view templ, std::initializer_list<TFormatArg> args = {});

/// Groups the digits of value by three with the thousands separator (a comma).
std::string FormatThousands(long long value);

template <typename T>
[[nodiscard]] constexpr T ClampValue(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}
[[nodiscard]] constexpr uint8_t ClampToByteRange(int32_t value) {
  return static_cast<uint8_t>(ClampValue<int32_t>(value, 0, 255));
}
[[nodiscard]] constexpr uint16_t ClampToWordRange(int32_t value) {
  return static_cast<uint16_t>(ClampValue<int32_t>(value, 0, 65535));
}

[[nodiscard]] constexpr bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }
[[nodiscard]] constexpr uint32_t NextPowerOfTwo(uint32_t value) {
  uint32_t result = 1;
  while (result < value && result != 0x80000000u) result <<= 1;
  return result;
}

[[nodiscard]] constexpr uint16_t SwapEndianWord(uint16_t value) { return uint16_t(value >> 8 | value << 8); }
[[nodiscard]] constexpr uint32_t SwapEndianLongWord(uint32_t value) {
  return value >> 24 | (value >> 8 & 0xFF00u) | (value << 8 & 0xFF0000u) | value << 24;
}

/// Fills count bytes, 16-bit words or 32-bit words with one repeated value.
void FillMemoryByte(void* data, size_t count, uint8_t value);
void FillMemoryWord(void* data, size_t count, uint16_t value);
void FillMemoryLongWord(void* data, size_t count, uint32_t value);

/// Rounds up to a multiple of four: (v + 3) with the two low bits cleared.
[[nodiscard]] constexpr int64_t RoundUpToFour(int64_t value) { return (value + 3) & ~int64_t(3); }

/// True when a * b fits in a signed 32-bit count (both non-negative).
[[nodiscard]] constexpr bool ProductFitsInt32(int64_t a, int64_t b) {
  return a >= 0 && b >= 0 && (a == 0 || b <= INT32_MAX / a);
}

/// Adds in 32-bit two's-complement arithmetic, wrapping on overflow as file positions do.
[[nodiscard]] constexpr int32_t AddWrap32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace imaging
