/*
 * Converts three float planes in place between RGB and a luma-chroma or HLS form, and derives a
 * separate luma plane. Both twist directions run through one helper and differ in the table they
 * pass; a round trip needs the same plain flag both ways. The in-place conversions use plane 0's
 * step and size for all three planes, so the planes must share one layout.
 */
#include "families/filters/colour_twist.h"

#include <cstddef>

#include "prim/color_twist.h"
#include "prim/hls.h"

namespace {

// Forward and inverse tables, with the chroma offsets (the effect's road) and without.
constexpr prim::Twist kToYuvOffset = {{0.299f, 0.587f, 0.114f, 0.0f},
                                      {-0.13062f, -0.25644f, 0.38706f, 0.61176f},
                                      {0.37288f, -0.31224f, -0.060639f, 0.53725f}};
// The last column cancels the chroma offsets of kToYuvOffset: 1.88 x 0.53725 = 1.01003 in the
// first row and 2.289 x 0.61176 = 1.40032 in the third.
constexpr prim::Twist kToRgbOffset = {{1.0f, 0.0f, 1.88f, -1.0100299f},
                                      {1.0f, -0.4446f, -0.9576f, 0.7864285f},
                                      {1.0f, 2.289f, 0.0f, -1.4003187f}};
// The chroma rows sum to about 0, so a grey pixel gets chroma near 0 here, and near 0.61176 and
// 0.53725 with the offset table.
constexpr prim::Twist kToYuvPlain = {{0.299f, 0.587f, 0.114f, 0.0f},
                                     {-0.1306f, -0.2564f, 0.3871f, 0.0f},
                                     {0.3729f, -0.3122f, -0.0606f, 0.0f}};
constexpr prim::Twist kToRgbPlain = {{1.0f, 0.0f, 1.88f, 0.0f},
                                     {1.0f, -0.4446f, -0.9576f, 0.0f},
                                     {1.0f, 2.289f, 0.0f, 0.0f}};

// Same weights as the first row of both forward tables, so this luma matches plane 0 after
// colorTwistRgbToYuv; change them together.
constexpr float kLuma[3] = {0.299f, 0.587f, 0.114f};

// Plane 0's full size seen from its region-of-interest origin: the whole plane when the
// origin is the first pixel, and never past the plane's last row or column otherwise.
prim::Size extentFromRoiOrigin(const GIMG<float>& p) {
  if (!p.base || p.step <= 0) return {0, 0};
  const std::ptrdiff_t offset = reinterpret_cast<const unsigned char*>(p.roiOrigin) -
                                reinterpret_cast<const unsigned char*>(p.base);
  // With step 4096, a byte offset of 8232 is row 2 with 40 bytes left, which is column 10.
  const int row = static_cast<int>(offset / p.step);
  const int col = static_cast<int>(offset % p.step / static_cast<std::ptrdiff_t>(sizeof(float)));
  return {p.width - col, p.height - row};
}

int twist(GIMG<float>* const planes[3], const prim::Twist& m) {
  float* const data[3] = {planes[0]->roiOrigin, planes[1]->roiOrigin, planes[2]->roiOrigin};
  // The size runs to the plane's last row and column, beyond a smaller region of interest, whereas
  // the HLS conversions stop at roiSize().
  prim::colorTwist32fP3I(data, planes[0]->step, extentFromRoiOrigin(*planes[0]), m);
  return 1;
}

}  // namespace

int colorTwistRgbToYuv(GIMG<float>* const planes[3], bool plain) {
  return twist(planes, plain ? kToYuvPlain : kToYuvOffset);
}

int colorTwistYuvToRgb(GIMG<float>* const planes[3], bool plain) {
  return twist(planes, plain ? kToRgbPlain : kToRgbOffset);
}

void rgbToLuma32f(const GIMG<float>* r, const GIMG<float>* g, const GIMG<float>* b, GIMG<float>* y) {
  const float* const src[3] = {r->roiOrigin, g->roiOrigin, b->roiOrigin};
  const int steps[3] = {r->step, g->step, b->step};
  // The size comes from y, so r, g and b must hold at least that many pixels from their region
  // origins; their steps may differ.
  y->status = prim::weightedSum32fP3(src, steps, y->roiOrigin, y->step, y->roiSize(), kLuma);
}

void rgbToLuma32f(GIMG<float>* const planes[3], GIMG<float>* y) {
  rgbToLuma32f(planes[0], planes[1], planes[2], y);
}

int rgbToHls(GIMG<float>* const planes[3]) {
  float* const data[3] = {planes[0]->roiOrigin, planes[1]->roiOrigin, planes[2]->roiOrigin};
  prim::rgbToHls32fP3I(data, planes[0]->step, planes[0]->roiSize());
  return 1;
}

int hlsToRgb(GIMG<float>* const planes[3]) {
  float* const data[3] = {planes[0]->roiOrigin, planes[1]->roiOrigin, planes[2]->roiOrigin};
  prim::hlsToRgb32fP3I(data, planes[0]->step, planes[0]->roiSize());
  return 1;
}
