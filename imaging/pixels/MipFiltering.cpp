// Mip chains made in floating point. Level 0 is read once into four float channels (RGB
// decoded from sRGB to linear light, or to a unit vector for normal maps, alpha as it is);
// each level is filtered from the unrounded level before it with a kernel of the filter
// table, normal vectors renormalised, and only then rounded to 8 bits per channel, its
// alpha scaled to keep level 0's alpha-test coverage when asked.
#include "MipFiltering.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <imaging/ImagingFormats.h>

namespace imaging {

namespace {

/// One level in float channels R, G, B, A per texel.
struct TFloatLevel {
  int32_t Width = 0, Height = 0;
  std::vector<float> Texels;
};

/// sRGB to linear light and back, exactly: the decoded value of every byte, and the linear
/// values at which the encoded byte steps up (the decoded midpoints between codes), so that
/// encoding rounds to the nearest code.
struct TSrgbTables {
  float Decoded[256];
  float Steps[256];  // Steps[b]: the lowest linear value that encodes to b or more
  TSrgbTables() {
    const auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    for (int32_t c = 0; c < 256; ++c) Decoded[c] = float(decode(c / 255.0));
    Steps[0] = -INFINITY;
    for (int32_t b = 1; b < 256; ++b) Steps[b] = float(decode((b - 0.5) / 255.0));
  }
  [[nodiscard]] uint8_t Encode(float v) const {
    int32_t low = 0;
    for (int32_t step = 128; step > 0; step >>= 1)
      if (low + step < 256 && Steps[low + step] <= v) low += step;
    return uint8_t(low);
  }
};

[[nodiscard]] uint8_t RoundToByte(float v) {
  const float r = std::floor(v + 0.5f);
  return uint8_t(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
}

/// Level 0 as floats, from its A8R8G8B8 bytes (B, G, R, A).
TFloatLevel ReadLevel(const TImageData& argb, const TMipSettings& settings, const TSrgbTables& srgb) {
  TFloatLevel level{argb.Width, argb.Height, std::vector<float>(size_t(argb.Width) * size_t(argb.Height) * 4)};
  const auto* bytes = static_cast<const uint8_t*>(argb.Pixels);
  for (size_t i = 0; i < level.Texels.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      const uint8_t v = bytes[i + 2 - c];
      level.Texels[i + c] = settings.NormalMap     ? 2.0f * float(v) / 255.0f - 1.0f
                            : settings.LinearLight ? srgb.Decoded[v]
                                                   : float(v) / 255.0f;
    }
    level.Texels[i + 3] = float(bytes[i + 3]) / 255.0f;
  }
  return level;
}

/// The level below: each axis halved (odd sizes round down, 1 stays 1), filtered
/// separably with the kernel, columns first, sums in tap order.
TFloatLevel HalveLevel(const TFloatLevel& source, const TFilterEntry& filter) {
  TFloatLevel target{std::max(1, source.Width >> 1), std::max(1, source.Height >> 1), {}};
  target.Texels.assign(size_t(target.Width) * size_t(target.Height) * 4, 0.0f);
  const TMappingTable columns = BuildMappingTable(0, target.Width, 0, source.Width, filter.Kernel, filter.Radius);
  const TMappingTable rows = BuildMappingTable(0, target.Height, 0, source.Height, filter.Kernel, filter.Radius);
  std::vector<float> row(size_t(source.Width) * 4);
  for (int32_t y = 0; y < target.Height; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (const TSourceTap& tap : rows[size_t(y)]) {
      const float* in = &source.Texels[size_t(tap.Index) * size_t(source.Width) * 4];
      for (size_t i = 0; i < row.size(); ++i) row[i] += tap.Weight * in[i];
    }
    float* out = &target.Texels[size_t(y) * size_t(target.Width) * 4];
    for (int32_t x = 0; x < target.Width; ++x, out += 4)
      for (const TSourceTap& tap : columns[size_t(x)])
        for (size_t c = 0; c < 4; ++c) out[c] += tap.Weight * row[size_t(tap.Index) * 4 + c];
  }
  return target;
}

/// Every texel's RGB made a unit vector again (a zero vector stays as it is).
void Renormalise(TFloatLevel& level) {
  for (size_t i = 0; i < level.Texels.size(); i += 4) {
    float* v = &level.Texels[i];
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) v[0] /= length, v[1] /= length, v[2] /= length;
  }
}

/// The factor for the level's alpha (in 0..255) that gives as near `wanted` texels as the
/// level allows an alpha of at least threshold after rounding: the wanted-th largest alpha
/// is put just at the rounding edge of the threshold. 1 when no texel has any alpha.
float CoverageScale(const TFloatLevel& level, int32_t threshold, int64_t wanted) {
  std::vector<float> alphas(level.Texels.size() / 4);
  for (size_t i = 0; i < alphas.size(); ++i) alphas[i] = level.Texels[i * 4 + 3] * 255.0f;
  const float edge = float(threshold) - 0.5f;
  const int64_t count = int64_t(alphas.size());
  wanted = std::clamp<int64_t>(wanted, 0, count);
  std::nth_element(alphas.begin(), alphas.begin() + (wanted > 0 ? wanted - 1 : 0), alphas.end(), std::greater<>());
  const float pivot = alphas[size_t(wanted > 0 ? wanted - 1 : 0)];
  if (!(pivot > 0.0f)) return 1.0f;  // too few texels have any alpha: nothing to scale
  float scale = edge / pivot;
  if (wanted == 0) {
    // No texel may reach the threshold: just below the largest alpha's edge.
    scale = std::nextafter(scale, 0.0f);
    while (scale > 0.0f && pivot * scale >= edge) scale = std::nextafter(scale, 0.0f);
    return scale;
  }
  while (pivot * scale < edge) scale = std::nextafter(scale, INFINITY);
  // Texels that share the pivot's alpha cross the threshold together: when leaving them
  // all below it comes closer to the wanted count, the scale stays just short of it.
  const int64_t above = std::count_if(alphas.begin(), alphas.end(), [&](float a) { return a > pivot; });
  const int64_t atOrAbove = std::count_if(alphas.begin(), alphas.end(), [&](float a) { return a >= pivot; });
  if (wanted - above < atOrAbove - wanted) {
    while (scale > 0.0f && pivot * scale >= edge) scale = std::nextafter(scale, 0.0f);
  }
  // A level that already comes as close keeps its alpha.
  const auto covered = [&](float factor) {
    return int64_t(std::count_if(alphas.begin(), alphas.end(), [&](float a) { return a * factor >= edge; }));
  };
  const auto distance = [&](int64_t count) { return count > wanted ? count - wanted : wanted - count; };
  return distance(covered(1.0f)) <= distance(covered(scale)) ? 1.0f : scale;
}

/// Writes a float level into an A8R8G8B8 image.
void WriteLevel(const TFloatLevel& level, const TMipSettings& settings, const TSrgbTables& srgb, float alphaScale,
                TImageData& image) {
  CreateImageForOverwrite(level.Width, level.Height, A8R8G8B8, image);
  auto* bytes = static_cast<uint8_t*>(image.Pixels);
  for (size_t i = 0; i < level.Texels.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      const float v = level.Texels[i + c];
      bytes[i + 2 - c] = settings.NormalMap     ? RoundToByte((v + 1.0f) * 127.5f)
                         : settings.LinearLight ? srgb.Encode(v)
                                                : RoundToByte(v * 255.0f);
    }
    bytes[i + 3] = RoundToByte(level.Texels[i + 3] * 255.0f * alphaScale);
  }
}

}  // namespace

TMipSettings TMipSettings::FromOptions() {
  const auto read = [](int32_t id, int32_t fallback) {
    const int32_t value = GetImagingOption(id);
    return value == InvalidOptionValue ? fallback : CheckOptionValue(id, value);
  };
  TMipSettings settings;
  settings.Filter = read(OptionMipFilter, -1);
  settings.LinearLight = read(OptionMipLinearLight, 0) != 0;
  settings.AlphaCoverage = read(OptionMipAlphaCoverage, 0);
  settings.NormalMap = read(OptionMipNormalMap, 0) != 0;
  return settings;
}

void BuildFilteredLevels(const TMipSettings& settings, TDynImageDataArray& levels) {
  if (levels.size() < 2) return;
  const int32_t filter = settings.Filter >= 0
                             ? settings.Filter
                             : CheckOptionValue(OptionResampleFilter, GetImagingOption(OptionResampleFilter));
  const TSrgbTables srgb;
  TImageData argb{};
  TFloatLevel level;
  int64_t coverage = 0;
  try {
    DuplicateImage(levels[0], argb);
    ConvertImageFormat(argb, A8R8G8B8);
    level = ReadLevel(argb, settings, srgb);
    if (settings.AlphaCoverage > 0) {
      const auto* bytes = static_cast<const uint8_t*>(argb.Pixels);
      for (size_t i = 3; i < size_t(argb.Size); i += 4) coverage += bytes[i] >= settings.AlphaCoverage ? 1 : 0;
    }
    ReleaseImage(argb);
  } catch (...) {
    ReleaseImage(argb);
    throw;
  }
  const double share = double(coverage) / (double(level.Width) * double(level.Height));
  for (size_t i = 1; i < levels.size(); ++i) {
    level = HalveLevel(level, FilterTable[filter]);
    if (settings.NormalMap) Renormalise(level);
    float alphaScale = 1.0f;
    if (settings.AlphaCoverage > 0) {
      const auto wanted = int64_t(std::llround(share * double(level.Width) * double(level.Height)));
      alphaScale = CoverageScale(level, settings.AlphaCoverage, wanted);
    }
    WriteLevel(level, settings, srgb, alphaScale, levels[i]);
    if (levels[i].Format != levels[0].Format) ConvertImageFormat(levels[i], levels[0].Format);
  }
}

}  // namespace imaging
