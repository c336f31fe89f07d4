// Guided 2x upsampling: the low-resolution planes are enlarged into output planes of
// about twice their size, every new pixel being a weighted mean of its four nearest known
// pixels, weighted by how little the full-resolution guide planes differ between the new
// pixel and that neighbour (about exp(-d / (2 sigma)) for a guide difference d, the sum
// of the guides' absolute differences). So the interpolation does not smear across the
// guides' edges.
//
// On the grid of cells between the low pixels, the low pixel (i, j) goes to output
// (2i, 2j); first the cell centres (2i + 1, 2j + 1) are made from the four cell corners,
// then the midpoints of the cell sides, (2i + 2, 2j + 1) from the two low pixels of that
// row and the centres above and below, and (2i + 1, 2j + 2) from the two low pixels of
// that column and the centres left and right. Neighbours are taken in a fixed order and
// normalised in single precision, so results are the same on every run and thread count.
//
// Sizes: W x H is the region of high[0], w = min(W / 2, low[0] width), h likewise (only
// plane 0 sets them). Every store of plane c writes n samples of its source along an axis,
// n = min(half the output size of high[c], source size), one fewer when offset +
// 2 (n - 1) reaches that half size. For an output of exactly 2w x 2h this writes every
// pixel of rows and columns 0 .. 2w - 4 (2h - 4) except the odd columns of row 0 and the
// odd rows of column 0; all other output pixels keep their values, so callers fill the
// output plane beforehand where they need them. Output planes of 4h - 2 rows (4w - 2
// columns) or more get no midpoints that would need a centre outside the grid.
//
// Members and their weights:
//   8-bit:  a 256-entry table 255 exp(-d / (2 sigma)) (1 where that is below 1.4),
//           differences summed with saturation at 255; results rounded, 0..255.
//   16-bit: a 65536-entry table 65535 exp(-d / (2 sigma)) (1 below 1.4; a saturated
//           difference of 65535 weighs 1), differences saturated at 65535; results
//           rounded, 0..65535. The signed member works on s + 32768, the same results
//           as the unsigned member on planes shifted by 32768, shifted back; it never
//           changes its input planes.
//   float:  a 13-knot piecewise-linear curve through exp(-X_k) at 2 sigma X_k, X_k =
//           8 sqrt(2) (k / 10)^1.75 (k = 0..11) and 1.7371918e-12 at 131072, held at its
//           last value beyond; results are not rounded.
// Rounding is to nearest with ties to even.
//
// Returns 1, also when the sizes leave nothing to write; 0, with nothing written, when
// the arguments are refused: guideCount outside 0..4, planeCount below 1, a null plane,
// sigma not a finite number above 0, or a low plane or guide smaller than what the
// interpolation reads (low planes w x h, guides (2w - 1) x (2h - 1)). Working planes that
// cannot be allocated throw as the image containers do, before any output is written.
#pragma once
#include "foundation/img.h"

int CUpSampleVL2X(GIMG<unsigned char>** low, GIMG<unsigned char>** high, int planeCount,
                  GIMG<unsigned char>** guides, int guideCount, float sigma);
int CUpSampleVL2X(GIMG<float>** low, GIMG<float>** high, int planeCount, GIMG<float>** guides, int guideCount,
                  float sigma);
int CUpSampleVL2X(GIMG<unsigned short>** low, GIMG<unsigned short>** high, int planeCount,
                  GIMG<unsigned short>** guides, int guideCount, float sigma);
int CUpSampleVL2X(GIMG<short>** low, GIMG<short>** high, int planeCount, GIMG<short>** guides, int guideCount,
                  float sigma);
