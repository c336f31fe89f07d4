#include "effect/fuse_joint_bilateral.h"

#include <algorithm>
#include <cstddef>
#include <cstring>


namespace {

// Tiles smaller than this (pixels) run their pixel loops on one thread.
constexpr long kParallelPixels = 1L << 15;

bool parallel(int w, int h) { return static_cast<long>(w) * h >= kParallelPixels; }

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
void accumulate(FusionWork& im, int g, GIMG<float>* const planes[3], int w, int h) {
#pragma omp parallel for schedule(static) if (parallel(w, h))
  for (int y = 0; y < h; ++y) {
    float* __restrict wt = im.weight->row(y);
    float* __restrict sum = im.weightSum->row(y);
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

void FusionWork::prepare(int w, int h) {
  for (std::unique_ptr<GIMG<float>>* p : {&s[0], &s[1], &s[2], &acc[0], &acc[1], &acc[2], &t, &weight, &weightSum})
    if (!*p || (*p)->width != w || (*p)->height != h) {
      if (*p) (*p)->release();
      p->reset();
      *p = std::make_unique<GIMG<float>>(w, h);
    }
}

void FusionWork::release() {
  int code = 0;
  const auto note = [&code](auto&& releaseStep) {
    try {
      releaseStep();
    } catch (int c) {
      if (code == 0) code = c;
    }
  };
  for (std::unique_ptr<GIMG<float>>* p : {&s[0], &s[1], &s[2], &acc[0], &acc[1], &acc[2], &t, &weight, &weightSum})
    if (*p) {
      note([p] { (*p)->release(); });
      p->reset();
    }
  note([this] { grid.release(); });
  if (code) throw code;
}

int32_t fuseJointBilateral3(const ChannelWeights3* weights, GIMG<float>* const planes[3], const float radii[3],
                            const float thresholds[3], FusionWork* work) {
  const int w = planes[0]->width;
  const int h = planes[0]->height;
  FusionWork& im = *work;
  im.prepare(w, h);
  GIMG<float>* const s[3] = {im.s[0].get(), im.s[1].get(), im.s[2].get()};
  for (int g = 0; g < 3; ++g) {
    copyPlanes(planes, s, w, h);
    im.grid.setup(3, w, h, static_cast<int>(radii[g] + 0.25f), 0.0f, 1.0f, thresholds[g]);
    im.grid.proc(s, planes[g]);

    const float sigma = std::max(1.0f, std::min(64.0f, 0.55f * radii[g]));
    im.gauss.setup(2 * static_cast<int>(1.0f + sigma) + 1, sigma);
    im.gauss.apply(s[g], im.t.get());
    squaredDetail(im.t.get(), s[g], weights->w[g], w, h);
    im.gauss.setup(7, 4.0f);
    im.gauss.apply(im.t.get(), im.weight.get());
    accumulate(im, g, planes, w, h);
  }
  return 0;
}

int32_t fuseJointBilateral3(const ChannelWeights3* weights, GIMG<float>* const planes[3], const float radii[3],
                            const float thresholds[3]) {
  FusionWork work;
  fuseJointBilateral3(weights, planes, radii, thresholds, &work);
  work.release();
  return 0;
}
