// Area filters of grey and colour planes on max-trees, with their 8-bit morphological
// building blocks. Images are filtered over their regions of interest; operations throw
// the image codes (kErrOutOfMemory, kErrWideAlloc, kErrTallAlloc, kErrImageGuard) of their
// work images, kErrMaxTree when a max-tree cannot be built and kErrKernelAlloc when a
// structuring function cannot be allocated.
#pragma once
#include "foundation/img.h"

class MorphologyFilter {
 public:
  double ratio = 2.0;  // growth of the area threshold from one scale to the next
  int levels = 3;      // number of scales of the alternating filter

  // --- 8-bit building blocks; each returns 1.
  // Area opening of `area` pixels (nothing below 2).
  int areaOpen(GIMG<unsigned char>* image, int area);
  // `iterations` 3 x 3 dilations of the interior, the one-pixel frame replicated after each.
  int dilate3x3(GIMG<unsigned char>* image, int iterations);
  // Every pixel moves to the nearer of its n-step dilation and erosion (ties to the
  // dilation); n is capped at 32.
  int toggleContrast(GIMG<unsigned char>* image, int iterations);
  // The toggle of trunc(amount) steps, blended with the toggle of one step more by the
  // fraction of amount (nothing below 0.01; a fraction of 0.06 or less is ignored).
  int toggleContrastFrac(GIMG<unsigned char>* image, float amount);
  // Grey dilation (erosion) with the Gaussian-shaped structuring function
  // trunc((exp(-d^2 / (2 s)) - 1) x 255) (its negative) of radius max(1, (int)(1.5 s + 0.49)),
  // edges replicated: destination := max (min) over the window of source + function.
  int gaussDilate(const GIMG<unsigned char>* source, GIMG<unsigned char>* destination, float s);
  int gaussErode(const GIMG<unsigned char>* source, GIMG<unsigned char>* destination, float s);

  // --- Float planes, nominally 0 .. 1; each returns 0.
  // Quantises each of the three planes to k / 255.5, optionally toggles it
  // (toggleAmount > 0.01) and applies area openings and closings at `levels` scales
  // growing by `ratio` up to `area`. One plane a task.
  int Simplify(GIMG<float>* const planes[3], int area, float toggleAmount);
  // The same area filtering of one plane, without the toggle.
  int alternatingAreaFilter(GIMG<float>* plane, int area);
  // The plane becomes its band between the two areas: bright structures of area in
  // [lowArea, highArea) minus dark ones, signed around 0, times gain / 255.5, with an
  // optional floor and gain set by contrast and a power curve of exponent gamma on the
  // magnitudes. lowArea >= highArea gives 0.
  int Bandpass(GIMG<float>* plane, int lowArea, int highArea, float contrast, float gain, float gamma);
  // Each of the three planes becomes an edge map in 0 .. 1: Sobel magnitude above the
  // threshold (an 8-bit level) stretched by strength, or (modes 2 and above) that
  // magnitude on Canny edges; mode 1 and 3 use 3 x 3 Sobel operators, the others 5 x 5.
  // The plane may first be flattened by an area opening and closing of flattenArea,
  // small fragments removed (fragmentArea, gradient modes only) and edges thickened by a
  // Gaussian dilation (thickness > 0.33). strength < 0.001 leaves the planes alone.
  int Edge(GIMG<float>* const planes[3], int mode, int threshold, float flattenArea, float strength,
           float fragmentArea, float thickness);
};
