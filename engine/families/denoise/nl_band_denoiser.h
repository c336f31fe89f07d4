// CNLBandDenoiser: denoises an interleaved RGB float image band by band. Each channel is
// split into a Laplacian pyramid, the luma into a Gaussian one; every band-pass level of
// the three channels is filtered by a CNLImDenoise matching blocks on the luma level of
// the same scale, with the level's own block, search window, spacing, group size and
// exclusion radius; the channels are then rebuilt. estimateBandNoise measures the noise
// of every band from the median of shifted band differences.
#pragma once
#include <memory>

#include "foundation/img.h"
#include "families/denoise/image_pyramid.h"

class CNLBandDenoiser {
 public:
  std::unique_ptr<CImagePyramid> bandPyramid[3];
  std::unique_ptr<CImagePyramid> lumaPyramid;
  float highLevel = 0.95f;
  float lowLevel = 0.05f;
  int nLevels = 3;  // 1 .. 4 with these tables
  int levelGroupLog2[8] = {4, 4, 3, 3, 2, 2, 2, 2};
  int levelExclusion[8] = {2, 1, 1, 0, 0, 0, 0, 0};
  int levelBlock[8] = {12, 8, 6, 4, 4, 4, 4, 4};
  int levelStep[8] = {5, 3, 2, 1, 1, 1, 1, 1};
  int levelSearch[8] = {64, 32, 24, 16, 16, 16, 16, 16};
  float levelStrength[8] = {2.0f, 3.0f, 1.6f, 1.3f, 1.6f, 0.0f, 0.0f, 0.0f};
  float levelScale[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float levelGain[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float bandNoise[3][8];

  CNLBandDenoiser();

  // Builds the pyramids of the image and estimates the band noise. Returns 0.
  int analyse(const IMG3<float>* image);
  // bandNoise[c][k] for every channel and level 0 .. nLevels of the pyramids last built.
  // 1; 0 when a level is under 16 pixels plus its margin (the entries written so far
  // stay) or no pyramids of nLevels steps are held.
  int estimateBandNoise();
  // Denoises the image in place. 0 when done, or at once when levelStrength 2 .. 4 are
  // all below 0.1; 7 with the image unchanged when nLevels is outside 1 .. 4 or the
  // requested estimation stops at a small level. A level whose denoiser refuses it (a
  // band smaller than its search window) keeps its band.
  int run(IMG3<float>* image, bool estimate);

 private:
  void buildPyramids(const IMG3<float>& image, GIMG<float>& t);
};
