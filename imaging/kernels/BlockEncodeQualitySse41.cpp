// The SSE4.1 form of the higher-quality block encoders: their one body
// (BlockEncodeQualityBody.inl) compiled for SSE4.1.
#include "BlockEncodeQuality.h"

#if VELORN_X86_SIMD

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "BlockCodecs.h"
#include "BlockEncodeQualityTables.h"

#pragma GCC push_options
#pragma GCC target("sse4.1")

namespace imaging::sse41 {

#include "BlockEncodeQualityBody.inl"

}  // namespace imaging::sse41

#pragma GCC pop_options

#endif
