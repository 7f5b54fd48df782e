// PNG row reconstruction for the sse2 target: the body of PngReconstructBody.inl in its own
// namespace.
#include "PngReconstructKernels.h"

#if VELORN_X86_SIMD

#include <immintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("sse2")

#define VELORN_RECONSTRUCT_SSE41 0

namespace imaging::png::sse2 {

#include "PngReconstructBody.inl"

}  // namespace imaging::png::sse2

#undef VELORN_RECONSTRUCT_SSE41

#pragma GCC pop_options

#endif
