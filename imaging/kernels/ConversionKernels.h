// The run kernels of pixel conversion, entered in the kernel table: Gray8 from 3- and 4-byte
// colour, half floats to singles and back, and clamped unit floats to words. The plain forms
// are the reference; the SSE2 forms give their bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Simd.h"

namespace imaging {

void Gray8FromBgrPlain(int32_t count, const uint8_t* source, uint8_t* target);
void Gray8FromBgraPlain(int32_t count, const uint8_t* source, uint8_t* target);
void HalvesToFloatsPlain(const uint8_t* halves, float* floats, size_t count);
void FloatsToHalvesPlain(const float* floats, uint8_t* halves, size_t count);
void UnitsToWordsPlain(const float* units, uint16_t* words, size_t count);

#if VELORN_X86_SIMD
namespace sse2 {
void Gray8FromBgr(int32_t count, const uint8_t* source, uint8_t* target);
void Gray8FromBgra(int32_t count, const uint8_t* source, uint8_t* target);
void HalvesToFloats(const uint8_t* halves, float* floats, size_t count);
void FloatsToHalves(const float* floats, uint8_t* halves, size_t count);
void UnitsToWords(const float* units, uint16_t* words, size_t count);
}  // namespace sse2
#endif

}  // namespace imaging
