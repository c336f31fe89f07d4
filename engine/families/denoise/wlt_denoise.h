// WLTDenoise: removes noise from the fine detail of a colour image held as three float
// planes.
//
// denoiseRGB splits each of R, G, B into a bilateral-smoothed layer and its detail
// (CBilateral16u), twists the three details into a luma and two chroma details (the
// offset-free twist), denoises them with vdwltDn, twists back and adds them to the
// smooth layers.
//
// vdwltDn filters the luma detail with the first `orientationCount` oriented quadrature
// pairs of the 9 x 9 directional bank (directionalKernels(8): pair k = direction k, an
// even and an odd kernel). Each response r is split into its Gaussian smooth part
// S = G2(r) (sigma 2, guassFilter's kernels) and its band-pass part D = r - S. Per pixel
// and orientation the luma gives the weights
//   P = max((m - Td) / (m + 1e-10), 0.1),  m  = |D_even| + |D_odd|,
//   Q = max((m' - Ts) / (m' + 1e-10), 0.1), m' = |S_even| + |S_odd|,
// with Td = detailThreshold / count x 2 + 0.00005 and Ts = smoothThreshold / count x 2,
// and every plane is rebuilt as the sum over the orientations of P x D + Q x S of its
// even response (the chroma planes with the luma's weights, so chroma detail survives
// only where luma detail does; weak responses keep a tenth).
//
// The planes are filtered as mirror-extended planes, so the pixels near the edges are
// rebuilt like every other pixel. Work runs in bands of rows in parallel; every pixel is
// computed by the same operations in the same order for any thread count.
#pragma once
#include "foundation/img.h"

class WLTDenoise {
 public:
  // Oriented pairs vdwltDn uses, 1 .. 8.
  int orientationCount = 8;

  // Denoises the luma detail planes[0] and the chroma details planes[1], planes[2] in
  // place (regions of interest of planes[0]'s size). params[0] = detailThreshold,
  // params[1] = smoothThreshold, in the planes' units. Returns 1 when filtered; 0 with
  // the planes untouched when planes[0] is narrower or lower than 25 pixels, another
  // plane is smaller than planes[0], or orientationCount is outside 1 .. 8. Throws the
  // image codes (kErrOutOfMemory, kErrWideAlloc, kErrTallAlloc; kErrImageGuard) when work
  // memory cannot be had.
  int vdwltDn(GIMG<float>* const planes[3], const float params[2]) const;

  // Denoises R, G, B planes (regions of interest of planes[0]'s size) in place; the
  // bilateral split runs at strength 1.5 x params[0]. Returns 0. A plane the split
  // refuses keeps its value (its detail counts as 0).
  int denoiseRGB(GIMG<float>* const planes[3], const float params[2]) const;

  // detail := src - G2(src) and src := G2(src), over the detail's region of interest
  // (G2: guassFilter with sigmas 2 and 2). Returns 1.
  static int splitGaussDetail(GIMG<float>* src, GIMG<float>* detail);
};
