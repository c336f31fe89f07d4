/*
 * Brightens an interleaved 8-bit RGB preview in place, or turns it into a view of one component.
 * View 0 scales the image directly; views 1 to 4 first copy it into three planes, Y, Cb, Cr or G,
 * Db, Dr, and write the result back over the whole image. Gains are integers k applied as k / 8
 * and chosen from image means, so a mean close to or above the target leaves the samples as they
 * are. The view functions and the vl functions check pointer and size first, while rgbAutoLevel
 * and the two stretches rely on their callers for that.
 */
#include "road/effect/preview_auto_level.h"

#include <algorithm>

#include "road/effect/export.h"
#include "foundation/img.h"
#include "foundation/parallel.h"
#include "foundation/plane_image.h"
#include "prim/arith.h"
#include "prim/color.h"
#include "prim/copy.h"
#include "prim/fill.h"
#include "prim/stats.h"
#include "vlisorbel30.h"

namespace {

// Returned when a component view throws, which keeps it apart from 0 for refused arguments and 1
// for success.
constexpr int kFailed = -1001;

bool validImage(const uint8_t* rgb, int width, int height) { return rgb && width > 0 && height > 0; }

double planeMean(const uint8_t* p, int step, prim::Size size) {
  double m = 0;
  prim::mean(p, step, size, &m);
  return m;
}

// Mean of max(0, P - 128) (above) or of max(0, 128 - P) (below), through the scratch T.
double meanDeviation(const uint8_t* p, int step, prim::Size size, GIMG<unsigned char>& t, bool above) {
  // Saturation turns the samples on the other side of 128 into 0, but they still count in the
  // mean: half a plane at 148 and half at 128 gives 10.
  if (above)
    prim::subCSat<uint8_t>(p, step, 128, t.base, t.step, size);
  else
    prim::subCRevSat<uint8_t>(p, step, 128, t.base, t.step, size);
  return planeMean(t.base, t.step, size);
}

// The offset and gain of the stretch for a deviation d; k = 0 when no stretch is due.
int stretchGain(int target, double d) {
  // The added 1 keeps a plane without deviation from dividing by zero.
  const double ratio = target / (d + 1.0);
  // Past this threshold k is at least 8, so 1024 / k in applyStretch is at most 128 and its offset
  // cannot go negative.
  if (!(ratio > 1.12)) return 0;
  return std::min(120, static_cast<int>(ratio * 8));
}

// Scales around 128 by subtracting before multiplying. With k = 32 the offset is 96: 128 becomes
// 32 and then 128 again, while 138 becomes 42 and then 168. k must not be 0, as it divides.
void applyStretch(uint8_t* p, int step, prim::Size size, int k) {
  prim::subCSat<uint8_t>(p, step, 128 - 1024 / k, p, step, size);
  prim::mulCScaled<uint8_t>(p, step, k, p, step, size, 3);
}

// Every channel of the image := the plane.
void planeToGray(const uint8_t* plane, int planeStep, uint8_t* rgb, int step, prim::Size size) {
  for (int c = 0; c < 3; ++c) prim::insertChannel<uint8_t, 3>(plane, planeStep, rgb, step, c, size);
}

// G, Db, Dr of every pixel into three planes.
void splitGDbDr(const uint8_t* rgb, int step, PlaneImage3<uint8_t>& planes) {
  const prim::Size size = planes.size;
  vl::parallelRows(size.height, size.width, 4.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const uint8_t* __restrict s = prim::rowPtr(rgb, step, y);
      uint8_t* __restrict g = planes.row(0, y);
      uint8_t* __restrict db = planes.row(1, y);
      uint8_t* __restrict dr = planes.row(2, y);
      for (int x = 0; x < size.width; ++x) {
        const int r = s[3 * x], gg = s[3 * x + 1], b = s[3 * x + 2];
        g[x] = static_cast<uint8_t>(gg);
        // The halved difference lies in -127..127, so the stored value lies in 1..255. An odd
        // difference loses its last bit: B - G = 5 is stored as 130 and comes back as 4.
        db[x] = static_cast<uint8_t>(std::clamp((b - gg) / 2 + 128, 0, 255));
        dr[x] = static_cast<uint8_t>(std::clamp((r - gg) / 2 + 128, 0, 255));
      }
    }
  });
}

// Inverse of the split: R = G + 2 (Dr - 128), B = G + 2 (Db - 128), clamped.
void mergeGDbDr(const PlaneImage3<uint8_t>& planes, uint8_t* rgb, int step) {
  const prim::Size size = planes.size;
  vl::parallelRows(size.height, size.width, 4.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const uint8_t* __restrict g = planes.row(0, y);
      const uint8_t* __restrict db = planes.row(1, y);
      const uint8_t* __restrict dr = planes.row(2, y);
      uint8_t* __restrict d = prim::rowPtr(rgb, step, y);
      for (int x = 0; x < size.width; ++x) {
        // A stretched Dr can lie far from 128, so the sum may leave the byte range: G = 128 with
        // Dr = 228 gives 328, stored as 255.
        d[3 * x] = static_cast<uint8_t>(std::clamp(g[x] + 2 * (dr[x] - 128), 0, 255));
        d[3 * x + 1] = g[x];
        d[3 * x + 2] = static_cast<uint8_t>(std::clamp(g[x] + 2 * (db[x] - 128), 0, 255));
      }
    }
  });
}

enum class Space { kYCbCr, kGDbDr };

// Views 1..4 of the two component exports.
int componentView(uint8_t* rgb, int step, int width, int height, int view, int target, Space space) {
  // Expects a view in 1..4, since the default case uses it as a plane index. The planes hold a
  // copy of the image, so rgb can be overwritten freely.
  const prim::Size size{width, height};
  PlaneHolder<PlaneImage3<uint8_t>> planes;
  allocPlaneImage3(planes.get(), width, height);
  PlaneImage3<uint8_t>& p = *planes;
  if (space == Space::kYCbCr)
    prim::rgbToYCbCr601_8u(rgb, step, p.data, p.step, size);
  else
    splitGDbDr(rgb, step, p);
  switch (view) {
    case 1:
      planeToGray(p.data[0], p.step, rgb, step, size);
      if (target > 1) rgbAutoLevel(rgb, step, width, height, static_cast<float>(target));
      break;
    case 2: {
      // Levelling the first plane after the split leaves only the chroma to tell pixels apart; Db
      // and Dr still hold the differences from the original G.
      prim::set<uint8_t>(128, p.data[0], p.step, size);
      if (target > 1) stretchChroma2(p.data[1], p.data[2], p.step, width, height, target);
      if (space == Space::kYCbCr) {
        const uint8_t* in[3] = {p.data[0], p.data[1], p.data[2]};
        prim::yCbCr601ToRgb_8u(in, p.step, rgb, step, size);
      } else {
        mergeGDbDr(p, rgb, step);
      }
      break;
    }
    default: {  // 3 and 4: one chroma plane as gray
      uint8_t* chroma = p.data[view - 2];
      if (target > 1) stretchChroma(chroma, p.step, width, height, target);
      planeToGray(chroma, p.step, rgb, step, size);
      break;
    }
  }
  return 1;
}

int autoLevelViews(uint8_t* rgb, int step, int width, int height, int view, int target, Space space) {
  if (view < 0 || view > 4 || !validImage(rgb, width, height)) return 0;
  if (view == 0) {
    if (target > 1) rgbAutoLevel(rgb, step, width, height, static_cast<float>(target));
    return 1;
  }
  try {
    // Allocation and guard codes thrown below end here, so they do not reach the caller of the
    // export.
    return componentView(rgb, step, width, height, view, target, space);
  } catch (...) {
    return kFailed;
  }
}

}  // namespace

void rgbAutoLevel(uint8_t* rgb, int step, int width, int height, float target) {
  const prim::Size size{width, height};
  double m[3] = {0, 0, 0};
  // When the means cannot be computed the image stays untouched.
  if (prim::mean<uint8_t, 3>(rgb, step, size, m) != prim::kOk) return;
  // The brightest channel sets one gain for all three, which keeps their proportions until a
  // sample saturates. The small addend covers a black image.
  const double ratio = target / (std::max({m[0], m[1], m[2]}) + 0.0001);
  if (!(ratio > 1)) return;
  // The limit applies before the cast, so the huge ratio of a black image gives 250 and no
  // overflow. A target of 120 with a mean of 50 gives k = 19, a gain of 2.375.
  const int k = static_cast<int>(std::min(250.0, ratio * 8));
  prim::mulCScaled<uint8_t, 3>(rgb, step, k, rgb, step, size, 3);
}

int stretchChroma(uint8_t* plane, int step, int width, int height, int target) {
  if (target < 1) return 0;
  const prim::Size size{width, height};
  GIMG<unsigned char> t(width, height);
  // Taking the larger side bounds the gain by the stronger of the two deviations.
  const double d = std::max(meanDeviation(plane, step, size, t, true), meanDeviation(plane, step, size, t, false));
  t.release();
  if (const int k = stretchGain(target, d)) applyStretch(plane, step, size, k);
  return 1;
}

int stretchChroma2(uint8_t* a, uint8_t* b, int step, int width, int height, int target) {
  if (target < 1) return 0;
  const prim::Size size{width, height};
  GIMG<unsigned char> t(width, height);
  // Both planes are measured before either changes, and they share one k so that the balance
  // between them holds.
  const double d = std::max(meanDeviation(a, step, size, t, true), meanDeviation(b, step, size, t, true));
  t.release();
  if (const int k = stretchGain(target, d)) {
    applyStretch(a, step, size, k);
    applyStretch(b, step, size, k);
  }
  return 1;
}

int vlRGBAutoLevel(uint8_t* rgb, int step, int width, int height, int mode, int target) {
  if (mode < 0 || mode > 3 || !validImage(rgb, width, height)) return 0;
  // The gray copy comes before the auto-level, so the three means are equal and the gain follows
  // the chosen channel alone.
  if (mode > 0) {
    const int from = mode - 1;
    vl::parallelRows(height, width, 3.0, [&](long y0, long y1) {
      for (int y = static_cast<int>(y0); y < y1; ++y) {
        uint8_t* __restrict r = prim::rowPtr(rgb, step, y);
        for (int x = 0; x < width; ++x) {
          const uint8_t v = r[3 * x + from];
          r[3 * x] = r[3 * x + 1] = r[3 * x + 2] = v;
        }
      }
    });
  }
  if (target >= 2) rgbAutoLevel(rgb, step, width, height, static_cast<float>(target));
  return 1;
}

int vlRGB2GDbDrAutoLevel(uint8_t* rgb, int step, int width, int height, int view, int target) {
  return autoLevelViews(rgb, step, width, height, view, target, Space::kGDbDr);
}

VL_EXPORT int vlPreviewAutoLevel(uint8_t* rgb, int32_t step, int32_t width, int32_t height, float target) {
  if (!validImage(rgb, width, height)) return 0;
  // No lower bound on target here: the ratio test in rgbAutoLevel alone decides, so a dark image
  // can be brightened even for a target below 2.
  rgbAutoLevel(rgb, step, width, height, target);
  return 1;
}

VL_EXPORT int vlRGB2YCbCrAutoLevel(uint8_t* rgb, int32_t step, int32_t width, int32_t height, int32_t view,
                                   int32_t target) {
  return autoLevelViews(rgb, step, width, height, view, target, Space::kYCbCr);
}
