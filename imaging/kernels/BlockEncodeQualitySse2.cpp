// The SSE2 form of the higher-quality block encoders: their one body
// (BlockEncodeQualityBody.inl) compiled for SSE2.
#include "BlockEncodeQuality.h"

#if VELORN_X86_SIMD

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "BlockCodecs.h"
#include "BlockEncodeQualityTables.h"

#pragma GCC push_options
#pragma GCC target("sse2")

namespace imaging::sse2 {

#include "BlockEncodeQualityBody.inl"

}  // namespace imaging::sse2

#pragma GCC pop_options

#endif
