// CNLImDnCn: the multi-plane non-local denoiser. Blocks are matched on up to three
// planes; one set of gains per group, decided on a pilot plane, filters up to twelve
// planes, each group added back with one window weight.
//
// Groups hold the reference and the candidates within matchThreshold (found counts
// 1 .. maxGroup, used at depths 1, 2, 4, 8, 12 or 16). Gains, per coefficient X of the
// group's 2-D / 3-D real FFT on the gain source (the basic estimate in a second pass,
// else the pilot), with m = |X| (times the deblur table when one is set) and
// T = sqrt(W H d) x shrinkScale x groupFactor(d) x s, s the local noise level:
//   first pass:  clamp((m - T) / ((rampSpan - 1) T), gainFloor, 1)
//   second pass: max(m^2 / (m^2 + T^2), gainFloor)
// (T = 0 keeps every coefficient; gains stay finite in gainFloor .. 1). The group's
// blocks are weighted by the Hamming window x d / (sum of gains + 1). Pixels no block
// reaches keep their source value.
//
// Each band of the sweep accumulates in its own strips, added in band order: results do
// not depend on the thread count.
#pragma once
#include "families/denoise/nl_base.h"
#include "families/denoise/nl_group.h"
#include "families/denoise/nl_im_denoise.h"

class CNLImDnCn : public CNLBase {
 public:
  static constexpr int kMaxPlanes = 12;
  float shrinkScale = 1.25f;
  float rampSpan = 3.0f;
  float noiseCap = 0.005f;
  float localNoiseScale = 1.0f;
  float gainFloor = 0.125f;
  float matchNoiseScale = 0.01f;
  float matchOffset = 0.0f;
  int exclusionRadiusX = 1, exclusionRadiusY = 1;
  int planeCount = 1;
  GIMG<float>* srcPlanes[kMaxPlanes] = {};
  GIMG<float>* pilot = nullptr;
  GIMG<float>* basicEstimate = nullptr;
  GIMG<float>* dstPlanes[kMaxPlanes] = {};
  GIMG<float>* weightSum = nullptr;  // owned
  GIMG<float>* window = nullptr;     // owned
  int maxGroup = 12;                 // 2 .. 17
  int paddedWidth = 0, paddedRowBytes = 0, bufferFloats = 0, blockFloats = 0;
  int groupLimit = 12;
  float matchThreshold = 0.0f;
  fftwf_plan forwardByCount[18] = {}, inverseByCount[18] = {};  // from the plan cache
  float* deblurGain = nullptr;  // H x (W / 2 + 1) or null, owned
  float groupFactor[18];

  // Default geometry, maxGroup 12, exclusion radius 1.
  CNLImDnCn();
  // maxGroup clamped to 2 .. 17, exclusion radius to 0 .. blockSize - 1.
  CNLImDnCn(int maxGroup, int exclusionRadius, int blockSize, int searchSize);
  ~CNLImDnCn() override;

  // Stores the values (the radius clamped as in the constructor) and builds the deblur
  // gain table for deblurSigma above 0.09 (else drops it). Returns 0.
  int setParams(int exclusionRadius, float gainFloor, float shrinkScale, float rampSpan, float noiseCap,
                float matchNoiseScale, float matchOffset, float localNoiseScale, float deblurSigma);

  // Filters planeCount source planes into the destinations with groups matched on the
  // match planes. 4 for planeCount outside 0 .. 12, matchPlaneCount outside 1 .. 3 or a
  // geometry the sweep refuses; 2 when any plane (match, source, destination, pilot,
  // basic estimate) differs in size from the first match plane; nothing is changed
  // then, nor when the sweep throws. Else 0.
  int denoise(int matchPlaneCount, GIMG<float>* const* matchPlanes, GIMG<float>* pilot, GIMG<float>* basicEstimate,
              int planeCount, GIMG<float>* const* srcPlanes, GIMG<float>* const* dstPlanes);

  // Group depth used for n found blocks (n 0 .. 17).
  static int depthForCount(int n);

  // The gain rules for a coefficient magnitude m and threshold T > 0 (inv = 1 / ((rampSpan
  // - 1) T), or 0 when that span is not positive, which makes the ramp a hard threshold).
  static float firstPassGain(float m, float T, float inv, float floor) {
    if (!(inv > 0.0f)) return m > T ? 1.0f : floor;
    const float g = (m - T) * inv;
    return g < floor ? floor : (g > 1.0f ? 1.0f : g);
  }
  static float wienerGain(float m, float T, float floor) {
    const float m2 = m * m;
    const float g = m2 / (m2 + T * T);
    return g < floor ? floor : g;
  }

 protected:
  void beginSweep(int bands, int imageWidth, int imageHeight) override;
  void* newThreadBuffer(const Band& band) override;
  int TFdoABlock(void* record, int x, int y, int originX, int originY, float refEnergy,
                 GIMG<float>* distanceMap) override;
  void deleteThreadBuffer(void* record) override;

 private:
  void setUp();
  BandStrips strips_;
};
