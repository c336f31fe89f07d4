/*
 * Filters several planes with one shared set of gains per block group. denoise validates the
 * planes, derives the match threshold and runs the sweep, in which the block override picks a
 * group, measures its local noise, turns the spectrum of the basic estimate or the pilot into
 * gains, and applies those gains to the group cut from each source plane. Results go to per-band
 * strips with a single weight plane and are merged and normalised once the sweep has ended. The
 * settings from setParams, the plans and the plane pointers are shared by all bands and must not
 * change during a sweep.
 */
#include "families/denoise/nl_im_dn_cn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/parallel.h"
#include "families/filters/fft_plans.h"
#include "prim/nonlocal_ops.h"

namespace {

// Indexed by the number of blocks found. From 1 upwards the depth never exceeds the count, so a
// group uses only filled slots: 7 found blocks are filtered as 4, and the last three picks are
// left out.
constexpr int kDepthForCount[18] = {1, 1, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16};
// Indexed by depth, not by count: depths 1, 2 and 4 read 0.5, 0.5625 and 0.6875, and setUp gives
// depths from 8 upwards the factor 1.
constexpr float kGroupFactor[8] = {0.5f, 0.5f, 0.5625f, 0.625f, 0.6875f, 0.75f, 0.8125f, 0.875f};

}  // namespace

int CNLImDnCn::depthForCount(int n) { return kDepthForCount[std::clamp(n, 0, 17)]; }

CNLImDnCn::CNLImDnCn() { setUp(); }

CNLImDnCn::CNLImDnCn(int group, int exclusionRadius, int blockSize, int searchSize) : CNLBase(blockSize, searchSize) {
  // Set before setUp, which sizes the group buffer from it. The lower bound of 2 also guarantees
  // that at least one pick is made for each reference, which the noise measure in TFdoABlock
  // needs.
  maxGroup = std::clamp(group, 2, 17);
  exclusionRadiusX = exclusionRadiusY = std::clamp(exclusionRadius, 0, std::max(0, blockSize - 1));
  setUp();
}

CNLImDnCn::~CNLImDnCn() {
  delete weightSum;
  delete window;
  delete[] deblurGain;
}

void CNLImDnCn::setUp() {
  groupLimit = maxGroup;
  paddedWidth = fftPaddedWidth(blockW);
  paddedRowBytes = 4 * paddedWidth;
  blockFloats = blockH * paddedWidth;
  bufferFloats = blockH * groupLimit * paddedWidth;
  for (int d = 0; d < 18; ++d) groupFactor[d] = d < 8 ? kGroupFactor[d] : 1.0f;
  if (blockW < 2 || blockH < 2) return;  // a geometry the sweep refuses
  window = newHammingWindow(blockW, blockH);
  for (int n = 0; n < 18; ++n) {
    const int d = kDepthForCount[n];
    // Plans are stored per found count, so several entries share a depth. Counts 0 and 1 have
    // depth 1 and take the 2-D plan; setParams relies on entry 1 being that single-block plan.
    forwardByCount[n] = d == 1 ? fftPlanForward2d(blockH, blockW) : fftPlanForward3d(d, blockH, blockW);
    inverseByCount[n] = d == 1 ? fftPlanInverse2d(blockH, blockW) : fftPlanInverse3d(d, blockH, blockW);
  }
}

int CNLImDnCn::setParams(int radius, float floor, float shrink, float span, float cap, float matchScale,
                         float offset, float localScale, float deblurSigma) {
  exclusionRadiusX = exclusionRadiusY = std::clamp(radius, 0, std::max(0, blockW - 1));
  gainFloor = floor;
  shrinkScale = shrink;
  rampSpan = span;
  noiseCap = cap;
  matchNoiseScale = matchScale;
  matchOffset = offset;
  localNoiseScale = localScale;
  const int c = blockH * (blockW / 2 + 1);
  if (deblurSigma > 0.09f && blockW >= 2) {
    // The block geometry is fixed at construction, so a table from an earlier call has the right
    // size and is refilled in place.
    if (!deblurGain) deblurGain = new float[c];
    FftBuffer block(blockFloats, kErrFftBuffer);
    std::fill(block.get(), block.get() + blockFloats, 0.0f);
    const double s2 = deblurSigma * deblurSigma;  // squared in single precision
    for (int y = 0; y < blockH; ++y)
      for (int x = 0; x < blockW; ++x) {
        // Centring the Gaussian in the block only shifts the phase of its spectrum, and only
        // magnitudes are used below.
        const double dx = x - blockW / 2, dy = y - blockH / 2;
        block.get()[y * paddedWidth + x] = static_cast<float>(std::exp(-0.5 * (dx * dx + dy * dy) / s2));
      }
    fftwf_execute_dft_r2c(forwardByCount[1], block.get(), block.complex());
    std::vector<float> mag(c);
    prim::magnitude32fc(block.get(), mag.data(), c);
    // Magnitudes that vanish would make the table infinite: they count as the smallest
    // representable fraction of the DC term.
    for (int k = 0; k < c; ++k) deblurGain[k] = mag[0] / std::max(mag[k], mag[0] * 1e-6f + 1e-30f);
  } else {
    delete[] deblurGain;
    deblurGain = nullptr;
  }
  return 0;
}

int CNLImDnCn::denoise(int matchCount, GIMG<float>* const* match, GIMG<float>* pilotPlane, GIMG<float>* basic,
                       int count, GIMG<float>* const* src, GIMG<float>* const* dst) {
  if (count < 0 || count > kMaxPlanes || matchCount < 1 || matchCount > 3) return 4;
  const int w = match[0]->roiWidth, h = match[0]->roiHeight;
  auto sameSize = [&](const GIMG<float>* p) { return p->roiWidth == w && p->roiHeight == h; };
  for (int i = 0; i < matchCount; ++i)
    if (!sameSize(match[i])) return 2;
  for (int i = 0; i < count; ++i)
    if (!sameSize(src[i]) || !sameSize(dst[i])) return 2;
  if (!sameSize(pilotPlane) || (basic && !sameSize(basic))) return 2;
  if (int refused = checkSweep(match, matchCount)) return refused;

  planeCount = count;
  if (!weightSum || weightSum->width != w || weightSum->height != h) {
    delete weightSum;
    // Cleared first so that a failed allocation leaves null and not a freed pointer.
    weightSum = nullptr;
    weightSum = new GIMG<float>(w, h);
  }
  for (int i = 0; i < count; ++i) {
    srcPlanes[i] = src[i];
    dstPlanes[i] = dst[i];
  }
  pilot = pilotPlane;
  basicEstimate = basic;
  // A second pass, with a basic estimate, matches more strictly: both terms of the threshold
  // shrink, to a half and a quarter.
  const float a = basic ? 0.72f : 1.44f, b = basic ? 0.25f : 1.0f;
  // Grows with the block area. For 8 x 8 blocks, matchNoiseScale 1, noiseCap 0.01 and offset 0 it
  // is 1.44 x 0.0001 x 64 = 0.0092, or 0.0046 with a basic estimate.
  matchThreshold = (a * matchNoiseScale * matchNoiseScale * noiseCap * noiseCap + b * matchOffset * matchOffset) *
                   static_cast<float>(blockW * blockH);
  try {
    proc(match, matchCount);
  } catch (...) {
    strips_.clear();
    throw;
  }
  // Seeds (a pixel no block reaches keeps its source value), then the bands' sums.
  vl::parallelRows(h, w, 1.0 + count, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const int yi = static_cast<int>(y);
      // Seeding has to precede addInto, which adds to what the planes already hold, and follows
      // the sweep so that a throw leaves the destinations as they were.
      std::fill(weightSum->row(yi), weightSum->row(yi) + w, 1e-10f);
      for (int i = 0; i < count; ++i) {
        const float* __restrict s = src[i]->roiRow(yi);
        float* __restrict d = dst[i]->roiRow(yi);
        // Value and weight carry the same tiny factor: a source of 0.3 is stored as 3e-11 and
        // divided by 1e-10 gives 0.3 again. Real block weights swamp it.
        for (int x = 0; x < w; ++x) d[x] = s[x] * 1e-10f;
      }
    }
  });
  GIMG<float>* weights[1] = {weightSum};
  strips_.addInto(dst, weights, h);
  vl::parallelRows(h, w, count, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* __restrict ws = weightSum->row(static_cast<int>(y));
      for (int i = 0; i < count; ++i) {
        float* __restrict d = dst[i]->roiRow(static_cast<int>(y));
        for (int x = 0; x < w; ++x) d[x] /= ws[x];
      }
    }
  });
  return 0;
}

void CNLImDnCn::beginSweep(int bands, int imageWidth, int) { strips_.begin(bands, imageWidth, planeCount, 1); }

void* CNLImDnCn::newThreadBuffer(const Band& band) {
  auto b = std::make_unique<NLThreadBuffer>(bufferFloats, blockFloats, searchH, band);
  // Made even for zero planes, because TFdoABlock adds its weights whatever the plane count.
  strips_.make(band);
  return b.release();
}

void CNLImDnCn::deleteThreadBuffer(void* record) { delete static_cast<NLThreadBuffer*>(record); }

int CNLImDnCn::TFdoABlock(void* record, int x, int y, int originX, int originY, float, GIMG<float>* map) {
  NLThreadBuffer& B = *static_cast<NLThreadBuffer*>(record);
  GroupSearch search = B.startGroup(map, blockW, blockH, exclusionRadiusX, exclusionRadiusY, x, y, originX, originY);
  int n = 1;
  for (int k = 1; k < groupLimit; ++k) {
    const float d = B.pick(search, k, originX, originY);
    // The pick has already written slot k when it is rejected, but n does not count it. Slot 1 is
    // therefore filled even if nothing matched, and the noise measure below reads it.
    if (d > matchThreshold) break;
    n = k + 1;
  }
  const int depth = kDepthForCount[n];
  B.groupSize = depth;
  const int c = blockH * (paddedWidth / 2);
  const int N = depth * c;
  const int pixels = blockW * blockH;
  float* spec = B.spectrum.get();
  float* gains = B.gains.get();
  auto gather = [&](const GIMG<float>& plane) { B.gather(plane, depth, blockW, blockH, blockFloats, paddedWidth); };

  // Local noise level.
  double diff = 0;
  // With a basic estimate the noise is what the first pass removed at the reference block;
  // otherwise it is the difference between the pilot's reference and its nearest block.
  if (basicEstimate) {
    for (int r = 0; r < blockH; ++r)
      for (int q = 0; q < blockW; ++q)
        diff += std::fabs(basicEstimate->roiRow(y + r)[x + q] - pilot->roiRow(y + r)[x + q]);
    diff = diff / pixels * localNoiseScale;
  } else {
    for (int r = 0; r < blockH; ++r)
      for (int q = 0; q < blockW; ++q)
        diff += std::fabs(pilot->roiRow(B.candY[1] + r)[B.candX[1] + q] - pilot->roiRow(y + r)[x + q]);
    // A mean difference of 0.004 with localNoiseScale 1 becomes 0.00284.
    diff = diff / pixels * 0.71 * localNoiseScale;
  }
  // The 1e-4 keeps the level above zero where the compared blocks are identical, and noiseCap
  // bounds it where they differ in structure: 0.00284 becomes 0.00294, under a cap of 0.005.
  const float s = std::min(noiseCap, static_cast<float>(diff + 1e-4));
  // For 8 x 8 blocks at depth 4 the root is 16; with shrinkScale 1.25, factor 0.6875 and s =
  // 0.00294, T is about 0.04.
  const float T = static_cast<float>(std::sqrt(static_cast<double>(pixels * depth))) *
                  (shrinkScale * groupFactor[depth] * s);

  // Gains from the gain source.
  gather(basicEstimate ? *basicEstimate : *pilot);
  fftwf_execute_dft_r2c(forwardByCount[n], spec, reinterpret_cast<fftwf_complex*>(spec));
  prim::magnitude32fc(spec, gains, N);
  // The table covers one slice and is repeated for each. It raises only the magnitudes that decide
  // the gains; the source coefficients are never multiplied by it. Sharing the index k needs
  // paddedWidth / 2 to equal blockW / 2 + 1.
  if (deblurGain)
    for (int j = 0; j < depth; ++j)
      for (int k = 0; k < c; ++k) gains[j * c + k] *= deblurGain[k];
  // Handled apart because the Wiener rule would divide 0 by 0 for a zero coefficient.
  if (!(T > 0.0f)) {
    std::fill(gains, gains + N, 1.0f);
  } else if (basicEstimate) {
    // A magnitude of 2T gives 4 / 5 = 0.8; T / 4 gives 1 / 17, which a floor of 0.125 replaces.
    for (int k = 0; k < N; ++k) gains[k] = wienerGain(gains[k], T, gainFloor);
  } else {
    const float span = (rampSpan - 1.0f) * T;
    const float inv = span > 0.0f ? 1.0f / span : 0.0f;
    // With rampSpan 3 a magnitude of 2T gets gain 0.5 and 3T gets 1.
    for (int k = 0; k < N; ++k) gains[k] = firstPassGain(gains[k], T, inv, gainFloor);
  }
  const double gainSum = sumOfGains(gains, N);
  // Deeper groups and groups with smaller gains count for more: depth 4 with a gain sum of 159
  // gives 4 / 160 = 0.025. The added 1 keeps the quotient finite.
  const float wGroup = static_cast<float>(depth / (gainSum + 1.0));
  float* P = B.weight.get();
  for (int r = 0; r < blockH; ++r)
    for (int q = 0; q < blockW; ++q) P[r * blockW + q] = window->row(r)[q] * wGroup;

  BandStrips::Strip& strip = strips_.at(B.band.index);
  for (int j = 0; j < depth; ++j)
    for (int r = 0; r < blockH; ++r) {
      // Weights are added once per group, outside the plane loop, since all planes divide by the
      // same sum; adding them per plane would scale the result down.
      float* __restrict ws = strip.weight(0, B.candY[j] + r) + B.candX[j];
      const float* __restrict pr = P + r * blockW;
      for (int q = 0; q < blockW; ++q) ws[q] += pr[q];
    }
  const float norm = 1.0f / static_cast<float>(pixels * depth);
  for (int p = 0; p < planeCount; ++p) {
    // The buffer held the gain source and then the previous plane's result, so it is refilled for
    // each plane; the gains lie in a separate buffer and survive.
    gather(*srcPlanes[p]);
    fftwf_execute_dft_r2c(forwardByCount[n], spec, reinterpret_cast<fftwf_complex*>(spec));
    for (int k = 0; k < N; ++k) {
      spec[2 * k] *= gains[k];
      spec[2 * k + 1] *= gains[k];
    }
    fftwf_execute_dft_c2r(inverseByCount[n], reinterpret_cast<fftwf_complex*>(spec), spec);
    for (int j = 0; j < depth; ++j)
      for (int r = 0; r < blockH; ++r) {
        const float* __restrict sl = spec + j * blockFloats + r * paddedWidth;
        const float* __restrict pr = P + r * blockW;
        float* __restrict v = strip.value(p, B.candY[j] + r) + B.candX[j];
        for (int q = 0; q < blockW; ++q) v[q] += (sl[q] * norm) * pr[q];
      }
  }
  return 0;
}
