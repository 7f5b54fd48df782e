// The forms of the Adler-32 check value, entered in the kernel table: zlib's routine as the
// plain form, and SSE2 and AVX2 forms. Each gives zlib's adler32() value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Simd.h"

namespace imaging {

[[nodiscard]] uint32_t Adler32Plain(uint32_t adler, const uint8_t* data, size_t size);

#if VELORN_X86_SIMD
namespace sse2 {
[[nodiscard]] uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);
}  // namespace sse2
namespace avx2 {
[[nodiscard]] uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);
}  // namespace avx2
#endif

}  // namespace imaging
