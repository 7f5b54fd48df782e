// BC6H blocks worked out by hand from the format's arithmetic, for what Pillow's 8-bit
// decoding cannot show: values beyond 1, negative values, and signed endpoints made from
// differences. (Every mode's bit layout and the BC4, BC5 and BC7 decoders are checked
// against fixtures in DdsDx10Test.)
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ModernBlockDecoders.h"

namespace imaging {
namespace {

/// Writes a block from its lowest bit up.
class TBlockWriter {
 public:
  void Put(uint32_t value, int32_t bits) {
    for (int32_t k = 0; k < bits; ++k, ++position_)
      if ((value >> k & 1) != 0) bytes_[size_t(position_ / 8)] |= uint8_t(1u << (position_ % 8));
  }
  /// One-region index field: texel 0 in 3 bits, the others in 4.
  void PutIndices(const std::vector<uint32_t>& indices) {
    for (size_t texel = 0; texel < 16; ++texel) Put(texel < indices.size() ? indices[texel] : 0, texel == 0 ? 3 : 4);
  }
  [[nodiscard]] const uint8_t* Bytes() const {
    EXPECT_EQ(position_, 128);
    return bytes_;
  }

 private:
  uint8_t bytes_[16] = {};
  int32_t position_ = 0;
};

TEST(ModernBlockDecodersTest, BC6HWorkedBlocks) {
  struct Case {
    const char* what;
    bool isSigned;
    uint32_t mode;
    uint32_t red0, red1;  // the fields of W and X (or of the difference X - W) in red
    int32_t bits0, bits1;
    uint16_t texel0, texel1, texel2;  // red of texels with indices 0, 15 and 8
  };
  const Case cases[] = {
      // Mode 0x03, ten bits a field: the top value widens to the largest half the format
      // gives, 65504; signed, 0x200 is -512, which widens to -65504.
      {"unsigned, the top value", false, 0x03, 0x3FF, 0, 10, 10, 0x7BFF, 0x0000, 0x3A20},
      {"signed, -512 and +511", true, 0x03, 0x200, 0x1FF, 10, 10, 0xFBFF, 0x7BFF, 0x07C0},
      // Mode 0x07: an 11-bit W and a 9-bit difference. W = 0x5A8 with difference +200 gives
      // X = 0x670; signed, W is -600 and X = -400, both negative.
      {"unsigned, X from a difference", false, 0x07, 0x5A8, 200, 11, 9, 0x57B3, 0x63CF, 0x5E22},
      {"signed, X from a difference", true, 0x07, 0x5A8, 200, 11, 9, 0xC8B7, 0xB07F, 0xBBD9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBlockWriter block;
    block.Put(c.mode, 5);
    if (c.mode == 0x03) {
      // W red, green, blue; X red, green, blue.
      for (const uint32_t field : {c.red0, 0u, 0u, c.red1, 0u, 0u}) block.Put(field, 10);
    } else {
      // The low ten bits of W, then each difference followed by W's eleventh bit.
      for (const uint32_t field : {c.red0, 0u, 0u}) block.Put(field, 10);
      block.Put(c.red1, 9);
      block.Put(c.red0 >> 10, 1);
      for (int32_t k = 0; k < 2; ++k) block.Put(0, 10);
    }
    block.PutIndices({0, 15, 8});
    TBlockHalves texels{};
    DecodeBlockBC6H(block.Bytes(), c.isSigned, texels);
    EXPECT_EQ(texels[0][0], c.texel0);
    EXPECT_EQ(texels[1][0], c.texel1);
    EXPECT_EQ(texels[2][0], c.texel2);
    // Green and blue are 0 throughout; the other texels (index 0) repeat texel 0.
    for (size_t t = 0; t < 16; ++t) {
      EXPECT_EQ(texels[t][1], 0);
      EXPECT_EQ(texels[t][2], 0);
      if (t >= 3) {
        EXPECT_EQ(texels[t][0], c.texel0);
      }
    }
  }
}

TEST(ModernBlockDecodersTest, BC6HReservedModesDecodeToZero) {
  for (const uint8_t mode : {0x13, 0x17, 0x1B, 0x1F}) {
    uint8_t block[16];
    for (uint8_t& byte : block) byte = 0xA5;
    block[0] = uint8_t((0xA5 & 0xE0) | mode);
    TBlockHalves texels{};
    texels[3][1] = 1;
    DecodeBlockBC6H(block, true, texels);
    EXPECT_EQ(texels, TBlockHalves{}) << int(mode);
  }
}

}  // namespace
}  // namespace imaging
