// The photo-like image of the benchmarks and tests: gradients in each channel with noise and a
// slowly varying alpha, so that an image holds many distinct colours and none of the runs
// a flat pattern would give. The same seed everywhere, so every run measures the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::testsupport {

/// How much noise the image carries.
enum class TPhotoNoise {
  Light,  ///< colour jitter of -4..3, alpha a plain ramp
  Heavy,  ///< colour and alpha jitter of -8..7, a steeper alpha ramp (blocks with many colours)
};

/// Fills width x height A8R8G8B8 pixels (blue, green, red, alpha bytes) row by row.
inline void FillPhotoLike(uint8_t* pixels, int32_t width, int32_t height, TPhotoNoise noiseLevel) {
  const bool heavy = noiseLevel == TPhotoNoise::Heavy;
  const int32_t shift = heavy ? 28 : 29;
  const int32_t bias = heavy ? 8 : 4;
  uint32_t noise = 12345;
  const auto jitter = [&] {
    noise = noise * 1664525u + 1013904223u;
    return int32_t(noise >> shift) - bias;
  };
  const auto clamp = [](int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
      p[0] = clamp(x / 4 + jitter());
      p[1] = clamp(y / 4 + jitter());
      p[2] = clamp((x + y) / 8 + jitter());
      p[3] = heavy ? clamp(255 - y / 4 + jitter()) : clamp(255 - y / 8);
    }
}

}  // namespace imaging::testsupport
