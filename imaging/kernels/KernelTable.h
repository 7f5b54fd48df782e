// The one dispatch table of the hot loops: an entry per kernel, filled once when the vector
// level is chosen (SetSimdLevel, at start-up from VELORN_SIMD) with the forms that level
// allows, and read by every caller. Each entry gives the bytes of the plain form at every
// level; only the speed differs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "BlockCodecs.h"
#include "BlockEncodeForms.h"
#include "BlockEncodeQuality.h"
#include "PngFilterKernels.h"
#include "PngReconstructKernels.h"
#include "ResamplerKernels.h"

namespace imaging {

/// A run of count pixels of 3 (Bgr) or 4 (Bgra) bytes to Gray8: the rounded luminance.
using TGray8Run = void (*)(int32_t count, const uint8_t* source, uint8_t* target);
/// count values: half floats (little-endian words) to singles, and back.
using THalvesToFloats = void (*)(const uint8_t* halves, float* floats, size_t count);
using TFloatsToHalves = void (*)(const float* floats, uint8_t* halves, size_t count);
/// count values: each clamped to 0..1 (not-a-number to 0), times 65535, rounded half to even.
using TUnitsToWords = void (*)(const float* units, uint16_t* words, size_t count);

/// ReconstructRow with a pixel shuffle folded in, for the rows the vector forms serve.
using TReconstructRowKernel = bool (*)(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior,
                                       int32_t rowBytes, int32_t distance, png::TPixelShuffle shuffle);
/// Two Paeth rows side by side; false, writing nothing, for a distance it does not serve.
using TReconstructPaethRowsKernel = bool (*)(const uint8_t* rawA, uint8_t* rowA, const uint8_t* priorA,
                                             const uint8_t* rawB, uint8_t* rowB, int32_t rowBytes,
                                             int32_t distance, png::TPixelShuffle shuffle);

using TAdler32Kernel = uint32_t (*)(uint32_t adler, const uint8_t* data, size_t size);

struct TKernelTable {
  TSimdLevel Level = TSimdLevel::Scalar;

  // Block encoder: the three searches of one block, and the row encoders of the walkers.
  void (*FindEndpoints)(const TBlockTexels& texels, uint16_t& endpoint0, uint16_t& endpoint1) = nullptr;
  uint32_t (*ColorIndices)(uint16_t endpoint0, uint16_t endpoint1, int32_t colorCount,
                           const TBlockTexels& texels) = nullptr;
  uint64_t (*AlphaIndicesDXT5)(const TBlockTexels& texels, const std::array<uint8_t, 8>& table) = nullptr;
  TEncodeBlockRow EncodeRowDXT1 = nullptr, EncodeRowDXT3 = nullptr, EncodeRowDXT5 = nullptr, EncodeRowBTC = nullptr;
  /// The higher-quality row encoders of DXT1, DXT3 and DXT5 (BlockEncodeQuality.h).
  TEncodeBlockRow EncodeRowHigh[3] = {}, EncodeRowBest[3] = {};

  // Pixel conversion.
  TGray8Run Gray8FromBgr = nullptr, Gray8FromBgra = nullptr;
  THalvesToFloats HalvesToFloats = nullptr;
  TFloatsToHalves FloatsToHalves = nullptr;
  TUnitsToWords UnitsToWords = nullptr;

  // Resampler byte mode.
  resampling::TByteKernels Resampler{};

  // PNG: the writer's row work; the reader's vector reconstruction (null at the scalar
  // level, where every row takes the plain form).
  png::TSaveRowKernels PngSave{};
  TReconstructRowKernel PngReconstruct = nullptr;
  TReconstructPaethRowsKernel PngPaethRows = nullptr;

  // Compression.
  TAdler32Kernel Adler32 = nullptr;
  /// The inflate's fast loop may use BMI2 (at the AVX2 level, on a processor with BMI2).
  bool InflateBmi2 = false;
};

/// The table of the level in force.
[[nodiscard]] const TKernelTable& Kernels();

/// The table of a level, whatever the processor has (the tests compare entries with it).
[[nodiscard]] TKernelTable KernelTableFor(TSimdLevel level, bool bmi2);

}  // namespace imaging
