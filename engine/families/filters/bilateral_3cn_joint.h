// BLF3CnJoint: direct windowed joint bilateral filter of three float planes with one
// common weight per neighbour (product of three spatial Gaussians and three range
// weights, each from one guide plane through a piecewise-linear Gaussian table).
#pragma once
#include "foundation/img.h"

class BLF3CnJoint {
 public:
  int32_t maxRadius = 6;  // largest window radius (a 13 x 13 window)
  float eps = 1e-11f;     // weight of the centre pixel and start of the weight sum

  // Window radius: the largest of clamp(trunc(1.25 sigma_c + 0.49), 1, maxRadius).
  int kernelRadius(const float sigma[3]) const;

  // Filters the three planes in place over their inner region (a frame of the window
  // radius keeps its values), guided by the differences of the three guide planes.
  // rangeSigma points to one positive float. All planes are read from their region of
  // interest with the size of src[0]'s.
  // Returns 1 when filtered; 0 with nothing changed when the inner region is below
  // 2 x 2, the range sigma is not positive, or a plane is smaller than src[0].
  // Throws the image codes when a work image cannot be allocated.
  int Proc(GIMG<float>* src[3], GIMG<float>* guide[3], const float* rangeSigma,
           const float spatialSigma[3]) const;
};
