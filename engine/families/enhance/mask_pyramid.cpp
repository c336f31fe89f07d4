// Mask pyramid: reduction of colour, auxiliary and mask planes and guided expansion of
// the mask.
#include "families/enhance/mask_pyramid.h"

#include <memory>

#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "families/enhance/guided_upsample_2x.h"
#include "prim/linear_filter.h"

namespace {

using Plane8 = GIMG<unsigned char>;

// d(r, c) = s(2r, 2c) over the rows and columns both regions hold.
void decimate(const Plane8& s, Plane8& d) {
  // The halves round down, so 2c stays inside s. With s 7 wide and d 4 wide, columns 0 .. 2 are
  // written and column 3 is left for the caller to fill.
  const int rows = std::min(d.roiHeight, s.roiHeight / 2), cols = std::min(d.roiWidth, s.roiWidth / 2);
  if (rows <= 0 || cols <= 0) return;
  vl::parallelRows(rows, cols, 1.0, [&](long r0, long r1) {
    for (int r = static_cast<int>(r0); r < r1; ++r) {
      const unsigned char* __restrict src = s.roiRow(2 * r);
      unsigned char* __restrict dst = d.roiRow(r);
      for (int c = 0; c < cols; ++c) dst[c] = src[2 * c];
    }
  });
}

// A new plane of p's region size: the 3 x 3 Gaussian of p's inner pixels, p's one-pixel
// border as it is.
std::unique_ptr<Plane8> smoothed(const Plane8& p) {
  auto t = std::make_unique<Plane8>(p.roiWidth, p.roiHeight);
  // With a side of 2 or less there are no inner pixels, and the border copy below supplies the
  // whole plane.
  if (p.roiWidth > 2 && p.roiHeight > 2)
    prim::filterGauss3x3<uint8_t>(p.roiRow(1) + 1, p.step, t->row(1) + 1, t->step,
                                  {p.roiWidth - 2, p.roiHeight - 2});
  const Plane8 region(p.roiWidth, p.roiHeight, const_cast<unsigned char*>(p.roiOrigin), p.step);
  copyBorderBands8u(&region, t.get(), 1, 1);
  return t;
}

bool sameSize(const Plane8& a, const Plane8& b) { return a.roiWidth == b.roiWidth && a.roiHeight == b.roiHeight; }

}  // namespace

int CDnsampleVL2X(GIMG<unsigned char>* s, GIMG<unsigned char>* d, bool smooth) {
  if (!s || !d) return 0;
  if (!smooth) {
    decimate(*s, *d);
    return 1;
  }
  // The smoothing goes into a separate plane because s must stay as it is: in build() it is the
  // caller's plane or a finer level that later guides expandLevel().
  std::unique_ptr<Plane8> t = smoothed(*s);
  decimate(*t, *d);
  t->release();  // a damaged guard row throws kErrImageGuard
  return 1;
}

// Level 0 is skipped because the caller owns it.
MaskPyr::~MaskPyr() {
  for (auto& plane : image)
    for (int k = 1; k <= kMaxLevels; ++k) delete plane[k];
}

// A guard error is only noted inside the loop, so one damaged plane does not keep the others from
// being freed; the throw comes last, with the pointers and `levels` already reset.
void MaskPyr::release() {
  bool damaged = false;
  for (auto& plane : image) {
    plane[0] = nullptr;
    for (int k = 1; k <= kMaxLevels; ++k) {
      if (!plane[k]) continue;
      try {
        plane[k]->release();
      } catch (int) {
        damaged = true;
      }
      delete plane[k];
      plane[k] = nullptr;
    }
  }
  levels = -1;
  if (damaged) throw static_cast<int>(kErrImageGuard);
}

int MaskPyr::build(GIMG<unsigned char>* const colour[3], GIMG<unsigned char>* auxiliary,
                   GIMG<unsigned char>* mask, int count) {
  if (count < 0 || count > kMaxLevels || !colour || !auxiliary || !mask) return 1;
  GIMG<unsigned char>* planes[5] = {colour[0], colour[1], colour[2], auxiliary, mask};
  for (GIMG<unsigned char>* p : planes)
    if (!p || !sameSize(*p, *mask)) return 1;

  // Runs after the checks, so a refused call keeps the old pyramid. The planes passed in must not
  // be this pyramid's own reduced levels, which are freed here.
  release();
  for (int p = 0; p < 5; ++p) image[p][0] = planes[p];
  levels = 0;
  for (int k = 1; k <= count; ++k) {
    const Plane8& finer = *image[kMask][k - 1];
    const int W = finer.roiWidth, H = finer.roiHeight;
    if (W < 2 || H < 2) break;  // a 1-pixel side cannot be halved
    const int w = (W + 1) / 2, h = (H + 1) / 2;
    for (int p = 0; p < 5; ++p) {
      // Stored in the table at once, so that a throw further on still leaves the plane to
      // release() or the destructor.
      image[p][k] = new Plane8(w, h);
      if (p < kAuxiliary)
        CDnsampleVL2X(image[p][k - 1], image[p][k], true);
      else
        decimate(*image[p][k - 1], *image[p][k]);
      // Fills what decimation left out on odd sides: for W = 5 the new width is 3, columns 0 and 1
      // come from source columns 0 and 2, and column 2 repeats column 1.
      padReplicate(image[p][k], 0, 0, W % 2, H % 2);
    }
    // Raised only when all five planes of the level are finished, so after a throw `levels` still
    // counts complete levels.
    levels = k;
  }
  return 0;
}

void MaskPyr::expandLevel(int k) {
  if (k < 1 || levels < 1) return;
  const int j = std::min(k, levels);
  GIMG<unsigned char>* low[] = {image[kMask][j]};
  GIMG<unsigned char>* high[] = {image[kMask][j - 1]};
  GIMG<unsigned char>* guides[] = {image[0][j - 1], image[1][j - 1], image[2][j - 1]};
  CUpSampleVL2X(low, high, 1, guides, 3, 9.0f);
}
