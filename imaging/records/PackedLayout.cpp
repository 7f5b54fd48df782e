// Bit-field layouts of the packed formats: building them and moving 8-bit channels in
// and out of a packed value.
#include <imaging/ImagingFormats.h>

namespace imaging {

namespace {

// Describes a packed pixel as four bit fields, blue lowest, then green, red and alpha, and
// converts between such a value and 8-bit channels. BuildPackedLayout has to fill a layout first;
// UnpackChannels and PackChannels then only read it.
constexpr uint32_t FieldMask(uint8_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// A field without bits has a maximum of 0; dividing by 1 instead lets UnpackField return 0 for the
// absent channel.
constexpr uint8_t Divisor(uint8_t bits) {
  const uint32_t max = FieldMask(bits);
  return static_cast<uint8_t>(max < 1 ? 1 : max);
}

constexpr uint8_t UnpackField(uint32_t value, uint32_t mask, uint8_t shift, uint8_t max) {
  // Multiplies before dividing to keep precision: a 5-bit 16 becomes 16 * 255 / 31 = 131.
  return static_cast<uint8_t>(((value & mask) >> shift) * 255 / max);
}

constexpr uint32_t PackField(uint8_t c8, uint8_t bits, uint8_t shift) {
  // Keeps the top bits of the channel without rounding: 131 in 5 bits is 4192 >> 8 = 16. Zero bits
  // give 0.
  return ((uint32_t(c8) << bits) >> 8) << shift;
}

}  // namespace

void BuildPackedLayout(uint8_t aBits, uint8_t rBits, uint8_t gBits, uint8_t bBits,
                       TPackedPixelLayout& layout) {
  layout.ABits = aBits;
  layout.RBits = rBits;
  layout.GBits = gBits;
  layout.BBits = bBits;
  layout.BShift = 0;
  // Each field starts where the lower ones end: R5G6B5 has green at 5 and red at 11.
  layout.GShift = bBits;
  layout.RShift = static_cast<uint8_t>(gBits + bBits);
  layout.AShift = static_cast<uint8_t>(rBits + gBits + bBits);
  layout.BMask = FieldMask(bBits);
  layout.GMask = FieldMask(gBits) << layout.GShift;
  layout.RMask = FieldMask(rBits) << layout.RShift;
  layout.AMask = FieldMask(aBits) << layout.AShift;
  layout.AMax = Divisor(aBits);
  layout.RMax = Divisor(rBits);
  layout.GMax = Divisor(gBits);
  layout.BMax = Divisor(bBits);
}

void UnpackChannels(const TPackedPixelLayout& layout, uint32_t value, uint8_t& a8, uint8_t& r8,
                    uint8_t& g8, uint8_t& b8) {
  a8 = UnpackField(value, layout.AMask, layout.AShift, layout.AMax);
  r8 = UnpackField(value, layout.RMask, layout.RShift, layout.RMax);
  g8 = UnpackField(value, layout.GMask, layout.GShift, layout.GMax);
  b8 = UnpackField(value, layout.BMask, layout.BShift, layout.BMax);
}

uint32_t PackChannels(const TPackedPixelLayout& layout, uint8_t a8, uint8_t r8, uint8_t g8, uint8_t b8) {
  return PackField(a8, layout.ABits, layout.AShift) | PackField(r8, layout.RBits, layout.RShift) |
         PackField(g8, layout.GBits, layout.GShift) | PackField(b8, layout.BBits, layout.BShift);
}

}  // namespace imaging
