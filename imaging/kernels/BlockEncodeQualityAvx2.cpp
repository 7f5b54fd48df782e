// The AVX2 form of the higher-quality block encoders: their one body
// (BlockEncodeQualityBody.inl) compiled for AVX2.
#include "BlockEncodeQuality.h"

#if VELORN_X86_SIMD

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "BlockCodecs.h"
#include "BlockEncodeQualityTables.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace imaging::avx2 {

#include "BlockEncodeQualityBody.inl"

}  // namespace imaging::avx2

#pragma GCC pop_options

#endif
