// The filter table: kernel values at chosen points, the radii, and the symmetry of every
// kernel but the half-open box.
#include <gtest/gtest.h>

#include <cmath>

#include <imaging/ImagingFormats.h>

using namespace imaging;

namespace {

// One sample of a kernel: its value at the signed distance X from the centre. Negative distances
// are included because the box treats its two sides differently, with 1 at 0.5 but 0 at -0.5.
struct TKernelPoint {
  TResampleFilter Filter;
  float X;
  float Expected;
};

// Points on both sides of every piece boundary and the radius; the Gaussian has no
// cut-off, and Lanczos3 vanishes at the integers.
constexpr TKernelPoint KernelPoints[] = {
    {FilterBox, 0.0f, 1.0f},           {FilterBox, 0.5f, 1.0f},
    {FilterBox, -0.5f, 0.0f},          {FilterBox, 0.75f, 0.0f},
    {FilterTriangle, 0.0f, 1.0f},      {FilterTriangle, 0.25f, 0.75f},
    {FilterTriangle, -0.5f, 0.5f},     {FilterTriangle, 1.0f, 0.0f},
    {FilterCosine, 0.0f, 1.0f},        {FilterCosine, 0.25f, 0.85355339f},
    {FilterCosine, 0.5f, 0.5f},        {FilterCosine, 1.0f, 0.0f},
    {FilterHermite, 0.0f, 1.0f},       {FilterHermite, 0.25f, 0.84375f},
    {FilterHermite, -0.5f, 0.5f},      {FilterHermite, 1.0f, 0.0f},
    {FilterQuadratic, 0.0f, 0.75f},    {FilterQuadratic, 0.25f, 0.6875f},
    {FilterQuadratic, 0.5f, 0.5f},     {FilterQuadratic, -1.0f, 0.125f},
    {FilterQuadratic, 1.5f, 0.0f},     {FilterGaussian, 0.0f, 0.79788458f},
    {FilterGaussian, -0.5f, 0.48394144f}, {FilterGaussian, 1.0f, 0.10798193f},
    {FilterGaussian, 2.5f, 2.9734390e-6f}, {FilterBSpline, 0.0f, 0.66666669f},
    {FilterBSpline, 0.5f, 0.47916666f},   {FilterBSpline, 1.0f, 0.16666667f},
    {FilterBSpline, -1.5f, 0.020833334f}, {FilterBSpline, 2.0f, 0.0f},
    {FilterLanczos3, 0.0f, 1.0f},      {FilterLanczos3, 0.25f, 0.89006704f},
    {FilterLanczos3, -0.5f, 0.60792708f}, {FilterLanczos3, 1.0f, 0.0f},
    {FilterLanczos3, 1.5f, -0.13509491f}, {FilterLanczos3, 2.5f, 0.024317084f},
    {FilterLanczos3, 3.0f, 0.0f},      {FilterMitchell, 0.0f, 0.88888890f},
    {FilterMitchell, 0.5f, 0.53472221f},  {FilterMitchell, 1.0f, 0.055555556f},
    {FilterMitchell, -1.5f, -0.034722224f}, {FilterMitchell, 2.0f, 0.0f},
    {FilterCatmullRom, 0.0f, 1.0f},    {FilterCatmullRom, 0.5f, 0.5625f},
    {FilterCatmullRom, 1.0f, 0.0f},    {FilterCatmullRom, -1.5f, -0.0625f},
    {FilterCatmullRom, 2.0f, 0.0f},
};

// The filter constants index FilterTable directly. The tolerance is absolute and still tells the
// Gaussian's 2.97e-6 at 2.5 from zero, so a cut-off inside that kernel would be noticed.
TEST(FilterTable, KernelValuesAtChosenPoints) {
  for (const TKernelPoint& point : KernelPoints)
    EXPECT_NEAR(FilterTable[point.Filter].Kernel(point.X), point.Expected, 1e-6f)
        << "filter " << point.Filter << " at " << point.X;
}

TEST(FilterTable, Radii) {
  // Listed in the order of the filter constants. A filter added without a radius here would get 0
  // in this array. The values are exact in binary, so they can be compared with equality.
  constexpr float Radii[FilterCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.5f, 1.25f, 2.0f, 3.0f, 2.0f, 2.0f};
  for (int32_t f = 0; f < FilterCount; ++f) EXPECT_EQ(FilterTable[f].Radius, Radii[f]) << "filter " << f;
}

TEST(FilterTable, KernelsAreSymmetricAndVanishBeyondTheirRadius) {
  // Starts after the box, whose half-open interval makes it unsymmetric at 0.5.
  for (int32_t f = FilterTriangle; f < FilterCount; ++f) {
    const TFilterEntry& entry = FilterTable[f];
    // The step is exact in binary, so no error builds up over the 33 points, and the range passes
    // the largest radius, 3.
    for (float x = 0.0f; x <= 4.0f; x += 0.125f) {
      EXPECT_EQ(entry.Kernel(x), entry.Kernel(-x)) << f << " " << x;
    }
    // The Gaussian is cut off by its radius only.
    if (f != FilterGaussian) {
      // Just beyond the radius the value must be exactly 0, not merely small. Formulas such as the
      // Lanczos sine product do not end by themselves, so the kernel has to cut them off.
      EXPECT_EQ(entry.Kernel(entry.Radius + 0.01f), 0.0f) << "filter " << f;
    }
  }
}

}  // namespace
