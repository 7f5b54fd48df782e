// The median-cut quantizer: exact palettes for few colours, the order of cuts and of
// the popularity sort, the mask, alpha, float sources, and the mapping of many colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "Quantizer.h"

using namespace imaging;

namespace {

constexpr TPixel32 White{255, 255, 255, 255};

struct TQuantized {
  std::vector<TPixel32> Palette;
  std::vector<uint8_t> Indices;
};

// Quantizes pixels held in a buffer of the given format into Index8. The palette has
// exactly colorCount entries, so a fill beyond them is an overrun.
TQuantized Quantize(const void* pixels, int32_t count, TImageFormatId format, uint8_t mask,
                    int32_t colorCount = 256, uint32_t phases = QuantizeAllPhases) {
  TQuantized q{std::vector<TPixel32>(size_t(colorCount), TPixel32{1, 2, 3, 4}), std::vector<uint8_t>(size_t(count))};
  QuantizePixels(count, static_cast<const uint8_t*>(pixels), q.Indices.data(), phases, q.Palette.data(), mask,
                 colorCount, *FindFormatInfo(Index8), *FindFormatInfo(format));
  return q;
}

// A8R8G8B8 memory holds B, G, R, A: the layout of TPixel32.
TQuantized Quantize(const std::vector<TPixel32>& pixels, uint8_t mask = 255, int32_t colorCount = 256) {
  return Quantize(pixels.data(), int32_t(pixels.size()), A8R8G8B8, mask, colorCount);
}

struct TCountedColor {
  TPixel32 Color;
  int Count;
};

// Count copies of each colour, in a fixed shuffled order.
std::vector<TPixel32> MakePixels(const std::vector<TCountedColor>& colors) {
  std::vector<TPixel32> pixels;
  for (const TCountedColor& c : colors) pixels.insert(pixels.end(), size_t(c.Count), c.Color);
  std::mt19937 random(7);
  std::shuffle(pixels.begin(), pixels.end(), random);
  return pixels;
}

// Smooth gradients with noise: far more colours than palette entries.
std::vector<TPixel32> MakePhotoPixels(int width, int height, bool withAlpha) {
  std::vector<TPixel32> pixels;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> noise(-12, 12);
  auto channel = [&](int v) { return uint8_t(std::clamp(v + noise(random), 0, 255)); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.push_back({channel(x * 255 / width), channel(y * 255 / height), channel((x + y) * 128 / width),
                        withAlpha ? channel(255 - y * 64 / height) : uint8_t(255)});
  return pixels;
}

// Restores the quantizer mask option when a test ends.
class TMaskOption {
 public:
  explicit TMaskOption(int32_t value) { SetImagingOption(OptionQuantizerMask, value); }
  ~TMaskOption() { SetImagingOption(OptionQuantizerMask, 255); }
  TMaskOption(const TMaskOption&) = delete;
  TMaskOption& operator=(const TMaskOption&) = delete;
};

bool BoxHolds(const TColorBox& box, TPixel32 c) {
  return c.A >= box.AMin && c.A <= box.AMax && c.R >= box.RMin && c.R <= box.RMax && c.G >= box.GMin &&
         c.G <= box.GMax && c.B >= box.BMin && c.B <= box.BMax;
}

TEST(Quantizer, FewColoursGetOwnEntriesByPopularity) {
  for (int colors : {100, 256}) {
    SCOPED_TRACE(colors);
    // Colour i occurs i + 1 times, so the popularity order is the reverse of i.
    auto colorOf = [](int i) {
      return TPixel32{uint8_t(i), uint8_t(i * 37), uint8_t(i * 101), uint8_t(255 - (i * 7 & 127))};
    };
    std::vector<TCountedColor> list;
    for (int i = 0; i < colors; ++i) list.push_back({colorOf(i), i + 1});
    const std::vector<TPixel32> pixels = MakePixels(list);
    const TQuantized q = Quantize(pixels);

    for (int k = 0; k < 256; ++k) EXPECT_EQ(q.Palette[size_t(k)], k < colors ? colorOf(colors - 1 - k) : White) << k;
    for (size_t p = 0; p < pixels.size(); ++p) ASSERT_EQ(q.Palette[q.Indices[p]], pixels[p]) << p;
    EXPECT_EQ(QuantizerBoxes().size(), size_t(colors));
  }
}

TEST(Quantizer, SingleColour) {
  const TPixel32 color{40, 80, 120, 200};
  const TQuantized q = Quantize(std::vector<TPixel32>(9, color));
  EXPECT_EQ(q.Palette[0], color);
  for (size_t k = 1; k < 256; ++k) EXPECT_EQ(q.Palette[k], White) << k;
  EXPECT_EQ(q.Indices, std::vector<uint8_t>(9, 0));
}

TEST(Quantizer, AlphaIsQuantizedLikeTheColourChannels) {
  const std::vector<TPixel32> pixels = MakePixels({{{0, 0, 0, 0}, 3}, {{0, 0, 0, 255}, 1}});
  const TQuantized q = Quantize(pixels);
  EXPECT_EQ(q.Palette[0], (TPixel32{0, 0, 0, 0}));
  EXPECT_EQ(q.Palette[1], (TPixel32{0, 0, 0, 255}));
  EXPECT_EQ(q.Palette[2], White);
  for (size_t p = 0; p < pixels.size(); ++p) EXPECT_EQ(q.Indices[p], pixels[p].A == 0 ? 0 : 1);
}

// Mask 0xF0 merges both colours; the box widens back over every colour that masks into
// it, so both unmasked pixels find it. The converter reads the mask from the option.
TEST(Quantizer, MaskMergesColoursAndWidensTheirBox) {
  const TMaskOption option(0xF0);
  const std::vector<TPixel32> pixels = {{16, 16, 16, 255}, {31, 31, 31, 255}};
  std::vector<TPixel32> palette(256);
  std::vector<uint8_t> indices(2, 9);
  ConvertArgbToIndexed(2, reinterpret_cast<const uint8_t*>(pixels.data()), indices.data(), nullptr, palette.data(),
                       *FindFormatInfo(A8R8G8B8), *FindFormatInfo(Index8));

  EXPECT_EQ(palette[0], (TPixel32{16, 16, 16, 240}));
  EXPECT_EQ(palette[1], White);
  EXPECT_EQ(indices, (std::vector<uint8_t>{0, 0}));
  ASSERT_EQ(QuantizerBoxes().size(), 1u);
  const TColorBox& box = QuantizerBoxes()[0];
  EXPECT_EQ(box.Count, 2);
  for (auto [low, high] : {std::pair{box.BMin, box.BMax}, {box.GMin, box.GMax}, {box.RMin, box.RMax}}) {
    EXPECT_EQ(low, 16);
    EXPECT_EQ(high, 31);
  }
  EXPECT_EQ(box.AMin, 240);
  EXPECT_EQ(box.AMax, 255);
}

TEST(Quantizer, SortTakesTheFirstLargestCountAtEachPosition) {
  std::vector<TColorBox> boxes;
  for (int count : {5, 9, 5, 9}) {
    const auto id = uint8_t(boxes.size());
    boxes.push_back({0, 0, 0, 0, 0, 0, 0, 0, count, {id, id, id, id}, NoColorNode, 0});
  }
  SortBoxesByCount(boxes);
  std::vector<int> order;
  for (const TColorBox& box : boxes) order.push_back(box.Color.B);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 0}));
}

// Which box is cut, on which channel and where, seen through the palette order.
TEST(Quantizer, CutsFollowExtentChannelAndSplitValue) {
  auto green = [](int g) { return TPixel32{0, uint8_t(g), 0, 255}; };
  struct Case {
    const char* name;
    std::vector<TCountedColor> colors;
    int32_t colorCount;
    std::vector<TPixel32> palette;
  };
  const Case cases[] = {
      // Boxes {0, 10} and {100, 110} tie; the earlier is cut first, so the boxes end as
      // 0, 100, 10, 110 with counts 5, 9, 5, 9 and sort to 100, 110, 10, 0.
      {"equal extents cut the earlier box",
       {{green(0), 5}, {green(100), 9}, {green(10), 5}, {green(110), 9}},
       4,
       {green(100), green(110), green(10), green(0)}},
      {"the split value stays in the cut box", {{green(0), 1}, {green(1), 1}}, 2, {green(0), green(1)}},
      // In the next four, black and one colour on each of two channels: cutting the
      // first channel keeps black with the second colour, and the first colour goes.
      // Red range 13 and blue range 34 weigh the same (7956): red is cut first.
      {"red is cut before blue at equal weight",
       {{{0, 0, 0, 255}, 1}, {{0, 0, 13, 255}, 1}, {{34, 0, 0, 255}, 1}},
       2,
       {{17, 0, 0, 255}, {0, 0, 13, 255}}},
      // Alpha 100 x 1024 = 102400 against green 85 x 1202 = 102170.
      {"alpha outweighs green", {{{0, 0, 0, 0}, 1}, {{0, 0, 0, 100}, 1}, {{0, 85, 0, 0}, 1}}, 2,
       {{0, 42, 0, 0}, {0, 0, 0, 100}}},
      // Red 99 x 612 = 60588 against green 50 x 1202 = 60100.
      {"red outweighs green", {{green(0), 1}, {{0, 0, 99, 255}, 1}, {green(50), 1}}, 2,
       {green(25), {0, 0, 99, 255}}},
      // Blue 255 x 234 = 59670 against green 49 x 1202 = 58898.
      {"blue outweighs green", {{green(0), 1}, {{255, 0, 0, 255}, 1}, {green(49), 1}}, 2,
       {green(24), {255, 0, 0, 255}}},
      // (10 + 2 * 11) / 3 = 10.67 truncates to 10.
      {"averages are weighted and truncated",
       {{green(10), 1}, {green(11), 2}, {green(200), 1}},
       2,
       {green(10), green(200)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TPixel32> pixels = MakePixels(c.colors);
    const TQuantized q = Quantize(pixels, 255, c.colorCount);
    EXPECT_EQ(q.Palette, c.palette);
    for (size_t p = 0; p < pixels.size(); ++p) ASSERT_TRUE(BoxHolds(QuantizerBoxes()[q.Indices[p]], pixels[p]));
  }
}

TEST(Quantizer, FloatSourceIsClampedToBytes) {
  // B, G, R, A; red above 1.0 counts as 255, and both pixels are one colour.
  const float pixels[] = {0.0f, 0.5f, 1.5f, 1.0f, 0.0f, 0.5f, 1.0f, 7.0f};
  std::vector<TPixel32> palette(256);
  std::vector<uint8_t> indices(2, 9);
  ConvertFloatToIndexed(2, reinterpret_cast<const uint8_t*>(pixels), indices.data(), nullptr, palette.data(),
                        *FindFormatInfo(A32R32G32B32F), *FindFormatInfo(Index8));
  EXPECT_EQ(palette[0], (TPixel32{0, 128, 255, 255}));
  EXPECT_EQ(palette[1], White);
  EXPECT_EQ(indices, (std::vector<uint8_t>{0, 0}));
}

// Far more colours than entries: every entry is used, every pixel lies in the box it is
// mapped to, the first such box in palette order, and each entry is the truncated
// average of the pixels of its box. Masks that are no run of top bits make widened
// boxes overlap, so there the first box matters.
TEST(Quantizer, ManyColoursMapIntoTheirBoxes) {
  const std::vector<TPixel32> pixels = MakePhotoPixels(96, 80, true);
  for (uint8_t mask : {uint8_t(0xFF), uint8_t(0xF0), uint8_t(0x5A)}) {
    SCOPED_TRACE(int(mask));
    const TQuantized q = Quantize(pixels, mask);
    const std::span<const TColorBox> boxes = QuantizerBoxes();
    ASSERT_EQ(boxes.size(), 256u);
    for (size_t k = 0; k < 256; ++k) EXPECT_EQ(q.Palette[k], boxes[k].Color) << k;
    for (size_t k = 1; k < 256; ++k) EXPECT_GE(boxes[k - 1].Count, boxes[k].Count) << k;

    std::vector<std::array<int64_t, 5>> sums(256, {0, 0, 0, 0, 0});
    for (size_t p = 0; p < pixels.size(); ++p) {
      const TPixel32 c = pixels[p];
      ASSERT_TRUE(BoxHolds(boxes[q.Indices[p]], c)) << p;
      ASSERT_EQ(q.Indices[p], FindBox(boxes, c)) << p;
      auto& s = sums[q.Indices[p]];
      s[0] += c.B, s[1] += c.G, s[2] += c.R, s[3] += c.A, s[4] += 1;
    }
    if (mask != 0xFF) continue;
    // Unmasked, the boxes are disjoint: each one's pixels are exactly those mapped to it.
    for (size_t k = 0; k < 256; ++k) {
      const auto& s = sums[k];
      ASSERT_EQ(s[4], boxes[k].Count) << k;
      EXPECT_EQ(q.Palette[k], (TPixel32{uint8_t(s[0] / s[4]), uint8_t(s[1] / s[4]), uint8_t(s[2] / s[4]),
                                        uint8_t(s[3] / s[4])}))
          << k;
    }
  }
}

// The inline readers of A8R8G8B8 and R8G8B8 agree with the generic reader of the
// 16-bit formats holding the same colours.
TEST(Quantizer, SourceFormatsHoldingTheSameColoursQuantizeAlike) {
  const std::vector<TPixel32> pixels = MakePhotoPixels(40, 30, true);
  std::vector<uint8_t> rgb, rgb16, argb16;
  auto word = [](std::vector<uint8_t>& out, uint8_t v) {
    const uint16_t w = uint16_t(v * 257);
    out.push_back(uint8_t(w));
    out.push_back(uint8_t(w >> 8));
  };
  for (const TPixel32& c : pixels) {
    rgb.insert(rgb.end(), {c.B, c.G, c.R});
    for (uint8_t v : {c.B, c.G, c.R}) word(rgb16, v);
    for (uint8_t v : {c.B, c.G, c.R, c.A}) word(argb16, v);
  }
  const auto count = int32_t(pixels.size());
  const TQuantized argb = Quantize(pixels.data(), count, A8R8G8B8, 0xFC);
  const TQuantized argbWide = Quantize(argb16.data(), count, A16R16G16B16, 0xFC);
  EXPECT_EQ(argb.Palette, argbWide.Palette);
  EXPECT_EQ(argb.Indices, argbWide.Indices);
  const TQuantized packed = Quantize(rgb.data(), count, R8G8B8, 0xFC);
  const TQuantized packedWide = Quantize(rgb16.data(), count, R16G16B16, 0xFC);
  EXPECT_EQ(packed.Palette, packedWide.Palette);
  EXPECT_EQ(packed.Indices, packedWide.Indices);
  EXPECT_NE(argb.Palette, packed.Palette);
}

// The phases may run in separate calls; counting without building leaves nodes that
// the next clearing drops, and mapping alone uses the boxes of the last build.
TEST(Quantizer, PhasesRunSeparately) {
  const std::vector<TPixel32> pixels = MakePhotoPixels(32, 32, false);
  const TQuantized whole = Quantize(pixels);

  const std::vector<TPixel32> other = MakePixels({{{1, 2, 3, 4}, 5}});
  Quantize(other.data(), 5, A8R8G8B8, 255, 256, QuantizeClearHistogram | QuantizeAddToHistogram);
  const auto count = int32_t(pixels.size());
  Quantize(pixels.data(), count, A8R8G8B8, 255, 256, QuantizeClearHistogram);
  Quantize(pixels.data(), count / 2, A8R8G8B8, 255, 256, QuantizeAddToHistogram);
  Quantize(pixels.data() + count / 2, count - count / 2, A8R8G8B8, 255, 256, QuantizeAddToHistogram);
  const TQuantized built = Quantize(pixels.data(), count, A8R8G8B8, 255, 256, QuantizeBuildPalette);
  const TQuantized mapped = Quantize(pixels.data(), count, A8R8G8B8, 255, 256, QuantizeMapPixels);
  EXPECT_EQ(built.Palette, whole.Palette);
  EXPECT_EQ(mapped.Indices, whole.Indices);
}

// A run of no pixels leaves one empty box; it averages to zero instead of dividing by
// its count of zero.
TEST(Quantizer, EmptyRunGivesOneZeroEntry) {
  const TQuantized q = Quantize(nullptr, 0, A8R8G8B8, 255);
  EXPECT_EQ(q.Palette[0], (TPixel32{0, 0, 0, 0}));
  for (size_t k = 1; k < 256; ++k) EXPECT_EQ(q.Palette[k], White) << k;
  EXPECT_EQ(QuantizerBoxes().size(), 1u);
}

// The colour count is clamped to 2..4096: the palette buffers here hold exactly the
// clamped number of entries.
TEST(Quantizer, ColourCountIsClamped) {
  const std::vector<TPixel32> pixels = MakePhotoPixels(96, 80, true);
  const auto count = int32_t(pixels.size());
  std::vector<uint8_t> indices(pixels.size());
  for (auto [asked, made] : {std::pair{1, 2}, {-7, 2}, {5000, 4096}}) {
    std::vector<TPixel32> palette(static_cast<size_t>(made));
    QuantizePixels(count, reinterpret_cast<const uint8_t*>(pixels.data()), indices.data(), QuantizeAllPhases,
                   palette.data(), 255, asked, *FindFormatInfo(Index8), *FindFormatInfo(A8R8G8B8));
    EXPECT_EQ(QuantizerBoxes().size(), size_t(made)) << asked;
  }
}

}  // namespace
