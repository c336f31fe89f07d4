// The matting drivers: trimap normalisation and the known mask, the window build and the
// solve on the pixels near the unknown band, and the write-back of the solved alpha.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/library_setup.h"
#include "foundation/parallel.h"
#include "families/enhance/mask_band_starts.h"
#include "families/enhance/matting_solver.h"
#include "prim/core.h"
#include "prim/detail.h"

namespace {

using Map8 = GIMG<unsigned char>;

constexpr long long kMaxPixels = 25000000;

bool sameSize(const Map8* m, int width, int height) {
  return m && m->roiOrigin && m->roiWidth == width && m->roiHeight == height;
}

bool anyNonZero(const Map8& m) {
  for (int y = 0; y < m.roiHeight; ++y) {
    const unsigned char* r = m.roiRow(y);
    for (int x = 0; x < m.roiWidth; ++x)
      if (r[x]) return true;
  }
  return false;
}

void copyMap(const Map8& src, Map8* dst) {
  // Rows are copied one at a time because the two maps may have different steps; dst must be at
  // least as large as src.
  vl::parallelRows(src.roiHeight, src.roiWidth, 0.25, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y)
      std::memcpy(dst->roiRow(static_cast<int>(y)), src.roiRow(static_cast<int>(y)),
                  static_cast<std::size_t>(src.roiWidth));
  });
}

}  // namespace

void CMattingSolver::knownMaskFromTrimap(bool normalise, GIMG<unsigned char>* trimap, GIMG<unsigned char>* mask,
                                         GIMG<unsigned char>* scratch) const {
  const int lo = backgroundLevel, hi = foregroundLevel;
  const int range = hi - lo;
  // The stretch towards 0 .. 255; the foreground level itself always becomes 255 (the
  // truncated factor alone can leave it short, and then known foreground unmarked).
  const int f = range > 0 ? std::min(16320 / range, 255) : 0;
  // A span of 255 means the levels already are 0 and 255. Example with levels 50 and 200: f =
  // 16320 / 150 = 108, so 100 becomes 50 x 108 / 64 = 84, while 200 would reach only 253 without
  // the branch for v >= hi. Values strictly between the levels land in 1 .. 254, so the stretch
  // never turns an unknown pixel into a known one.
  const bool stretch = normalise && range > 0 && range < 255;
  const int known0 = normalise ? 0 : lo, known1 = normalise ? 255 : hi;
  vl::parallelRows(trimap->roiHeight, trimap->roiWidth, 2.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      unsigned char* t = trimap->roiRow(y);
      unsigned char* k = mask->roiRow(y);
      unsigned char* s = scratch->roiRow(y);
      for (int x = 0; x < trimap->roiWidth; ++x) {
        int v = t[x];
        if (stretch) {
          v = v >= hi ? 255
                      : prim::detail::saturateInt<unsigned char>(
                            prim::detail::shiftRoundHalfEven(std::max(v - lo, 0) * f, 6));
          t[x] = static_cast<unsigned char>(v);
        }
        s[x] = v >= known1 ? 255 : 0;
        // The scratch map marks foreground alone; the known mask is that joined with the
        // background test.
        k[x] = static_cast<unsigned char>((v <= known0 ? 255 : 0) | s[x]);
      }
    }
  });
}

void CMattingSolver::scatterResult(const float* result, int width, int height, const GIMG<unsigned char>* weights,
                                   const GIMG<unsigned char>* mask, GIMG<unsigned char>* out) {
  // Each band of rows writes from the count of zero pixels before it.
  const long grain = vl::rowGrain(height, width, 2.0);
  // The starts hold only for bands cut with the same height and grain as the loop below, so both
  // calls must share them.
  const std::vector<long> bandStart = zeroPixelBandStarts(mask, width, height, grain);
  vl::parallelChunks(height, grain, [&](long b, long y0, long y1) {
    long k = bandStart[b];
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const unsigned char* m = mask->roiRow(y);
      const unsigned char* w = weights->roiRow(y);
      unsigned char* o = out->roiRow(y);
      for (int x = 0; x < width; ++x) {
        // The variables are all zero pixels of the mask, known ones near the unknown band
        // included, so k advances on each of them while only weight 0 is written. With mask zeros
        // at x = 3, 4, 5 and a zero weight at 4 alone, o[4] gets result[1] and k grows by 3.
        if (m[x] != 0) continue;
        if (w[x] == 0) o[x] = static_cast<unsigned char>(result[k]);
        ++k;
      }
    }
  });
}

// The trimap drivers after their own checks: K the known mask, T its eroded copy.
namespace {
// `build` appends the window entries for the mask it is given and returns 0 or 4. The result 4
// also stands when no pixel is known; the trimap has been normalised by then.
template <class Build>
int matteTrimap(CMattingSolver& s, int width, int height, Map8* trimap, Build build) {
  Map8 known(width, height), eroded(width, height);
  s.knownMaskFromTrimap(true, trimap, &known, &eroded);
  progressKick();
  int count = 0;
  int r = 4;
  if (anyNonZero(known)) {  // without a known pixel nothing fixes alpha
    // Until here `eroded` was only the scratch map of knownMaskFromTrimap; now it becomes the
    // window mask.
    copyMap(known, &eroded);
    // Erosion widens the zero area by one pixel, so each window that touches an unknown pixel is
    // built. solve() erodes once more, which makes every pixel of those windows a variable: for
    // one unknown pixel at x = 10 the centres span 9 .. 11 and the variables 8 .. 12.
    CMattingSolver::erodeMask(&eroded);
    r = build(&eroded, &count);
  }
  if (r == 0) {
    progressKick();
    // The known mask serves as weights, 255 or 0, and the trimap as priors. The write-back has to
    // follow solve(), because it counts through `eroded` as solve() leaves it, in the order of the
    // variables.
    s.solve(width, height, count, &known, &eroded, trimap);
    progressKick();
    CMattingSolver::scatterResult(s.result, width, height, &known, &eroded, trimap);
    prim::freeVector(s.result);
    s.result = nullptr;
  }
  known.release();
  eroded.release();
  return r;
}
}  // namespace

int CMattingSolver::matteFromTrimap8u(const unsigned char* const planes[3], int step, int width, int height,
                                      GIMG<unsigned char>* trimap) {
  // Widened before multiplying, so the product of two large ints cannot overflow ahead of the size
  // test.
  const long long pixels = static_cast<long long>(width) * height;
  // Written as !(epsilon > 0.0), the last test also turns away a NaN.
  if (!planes || !planes[0] || !planes[1] || !planes[2] || width < 1 || height < 1 || pixels < 10 ||
      pixels > kMaxPixels || !sameSize(trimap, width, height) || foregroundLevel <= backgroundLevel ||
      !(epsilon > 0.0))
    return 2;
  return matteTrimap(*this, width, height, trimap, [&](const Map8* mask, int* count) {
    return buildWindowsPlanar8u(mask, planes, step, count);
  });
}

int CMattingSolver::matteFromTrimap32f(const GIMG<float>* const planes[3], GIMG<unsigned char>* trimap) {
  if (!planes || !planes[0] || !planes[1] || !planes[2]) return 2;
  const int width = planes[0]->roiWidth, height = planes[0]->roiHeight;
  const long long pixels = static_cast<long long>(width) * height;
  for (int c = 1; c < 3; ++c)
    if (planes[c]->roiWidth != width || planes[c]->roiHeight != height) return 2;
  if (width < 1 || height < 1 || pixels > kMaxPixels || !sameSize(trimap, width, height) ||
      foregroundLevel <= backgroundLevel || !(epsilon > 0.0))
    return 2;
  return matteTrimap(*this, width, height, trimap, [&](const Map8* mask, int* count) {
    return buildWindowsPlanar32f(mask, planes, count);
  });
}

int CMattingSolver::matteTrimapBuffer8u(const unsigned char* const planes[3], int step, int width, int height,
                                        unsigned char* trimapData, int trimapStep) {
  const long long pixels = static_cast<long long>(width) * height;
  // These checks cover what the copy below needs; planes, levels and epsilon are left to the inner
  // driver.
  if (!trimapData || width < 1 || height < 1 || pixels < 10 || pixels > kMaxPixels) return 2;
  Map8 work(width, height);
  const Map8 buffer(width, height, trimapData, trimapStep);
  copyMap(buffer, &work);
  const int r = matteFromTrimap8u(planes, step, width, height, &work);
  // Only 2 returns early. After a 4 the normalised copy still goes through sharpening and back to
  // the caller.
  if (r == 2) {
    work.release();
    return r;
  }
  progressKick();
  if (sharpenAmount > 0.2f) sharpenMatte(&work);
  copyMap(work, const_cast<Map8*>(&buffer));
  work.release();
  return r;
}

int CMattingSolver::matteFromWeights8u(const unsigned char* const planes[3], int step, int width, int height,
                                       const unsigned char* weightData, int weightStep, unsigned char* alphaData,
                                       int alphaStep) {
  // Pixel indices are stored as int, hence the limit on the pixel count.
  if (!planes || !planes[0] || !planes[1] || !planes[2] || !weightData || !alphaData || width < 1 || height < 1 ||
      static_cast<long long>(width) * height > std::numeric_limits<int>::max() || !(epsilon > 0.0))
    return 2;
  const Map8 weights(width, height, const_cast<unsigned char*>(weightData), weightStep);
  // A view of the caller's buffer that is both prior and output. solve() reads it before
  // scatterResult writes, and only pixels of weight 0 are written, so known alphas keep their
  // values.
  Map8 alpha(width, height, alphaData, alphaStep);
  if (!anyNonZero(weights)) return 4;
  Map8 eroded(width, height);
  // Any nonzero weight counts as known when the windows are chosen; its size matters only in
  // solve(), which gets the unmodified weights.
  copyMap(weights, &eroded);
  erodeMask(&eroded);
  int count = 0;
  const int r = buildWindowsPlanar8u(&eroded, planes, step, &count);
  if (r == 0) {
    progressKick();
    solve(width, height, count, &weights, &eroded, &alpha);
    scatterResult(result, width, height, &weights, &eroded, &alpha);
    prim::freeVector(result);
    result = nullptr;
    progressKick();
  }
  eroded.release();
  return r;
}
