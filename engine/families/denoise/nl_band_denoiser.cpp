/*
 * Filters an RGB image scale by scale: channels are split into band-pass pyramids, each band is
 * denoised with block matching guided by a luma pyramid, and the channels are folded back into the
 * image. Both pyramid kinds are rebuilt from the image on each run, and noise estimation reads the
 * band pyramids, so it has to come after building and before filtering. The image is written only
 * at the end, which is why the early exits leave it unchanged.
 */
#include "families/denoise/nl_band_denoiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/parallel.h"
#include "families/denoise/nl_im_denoise.h"
#include "prim/nonlocal_ops.h"

namespace {

constexpr int kMaxTableLevels = 4;
// Offset in pixels between the two samples compared at each level; it must not exceed the margin
// that estimateBandNoise leaves on that level.
constexpr int kShift[8] = {4, 2, 1, 1, 1, 1, 1, 1};

// t := channel c of the image (c 0 .. 2), or its luma for c = 3.
void channelOf(const IMG3<float>& img, int c, GIMG<float>& t) {
  const int w = img.roiWidth;
  vl::parallelRows(img.roiHeight, w, 3.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* __restrict s = img.roiRow(static_cast<int>(y));
      float* __restrict d = t.row(static_cast<int>(y));
      if (c < 3)
        for (int x = 0; x < w; ++x) d[x] = s[3 * x + c];
      else
        for (int x = 0; x < w; ++x) d[x] = (0.299f * s[3 * x] + 0.587f * s[3 * x + 1]) + 0.114f * s[3 * x + 2];
    }
  });
}

// The median bin of |B(x, y) - B(x + s, y + s)| x 2550 + 2 in 8 bits over w x h. Rows in
// chunks laid out from the geometry, a histogram each, summed in chunk order.
int medianBin(const GIMG<float>& b, int w, int h, int s) {
  // The chunk layout fixes the number of histograms, so each chunk fills its own without locking.
  const long grain = vl::rowGrain(h, w, 4.0);
  std::vector<std::array<int32_t, 256>> hists(static_cast<std::size_t>(vl::chunkCount(h, grain)));
  vl::parallelChunks(h, grain, [&](long chunk, long y0, long y1) {
    GIMG<unsigned char> d(w, static_cast<int>(y1 - y0));
    for (long y = y0; y < y1; ++y) {
      const float* __restrict r0 = b.row(static_cast<int>(y));
      // Reads s rows and columns beyond the w x h area, so the caller must leave at least that
      // much of b outside it.
      const float* __restrict r1 = b.row(static_cast<int>(y) + s) + s;
      unsigned char* __restrict o = d.row(static_cast<int>(y - y0));
      for (int x = 0; x < w; ++x) {
        // Rounded to the nearest integer, ties to even (as nearbyint, without its call):
        // exact for the clamped 0 .. 256.
        const float v = std::min(std::fabs(r0[x] - r1[x]) * 2550.0f, 256.0f);
        // 8388608 is 2^23, where neighbouring floats are 1 apart, so the addition drops the
        // fraction: 2.5 becomes 2 and 3.5 becomes 4. Compiling with floating-point reassociation
        // could cancel the pair and lose the rounding.
        const float rounded = (v + 8388608.0f) - 8388608.0f;
        // The offset of 2 leaves bins 0 and 1 empty, so a zero difference lands in bin 2; large
        // differences saturate at 255.
        o[x] = static_cast<unsigned char>(std::min(255.0f, std::min(255.0f, rounded) + 2.0f));
      }
    }
    int32_t levels[257];
    // 257 boundaries make 256 bins, one for each 8-bit value.
    for (int k = 0; k <= 256; ++k) levels[k] = k;
    prim::histogramLevels(d.base, d.step, {w, static_cast<int>(y1 - y0)}, hists[chunk].data(), levels, 257);
  });
  int32_t hist[256] = {};
  for (const auto& part : hists)
    for (int k = 0; k < 256; ++k) hist[k] += part[k];
  long total = 0;
  for (int k = 1; k < 256; ++k) total += hist[k];
  long running = 0;
  for (int k = 1; k < 256; ++k) {
    running += hist[k];
    if (static_cast<double>(running) >= 0.5 * static_cast<double>(total)) return k;
  }
  return 256;
}

}  // namespace

CNLBandDenoiser::CNLBandDenoiser() {
  for (auto& p : bandPyramid) p = std::make_unique<CImagePyramid>();
  lumaPyramid = std::make_unique<CImagePyramid>();
  // The header gives bandNoise no initial value, so this is what it holds until an estimation
  // succeeds for an entry.
  for (auto& c : bandNoise) std::fill(c, c + 8, 0.002f);
}

void CNLBandDenoiser::buildPyramids(const IMG3<float>& image, GIMG<float>& t) {
  for (int c = 0; c < 3; ++c) {
    // t is shared scratch: build copies it into level 0, so the next channel may overwrite it.
    channelOf(image, c, t);
    bandPyramid[c]->build(&t, nLevels, true);
  }
  channelOf(image, 3, t);
  lumaPyramid->build(&t, nLevels, false);
}

int CNLBandDenoiser::analyse(const IMG3<float>* image) {
  if (nLevels < 1 || nLevels > 7) return 0;
  GIMG<float> t(image->roiWidth, image->roiHeight);
  buildPyramids(*image, t);
  t.release();
  estimateBandNoise();
  return 0;
}

int CNLBandDenoiser::estimateBandNoise() {
  for (const auto& p : bandPyramid)
    if (!p->built || !p->laplacian || p->nLevels != nLevels) return 0;
  for (int c = 0; c < 3; ++c) {
    // With three levels the margins are 12, 6, 3 and 1 against shifts of 4, 2, 1 and 1. On level 0
    // the shifted reads stop 2^n short of the edge, which keeps out the repeated columns and rows
    // added by padding.
    int margin = static_cast<int>(std::pow(2.0, nLevels) + 0.1) + 4;
    for (int k = 0; k <= nLevels; ++k, margin /= 2) {
      const GIMG<float>& b = *bandPyramid[c]->level[k];
      const int w = b.width - margin, h = b.height - margin;
      if (w < 16 || h < 16) return 0;
      const int K = medianBin(b, w, h, kShift[k]);
      // Undoes the offset of 2 and the scale of 2550 = 10 x 255; K = 12 gives about 0.0041. The
      // factor 1.048 is 1 / (0.6745 x sqrt(2)), which turns the median absolute difference of two
      // independent Gaussian samples into their standard deviation.
      bandNoise[c][k] = static_cast<float>(((K - 2) * 1.048 / 10) / 255);
    }
  }
  return 1;
}

int CNLBandDenoiser::run(IMG3<float>* image, bool estimate) {
  if (nLevels < 1 || nLevels > kMaxTableLevels) return 7;
  if (levelStrength[2] < 0.1f && levelStrength[3] < 0.1f && levelStrength[4] < 0.1f) return 0;
  const int w = image->roiWidth, h = image->roiHeight;
  GIMG<float> t(w, h);
  buildPyramids(*image, t);
  if (estimate && !estimateBandNoise()) return 7;
  // Stops before level nLevels, so the low-pass residual passes through unfiltered.
  for (int k = 0; k < nLevels; ++k) {
    const GIMG<float>& guide = *lumaPyramid->level[k];
    CNLImDenoise d(levelGroupLog2[k], levelExclusion[k], levelBlock[k], levelSearch[k]);
    // A step wider than the block would leave pixels uncovered, so it falls back to one less than
    // the block: step 8 with block 4 becomes 3, while step 4 stays.
    d.stepX = d.stepY = levelStep[k] > d.blockW ? d.blockW - 1 : levelStep[k];
    std::unique_ptr<GIMG<float>> out[3];
    GIMG<float>* src[3];
    GIMG<float>* dst[3];
    for (int c = 0; c < 3; ++c) {
      // Results go to separate planes, so a refused level leaves its bands intact and is folded
      // back as built.
      out[c] = std::make_unique<GIMG<float>>(guide.width, guide.height);
      src[c] = bandPyramid[c]->level[k];
      dst[c] = out[c].get();
    }
    if (d.denoise(const_cast<GIMG<float>*>(&guide), 3, src, dst) != 0) continue;  // the band stays
    const bool scale = std::fabs(levelGain[k] - 1.0f) >= 0.001f;
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < guide.height; ++y) {
        float* __restrict o = out[c]->row(y);
        if (scale)
          for (int x = 0; x < guide.width; ++x) o[x] *= levelGain[k];
        std::memcpy(src[c]->row(y), o, sizeof(float) * guide.width);
      }
  }
  for (int c = 0; c < 3; ++c) {
    // t has the image's size, so the padding is dropped here; it is refilled for each channel and
    // must be copied out before the next.
    bandPyramid[c]->reconstruct(&t);
    vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
      for (long y = y0; y < y1; ++y) {
        float* __restrict d = image->roiRow(static_cast<int>(y));
        const float* __restrict s = t.row(static_cast<int>(y));
        for (int x = 0; x < w; ++x) d[3 * x + c] = s[x];
      }
    });
  }
  t.release();
  return 0;
}
