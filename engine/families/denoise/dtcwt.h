// Two-dimensional dual-tree complex wavelet transform of one float plane (the four-tree
// form): four separable real trees (row filters of tree i, column filters of tree j)
// analyse the plane, and sum/difference butterflies between trees (0,0) and (1,1) and
// between (0,1) and (1,0) turn their detail bands into the real (tree row 0) and
// imaginary (tree row 1) parts of six oriented complex subbands per level. The plane is
// padded periodically to a multiple of 2^(levels + 1) on each side.
//
//   CDTDWT2d t(w, h, 4);
//   CDTDWT2d::loadImage(*t.input, data, step, {w, h}); t.forward();
//   ... scale t.getBand(level, d, true / false) ...
//   t.inverse(false); CDTDWT2d::storeImage(*t.input, data, step, {w, h});
#pragma once
#include <memory>

#include "families/denoise/dtcwt_band.h"
#include "prim/core.h"

namespace vl {

class CDTDWT2d {
 public:
  // Throws 5 for a level count outside 1..7, and the band codes (1, 2, image codes).
  CDTDWT2d(prim::Size size, int levels);

  // Fills a band's content (and border) from an image repeated periodically. Returns 2
  // with nothing copied when the image is under half the content size either way, else 0.
  static int loadImage(CDTDWT2dBand& band, const float* data, int stepBytes, prim::Size size);
  // Copies the top-left min(size, content) block of the band into the image; 0.
  static int storeImage(const CDTDWT2dBand& band, float* data, int stepBytes, prim::Size size);

  // 0, or the first level code (2, 4) with the transform incomplete.
  int forward();
  // Rebuilds the input band; with keepCoefficients the detail bands hold the complex
  // subbands again afterwards (the finer lowpass bands stay overwritten).
  int inverse(bool keepCoefficients);

  // The real or imaginary part of subband (level, orientation 0..5); at level == levels,
  // orientations 0..3 give the coarsest lowpass of trees (0,0), (0,1), (1,0), (1,1);
  // otherwise null. The image's region of interest is the band content.
  GIMG<float>* getBand(int level, int orientation, bool realPart);
  // out := sqrt(re^2 + im^2) over out's full size (times levelMagnitudeGain[level] with
  // normalise). Returns 1.
  int magnitude(int level, int orientation, bool normalise, GIMG<float>* out);

  // The six per-level noise factors for a noise shape (interpolated rows of a table).
  static int levelNoiseProfile(float shape, float profile[6]);
  static const float levelMagnitudeGain[8];
  static constexpr int border = 5;

  std::unique_ptr<CDTDWT2dBand> input;  // the padded plane
  int levels;
  prim::Size paddedSize;
  std::unique_ptr<CDTDWT2dBand> subbands[8][2][2][4];  // [level][i][j][LL, B2, B3, B4]
  CDTDWT2dLevelWork work;                              // shared by all levels

 private:
  void butterflies();
};

}  // namespace vl
