// Decoders of single 4 x 4 blocks of the block formats that came after DXT5: BC4 (one
// channel), BC5 (two channels), BC6H (half-float RGB) and BC7 (8-bit RGBA). Each is a
// function of one block's bytes; the code that walks a surface block by block is apart.
#pragma once

#include <array>
#include <cstdint>

#include "BlockCodecs.h"

namespace imaging {

inline constexpr int32_t BC4BlockBytes = 8;
inline constexpr int32_t BC5BlockBytes = 16;
inline constexpr int32_t BC6HBlockBytes = 16;
inline constexpr int32_t BC7BlockBytes = 16;

/// The three half floats (red, green, blue) of each texel of a BC6H block.
using TBlockHalves = std::array<std::array<uint16_t, 3>, BlockTexelCount>;

/// The 16 values of a BC4 block, texel i = 4 * row + column. Unsigned blocks give the
/// interpolated 8-bit values rounded to nearest. Signed blocks hold values in [-1, 1]
/// (-128 counts as -127); each is given as round((v + 1) * 127.5), so -1 is 0, 0 is 128
/// and 1 is 255.
void DecodeBlockBC4(const uint8_t* block, bool isSigned, TBlockGrays& values);

/// A BC5 block: red from its first BC4 block, green from its second, blue 0, alpha 255.
void DecodeBlockBC5(const uint8_t* block, bool isSigned, TBlockPixels& pixels);

/// A BC6H block in its unsigned or signed form. The reserved modes decode to zero.
void DecodeBlockBC6H(const uint8_t* block, bool isSigned, TBlockHalves& texels);

/// A BC7 block in any of its eight modes; a block of no mode (a first byte of 0)
/// decodes to transparent black.
void DecodeBlockBC7(const uint8_t* block, TBlockPixels& pixels);

}  // namespace imaging
