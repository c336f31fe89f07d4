/*
 * Measures image noise from the difference between a plane, held as 16-bit integers, and its cross
 * median. estNoise takes a percentile of the smoothed absolute residual over areas of moderate
 * brightness, while estNoiseMinBlock looks for the block whose residual varies least. estimate
 * runs estNoise with both mask sizes and maps the ratio of the results to a level. The methods
 * share the work planes and the fields medianSize, sigma, minLevel and meanLevel, so one object
 * cannot serve two calls at once.
 */
#include "families/denoise/noise_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/parallel.h"
#include "prim/median.h"
#include "prim/nonlocal_ops.h"

namespace {

constexpr float kFull = 32767.0f;
constexpr int kBins = 110;
// Descending, paired entry by entry with the ascending levels below; ratioLevelFor searches it in
// that order.
constexpr float kRatioTable[12] = {0.88206f, 0.82103f, 0.72558f, 0.61749f, 0.53407f, 0.47339f,
                                   0.42193f, 0.38045f, 0.34528f, 0.31717f, 0.28241f, 0.25626f};
constexpr float kLevelTable[12] = {0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f};

// Clamped before the cast, because converting a float outside the target range is undefined.
int16_t saturate16(float v) { return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f)); }
int16_t saturate16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// dst := plane x 32767 as 16 bits (truncated or rounded to nearest even), saturated.
void convertScaled(const GIMG<float>& plane, GIMG<short>& dst, bool round) {
  const int w = plane.roiWidth, h = plane.roiHeight;
  vl::parallelRows(h, w, 2.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* __restrict s = plane.roiRow(static_cast<int>(y));
      short* __restrict d = dst.row(static_cast<int>(y));
      for (int x = 0; x < w; ++x) {
        const float v = s[x] * kFull;
        // Samples are scaled so that 1.0 becomes 32767. The source is read through its region and
        // written from row 0, so the work planes use region coordinates.
        d[x] = saturate16(round ? std::nearbyint(v) : std::trunc(v));
      }
    }
  });
}

// body(y0, y1) over bands of the plane's rows, chunked for `cost` operations a sample.
template <class Body>
void forRows(const GIMG<short>& p, double cost, Body&& body) {
  vl::parallelRows(p.height, p.width, cost, [&](long y0, long y1) { body(static_cast<int>(y0), static_cast<int>(y1)); });
}

void copyPlane(const GIMG<short>& src, GIMG<short>& dst) {
  forRows(src, 1.0, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::memcpy(dst.row(y), src.row(y), sizeof(short) * src.width);
  });
}

// The cross median of src written into the interior (a 2-pixel frame left) of dst; bands
// of rows small enough to run on one thread each.
void crossMedianInterior(const GIMG<short>& src, GIMG<short>& dst, int mask) {
  // The frame is 2 wide for both masks, the reach of the larger one. Source and destination must
  // be different planes, since bands read rows beyond their own edges; the frame of dst keeps
  // whatever the caller put there.
  if (src.width <= 4 || src.height <= 4) return;
  const int w = src.width - 4;
  const double taps = mask == 3 ? 5.0 : 9.0;
  vl::parallelRows(src.height - 4, w, taps, [&](long y0, long y1) {
    prim::filterMedianCross(src.row(2 + static_cast<int>(y0)) + 2, src.step, dst.row(2 + static_cast<int>(y0)) + 2,
                            dst.step, {w, static_cast<int>(y1 - y0)}, mask);
  });
}

// Exact sum of a 16-bit plane, per band, the bands added in order.
double meanOf(const GIMG<short>& p) {
  const long grain = vl::rowGrain(p.height, p.width);
  std::vector<int64_t> sums(vl::chunkCount(p.height, grain), 0);
  vl::parallelChunks(p.height, grain, [&](long c, long y0, long y1) {
    int64_t s = 0;
    for (long y = y0; y < y1; ++y) {
      const short* __restrict r = p.row(static_cast<int>(y));
      // A 32-bit row sum holds up to 65536 samples of either sign; the 64-bit sums take over from
      // there. Integer addition makes the total independent of the chunking.
      int32_t row = 0;
      for (int x = 0; x < p.width; ++x) row += r[x];
      s += row;
    }
    sums[c] = s;
  });
  int64_t total = 0;
  for (int64_t s : sums) total += s;
  return static_cast<double>(total) / (static_cast<double>(p.width) * p.height);
}

short minimumOf(const GIMG<short>& p) {
  const long grain = vl::rowGrain(p.height, p.width);
  // 32767 is neutral for the minimum. The plane must not be empty, which the callers ensure by
  // turning away sides below 5.
  std::vector<short> mins(vl::chunkCount(p.height, grain), 32767);
  vl::parallelChunks(p.height, grain, [&](long c, long y0, long y1) {
    prim::minValue(p.row(static_cast<int>(y0)), p.step, {p.width, static_cast<int>(y1 - y0)}, &mins[c]);
  });
  return *std::min_element(mins.begin(), mins.end());
}

}  // namespace

NoiseEstbyMedf::~NoiseEstbyMedf() {
  for (auto& p : work) {
    delete p;
    p = nullptr;
  }
}

void NoiseEstbyMedf::releaseBuffers() {
  for (auto& p : work) {
    if (p) p->release();
    delete p;
    p = nullptr;
  }
}

void NoiseEstbyMedf::ensureBuffers(int w, int h) {
  if (work[0] && work[0]->width == w && work[0]->height == h) return;
  // The old planes go before the new ones are made, so two sets are never held together.
  releaseBuffers();
  for (auto& p : work) p = new GIMG<short>(w, h);
}

float NoiseEstbyMedf::ratioLevelFor(float r) {
  if (r > kRatioTable[0]) return 0.0f;
  if (r < kRatioTable[11]) return 1.5f;
  int i = 0;
  while (i < 12 && !(r > kRatioTable[i])) ++i;
  if (i == 12 || i == 1) return kLevelTable[1];
  // Here r lies between entries j and j + 1, and the level is interpolated linearly. For r = 0.5,
  // j is 4 and f = 0.0341 / 0.0607 = 0.56, giving 0.8 + 0.056 = 0.856.
  const int j = i - 1;
  const float f = (kRatioTable[j] - r) / (kRatioTable[j] - kRatioTable[j + 1]);
  return (1.0f - f) * kLevelTable[j] + f * kLevelTable[j + 1];
}

int NoiseEstbyMedf::estimate(const GIMG<float>* plane, NoiseEstimate* out) {
  // The 5 mask runs last, so the object's sigma and levels are left from that run, and sigma
  // agrees with the value reported.
  medianSize = 3;
  const float s3 = estNoise(plane);
  medianSize = 5;
  const float s5 = estNoise(plane);
  // A positive result means that some residuals were counted; otherwise there is no ratio to form
  // and the output is reset.
  if (!(s5 > 0.0f)) {
    *out = NoiseEstimate{};
    return 0;
  }
  out->sigma = s5;
  out->ratioLevel = ratioLevelFor(s3 / (s5 + 1e-8f));
  return 1;
}

float NoiseEstbyMedf::estNoise(const GIMG<float>* plane) {
  if (medianSize != 3 && medianSize != 5) return -1.0f;
  const int w = plane->roiWidth, h = plane->roiHeight;
  sigma = 0.0f;
  if (w < 5 || h < 5) return sigma;
  ensureBuffers(w, h);
  GIMG<short>& w0 = *work[0];
  GIMG<short>& w1 = *work[1];
  GIMG<short>& smooth = *work[2];

  convertScaled(*plane, w0, false);
  const short m0 = minimumOf(w0);
  minLevel = m0 / kFull;
  copyPlane(w0, w1);
  crossMedianInterior(w0, w1, medianSize);
  // The median is kept separately for the brightness test, because w1 is turned into the residual
  // next.
  copyPlane(w1, smooth);
  meanLevel = static_cast<float>(meanOf(smooth) / kFull);
  forRows(w1, 2.0, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      short* __restrict r = w1.row(y);
      const short* __restrict c = w0.row(y);
      // The difference of two 16-bit values can leave the range, and the absolute value of -32768
      // does too, hence a saturation at both steps.
      for (int x = 0; x < w; ++x) r[x] = saturate16(std::abs(saturate16(r[x] - c[x]) + 0));
    }
  });
  crossMedianInterior(w1, w0, 5);  // the residual R; its frame keeps the converted plane
  // Twice the mean residual sets the span of the histogram. The cap keeps the bin width at 297 or
  // less, so the last computed edge, 108 x 297 + 1 = 32077, stays below the closing 32767.
  const float t = std::min(kFull, static_cast<float>(2.0 * meanOf(w0)));

  // Dark and bright areas out: 0 marks them, every other residual is raised by 1.
  const int16_t low = static_cast<int16_t>(static_cast<int>(m0 + (meanLevel * kFull - m0) * lowFraction));
  const int16_t high = static_cast<int16_t>(static_cast<int>(highFraction * kFull * meanLevel));
  const int b = std::max(1, static_cast<int>(t / kBins));
  int32_t levels[kBins + 1];
  levels[0] = 0;
  // With a mean residual of 275, t is 550 and b is 5, so the edges run 0, 1, 6, 11 and so on. Bin
  // 0 is left to the marked samples.
  for (int k = 1; k < kBins; ++k) levels[k] = (k - 1) * b + 1;
  levels[kBins] = 32767;
  GIMG<unsigned char> mask(w, h);
  const long grain = vl::rowGrain(h, w, 4.0);
  // One histogram per chunk lets the threads count without locking; the integer counts are added
  // up afterwards.
  std::vector<int32_t> partial(static_cast<std::size_t>(vl::chunkCount(h, grain)) * kBins);
  vl::parallelChunks(h, grain, [&](long chunk, long y0, long y1) {
    const int rows = static_cast<int>(y1 - y0);
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const short* __restrict s = smooth.row(y);
      unsigned char* __restrict m = mask.row(y);
      short* __restrict r = w0.row(y);
      for (int x = 0; x < w; ++x) {
        m[x] = (s[x] < low || s[x] > high) ? 255 : 0;
        r[x] = saturate16(r[x] + 1);
      }
    }
    short* r0 = w0.row(static_cast<int>(y0));
    // Has to follow the raise by 1: marking first would turn the zeros into ones and count them as
    // residuals.
    prim::setMasked<short>(0, r0, w0.step, mask.row(static_cast<int>(y0)), mask.step, {w, rows});
    prim::histogramLevels(r0, w0.step, {w, rows}, partial.data() + chunk * kBins, levels, kBins + 1);
  });
  mask.release();
  int32_t hist[kBins] = {};
  for (std::size_t c = 0; c < partial.size() / kBins; ++c)
    for (int k = 0; k < kBins; ++k) hist[k] += partial[c * kBins + k];
  long total = 0;
  // Starts at 1 to leave out the marked samples.
  for (int k = 1; k < kBins; ++k) total += hist[k];
  if (total == 0) return sigma;  // nothing left to measure
  const double threshold = static_cast<double>(total) * percentile;
  // Stays at the closing edge if the running count never passes the threshold, as with a
  // percentile of 1.
  int K = kBins;
  long running = 0;
  for (int k = 1; k < kBins; ++k) {
    running += hist[k];
    if (static_cast<double>(running) > threshold) {
      K = k;
      break;
    }
  }
  // Takes off the 1 added earlier and uses the middle of the bin: K = 3 with b = 5 gives 10 + 2.5
  // = 12.5, and 12.5 / 32767 x 1.54 = 0.00059. Even the first bin gives a value above 0.
  sigma = (static_cast<float>(levels[K] - 1) + static_cast<float>(b) * 0.5f) / kFull * 1.54f;
  return sigma;
}

float NoiseEstbyMedf::estNoiseMinBlock(const GIMG<float>* plane) {
  const int w = plane->roiWidth, h = plane->roiHeight;
  // The answer when the plane is too small or no block qualifies.
  sigma = 1e-5f;
  if (w < 5 || h < 5) return sigma;
  ensureBuffers(w, h);
  GIMG<short>& w0 = *work[0];
  GIMG<short>& res = *work[1];
  GIMG<short>& smooth = *work[2];
  convertScaled(*plane, w0, true);
  const short m0 = minimumOf(w0);
  minLevel = m0 / kFull;
  copyPlane(w0, res);
  crossMedianInterior(w0, res, 5);
  copyPlane(res, smooth);
  forRows(res, 2.0, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      short* __restrict r = res.row(y);
      const short* __restrict c = w0.row(y);
      // The sign is kept here, unlike in estNoise, because the residual is compared with a shifted
      // copy of itself.
      for (int x = 0; x < w; ++x) r[x] = saturate16(r[x] - c[x]);
    }
  });
  const double m = meanOf(smooth);
  meanLevel = static_cast<float>(m / kFull);
  // For a mean of 10000 the accepted range is 2000 to 15000. In a dark plane with mean 200 the
  // outer minimum pulls the lower bound down from 327.67 to 200, so it never exceeds the mean.
  const double low = std::min(m, std::max(327.67, 0.2 * m)), high = std::min(29490.3, 1.5 * m);
  // Rows of block positions in parallel; each keeps its smallest mean, taken in row order.
  const int rows = h > 36 ? (h - 32 - 4 + 1) / 2 : 0;
  std::vector<double> rowBest(std::max(rows, 0), 1e30);
  vl::parallelRows(rows, std::max(0, (w - 36) / 2) * 256, 1.0, [&](long r0, long r1) {
    for (long r = r0; r < r1; ++r) {
      const int y = 4 + 2 * static_cast<int>(r);
      for (int x = 4; x < w - 32; x += 2) {
        const double s = smooth.row(y)[x];
        // Only the smoothed sample at the block's top-left corner decides whether it is bright
        // enough.
        if (s < low || s > high) continue;
        long sum = 0;
        for (int v = 0; v < 16; ++v) {
          const short* a = res.row(y + 2 + v) + x + 2;
          const short* c = res.row(y + v) + x;
          // Compares the 16 x 16 block with itself moved by 2 pixels both ways, so a residual that
          // is constant over both adds nothing.
          for (int u = 0; u < 16; ++u) sum += std::abs(saturate16(a[u] - c[u]) + 0);
        }
        // Each position row writes its own entry, so no lock is needed and the minimum does not
        // depend on the threads.
        rowBest[r] = std::min(rowBest[r], sum / 256.0);
      }
    }
  });
  double best = 1e30;
  for (double v : rowBest) best = std::min(best, v);
  // The start value of 1e30 survives if no block passed the brightness test, and the default then
  // stays. A smallest mean of 100 gives 109 / 32767 = 0.0033.
  if (best < 1e20) sigma = static_cast<float>(best * 1.09 / kFull);
  return sigma;
}
