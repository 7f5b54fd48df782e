// Nearest-neighbour stretching and the separable filtered resampler: one tap table per
// axis, a vertical pass into a row of float accumulators, then a horizontal pass out of it
// (the byte-mode row kernels are in ResamplerKernels.cpp and ResamplerSimd.cpp).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include <imaging/ImagingFormats.h>
#include "ResamplerKernels.h"
#include "KernelTable.h"

namespace imaging {

// Centres, weights and sums are single precision at every step; an evaluation method that
// kept intermediates wider would move taps and change written bytes (and the build's
// -ffp-contract=off keeps every product rounded before it is added).
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

namespace {

[[nodiscard]] int32_t ClampIndex(int64_t j, int32_t first, int32_t last) {
  return static_cast<int32_t>(j < first ? first : (j > last ? last : j));
}

/// Edge pixels repeat: a candidate outside the source range takes the nearest edge.
void AppendTap(TCluster& cluster, int64_t j, float weight, int32_t first, int32_t last) {
  if (weight != 0.0f) cluster.push_back({ClampIndex(j, first, last), weight});
}

/// Moves the rounding error of the weights onto the middle tap (the earlier of two), so
/// that a constant image stays constant; the other weights keep their kernel values.
void NormaliseCluster(TCluster& cluster) {
  if (cluster.empty()) return;
  float sum = 0.0f;
  for (const TSourceTap& tap : cluster) sum += tap.Weight;
  if (sum != 1.0f) cluster[(cluster.size() - 1) / 2].Weight -= sum - 1.0f;
}

/// What both passes need to know about one call.
struct TResampleJob {
  const uint8_t* Source;
  int32_t SourceWidth;
  uint8_t* Target;
  int32_t TargetWidth;
  int32_t Dx, Dy;
  const TMappingTable* Columns;
  const TMappingTable* Rows;
  int32_t X0, Span;  ///< the source columns the horizontal taps reach: X0 .. X0 + Span - 1
};

[[nodiscard]] size_t PixelOffset(int32_t x, int32_t y, int32_t width, int32_t bytesPerPixel) {
  return (size_t(y) * size_t(width) + size_t(x)) * size_t(bytesPerPixel);
}

/// Byte-per-channel formats. The accumulator row holds all B bytes of each pixel, so the
/// vertical pass is one run over contiguous bytes; only the first C channels are written.
/// The unfiltered fourth byte of X8R8G8B8 is written as 0.
void ResampleBytes(const TResampleJob& job, int32_t bytes, int32_t channels) {
  const resampling::TByteKernels& kernels = Kernels().Resampler;
  const resampling::THorizontalPass horizontal = kernels.Horizontal[bytes];
  const TMappingTable& rows = *job.Rows;
  const TMappingTable& columns = *job.Columns;

  // The column taps laid out flat once, as offsets into the accumulator row.
  std::vector<uint32_t> first(columns.size() + 1);
  for (size_t c = 0; c < columns.size(); ++c) first[c + 1] = first[c] + uint32_t(columns[c].size());
  std::vector<resampling::TFlatTap> columnTaps;
  columnTaps.reserve(first.back());
  for (const TCluster& cluster : columns)
    for (const TSourceTap& tap : cluster) columnTaps.push_back({(tap.Index - job.X0) * bytes, tap.Weight});
  const resampling::TFlatTaps flatColumns{first.data(), columnTaps.data(), columns.size()};

  size_t mostTaps = 0;
  for (const TCluster& cluster : rows) mostTaps = std::max(mostTaps, cluster.size());
  std::vector<const uint8_t*> sources(mostTaps);
  std::vector<float> rowWeights(mostTaps);
  const size_t runLength = size_t(job.Span) * size_t(bytes);
  std::vector<float> row(runLength + resampling::AccumulatorPadding);

  for (size_t r = 0; r < rows.size(); ++r) {
    const TCluster& cluster = rows[r];
    for (size_t t = 0; t < cluster.size(); ++t) {
      sources[t] = job.Source + PixelOffset(job.X0, cluster[t].Index, job.SourceWidth, bytes);
      rowWeights[t] = cluster[t].Weight;
    }
    kernels.Vertical(row.data(), runLength, sources.data(), rowWeights.data(), cluster.size());
    uint8_t* target = job.Target + PixelOffset(job.Dx, job.Dy + int32_t(r), job.TargetWidth, bytes);
    horizontal(row.data(), target, flatColumns, channels);
  }
}

/// Every other format, through the descriptor's float routines; all four channels are
/// filtered and the store clamps as the format does.
void ResampleFloats(const TResampleJob& job, const TImageFormatInfo& info, const TPalette32* sourcePalette,
                    const TPalette32* targetPalette) {
  const int32_t bytes = info.BytesPerPixel;
  const TLoadPixelFPFunc load = info.LoadPixelFP;
  const TStorePixelFPFunc store = info.StorePixelFP;
  std::vector<TPixelFP> row(size_t(job.Span));
  const TMappingTable& rows = *job.Rows;
  const TMappingTable& columns = *job.Columns;

  for (size_t r = 0; r < rows.size(); ++r) {
    std::fill(row.begin(), row.end(), TPixelFP{0.0f, 0.0f, 0.0f, 0.0f});
    for (const TSourceTap& tap : rows[r]) {
      const uint8_t* source = job.Source + PixelOffset(job.X0, tap.Index, job.SourceWidth, bytes);
      const float w = tap.Weight;
      for (TPixelFP& acc : row) {
        const TPixelFP p = load(source, &info, sourcePalette);
        acc.B += w * p.B;
        acc.G += w * p.G;
        acc.R += w * p.R;
        acc.A += w * p.A;
        source += bytes;
      }
    }

    uint8_t* target = job.Target + PixelOffset(job.Dx, job.Dy + int32_t(r), job.TargetWidth, bytes);
    for (size_t c = 0; c < columns.size(); ++c, target += bytes) {
      TPixelFP sum{0.0f, 0.0f, 0.0f, 0.0f};
      for (const TSourceTap& tap : columns[c]) {
        const TPixelFP& p = row[size_t(tap.Index - job.X0)];
        sum.B += tap.Weight * p.B;
        sum.G += tap.Weight * p.G;
        sum.R += tap.Weight * p.R;
        sum.A += tap.Weight * p.A;
      }
      store(target, &info, targetPalette, sum);
    }
  }
}

/// Nearest-neighbour rows for one pixel size. The steps are 16.16 fixed point, taken in
/// 64 bits so that source extents of 32768 and more do not overflow; below that the
/// positions equal those of 32-bit stepping.
template <int32_t B>
void StretchPixels(const uint8_t* source, int32_t sourceWidth, int32_t sx, int32_t sy, uint8_t* target,
                   int32_t targetWidth, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int64_t xStep,
                   int64_t yStep) {
  int64_t yPos = 0;
  for (int32_t r = 0; r < dh; ++r, yPos += yStep) {
    const uint8_t* sourceRow = source + PixelOffset(sx, sy + int32_t(yPos >> 16), sourceWidth, B);
    uint8_t* out = target + PixelOffset(dx, dy + r, targetWidth, B);
    int64_t xPos = 0;
    for (int32_t c = 0; c < dw; ++c, xPos += xStep, out += B)
      std::memcpy(out, sourceRow + size_t(xPos >> 16) * B, B);
  }
}

}  // namespace

TMappingTable BuildMappingTable(int32_t targetStart, int32_t targetEnd, int32_t sourceStart, int32_t sourceEnd,
                                TFilterFunction kernel, float radius) {
  const int64_t n = int64_t(targetEnd) - targetStart;
  const int64_t m = int64_t(sourceEnd) - sourceStart;
  TMappingTable table;
  if (n <= 0 || m <= 0) return table;
  table.resize(size_t(n));
  if (m == 1) {
    for (TCluster& cluster : table) cluster.assign(1, TSourceTap{sourceStart, 1.0f});
    return table;
  }

  const int32_t first = sourceStart;
  const int32_t last = sourceEnd - 1;
  const float scale = static_cast<float>(n) / static_cast<float>(m);
  const float start = static_cast<float>(sourceStart);

  if (scale >= 1.0f) {
    // Enlarging or keeping the size: the kernel at its own width around each centre.
    const float step = 1.0f / scale;
    for (int64_t i = 0; i < n; ++i) {
      const float centre = start - 0.5f + (static_cast<float>(i) + 0.5f) * step;
      const int64_t low = static_cast<int64_t>(std::floor(centre - radius));
      const int64_t high = static_cast<int64_t>(std::ceil(centre + radius));
      TCluster& cluster = table[size_t(i)];
      cluster.reserve(size_t(high - low + 1));
      for (int64_t j = low; j <= high; ++j) AppendTap(cluster, j, kernel(centre - static_cast<float>(j)), first, last);
      NormaliseCluster(cluster);
    }
  } else {
    // Reducing: the kernel stretched by 1 / scale so that it covers every source pixel.
    const float support = radius / scale;
    for (int64_t i = 0; i < n; ++i) {
      const float centre = (static_cast<float>(i) + 0.5f) / scale + start - 0.5f;
      const int64_t low = static_cast<int64_t>(std::floor(centre - support));
      const int64_t high = static_cast<int64_t>(std::ceil(centre + support));
      TCluster& cluster = table[size_t(i)];
      cluster.reserve(size_t(high - low + 1));
      for (int64_t j = low; j <= high; ++j)
        AppendTap(cluster, j, scale * kernel((centre - static_cast<float>(j)) * scale), first, last);
      // The centre lies inside the source range; clamping only guards against rounding
      // of very large coordinates.
      if (cluster.empty())
        cluster.push_back({ClampIndex(static_cast<int64_t>(std::floor(centre)), first, last), 1.0f});
      NormaliseCluster(cluster);
    }
  }
  return table;
}

void MappingRange(const TMappingTable& table, int32_t& lowest, int32_t& highest) {
  lowest = INT32_MAX;
  highest = INT32_MIN;
  for (const TCluster& cluster : table)
    for (const TSourceTap& tap : cluster) {
      lowest = std::min(lowest, tap.Index);
      highest = std::max(highest, tap.Index);
    }
  // A table without taps reaches no column.
  if (lowest > highest) {
    lowest = 0;
    highest = -1;
  }
}

void StretchNearest(const TImageData& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, TImageData& target,
                    int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
  const TImageFormatInfo* info = FindFormatInfo(source.Format);
  // Empty rectangles draw nothing (and would divide by zero).
  if (info == nullptr || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const int64_t xStep = (int64_t(sw) << 16) / dw;
  const int64_t yStep = (int64_t(sh) << 16) / dh;
  const auto* from = static_cast<const uint8_t*>(source.Pixels);
  auto* to = static_cast<uint8_t*>(target.Pixels);
  const int32_t sourceWidth = source.Width;
  const int32_t targetWidth = target.Width;
  switch (info->BytesPerPixel) {
    case 1:
      return StretchPixels<1>(from, sourceWidth, sx, sy, to, targetWidth, dx, dy, dw, dh, xStep, yStep);
    case 2:
      return StretchPixels<2>(from, sourceWidth, sx, sy, to, targetWidth, dx, dy, dw, dh, xStep, yStep);
    case 3:
      return StretchPixels<3>(from, sourceWidth, sx, sy, to, targetWidth, dx, dy, dw, dh, xStep, yStep);
    case 4:
      return StretchPixels<4>(from, sourceWidth, sx, sy, to, targetWidth, dx, dy, dw, dh, xStep, yStep);
    case 6:
      return StretchPixels<6>(from, sourceWidth, sx, sy, to, targetWidth, dx, dy, dw, dh, xStep, yStep);
    case 8:
      return StretchPixels<8>(from, sourceWidth, sx, sy, to, targetWidth, dx, dy, dw, dh, xStep, yStep);
    case 16:
      return StretchPixels<16>(from, sourceWidth, sx, sy, to, targetWidth, dx, dy, dw, dh, xStep, yStep);
    default:
      return;  // no pixel of another size can be copied
  }
}

void ResampleRect(const TImageData& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, TImageData& target,
                  int32_t dx, int32_t dy, int32_t dw, int32_t dh, TFilterFunction kernel, float radius) {
  const TImageFormatInfo* info = FindFormatInfo(source.Format);
  // Block formats have no pixels to address; their callers convert them first.
  if (info == nullptr || info->BytesPerPixel <= 0) return;
  const TMappingTable columns = BuildMappingTable(dx, dx + dw, sx, sx + sw, kernel, radius);
  // Square work (every mip level of a square texture) has one table for both axes.
  const bool sameAxes = dx == dy && dw == dh && sx == sy && sw == sh;
  const TMappingTable ownRows =
      sameAxes ? TMappingTable{} : BuildMappingTable(dy, dy + dh, sy, sy + sh, kernel, radius);
  const TMappingTable& rows = sameAxes ? columns : ownRows;
  if (columns.empty() || rows.empty()) return;
  int32_t x0 = 0, x1 = 0;
  MappingRange(columns, x0, x1);

  const TResampleJob job{static_cast<const uint8_t*>(source.Pixels),
                         source.Width,
                         static_cast<uint8_t*>(target.Pixels),
                         target.Width,
                         dx,
                         dy,
                         &columns,
                         &rows,
                         x0,
                         x1 - x0 + 1};
  const int32_t bytes = info->BytesPerPixel;
  const int32_t channels = info->ChannelCount;
  if (!info->IsPacked && channels > 0 && bytes / channels == 1 && bytes <= 4)
    return ResampleBytes(job, bytes, channels);
  ResampleFloats(job, *info, source.Palette, target.Palette);
}

void StretchFiltered(const TImageData& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, TImageData& target,
                     int32_t dx, int32_t dy, int32_t dw, int32_t dh, TResampleFilter filter) {
  // A value outside the table has no kernel; nothing is drawn.
  if (filter < 0 || filter >= FilterCount) return;
  const TFilterEntry& entry = FilterTable[filter];
  ResampleRect(source, sx, sy, sw, sh, target, dx, dy, dw, dh, entry.Kernel, entry.Radius);
}

}  // namespace imaging
