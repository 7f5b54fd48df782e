// What the vector code of the library may use: the instruction sets the build can emit
// and the level chosen at run time. Kernels come in a plain form and vector forms; a vector
// form is compiled for its instruction set with a target attribute on the function itself
// (never with a flag for a whole file, which would let shared inline code be emitted with
// instructions an older processor lacks) and is called only when ActiveSimdLevel() allows.
#pragma once

#include <imaging/Imaging.h>

// VELORN_X86_SIMD: the build may contain x86 vector code. Off on other processors and in the
// plain scalar build (VELORN_NO_SIMD), where only the plain forms are compiled.
#if !defined(VELORN_NO_SIMD) && (defined(__x86_64__) || defined(_M_X64)) && defined(__SSE2__)
#define VELORN_X86_SIMD 1
#define VELORN_TARGET_SSE41 __attribute__((target("sse4.1")))
#define VELORN_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VELORN_X86_SIMD 0
#endif

namespace imaging {

/// True when the chosen level includes the given one.
[[nodiscard]] inline bool SimdAtLeast(TSimdLevel level) {
  return static_cast<int32_t>(ActiveSimdLevel()) >= static_cast<int32_t>(level);
}

}  // namespace imaging
