/*
 * Denoises detail planes by weighting oriented filter responses and summing them back, and wraps
 * that filter in a smooth/detail split for RGB. vdwltDn derives thresholds and geometry,
 * mirror-extends copies of the planes and hands bands of 32 rows to one shared BandFilter. Each
 * band works tile by tile: responses over a grown region, a Gaussian split of every response,
 * weights from the luma, a sum over the orientations. Bands read the extended copies and write
 * only their own rows, so they can run in any order while the planes are overwritten.
 */
#include "families/denoise/wlt_denoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "families/filters/colour_twist.h"
#include "families/filters/gauss_blur.h"
#include "foundation/gauss_kernel.h"
#include "foundation/parallel.h"
#include "families/denoise/scratch_floats.h"
#include "families/filters/bilateral_smoothing.h"
#include "road/filters/directional_kernels.h"

namespace {

constexpr int kMinSide = 25;
constexpr float kSplitSigma = 2.0f;
constexpr float kWeightFloor = 0.1f;
// Added to the divisor so that a zero response with a zero threshold gives 0 instead of 0 / 0.
constexpr float kTiny = 1e-10f;

// Output tiles: kTileH rows (a parallel chunk is one band of tiles) by kTileW columns.
// The responses of a tile are computed over the tile grown by the Gaussian's reach, so
// that the region is two directional segments wide.
constexpr int kTileH = 32;
// The 8 leaves room for a halfX of 4 on both sides; a larger reach still works but starts a third,
// short segment in each row.
constexpr int kTileW = 2 * kDirectionalSegment - 8;

struct Geometry {
  int halfX, halfY;  // reach of the horizontal and vertical Gaussian passes
  int reach;         // reach of the 9 x 9 kernels
  int margin;        // mirror extension of the planes
  int regionW() const { return kTileW + 2 * halfX; }
  int regionH() const { return kTileH + 2 * halfY; }
};

// Reflects once, without repeating the edge pixel: for n = 25, -3 gives 3 and 25 gives 23. The
// overhang must stay below n, which kMinSide ensures for margins up to 24.
int mirror(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

// ext := src extended by `margin` on every side, mirrored about the edge pixels.
void mirrorExtend(const GIMG<float>& src, int w, int h, int margin, GIMG<float>& ext) {
  // Rows are counted in ext, so the mirrored top and bottom rows go through the same loop and each
  // row has a single writer.
  vl::parallelRows(ext.height, ext.width, 1.0, [&](long y0, long y1) {
    for (long ye = y0; ye < y1; ++ye) {
      const float* s = src.roiRow(mirror(static_cast<int>(ye) - margin, h));
      float* d = ext.row(static_cast<int>(ye));
      for (int x = 0; x < margin; ++x) d[x] = s[mirror(x - margin, w)];
      std::memcpy(d + margin, s, sizeof(float) * w);
      for (int x = w + margin; x < w + 2 * margin; ++x) d[x] = s[mirror(x - margin, w)];
    }
  });
}

// out[r][x] = sum_j k[j] in[r + j][x], for `rows` rows of n samples.
VL_DIRECTIONAL_CLONES void columnPass(const float* __restrict in, int inStride, float* __restrict out,
                                      int outStride, int rows, int n, const float* k, int taps) {
  for (int r = 0; r < rows; ++r) {
    float* __restrict o = out + r * outStride;
    const float* i0 = in + r * inStride;
    // The first tap assigns and the later ones add, so out needs no clearing. The pass reads rows
    // + taps - 1 input rows, hence the 2 x halfY extra rows of the region.
    for (int x = 0; x < n; ++x) o[x] = k[0] * i0[x];
    for (int j = 1; j < taps; ++j) {
      const float kj = k[j];
      const float* __restrict ij = i0 + j * inStride;
      for (int x = 0; x < n; ++x) o[x] += kj * ij[x];
    }
  }
}

// smooth[r][x] = sum_i k[i] in[r][x + i]; detail[r][x] = centre[r][x] - smooth[r][x].
VL_DIRECTIONAL_CLONES void rowPassSplit(const float* __restrict in, int inStride, const float* __restrict centre,
                                        int centreStride, float* __restrict smooth, float* __restrict detail,
                                        int stride, int rows, int n, const float* k, int taps) {
  // Sample x uses in[x .. x + taps - 1], so its kernel is centred on in[x + taps / 2]. The caller
  // must shift centre to match, or detail would be the difference of two different pixels.
  for (int r = 0; r < rows; ++r) {
    float* __restrict s = smooth + r * stride;
    float* __restrict d = detail + r * stride;
    const float* i0 = in + r * inStride;
    for (int x = 0; x < n; ++x) s[x] = k[0] * i0[x];
    for (int i = 1; i < taps; ++i) {
      const float ki = k[i];
      for (int x = 0; x < n; ++x) s[x] += ki * i0[x + i];
    }
    const float* __restrict c = centre + r * centreStride;
    for (int x = 0; x < n; ++x) d[x] = c[x] - s[x];
  }
}

// The luma's weights of one orientation and the three accumulations, over `count`
// pixels. de/do_/se/so: band-pass and smooth parts of the luma's even and odd
// responses; du/su, dv/sv: those of the chroma planes' even responses.
VL_DIRECTIONAL_CLONES void accumulate(int count, float td, float ts, const float* __restrict de,
                                      const float* __restrict do_, const float* __restrict se,
                                      const float* __restrict so, const float* __restrict du,
                                      const float* __restrict su, const float* __restrict dv,
                                      const float* __restrict sv, float* __restrict accY, float* __restrict accU,
                                      float* __restrict accV) {
  for (int i = 0; i < count; ++i) {
    // For de = 0.03, do_ = -0.01 and td = 0.02, m is 0.04 and p is 0.02 / 0.04 = 0.5. Below the
    // threshold the quotient turns negative and the floor of 0.1 takes over.
    const float m = std::fabs(de[i]) + std::fabs(do_[i]);
    float p = (m - td) / (m + kTiny);
    p = p < kWeightFloor ? kWeightFloor : p;
    const float ms = std::fabs(se[i]) + std::fabs(so[i]);
    float q = (ms - ts) / (ms + kTiny);
    q = q < kWeightFloor ? kWeightFloor : q;
    // Only even responses are summed; the odd ones act through the weights alone.
    accY[i] = (accY[i] + p * de[i]) + q * se[i];
    accU[i] = (accU[i] + p * du[i]) + q * su[i];
    accV[i] = (accV[i] + p * dv[i]) + q * sv[i];
  }
}

// One band of output rows [y0, y0 + th) of the planes, from the extended planes.
class BandFilter {
 public:
  // Keeps a reference to the bank and pointers to the Gaussian arrays, so these must outlive the
  // filter. run changes no member and takes its own scratch memory, which lets one object serve
  // several threads.
  BandFilter(const DirectionalBank& bank, int orientations, const Geometry& g, const float* gaussX,
             const float* gaussY, float td, float ts)
      : bank_(bank), n_(orientations), g_(g), gaussX_(gaussX), gaussY_(gaussY), td_(td), ts_(ts) {}

  void run(GIMG<float>* const ext[3], GIMG<float>* const out[3], int w, int y0, int th) const {
    const int rw = g_.regionW(), rh = g_.regionH();
    const std::size_t regionFloats = static_cast<std::size_t>(rw) * rh;
    const std::size_t tileFloats = static_cast<std::size_t>(kTileW) * kTileH;
    const int half = (bank_.taps2() - 1) / 2;
    const std::size_t pairFloats = static_cast<std::size_t>(2 * half) * kDirectionalSegment;
    // Responses: n_ orientations x {luma even, luma odd, chroma 1, chroma 2} regions.
    ScratchFloats memory(regionFloats * 4 * n_ + 3 * pairFloats +
                         static_cast<std::size_t>(kTileH) * rw + 8 * tileFloats + 3 * tileFloats);
    // One block is cut into five consecutive areas: responses, pairs, column, parts and
    // accumulators. A change to the size of one has to be made both in the sum above and in the
    // offset of the area after it.
    float* responses = memory.get();
    float* pairs = responses + regionFloats * 4 * n_;
    float* column = pairs + 3 * pairFloats;
    float* parts = column + static_cast<std::size_t>(kTileH) * rw;  // 4 x (smooth, detail)
    float* acc = parts + 8 * tileFloats;
    auto region = [&](int o, int q) { return responses + (static_cast<std::size_t>(o) * 4 + q) * regionFloats; };

    for (int x0 = 0; x0 < w; x0 += kTileW) {
      // The last tile can be narrower and the last band lower, but the strides stay rw and kTileW,
      // so buffers sized for a full tile fit these too.
      const int tw = std::min(kTileW, w - x0);
      const int tileRw = tw + 2 * g_.halfX, tileRh = th + 2 * g_.halfY;
      // Oriented responses of the region around the tile.
      for (int r = 0; r < tileRh; ++r) {
        // Row in the extended plane. For y0 = 0 and r = 0 the topmost kernel row is margin - halfY
        // - reach, which is not negative because margin is reach plus the larger of the two
        // halves. The same holds for xe.
        const int ye = y0 + r - g_.halfY + g_.margin;
        for (int s = 0; s < tileRw; s += kDirectionalSegment) {
          const int n = std::min(kDirectionalSegment, tileRw - s);
          const int xe = x0 - g_.halfX + s + g_.margin;
          const float* rows[9];
          // The pairs depend on the plane and the segment but not on the orientation, so they are
          // formed once here and reused throughout the loop over o.
          for (int p = 0; p < 3; ++p) {
            // rows[j] points at the kernel's leftmost column for the segment's first pixel;
            // bank_.size must not exceed the 9 entries of rows.
            for (int j = 0; j < bank_.size; ++j) rows[j] = ext[p]->row(ye - g_.reach + j) + xe - g_.reach;
            directionalPairs(bank_, rows, n, pairs + p * pairFloats);
          }
          for (int o = 0; o < n_; ++o) {
            const std::size_t at = static_cast<std::size_t>(r) * rw + s;
            directionalResponses(bank_, o, pairs, ext[0]->row(ye) + xe, n, region(o, 0) + at, region(o, 1) + at);
            directionalEvenResponse(bank_, o, pairs + pairFloats, ext[1]->row(ye) + xe, n, region(o, 2) + at);
            directionalEvenResponse(bank_, o, pairs + 2 * pairFloats, ext[2]->row(ye) + xe, n, region(o, 3) + at);
          }
        }
      }
      // The accumulators are reused from tile to tile, so each tile has to start from zero.
      std::fill(acc, acc + 3 * tileFloats, 0.0f);
      for (int o = 0; o < n_; ++o) {
        for (int q = 0; q < 4; ++q) {
          const float* in = region(o, q);
          // Filters th rows at the full width tileRw, because the row pass still needs halfX
          // samples on both sides of the tile.
          columnPass(in, rw, column, rw, th, tileRw, gaussY_, 2 * g_.halfY + 1);
          // The offset of halfY rows and halfX columns puts the centre on the tile's first pixel,
          // under the middle tap of both passes.
          rowPassSplit(column, rw, in + static_cast<std::size_t>(g_.halfY) * rw + g_.halfX, rw,
                       parts + 2 * q * tileFloats, parts + (2 * q + 1) * tileFloats, kTileW, th, tw, gaussX_,
                       2 * g_.halfX + 1);
        }
        auto smooth = [&](int q) { return parts + 2 * q * tileFloats; };
        auto detail = [&](int q) { return parts + (2 * q + 1) * tileFloats; };
        for (int r = 0; r < th; ++r) {
          const std::size_t at = static_cast<std::size_t>(r) * kTileW;
          accumulate(tw, td_, ts_, detail(0) + at, detail(1) + at, smooth(0) + at, smooth(1) + at, detail(2) + at,
                     smooth(2) + at, detail(3) + at, smooth(3) + at, acc + at, acc + tileFloats + at,
                     acc + 2 * tileFloats + at);
        }
      }
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < th; ++r)
          std::memcpy(out[c]->roiRow(y0 + r) + x0, acc + c * tileFloats + static_cast<std::size_t>(r) * kTileW,
                      sizeof(float) * tw);
    }
  }

 private:
  const DirectionalBank& bank_;
  int n_;
  Geometry g_;
  const float* gaussX_;
  const float* gaussY_;
  float td_, ts_;
};

}  // namespace

int WLTDenoise::vdwltDn(GIMG<float>* const planes[3], const float params[2]) const {
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  if (w < kMinSide || h < kMinSide) return 0;
  // The count divides the thresholds and selects orientations of the bank, so it is checked before
  // either use.
  if (orientationCount < 1 || orientationCount > 8) return 0;
  for (int c = 1; c < 3; ++c)
    if (planes[c]->roiWidth < w || planes[c]->roiHeight < h) return 0;

  const DirectionalBank& bank = *directionalKernels(8);
  const int tapsX = guassTapsX(kSplitSigma), tapsY = guassTapsY(kSplitSigma);
  Geometry g;
  g.halfX = tapsX / 2;
  g.halfY = tapsY / 2;
  g.reach = bank.anchor;
  g.margin = g.reach + std::max(g.halfX, g.halfY);
  // Both tap counts must fit in these 32 entries.
  float gaussX[32], gaussY[32];
  computeGaussFilter(gaussX, tapsX, kSplitSigma);
  computeGaussFilter(gaussY, tapsY, kSplitSigma);

  // Thresholds in single precision: divide, multiply, add.
  const float count = static_cast<float>(orientationCount);
  // With params[0] = 0.08 and 8 orientations this is 0.08 / 8 x 2 + 0.00005 = 0.02005.
  const float td = params[0] / count * 2.0f + 0.00005f;
  // No offset here: with params[1] = 0 the weight Q is close to 1 wherever the smooth response is
  // well above kTiny.
  const float ts = params[1] / count * 2.0f;

  std::unique_ptr<GIMG<float>> ext[3];
  GIMG<float>* extPtr[3];
  // All three copies must be complete before the first band runs, because the bands overwrite the
  // planes.
  for (int c = 0; c < 3; ++c) {
    ext[c] = std::make_unique<GIMG<float>>(w + 2 * g.margin, h + 2 * g.margin);
    mirrorExtend(*planes[c], w, h, g.margin, *ext[c]);
    extPtr[c] = ext[c].get();
  }
  const BandFilter band(bank, orientationCount, g, gaussX, gaussY, td, ts);
  vl::parallelFor(vl::chunkCount(h, kTileH), 1, [&](long b0, long b1) {
    for (long b = b0; b < b1; ++b) {
      // For h = 100 the last band starts at row 96 and has 4 rows.
      const int y0 = static_cast<int>(b) * kTileH;
      band.run(extPtr, planes, w, y0, std::min(kTileH, h - y0));
    }
  });
  for (auto& e : ext) e->release();
  return 1;
}

// The result of vdwltDn is not tested: when it returns 0, as for a side below 25 pixels, the
// details are twisted back unfiltered and added, so the image keeps them.
int WLTDenoise::denoiseRGB(GIMG<float>* const planes[3], const float params[2]) const {
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  std::unique_ptr<GIMG<float>> detail[3];
  GIMG<float>* d[3];
  for (int c = 0; c < 3; ++c) {
    detail[c] = std::make_unique<GIMG<float>>(w, h);
    d[c] = detail[c].get();
    // A split that refuses leaves its detail unset: it counts as no detail.
    for (int y = 0; y < h; ++y) std::fill(d[c]->row(y), d[c]->row(y) + w, 0.0f);
  }
  {
    CBilateral16u split;
    for (int c = 0; c < 3; ++c) split.run(planes[c], d[c], 1.5f * params[0]);
  }
  // The details are differences around 0, hence the offset-free form; the twist back must use the
  // same flag.
  colorTwistRgbToYuv(d, true);
  vdwltDn(d, params);
  colorTwistYuvToRgb(d, true);
  vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
    for (int c = 0; c < 3; ++c)
      for (long y = y0; y < y1; ++y) {
        float* __restrict p = planes[c]->roiRow(static_cast<int>(y));
        const float* __restrict t = d[c]->row(static_cast<int>(y));
        for (int x = 0; x < w; ++x) p[x] += t[x];
      }
  });
  for (auto& t : detail) t->release();
  return 0;
}

// detail first keeps a copy of src, then src is blurred in place through smooth, which shares its
// memory, and the blurred values are subtracted. Copying after the blur would make detail zero. A
// sample of 0.50 blurred to 0.42 leaves 0.42 in src and 0.08 in detail. src must cover at least
// detail's region.
int WLTDenoise::splitGaussDetail(GIMG<float>* src, GIMG<float>* detail) {
  const int w = detail->roiWidth, h = detail->roiHeight;
  for (int y = 0; y < h; ++y) std::memcpy(detail->roiRow(y), src->roiRow(y), sizeof(float) * w);
  GIMG<float> smooth(w, h, src->roiOrigin, src->step);  // src's region as a whole image
  guassFilter(&smooth, kSplitSigma, kSplitSigma);
  for (int y = 0; y < h; ++y) {
    float* __restrict dd = detail->roiRow(y);
    const float* __restrict s = src->roiRow(y);
    for (int x = 0; x < w; ++x) dd[x] -= s[x];
  }
  return 1;
}
