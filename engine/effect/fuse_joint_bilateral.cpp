#include "effect/fuse_joint_bilateral.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "filters/bilateral_grid_cn.h"
#include "filters/gauss_filter.h"

namespace {

// Tiles smaller than this (pixels) run their pixel loops on one thread.
constexpr long kParallelPixels = 1L << 15;

bool parallel(int w, int h) { return static_cast<long>(w) * h >= kParallelPixels; }

// The fusion's images, released together with their guard rows checked.
struct FusionImages {
  GIMG<float> s0, s1, s2;  // the tile filtered with the current guide
  GIMG<float> a0, a1, a2;  // running sums of S_g[c] x W_g
  GIMG<float> t, weight, weightSum;
  GIMG<float>* s[3] = {&s0, &s1, &s2};
  GIMG<float>* acc[3] = {&a0, &a1, &a2};

  FusionImages(int w, int h)
      : s0(w, h), s1(w, h), s2(w, h), a0(w, h), a1(w, h), a2(w, h), t(w, h), weight(w, h), weightSum(w, h) {}

  // Checks every guard; the first damaged one is thrown (103) after all were handled.
  void release() {
    GIMG<float>* all[] = {&s0, &s1, &s2, &a0, &a1, &a2, &t, &weight, &weightSum};
    bool damaged = false;
    for (GIMG<float>* img : all) {
      try {
        img->release();
      } catch (int) {
        damaged = true;
      }
    }
    if (damaged) throw static_cast<int>(kErrImageGuard);
  }
};

void copyPlanes(GIMG<float>* const from[3], GIMG<float>* const to[3], int w, int h) {
#pragma omp parallel for schedule(static) if (parallel(w, h))
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < 3; ++c) std::memcpy(to[c]->row(y), from[c]->row(y), sizeof(float) * w);
}

// t := ((t - s) x k)^2: the squared, weighted high-pass of s (t holds its low-pass).
void squaredDetail(GIMG<float>* t, const GIMG<float>* s, float k, int w, int h) {
#pragma omp parallel for schedule(static) if (parallel(w, h))
  for (int y = 0; y < h; ++y) {
    float* __restrict d = t->row(y);
    const float* __restrict v = s->row(y);
    for (int x = 0; x < w; ++x) {
      const float e = (d[x] - v[x]) * k;
      d[x] = e * e;
    }
  }
}

// Adds guide g's results with their weight (weight + 1e-9) to the sums; the last guide
// writes the normalised blend into the tile.
void accumulate(FusionImages& im, int g, GIMG<float>* const planes[3], int w, int h) {
#pragma omp parallel for schedule(static) if (parallel(w, h))
  for (int y = 0; y < h; ++y) {
    float* __restrict wt = im.weight.row(y);
    float* __restrict sum = im.weightSum.row(y);
    for (int x = 0; x < w; ++x) wt[x] += 1e-9f;
    if (g == 0) {
      std::memcpy(sum, wt, sizeof(float) * w);
    } else {
      for (int x = 0; x < w; ++x) sum[x] += wt[x];
    }
    for (int c = 0; c < 3; ++c) {
      const float* __restrict s = im.s[c]->row(y);
      float* __restrict a = im.acc[c]->row(y);
      if (g == 0) {
        for (int x = 0; x < w; ++x) a[x] = s[x] * wt[x];
      } else if (g == 1) {
        for (int x = 0; x < w; ++x) a[x] += s[x] * wt[x];
      } else {
        float* __restrict out = planes[c]->row(y);
        for (int x = 0; x < w; ++x) out[x] = (a[x] + s[x] * wt[x]) / sum[x];
      }
    }
  }
}

}  // namespace

int32_t fuseJointBilateral3(const ChannelWeights3* weights, GIMG<float>* const planes[3], const float radii[3],
                            const float thresholds[3]) {
  const int w = planes[0]->width;
  const int h = planes[0]->height;
  FusionImages im(w, h);
  BilateralFilterCn grid;
  CGaussFilter gauss;
  for (int g = 0; g < 3; ++g) {
    copyPlanes(planes, im.s, w, h);
    grid.setup(3, w, h, static_cast<int>(radii[g] + 0.25f), 0.0f, 1.0f, thresholds[g]);
    grid.proc(im.s, planes[g]);

    const float s = std::max(1.0f, std::min(64.0f, 0.55f * radii[g]));
    gauss.setup(2 * static_cast<int>(1.0f + s) + 1, s);
    gauss.apply(im.s[g], &im.t);
    squaredDetail(&im.t, im.s[g], weights->w[g], w, h);
    gauss.setup(7, 4.0f);
    gauss.apply(&im.t, &im.weight);
    accumulate(im, g, planes, w, h);
  }
  grid.release();
  im.release();
  return 0;
}
