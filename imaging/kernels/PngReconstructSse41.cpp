// PNG row reconstruction for the sse4.1 target: the body of PngReconstructBody.inl in its own
// namespace, with the Paeth of SSSE3 and SSE4.1 instructions and the two-row Paeth.
#include "PngReconstructKernels.h"

#if VELORN_X86_SIMD

#include <immintrin.h>

#include <cstring>

#pragma GCC push_options
#pragma GCC target("sse4.1")

#define VELORN_RECONSTRUCT_SSE41 1

namespace imaging::png::sse41 {

#include "PngReconstructBody.inl"

}  // namespace imaging::png::sse41

#undef VELORN_RECONSTRUCT_SSE41

#pragma GCC pop_options

#endif
