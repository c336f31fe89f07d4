/*
 * Runs grouped frequency-domain shrinkage as a set of overrides driven by the base class sweep.
 * denoise checks sizes, readies the weight planes, clears the destinations and calls proc. During
 * the sweep each band owns one working record and one strip, and for each reference block a group
 * is matched, transformed, shrunk, transformed back and added into that strip. Afterwards the
 * strips are summed into the destinations, which are divided by the summed weights. Plans and
 * window are set up at construction and only read while the bands run.
 */
#include "families/denoise/nl_im_denoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/parallel.h"
#include "families/filters/fft_plans.h"
#include "families/denoise/scratch_floats.h"
#include "prim/nonlocal_ops.h"

CNLImDenoise::CNLImDenoise() { initFilter(); }

CNLImDenoise::CNLImDenoise(int log2, int exclusionRadius, int blockSize, int searchSize)
    : CNLBase(blockSize, searchSize) {
  // Must be set before initFilter, which derives maxGroup and the buffer sizes from it.
  groupLog2 = std::clamp(log2, 2, 4);
  exclusionRadiusX = exclusionRadiusY = std::clamp(exclusionRadius, 0, std::max(0, blockSize - 1));
  initFilter();
}

CNLImDenoise::~CNLImDenoise() {
  releaseWeights(0);
  delete window;
}

void CNLImDenoise::initFilter() {
  std::fill(shrinkFactor, shrinkFactor + 4, 1.5f);
  std::fill(noiseLevel, noiseLevel + 4, 0.005f);
  rampEnd = 3.0f;
  matchFactor = 2.0f;
  planeCount = 1;
  // Gives 4, 8 or 16 for groupLog2 2, 3 or 4; the 0.01 keeps the cast from dropping a result that
  // lands just under the whole number.
  maxGroup = static_cast<int>(std::exp2(groupLog2) + 0.01);
  paddedWidth = fftPaddedWidth(blockW);
  paddedRowBytes = paddedWidth * 4;
  blockFloats = blockH * paddedWidth;
  bufferFloats = blockH * maxGroup * paddedWidth;
  if (blockW < 2 || blockH < 2) return;  // a geometry the sweep refuses
  window = newHammingWindow(blockW, blockH);
  for (int m = 0; m < 4; ++m) {
    // Entry m serves depth 4 (m + 1), so a group of 12 finds its plans at 12 / 4 - 1 = 2. They
    // belong to the cache and are not destroyed by the destructor.
    groupFwd[m] = fftPlanForward3d(4 * (m + 1), blockH, blockW);
    groupInv[m] = fftPlanInverse3d(4 * (m + 1), blockH, blockW);
  }
}

void CNLImDenoise::releaseWeights(int from) {
  for (int i = from; i < 4; ++i) {
    delete weightSum[i];
    weightSum[i] = nullptr;
  }
}

void CNLImDenoise::allocWeights(int w, int h, int n) {
  planeCount = n;
  allocSsiPlanes(w, h, 1);
  releaseWeights(std::max(n, 0));
  for (int i = 0; i < n; ++i) {
    if (weightSum[i] && weightSum[i]->width == w && weightSum[i]->height == h) continue;
    delete weightSum[i];
    // Nulled before the allocation, so that if new throws the destructor does not delete the old
    // plane twice.
    weightSum[i] = nullptr;
    weightSum[i] = new GIMG<float>(w, h);
  }
}

int CNLImDenoise::denoise(GIMG<float>* guide, int count, GIMG<float>* const* src, GIMG<float>* const* dst) {
  if (count < 0 || count > 4) return 4;
  const int w = guide->roiWidth, h = guide->roiHeight;
  for (int i = 0; i < count; ++i)
    if (src[i]->roiWidth != w || src[i]->roiHeight != h || dst[i]->roiWidth != w || dst[i]->roiHeight != h)
      return 2;
  if (int refused = checkSweep(&guide, 1)) return refused;
  allocWeights(w, h, count);
  for (int i = 0; i < count; ++i) {
    srcPlanes[i] = src[i];
    dstPlanes[i] = dst[i];
  }
  vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
    for (int i = 0; i < count; ++i)
      for (long y = y0; y < y1; ++y) {
        // The destinations are cleared before the sweep reads the sources, so a destination must
        // not share storage with a source or with the guide.
        std::fill(dst[i]->roiRow(static_cast<int>(y)), dst[i]->roiRow(static_cast<int>(y)) + w, 0.0f);
        // The tiny seed keeps the final division defined: a pixel no block reached becomes 0 /
        // 1e-20 = 0, while on a covered pixel the seed vanishes in the sum.
        std::fill(weightSum[i]->row(static_cast<int>(y)), weightSum[i]->row(static_cast<int>(y)) + w, 1e-20f);
      }
  });
  try {
    proc(&guide, 1);
  } catch (...) {
    // Drops the partly filled strips; the destinations have already been zeroed by then and stay
    // so.
    strips_.clear();
    throw;
  }
  strips_.addInto(dst, weightSum, h);
  vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
    for (int i = 0; i < count; ++i)
      for (long y = y0; y < y1; ++y) {
        float* __restrict d = dst[i]->roiRow(static_cast<int>(y));
        const float* __restrict s = weightSum[i]->row(static_cast<int>(y));
        for (int x = 0; x < w; ++x) d[x] /= s[x];
      }
  });
  return 0;
}

void CNLImDenoise::beginSweep(int bands, int imageWidth, int) {
  strips_.begin(bands, imageWidth, planeCount, planeCount);
}

void* CNLImDenoise::newThreadBuffer(const Band& band) {
  // The unique_ptr frees the record if making the strip throws; release then passes ownership on,
  // to end in deleteThreadBuffer.
  auto b = std::make_unique<NLThreadBuffer>(bufferFloats, blockFloats, searchH, band);
  if (planeCount > 0) strips_.make(band);
  return b.release();
}

void CNLImDenoise::deleteThreadBuffer(void* record) { delete static_cast<NLThreadBuffer*>(record); }

int CNLImDenoise::TFdoABlock(void* record, int x, int y, int originX, int originY, float, GIMG<float>* map) {
  NLThreadBuffer& B = *static_cast<NLThreadBuffer*>(record);
  GroupSearch search = B.startGroup(map, blockW, blockH, exclusionRadiusX, exclusionRadiusY, x, y, originX, originY);
  int M = 4;
  float s = 0.0f, t = 0.0f;
  for (int k = 1; k < maxGroup; ++k) {
    const float d = B.pick(search, k, originX, originY);
    if (k < 3) {
      s += d;
    } else if (k == 3) {
      // The cut-off comes from the first three picks, which are accepted whatever their distance.
      // Distances 1, 2 and 3 with matchFactor 2 give 6 x 0.667 = 4, so later picks may lie up to 4
      // away.
      t = (s + d) * (matchFactor * 0.333333f);
      M = 4;
    } else {
      if (d > t) break;
      // M moves only when a full set of four is complete: if pick 9 is too far, slots 0 to 8 are
      // filled but the group stays at 8.
      if (k == 7 || k == 11 || k == 15) M = k + 1;
    }
  }
  M = std::min(M, maxGroup);
  B.groupSize = M;
  // Without planes newThreadBuffer made no strip, so the lookup below must not be reached.
  if (planeCount <= 0) return 0;

  BandStrips::Strip& strip = strips_.at(B.band.index);
  const int plan = M / 4 - 1;
  float* spec = B.spectrum.get();
  float* gains = B.gains.get();
  float* P = B.weight.get();
  const int nc = M * blockH * (paddedWidth / 2);
  const int pixels = blockW * blockH;
  for (int i = 0; i < planeCount; ++i) {
    B.gather(*srcPlanes[i], M, blockW, blockH, blockFloats, paddedWidth);
    double diff2 = 0;
    for (int r = 0; r < blockH; ++r)
      for (int c = 0; c < blockW; ++c) {
        // Slice 1 holds the first pick and slice 0 the reference, so this measures the noise
        // before the in-place transform overwrites both.
        const float d = spec[blockFloats + r * paddedWidth + c] - spec[r * paddedWidth + c];
        diff2 += static_cast<double>(d * d);
      }
    const float local = static_cast<float>(std::sqrt(diff2 / pixels));
    const float sigma = shrinkFactor[i] * std::min(noiseLevel[i], local);
    // An unnormalised transform raises the spread of white noise by the square root of the sample
    // count. For 8 x 8 blocks and M = 16 that is 8 x 4 = 32, so sigma 0.0075 gives T = 0.24.
    const float T = sigma * std::sqrt(static_cast<float>(pixels)) * std::sqrt(static_cast<float>(M));

    fftwf_execute_dft_r2c(groupFwd[plan], spec, reinterpret_cast<fftwf_complex*>(spec));
    prim::magnitude32fc(spec, gains, nc);
    // Gains in 0 .. 1; no threshold (no noise) keeps every coefficient, and a ramp that
    // ends at the threshold becomes a hard threshold.
    const float span = (rampEnd - 1.0f) * T;
    // With T = 0.24 and rampEnd 3 the span is 0.48: a magnitude of 0.48 gets gain 0.5, and from
    // 0.72 upwards the gain is 1.
    const float inv = span > 0.0f ? 1.0f / span : 0.0f;
    if (!(T > 0.0f))
      std::fill(gains, gains + nc, 1.0f);
    else if (span > 0.0f)
      for (int k = 0; k < nc; ++k) gains[k] = std::min(std::max((gains[k] - T) * inv, 0.0f), 1.0f);
    else
      for (int k = 0; k < nc; ++k) gains[k] = gains[k] > T ? 1.0f : 0.0f;
    for (int k = 0; k < nc; ++k) {
      spec[2 * k] *= gains[k];
      spec[2 * k + 1] *= gains[k];
    }
    const double gainSum = sumOfGains(gains, nc);
    fftwf_execute_dft_c2r(groupInv[plan], reinterpret_cast<fftwf_complex*>(spec), spec);
    // FFTW leaves the round trip scaled by the number of samples; this undoes it.
    const float norm = 1.0f / static_cast<float>(pixels * M);
    // Groups that keep fewer coefficients weigh more: a gain sum of 640 gives 1/640, and sums
    // below 1 are capped at weight 1. The 1e-10 covers a group whose gains are all 0.
    const float wGroup = static_cast<float>(std::min(1.0, 1.0 / (gainSum + 1e-10)));
    for (int r = 0; r < blockH; ++r)
      for (int c = 0; c < blockW; ++c) P[r * blockW + c] = window->row(r)[c] * wGroup;
    for (int j = 0; j < M; ++j)
      for (int r = 0; r < blockH; ++r) {
        const float* __restrict sl = spec + j * blockFloats + r * paddedWidth;
        const float* __restrict pr = P + r * blockW;
        float* __restrict v = strip.value(i, B.candY[j] + r) + B.candX[j];
        float* __restrict ws = strip.weight(i, B.candY[j] + r) + B.candX[j];
        for (int c = 0; c < blockW; ++c) {
          // Value and weight must take the same factor, so that their ratio is a weighted mean:
          // 0.2 at weight 0.5 and 0.4 at weight 0.25 give 0.2 / 0.75 = 0.267.
          v[c] += (sl[c] * norm) * pr[c];
          ws[c] += pr[c];
        }
      }
  }
  return 0;
}
