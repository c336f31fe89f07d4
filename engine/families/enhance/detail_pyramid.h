// DetailPyr: lets a filter smooth a reduced copy of a 16-bit plane and bring the result
// back to full size. build() makes up to three Gaussian levels of an input plane (3 x 3
// Gaussian, every second row and column) and work levels of the same sizes for the
// caller's results; expandLevel() enlarges a work level into the next finer one with the
// guided 2x upsampler, steered by the Gaussian level of the finer size.
//
// Level 0 of both pyramids is the caller's plane (borrowed); level k (1 .. levels) is
// ceil(W / 2) x ceil(H / 2) for a level k - 1 of W x H. The upsampler leaves the last
// three rows and columns of its output, the odd columns of row 0 and the odd rows of
// column 0 unwritten; expandLevel fills them from the nearest written samples (row 1,
// column 1, then the last written row and column), so every sample of the enlarged level
// is defined.
#pragma once
#include "foundation/img.h"

class DetailPyr {
 public:
  int levels = -1;  // reduced levels, 0 .. 3; -1 when empty
  GIMG<unsigned short>* gaussLevel[4] = {};
  GIMG<unsigned short>* workLevel[4] = {};

  DetailPyr() = default;
  ~DetailPyr() { release(); }
  DetailPyr(const DetailPyr&) = delete;
  DetailPyr& operator=(const DetailPyr&) = delete;

  // 1 (nothing changed) when levels is outside 0 .. 3; otherwise releases the previous
  // levels, records input and output as level 0, builds levels 1 .. levels and
  // returns 0. Throws the image containers' codes when a level cannot be allocated.
  int build(GIMG<unsigned short>* input, GIMG<unsigned short>* output, int levels);

  // Enlarges work level min(levels, k) into the level above it; nothing when k < 1 or
  // there is no reduced level.
  void expandLevel(int k);

 private:
  void release();
};
