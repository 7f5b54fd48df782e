// Helpers of the tests that build and inspect images: images and arrays that release
// themselves, pattern images, pixel and byte helpers, uniform block images, and the
// resample option set for one test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

namespace imaging::testing {

using TBytes = std::vector<uint8_t>;

/// An image that releases itself (the library's owner), created with the given bytes as its
/// pixels when there are any, with the accessors tests read it through.
struct TOwnedImage : TImageOwner {
  TOwnedImage() = default;
  TOwnedImage(TImageFormatId format, int32_t width, int32_t height, const TBytes& bytes = {}) {
    EXPECT_TRUE(CreateImage(width, height, format, Image));
    if (!bytes.empty() && Image.Pixels != nullptr) {
      EXPECT_EQ(bytes.size(), size_t(Image.Size));
      std::memcpy(Image.Pixels, bytes.data(), std::min(bytes.size(), size_t(Image.Size)));
    }
  }

  [[nodiscard]] uint8_t* Pixels() const { return static_cast<uint8_t*>(Image.Pixels); }
  [[nodiscard]] TBytes Bytes() const { return TBytes(Pixels(), Pixels() + Image.Size); }
  /// The 256 entries of an Index8 palette; empty without a palette.
  [[nodiscard]] TBytes PaletteBytes() const {
    const auto* p = reinterpret_cast<const uint8_t*>(Image.Palette);
    return p == nullptr ? TBytes{} : TBytes(p, p + 256 * sizeof(TPalette32));
  }
  [[nodiscard]] uint8_t* Pixel(int32_t x, int32_t y) const {
    const int32_t bytes = FindFormatInfo(Image.Format)->BytesPerPixel;
    return Pixels() + (size_t(y) * Image.Width + x) * bytes;
  }
  /// A channel of a pixel of a float format.
  [[nodiscard]] float FloatAt(int32_t x, int32_t y, int32_t channel) const {
    float v;
    std::memcpy(&v, Pixel(x, y) + channel * 4, 4);
    return v;
  }
};

/// An image whose bytes differ from pixel to pixel and from one seed to the next.
inline TImageData PatternImage(int32_t width, int32_t height, TImageFormatId format, uint8_t seed = 0) {
  TImageData image;
  if (!CreateImage(width, height, format, image)) return image;
  auto* bytes = static_cast<uint8_t*>(image.Pixels);
  for (int32_t i = 0; i < image.Size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed * 31 + 1);
  return image;
}

inline TBytes PixelBytes(const TImageData& image) {
  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  return TBytes(pixels, pixels + image.Size);
}

/// 16-bit values as little-endian bytes.
inline TBytes Words(std::initializer_list<uint16_t> words) {
  TBytes bytes;
  for (uint16_t w : words) bytes.insert(bytes.end(), {uint8_t(w), uint8_t(w >> 8)});
  return bytes;
}

/// Float values as their bytes in memory.
inline TBytes Floats(std::initializer_list<float> values) {
  TBytes bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

/// The little-endian 16-bit value at an offset; 0 past the end.
inline uint16_t WordAt(const TBytes& bytes, size_t offset) {
  return offset + 2 <= bytes.size() ? static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8) : 0;
}

/// Deterministic noise for raw pixel contents: the next value of a linear congruential
/// sequence, without its lowest bits.
inline uint32_t NextNoise(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

/// A8R8G8B8 pixels of whole 4 x 4 blocks, each block one colour (which DXT stores exactly
/// when its channels are 5:6:5 values expanded).
inline TBytes UniformBlocks(int32_t blocksWide, const std::vector<uint32_t>& blockColors) {
  const int32_t width = blocksWide * 4;
  const int32_t height = int32_t(blockColors.size()) / blocksWide * 4;
  TBytes bytes(size_t(width) * size_t(height) * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t color = blockColors[size_t(y / 4 * blocksWide + x / 4)];
      std::memcpy(&bytes[(size_t(y) * size_t(width) + size_t(x)) * 4], &color, 4);
    }
  return bytes;
}

/// A block image made by compressing A8R8G8B8 pixels.
inline void MakeBlockImage(TOwnedImage& image, TImageFormatId format, const TBytes& argb) {
  std::memcpy(image.Image.Pixels, argb.data(), argb.size());
  ASSERT_TRUE(ConvertImageFormat(image.Image, format));
}

/// The A8R8G8B8 pixels a block image decodes to.
inline TBytes DecodedPixels(const TImageData& image) {
  TImageData copy{};
  EXPECT_TRUE(DuplicateImage(image, copy));
  EXPECT_TRUE(ConvertImageFormat(copy, A8R8G8B8));
  TBytes bytes = PixelBytes(copy);
  ReleaseImage(copy);
  return bytes;
}

/// Sets the resample option for one test and restores it after.
struct TFilterOption {
  int32_t Saved = GetImagingOption(OptionResampleFilter);
  explicit TFilterOption(int32_t filter) { SetImagingOption(OptionResampleFilter, filter); }
  ~TFilterOption() { SetImagingOption(OptionResampleFilter, Saved); }
  TFilterOption(const TFilterOption&) = delete;
  TFilterOption& operator=(const TFilterOption&) = delete;
};

}  // namespace imaging::testing
