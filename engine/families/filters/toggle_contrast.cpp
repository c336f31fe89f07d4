/*
 * Pushes each pixel to its local maximum or minimum, whichever is closer, for float and 8-bit
 * images through one template. The image's region is copied twice, the copies are dilated and
 * eroded step by step, and a final comparison writes the choice back into the region. The two
 * stages are also instantiated for use on their own.
 */
#include "families/filters/toggle_contrast.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "prim/copy.h"
#include "prim/morphology.h"

template <class T>
void extremeSteps3x3(GIMG<T>& work, int steps, bool dilate) {
  const int w = work.width, h = work.height;
  const prim::Size inner{w - 2, h - 2};
  // Starting at pixel (1, 1) gives every 3 x 3 window a full set of neighbours inside the image.
  T* origin = work.row(1) + 1;
  for (int i = 0; i < steps; ++i) {
    if (dilate)
      work.status = prim::dilate3x3InPlace(origin, work.step, inner);
    else
      work.status = prim::erode3x3InPlace(origin, work.step, inner);
    // The rows are copied before the columns, so the corners end up with the value of their
    // diagonal inner neighbour.
    if (h >= 2) {
      std::memcpy(work.row(0), work.row(1), sizeof(T) * static_cast<size_t>(w));
      std::memcpy(work.row(h - 1), work.row(h - 2), sizeof(T) * static_cast<size_t>(w));
    }
    if (w >= 2)
      for (int y = 0; y < h; ++y) {
        T* row = work.row(y);
        row[0] = row[1];
        row[w - 1] = row[w - 2];
      }
  }
}

template <class T>
void toggleToNearer(GIMG<T>* img, const GIMG<T>& hi, const GIMG<T>& lo) {
  using Diff = std::conditional_t<std::is_floating_point_v<T>, T, int>;
  for (int y = 0; y < img->roiHeight; ++y) {
    T* __restrict p = img->roiRow(y);
    const T* __restrict a = hi.row(y);
    const T* __restrict b = lo.row(y);
    for (int x = 0; x < img->roiWidth; ++x) {
      // With extremes 200 and 10, a pixel of 90 has up 110 and down 80 and becomes 10; a pixel of
      // 105 ties at 95 and becomes 200.
      const Diff up = static_cast<Diff>(a[x]) - p[x], down = static_cast<Diff>(p[x]) - b[x];
      p[x] = up > down ? b[x] : a[x];
    }
  }
}

// The bodies live in this source file, so other files can link only against the types instantiated
// here.
template void extremeSteps3x3<float>(GIMG<float>&, int, bool);
template void extremeSteps3x3<unsigned char>(GIMG<unsigned char>&, int, bool);
template void toggleToNearer<float>(GIMG<float>*, const GIMG<float>&, const GIMG<float>&);
template void toggleToNearer<unsigned char>(GIMG<unsigned char>*, const GIMG<unsigned char>&,
                                            const GIMG<unsigned char>&);

namespace {

template <class T>
int toggleContrast(GIMG<T>* img, int radius) {
  const int r = std::min(radius, 32);
  if (r <= 0) return 1;
  const int w = img->roiWidth, h = img->roiHeight;
  const prim::Size size{w, h};
  GIMG<T> hi(w, h), lo(w, h);
  prim::copy(img->roiOrigin, img->step, hi.base, hi.step, size);
  prim::copy(img->roiOrigin, img->step, lo.base, lo.step, size);
  extremeSteps3x3(hi, r, true);
  extremeSteps3x3(lo, r, false);
  toggleToNearer(img, hi, lo);
  hi.release();
  lo.release();
  return 1;
}

}  // namespace

int toggleContrast32f(GIMG<float>* img, int radius) { return toggleContrast(img, radius); }
int toggleContrast8u(GIMG<unsigned char>* img, int radius) { return toggleContrast(img, radius); }
