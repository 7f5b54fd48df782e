// The ten resampling kernels and the filter table that pairs each with its radius.
// Kernels take and return single-precision values; each is evaluated in double and
// rounded to float once, on return.
#include <cmath>
#include <numbers>
#include <string_view>

#include <imaging/ImagingFormats.h>

namespace imaging {

namespace {

constexpr double Pi = std::numbers::pi;

/// sin(pi t) / (pi t), 1 at t = 0.
double Sinc(double t) {
  if (t == 0.0) return 1.0;
  const double a = Pi * t;
  return std::sin(a) / a;
}

// The box is closed on the right so that a half-integer distance belongs to one pixel only.
float BoxKernel(float x) { return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f; }

float TriangleKernel(float x) {
  const double a = std::fabs(double(x));
  return a < 1.0 ? float(1.0 - a) : 0.0f;
}

float CosineKernel(float x) {
  const double a = std::fabs(double(x));
  return a < 1.0 ? float((std::cos(Pi * double(x)) + 1.0) / 2.0) : 0.0f;
}

float HermiteKernel(float x) {
  const double a = std::fabs(double(x));
  return a < 1.0 ? float(2.0 * a * a * a - 3.0 * a * a + 1.0) : 0.0f;
}

float QuadraticKernel(float x) {
  const double a = std::fabs(double(x));
  if (a < 0.5) return float(0.75 - a * a);
  if (a < 1.5) {
    const double t = a - 1.5;
    return float(0.5 * t * t);
  }
  return 0.0f;
}

// No cut-off of its own: the radius alone bounds the taps.
float GaussianKernel(float x) {
  const double v = double(x);
  return float(std::sqrt(2.0 / Pi) * std::exp(-2.0 * v * v));
}

float BSplineKernel(float x) {
  const double a = std::fabs(double(x));
  if (a < 1.0) return float(0.5 * a * a * a - a * a + 2.0 / 3.0);
  if (a < 2.0) {
    const double t = 2.0 - a;
    return float(t * t * t / 6.0);
  }
  return 0.0f;
}

float Lanczos3Kernel(float x) {
  const double v = double(x);
  return std::fabs(v) < 3.0 ? float(Sinc(v) * Sinc(v / 3.0)) : 0.0f;
}

// Mitchell-Netravali with B = C = 1/3.
float MitchellKernel(float x) {
  const double a = std::fabs(double(x));
  if (a < 1.0) return float((7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0);
  if (a < 2.0) return float((-(7.0 / 3.0) * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0);
  return 0.0f;
}

float CatmullRomKernel(float x) {
  const double a = std::fabs(double(x));
  if (a < 1.0) return float((3.0 * a * a * a - 5.0 * a * a + 2.0) / 2.0);
  if (a < 2.0) return float((-a * a * a + 5.0 * a * a - 8.0 * a + 4.0) / 2.0);
  return 0.0f;
}

}  // namespace

const TFilterEntry FilterTable[FilterCount] = {
    {BoxKernel, 1.0f},        // FilterBox
    {TriangleKernel, 1.0f},   // FilterTriangle
    {CosineKernel, 1.0f},     // FilterCosine
    {HermiteKernel, 1.0f},    // FilterHermite
    {QuadraticKernel, 1.5f},  // FilterQuadratic
    {GaussianKernel, 1.25f},  // FilterGaussian
    {BSplineKernel, 2.0f},    // FilterBSpline
    {Lanczos3Kernel, 3.0f},   // FilterLanczos3
    {MitchellKernel, 2.0f},   // FilterMitchell
    {CatmullRomKernel, 2.0f}, // FilterCatmullRom
};

const char* const FilterNames[FilterCount] = {
    "box", "triangle", "cosine", "hermite", "quadratic", "gaussian", "bspline", "lanczos3", "mitchell", "catmullrom",
};

int32_t FindFilterByName(std::string_view name) {
  for (int32_t filter = 0; filter < FilterCount; ++filter) {
    const std::string_view known = FilterNames[filter];
    if (known.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      const char c = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
      same = c == known[i];
    }
    if (same) return filter;
  }
  return -1;
}

}  // namespace imaging
