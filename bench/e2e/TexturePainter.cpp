// The corpus painter. Floating point is avoided on purpose: library maths functions differ
// between platforms in their last bits, and the corpus has to be byte-identical everywhere
// so that output hashes from different machines and builds can be compared.
#include "TexturePainter.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace corpus {

namespace {

using imaging::TPixel32;

// splitmix64: the per-texture parameters (colours, gradient, shapes) come from one stream.
class TRandom {
 public:
  explicit TRandom(uint64_t seed) : state_(seed) {}

  uint32_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }

  /// A value from low to high, both included.
  int32_t Range(int32_t low, int32_t high) {
    return low + static_cast<int32_t>(Next() % static_cast<uint32_t>(high - low + 1));
  }

 private:
  uint64_t state_;
};

// A well-mixed 32-bit hash of a lattice point or pixel; positions are independent of the
// order in which they are visited.
uint32_t HashPoint(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = seed ^ (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

int32_t ClampByte(int32_t value) { return std::clamp(value, 0, 255); }

// Linear blend with a weight of 0..256.
int32_t Blend(int32_t from, int32_t to, int32_t weight) { return from + (((to - from) * weight) >> 8); }

uint32_t IntegerSqrt(uint64_t value) {
  uint64_t root = 0;
  for (uint64_t bit = uint64_t(1) << 62; bit != 0; bit >>= 2) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return static_cast<uint32_t>(root);
}

struct TRgb {
  int32_t R = 0, G = 0, B = 0;
};

TRgb RandomColor(TRandom& random) { return {random.Range(0, 255), random.Range(0, 255), random.Range(0, 255)}; }

TRgb BlendColor(const TRgb& from, const TRgb& to, int32_t weight) {
  return {Blend(from.R, to.R, weight), Blend(from.G, to.G, weight), Blend(from.B, to.B, weight)};
}

// Value noise over several scales: random lattice values every 2^Shift pixels, blended with
// a smoothstep so that no grid shows, the coarse scales weighted most, like the light and
// detail of a photograph.
class TNoiseField {
 public:
  TNoiseField(int32_t width, int32_t height, uint32_t seed) {
    constexpr struct {
      int32_t Shift, Weight;
    } Scales[] = {{8, 8}, {7, 4}, {5, 2}, {3, 1}};
    for (const auto& scale : Scales) {
      TOctave octave;
      octave.Shift = scale.Shift;
      octave.Weight = scale.Weight;
      octave.Columns = (width >> scale.Shift) + 2;
      const int32_t rows = (height >> scale.Shift) + 2;
      octave.Lattice.resize(size_t(octave.Columns) * size_t(rows));
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < octave.Columns; ++x)
          octave.Lattice[size_t(y) * size_t(octave.Columns) + size_t(x)] =
              static_cast<uint8_t>(HashPoint(uint32_t(x), uint32_t(y), seed + uint32_t(scale.Shift)) >> 24);
      // smoothstep 3t^2 - 2t^3 in 8-bit fixed point, one weight per offset inside a cell
      const int32_t cell = 1 << scale.Shift;
      octave.Ramp.resize(size_t(cell));
      for (int32_t i = 0; i < cell; ++i) {
        const int32_t t = (i << 8) >> scale.Shift;
        octave.Ramp[size_t(i)] = static_cast<int16_t>((t * t * (3 * 256 - 2 * t)) >> 16);
      }
      totalWeight_ += scale.Weight;
      octaves_.push_back(std::move(octave));
    }
  }

  /// The field at one pixel, 0..255.
  [[nodiscard]] int32_t At(int32_t x, int32_t y) const {
    int32_t sum = 0;
    for (const TOctave& octave : octaves_) {
      const int32_t mask = (1 << octave.Shift) - 1;
      const size_t column = size_t(x >> octave.Shift);
      const size_t row = size_t(y >> octave.Shift);
      const int32_t sx = octave.Ramp[size_t(x & mask)];
      const int32_t sy = octave.Ramp[size_t(y & mask)];
      const uint8_t* top = &octave.Lattice[row * size_t(octave.Columns) + column];
      const uint8_t* bottom = top + octave.Columns;
      const int32_t upper = Blend(top[0], top[1], sx);
      const int32_t lower = Blend(bottom[0], bottom[1], sx);
      sum += Blend(upper, lower, sy) * octave.Weight;
    }
    return sum / totalWeight_;
  }

 private:
  struct TOctave {
    int32_t Shift = 0;
    int32_t Weight = 0;
    int32_t Columns = 0;
    std::vector<uint8_t> Lattice;
    std::vector<int16_t> Ramp;
  };
  std::vector<TOctave> octaves_;
  int32_t totalWeight_ = 0;
};

// Smooth colour from a three-colour ramp, shaded, with a linear gradient laid over it, and
// alpha from its own field: opaque and clear regions with soft ramps between them.
void PaintBase(TPixel32* pixels, int32_t width, int32_t height, TRandom& random) {
  const TRgb ramp[3] = {RandomColor(random), RandomColor(random), RandomColor(random)};
  const TNoiseField hue(width, height, random.Next());
  const TNoiseField shade(width, height, random.Next());
  const TNoiseField cover(width, height, random.Next());

  int32_t dx = random.Range(-256, 256);
  const int32_t dy = random.Range(-256, 256);
  if (dx == 0 && dy == 0) dx = 1;
  const TRgb gradientColor = RandomColor(random);
  const int32_t gradientStrength = random.Range(40, 120);
  // The gradient runs from the corner where x * dx + y * dy is least to the one where it is most.
  const int64_t low = int64_t(std::min(0, (width - 1) * dx)) + std::min(0, (height - 1) * dy);
  const int64_t high = int64_t(std::max(0, (width - 1) * dx)) + std::max(0, (height - 1) * dy);
  const int64_t span = std::max<int64_t>(high - low, 1);

  const int32_t alphaContrast = random.Range(1, 4);
  const int32_t alphaOffset = random.Range(48, 160);

  for (int32_t y = 0; y < height; ++y) {
    TPixel32* row = pixels + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t n = hue.At(x, y);
      TRgb color = n < 128 ? BlendColor(ramp[0], ramp[1], n * 2) : BlendColor(ramp[1], ramp[2], (n - 128) * 2);
      const int32_t brightness = 160 + ((shade.At(x, y) * 96) >> 8);
      color = {(color.R * brightness) >> 8, (color.G * brightness) >> 8, (color.B * brightness) >> 8};
      const auto along = static_cast<int32_t>((int64_t(x) * dx + int64_t(y) * dy - low) * 256 / span);
      color = BlendColor(color, gradientColor, (along * gradientStrength) >> 8);
      const int32_t alpha = ClampByte((cover.At(x, y) - alphaOffset) * alphaContrast + 128);
      row[x] = {uint8_t(ClampByte(color.B)), uint8_t(ClampByte(color.G)), uint8_t(ClampByte(color.R)),
                uint8_t(alpha)};
    }
  }
}

// Coverage 0..256 of a pixel at distance `inside` (in 1/16 pixel, positive inside the
// shape) from a shape's border with a soft edge of `edge` sixteenths on either side.
int32_t EdgeCoverage(int32_t inside, int32_t edge) { return std::clamp((inside + edge) * 128 / edge, 0, 256); }

// Discs, rings and boxes with soft edges, each with its own colour, opacity and alpha.
void PaintShapes(TPixel32* pixels, int32_t width, int32_t height, TRandom& random) {
  enum { Disc, Ring, Box };
  const int32_t shortSide = std::min(width, height);
  const int32_t count = random.Range(6, 14);
  for (int32_t s = 0; s < count; ++s) {
    const int32_t kind = random.Range(Disc, Box);
    const int32_t cx = random.Range(0, width - 1);
    const int32_t cy = random.Range(0, height - 1);
    const int32_t radius = random.Range(shortSide / 16 + 1, shortSide / 3 + 2);
    const int32_t halfWidth = random.Range(shortSide / 16 + 1, shortSide / 4 + 2);
    const int32_t halfHeight = random.Range(shortSide / 16 + 1, shortSide / 4 + 2);
    const int32_t thickness = std::max(1, radius / random.Range(3, 8));
    const int32_t edge = random.Range(4, 48);  // sixteenths of a pixel
    const TRgb color = RandomColor(random);
    const int32_t opacity = random.Range(96, 256);
    const int32_t shapeAlpha = random.Range(0, 255);

    const int32_t reachX = (kind == Box ? halfWidth : radius) + edge / 16 + 2;
    const int32_t reachY = (kind == Box ? halfHeight : radius) + edge / 16 + 2;
    const int32_t x0 = std::max(0, cx - reachX), x1 = std::min(width - 1, cx + reachX);
    const int32_t y0 = std::max(0, cy - reachY), y1 = std::min(height - 1, cy + reachY);
    for (int32_t y = y0; y <= y1; ++y) {
      TPixel32* row = pixels + size_t(y) * size_t(width);
      const int32_t ry = y - cy;
      for (int32_t x = x0; x <= x1; ++x) {
        const int32_t rx = x - cx;
        int32_t coverage = 0;
        if (kind == Box) {
          const int32_t outside = std::max(std::abs(rx) - halfWidth, std::abs(ry) - halfHeight);
          coverage = EdgeCoverage(-outside * 16, edge);
        } else {
          const auto distance =
              static_cast<int32_t>(IntegerSqrt((uint64_t(int64_t(rx) * rx) + uint64_t(int64_t(ry) * ry)) * 256));
          coverage = kind == Disc ? EdgeCoverage(radius * 16 - distance, edge)
                                  : EdgeCoverage(thickness * 16 - std::abs(distance - radius * 16), edge);
        }
        if (coverage == 0) continue;
        const int32_t weight = (coverage * opacity) >> 8;
        TPixel32& p = row[x];
        p = {uint8_t(Blend(p.B, color.B, weight)), uint8_t(Blend(p.G, color.G, weight)),
             uint8_t(Blend(p.R, color.R, weight)), uint8_t(Blend(p.A, shapeAlpha, weight))};
      }
    }
  }
}

// Sensor-like grain on the colour channels, independent per channel and pixel.
void PaintGrain(TPixel32* pixels, int32_t width, int32_t height, TRandom& random) {
  const int32_t amplitude = random.Range(2, 8);
  const uint32_t seed = random.Next();
  const int32_t steps = 2 * amplitude + 1;
  for (int32_t y = 0; y < height; ++y) {
    TPixel32* row = pixels + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t h = HashPoint(uint32_t(x), uint32_t(y), seed);
      const auto noise = [&](int32_t shift) { return ((int32_t((h >> shift) & 255) * steps) >> 8) - amplitude; };
      TPixel32& p = row[x];
      p.B = uint8_t(ClampByte(p.B + noise(0)));
      p.G = uint8_t(ClampByte(p.G + noise(8)));
      p.R = uint8_t(ClampByte(p.R + noise(16)));
    }
  }
}

}  // namespace

void PaintTexture(imaging::TImageData& image, uint32_t seed) {
  auto* pixels = static_cast<TPixel32*>(image.Pixels);
  TRandom random(seed);
  PaintBase(pixels, image.Width, image.Height, random);
  PaintShapes(pixels, image.Width, image.Height, random);
  PaintGrain(pixels, image.Width, image.Height, random);
}

}  // namespace corpus
