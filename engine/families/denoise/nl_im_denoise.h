// CNLImDenoise: non-local denoiser of up to four float planes, blocks matched on one
// guide plane.
//
// For every reference block of the sweep (CNLBase) it forms a group of 4, 8, 12 or 16
// blocks (the reference and its best matches in the distance map, each chosen block
// excluding a small square around it from later choices; the group grows in steps of
// four while the candidates stay within matchFactor x the mean of the first three
// distances), and for each plane stacks the group, transforms it with a 3-D real FFT,
// scales every coefficient X by the gain
//   g = min(max((|X| - T) / ((rampEnd - 1) T), 0), 1),
//   T = shrinkFactor x min(noiseLevel, r) x sqrt(blockW blockH) x sqrt(M)
// (r: the RMS difference of the reference and its best match, a local noise estimate;
// T = 0 gives g = 1, no noise no change), transforms back, and adds the blocks weighted
// by a Hamming window times the group weight min(1, 1 / sum g) into the output, with the
// weights into a weight plane; the result is their ratio.
//
// Each band of the sweep accumulates into its own strips of rows; the strips are added
// into the planes in band order once the sweep is over, so results do not depend on the
// thread count or the run.
#pragma once
#include <memory>
#include <vector>

#include "families/filters/fft_plans.h"
#include "families/denoise/nl_base.h"
#include "families/denoise/nl_group.h"
#include "families/denoise/scratch_floats.h"

class CNLImDenoise : public CNLBase {
 public:
  float shrinkFactor[4] = {1.5f, 1.5f, 1.5f, 1.5f};
  float rampEnd = 3.0f;
  float noiseLevel[4] = {0.005f, 0.005f, 0.005f, 0.005f};
  float matchFactor = 2.0f;
  int exclusionRadiusX = 2, exclusionRadiusY = 2;  // below the block size
  int planeCount = 1;
  GIMG<float>* srcPlanes[4] = {};
  GIMG<float>* dstPlanes[4] = {};
  GIMG<float>* weightSum[4] = {};  // owned
  GIMG<float>* window = nullptr;   // owned blockW x blockH Hamming window
  int groupLog2 = 4;               // 2 .. 4
  int paddedWidth = 0, paddedRowBytes = 0, bufferFloats = 0, blockFloats = 0;
  int maxGroup = 16;
  fftwf_plan groupFwd[4] = {}, groupInv[4] = {};  // depths 4, 8, 12, 16; from the plan cache

  // Block 8, search 32, groups of up to 16, exclusion radius 2.
  CNLImDenoise();
  // groupLog2 clamped to 2 .. 4, exclusionRadius to 0 .. blockSize - 1.
  CNLImDenoise(int groupLog2, int exclusionRadius, int blockSize, int searchSize);
  ~CNLImDenoise() override;

  // Defaults, the window, the group plans (shared set-up of the constructors).
  void initFilter();
  // planeCount := n; the guide's table; weight planes of width x height for i < n, the
  // others released.
  void allocWeights(int width, int height, int n);

  // dstPlanes[i] := srcPlanes[i] denoised with the groups matched on `guide`, i < count.
  // 4 (nothing changed) for a count outside 0 .. 4 or a geometry the sweep refuses; 2
  // when a source or destination plane's region differs in size from the guide's.
  // Else 0. Throws the sweep's codes and the image codes.
  int denoise(GIMG<float>* guide, int count, GIMG<float>* const* src, GIMG<float>* const* dst);

 protected:
  void beginSweep(int bands, int imageWidth, int imageHeight) override;
  void* newThreadBuffer(const Band& band) override;
  int TFdoABlock(void* record, int x, int y, int originX, int originY, float refEnergy,
                 GIMG<float>* distanceMap) override;
  void deleteThreadBuffer(void* record) override;

 private:
  void releaseWeights(int from);
  BandStrips strips_;
};
