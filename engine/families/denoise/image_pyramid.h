// CImagePyramid: a Gaussian or Laplacian pyramid of one float plane with 1 .. 7
// reduction steps (5 x 5 Gaussian pyramid-down and pyramid-up).
//
// Level 0 is the source extended to a multiple of 2^n in each direction (extra columns
// and rows repeat the last ones); level k + 1 is exactly half of level k. A Laplacian
// pyramid holds band-pass differences in levels 0 .. n - 1 and the low-pass residual in
// level n; reconstruct folds it back (once: the levels are Gaussian afterwards).
#pragma once
#include "foundation/img.h"

class CImagePyramid {
 public:
  bool laplacian = false;
  int nLevels = 0;
  GIMG<float>* level[8] = {};  // owned; entries beyond nLevels null
  bool built = false;          // levels hold a pyramid of the flag's kind

  CImagePyramid() = default;
  CImagePyramid(const CImagePyramid&) = delete;
  CImagePyramid& operator=(const CImagePyramid&) = delete;
  ~CImagePyramid() { releaseLevels(); }

  // Builds the pyramid of src (its region of interest). 4 when n is outside 1 .. 7
  // (nothing changed), else 0. Storage is reused when n, the flag and the size repeat.
  int build(const GIMG<float>* src, int n, bool laplacian);
  // dst := level 0 (over the common size) after folding a Laplacian pyramid back. 4 when
  // nothing was built; else 0. A folded pyramid is Gaussian from then on, so a second
  // call gives the same result.
  int reconstruct(GIMG<float>* dst);
  // Gaussian pyramid: out := level k - up(level k + 1), level k := up(level k + 1).
  // 4 for a Laplacian or unbuilt pyramid or k outside 0 .. nLevels - 1; 2 when out's
  // region differs in size from level k; else 0.
  int extractDetail(int k, GIMG<float>* out);
  // Levels 0 .. nLevels of width x height halving per step (what it held released
  // first). Returns 1.
  int allocate(int width, int height);

  // dst := pyramid-down(src) and dst := pyramid-up(src), whole planes (dst of half or
  // twice src's size), rows in parallel.
  static void down(const GIMG<float>& src, GIMG<float>& dst);
  static void up(const GIMG<float>& src, GIMG<float>& dst);

 private:
  void releaseLevels();
};
