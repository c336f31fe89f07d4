/*
 * Builds a pair of 15-bit lookup tables from a three-point noise model and applies them while
 * moving host pixels into and out of three signed 16-bit planes. setup has to fill the tables
 * before any conversion: it accumulates steps of 1 / sigmaAt into forward and then inverts that
 * curve into inverse. Each conversion first settles the geometry with place, then handles image
 * rows independently through forRows. Conversions into planes look samples up before mixing
 * channels and finish with fillBorders; conversions back undo the mixing, clamp and look up last.
 * Padding around the image is not read on the way back.
 */
#include "families/denoise/noise_normalize.h"

#include <algorithm>
#include <cmath>

#include "foundation/borders.h"
#include "foundation/parallel.h"

namespace {

constexpr int kTop = NoiseNormalize::kSize - 1;  // 32767, full scale

// Where the host image lies in the planes: its size and its offset in plane 0's region.
struct Placement {
  int w, h, left, top, planeW, planeH;
};

// Planes 1 and 2 may be larger than plane 0 but not smaller, because plane 0's region sets the
// geometry for all three. Negative host sizes become 0, which gives an empty but valid placement.
// An odd remainder goes to the right or bottom: a 98-pixel row in a 101-pixel plane gets left = 1
// and 2 columns on the right.
bool place(GIMG<short>* const planes[3], int width, int height, Placement* p) {
  if (!planes || !planes[0] || !planes[1] || !planes[2]) return false;
  p->planeW = planes[0]->roiWidth;
  p->planeH = planes[0]->roiHeight;
  for (int c = 1; c < 3; ++c)
    if (planes[c]->roiWidth < p->planeW || planes[c]->roiHeight < p->planeH) return false;
  p->w = std::max(0, std::min(width, p->planeW));
  p->h = std::max(0, std::min(height, p->planeH));
  p->left = (p->planeW - p->w) / 2;
  p->top = (p->planeH - p->h) / 2;
  return true;
}

bool usable(const NoiseNormalize* set) { return set && set->forward && set->inverse; }

// Has to run after the row loop, since it spreads the edge pixels that loop has just written. The
// view limits each plane to plane 0's size, so the extra area of a larger chroma plane stays
// untouched. An empty image returns early because it has no edge pixel to repeat.
void fillBorders(GIMG<short>* const planes[3], const Placement& p) {
  if (p.w == 0 || p.h == 0) return;
  for (int c = 0; c < 3; ++c) {
    GIMG<short> view(p.planeW, p.planeH, planes[c]->roiOrigin, planes[c]->step);
    padReplicate(&view, p.left, p.top, p.planeW - p.w - p.left, p.planeH - p.h - p.top);
  }
}

// Hands out image rows 0 .. p.h - 1, not plane rows; planeAt adds the offset. Bands run side by
// side, so a row callback must write only to its own row.
template <class Row>
void forRows(const Placement& p, Row row) {
  vl::parallelRows(p.h, p.w, 8.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) row(static_cast<int>(y));
  });
}

short* planeAt(GIMG<short>* plane, const Placement& p, int y) { return plane->roiRow(p.top + y) + p.left; }

// The host sample of channel c at x as a table index.
inline int index8(const unsigned char* row, int x, int c) { return row[3 * x + c] * 128; }
// The cast through uint16_t comes first so that a negative short counts as a large value: -1
// becomes 65535 and then 32767, not an index below the table. The 8-bit version needs no limit, as
// 255 * 128 = 32640.
inline int index16(const short* row, int x, int c) {
  return std::min(kTop, static_cast<int>(static_cast<uint16_t>(row[3 * x + c])));
}

// Clamping before the cast keeps it in range; the fraction is then dropped, so 99.9 gives 99 and
// -0.5 gives 0.
inline int clampIndex(float v) { return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(kTop))); }
inline int clampIndex(int v) { return std::clamp(v, 0, kTop); }

// Shared by both sample depths; index turns a host sample into a table position. srcStep counts
// bytes whatever the sample type, hence the pointer arithmetic on unsigned char.
template <class Sample, class Index>
int rgbToYuv(const Sample* src, int srcStep, int width, int height, GIMG<short>* const planes[3],
             const NoiseNormalize* const tables[2], Index index) {
  Placement p;
  if (!src || !tables || !usable(tables[1]) || !place(planes, width, height, &p)) return 0;
  const uint16_t* f = tables[1]->forward;
  forRows(p, [&](int y) {
    const Sample* s = reinterpret_cast<const Sample*>(reinterpret_cast<const unsigned char*>(src) +
                                                      static_cast<std::ptrdiff_t>(y) * srcStep);
    short* py = planeAt(planes[0], p, y);
    short* pu = planeAt(planes[1], p, y);
    short* pv = planeAt(planes[2], p, y);
    for (int x = 0; x < p.w; ++x) {
      const float r = f[index(s, x, 0)], g = f[index(s, x, 1)], b = f[index(s, x, 2)];
      // The weights add up to 1, so lum stays within 15 bits, and the chroma factors keep U and V
      // inside a short. Pure full-scale red gives lum = 9797.3 and V = (32767 - 9797.3) * 0.877 =
      // 20144. Chroma is computed from the untruncated lum.
      const float lum = 0.299f * r + 0.587f * g + 0.114f * b;
      py[x] = static_cast<short>(lum);
      pu[x] = static_cast<short>((b - lum) * 0.492f);
      pv[x] = static_cast<short>((r - lum) * 0.877f);
    }
  });
  fillBorders(planes, p);
  return 1;
}

// Reads only the centred image area of the planes. The sums can leave 0 .. 32767 once the planes
// have been altered, so each one passes through clampIndex before it indexes inverse.
template <class Sample, class Store>
int yuvToRgb(GIMG<short>* const planes[3], Sample* dst, int dstStep, int width, int height,
             const NoiseNormalize* const tables[2], Store store) {
  Placement p;
  if (!dst || !tables || !usable(tables[1]) || !place(planes, width, height, &p)) return 0;
  const uint16_t* inv = tables[1]->inverse;
  forRows(p, [&](int y) {
    Sample* d = reinterpret_cast<Sample*>(reinterpret_cast<unsigned char*>(dst) + static_cast<std::ptrdiff_t>(y) * dstStep);
    const short* py = planeAt(planes[0], p, y);
    const short* pu = planeAt(planes[1], p, y);
    const short* pv = planeAt(planes[2], p, y);
    for (int x = 0; x < p.w; ++x) {
      const float lum = py[x], u = pu[x], v = pv[x];
      store(d + 3 * x + 0, inv[clampIndex(lum + 1.14f * v)]);
      store(d + 3 * x + 1, inv[clampIndex(lum - 0.394f * u - 0.581f * v)]);
      store(d + 3 * x + 2, inv[clampIndex(lum + 2.032f * u)]);
    }
  });
  return 1;
}

}  // namespace

// Interpolates linearly in sqrt(x), from black to mid below x = 0.5 and from mid to white above;
// both branches give noiseMid at 0.5. With black 0.02 and mid 0.04, x = 0.125 lies halfway in
// sqrt(x) and gives 0.03.
float NoiseNormalize::sigmaAt(int i) const {
  const float x = static_cast<float>(i) / kTop;
  const float half = std::sqrt(0.5f);
  float sigma = x < 0.5f ? noiseBlack + std::sqrt(x) * (noiseMid - noiseBlack) / half
                         : noiseMid + (std::sqrt(x) - half) * (noiseWhite - noiseMid) / (1.0f - half);
  // The floor keeps the divisors below above zero when the model's levels are 0.
  sigma = std::max(sigma, 1e-11f);
  if (clipScale > 0) {
    // Within clipScale * sigma of black, sigma becomes sqrt(x * clipScale * sigma) and so falls
    // towards 0 at the end. With clipScale 2, sigma 0.05 and x = 0.025, a is 0.25 and the result
    // 0.1 * 0.5 = 0.05. The white end is treated the same way, starting from the sigma left by
    // this step.
    const float a = x / (clipScale * sigma);
    if (a < 1) sigma = clipScale * sigma * std::sqrt(a);
    const float b = (1.0f - x) / (clipScale * sigma);
    if (b < 1) sigma = clipScale * sigma * std::sqrt(b);
  }
  // With clipping correction on, sigma reaches 0 at i = 32767; the lower bound keeps setup's 1 /
  // sigma finite. The two bounds also limit the steepest table step to ten times the flattest.
  return std::clamp(sigma, 0.01f, 0.1f);
}

float NoiseNormalize::setup(float black, float mid, float white, float clip) {
  noiseBlack = std::max(0.0f, black);
  noiseMid = std::max(0.0f, mid);
  noiseWhite = std::max(0.0f, white);
  clipScale = clip > 0 ? clip : 0.0f;  // a negative scale would take roots of negatives
  // Without both tables only the model levels are stored, and the mid level is returned unchanged.
  if (!forward || !inverse) return normalisedNoise = noiseMid;
  if (noiseBlack < 1e-6f && noiseMid < 1e-6f && noiseWhite < 1e-6f) {
    for (int i = 0; i < kSize; ++i) forward[i] = inverse[i] = static_cast<uint16_t>(i);
    return normalisedNoise = noiseMid;
  }

  // The first pass finds the total of 1 / sigma so that the second can scale its steps to end at
  // 32767. Steps are long where the noise is low and short where it is high; a constant sigma
  // gives steps of about 1, close to identity.
  double sum = 0;
  for (int i = 1; i <= kTop; ++i) sum += 1.0 / sigmaAt(i);
  double c = 0;
  for (int i = 1; i <= kTop; ++i) {
    // Accumulated rounding could carry c just past full scale, so it is capped before the cast.
    c = std::min(static_cast<double>(kTop), c + (kTop / sum) / sigmaAt(i));
    forward[i] = static_cast<uint16_t>(c);
  }
  // Entry 0 is extrapolated from the next two, since the model starts at i = 1: values 3 and 5
  // give 1, while 2 and 5 would give -1 and are held at 0.
  forward[0] = static_cast<uint16_t>(std::max(0, 2 * forward[1] - forward[2]));
  // Truncation may have left 32766 here. The exact end value also guarantees that the search below
  // finds an entry above every v it handles.
  forward[kTop] = kTop;
  // Scales the mid-grey noise by the mean slope of the curve from 0 to mid grey: forward[16382] =
  // 20000 with noiseMid 0.03 gives about 0.0366.
  normalisedNoise = forward[16382] * noiseMid / 16382.0f;

  // forward never falls from index 1 on, so j only moves upwards and the inversion takes a single
  // sweep.
  int j = 1;
  for (int v = 1; v < kTop; ++v) {
    while (j < kTop && forward[j] <= v) ++j;
    // Interpolates between entries j - 1 and j, with 0.5 added so that the cast rounds. If they
    // hold 100 and 104, v = 101 gives j - 0.25 and stores j - 1, while v = 103 gives j + 0.25 and
    // stores j.
    const double t = (j - 0.5) + (v - forward[j - 1]) / (forward[j] + 1e-10 - forward[j - 1]);
    inverse[v] = static_cast<uint16_t>(std::clamp(t, 0.0, static_cast<double>(kTop)));
  }
  inverse[0] = 0;
  inverse[kTop] = forward[kTop];
  return normalisedNoise;
}

int vlRGBToYUV(const unsigned char* src, int srcStep, int width, int height, GIMG<short>* const planes[3],
               const NoiseNormalize* const tables[2]) {
  return rgbToYuv(src, srcStep, width, height, planes, tables, index8);
}

int vlRGBToYUV(const short* src, int srcStep, int width, int height, GIMG<short>* const planes[3],
               const NoiseNormalize* const tables[2]) {
  return rgbToYuv(src, srcStep, width, height, planes, tables, index16);
}

int vlYUVToRGB(GIMG<short>* const planes[3], unsigned char* dst, int dstStep, int width, int height,
               const NoiseNormalize* const tables[2]) {
  // The shift drops the seven extra bits, so 32767 and 32640 both become 255.
  return yuvToRgb(planes, dst, dstStep, width, height, tables,
                  [](unsigned char* d, uint16_t v) { *d = static_cast<unsigned char>(v >> 7); });
}

int vlYUVToRGB(GIMG<short>* const planes[3], short* dst, int dstStep, int width, int height,
               const NoiseNormalize* const tables[2]) {
  return yuvToRgb(planes, dst, dstStep, width, height, tables, [](short* d, uint16_t v) { *d = static_cast<short>(v); });
}

// Each difference of two looked-up 15-bit values lies within -32767 .. 32767, so it fits a short
// without saturation.
int vlPSRGBToGDbDr(bool sixteenBit, const void* src, int srcStep, int width, int height,
                   GIMG<short>* const planes[3], const NoiseNormalize* set) {
  Placement p;
  if (!src || !usable(set) || !place(planes, width, height, &p)) return 0;
  const uint16_t* f = set->forward;
  forRows(p, [&](int y) {
    const unsigned char* row = static_cast<const unsigned char*>(src) + static_cast<std::ptrdiff_t>(y) * srcStep;
    short* pg = planeAt(planes[0], p, y);
    short* pb = planeAt(planes[1], p, y);
    short* pr = planeAt(planes[2], p, y);
    for (int x = 0; x < p.w; ++x) {
      int rgb[3];
      for (int c = 0; c < 3; ++c)
        rgb[c] = f[sixteenBit ? index16(reinterpret_cast<const short*>(row), x, c) : index8(row, x, c)];
      pg[x] = static_cast<short>(rgb[1]);
      pb[x] = static_cast<short>(rgb[2] - rgb[1]);
      pr[x] = static_cast<short>(rgb[0] - rgb[1]);
    }
  });
  fillBorders(planes, p);
  return 1;
}

// A null mask selects plain conversion, whereas a mask pointer that leads to a null plane is an
// error and returns 0. With a mask, dst is input as well as output and must still hold the
// original pixels.
int vlGDbDrToPSRGB(GIMG<short>* const planes[3], bool sixteenBit, void* dst, int dstStep, int width, int height,
                   float colourKeep, const NoiseNormalize* set, GIMG<unsigned char>* const* mask) {
  Placement p;
  if (!dst || !usable(set) || !place(planes, width, height, &p)) return 0;
  const GIMG<unsigned char>* m = mask ? *mask : nullptr;
  if (mask && (!m || m->roiWidth < p.planeW || m->roiHeight < p.planeH)) return 0;
  const uint16_t* inv = set->inverse;
  const float top = sixteenBit ? static_cast<float>(kTop) : 255.0f;
  // Blending happens in host units. For 8-bit output the table value is divided by 128 as a float,
  // so fractions survive until put; 32767 / 128 = 255.99 is then limited to 255.
  const float scale = sixteenBit ? 1.0f : 1.0f / 128.0f;
  forRows(p, [&](int y) {
    unsigned char* row = static_cast<unsigned char*>(dst) + static_cast<std::ptrdiff_t>(y) * dstStep;
    const short* pg = planeAt(planes[0], p, y);
    const short* pb = planeAt(planes[1], p, y);
    const short* pr = planeAt(planes[2], p, y);
    const unsigned char* pm = m ? m->roiRow(p.top + y) + p.left : nullptr;
    // 16-bit host samples are unsigned 15-bit values: read them as the forward conversion does.
    const auto get = [&](int x, int c) -> float {
      return sixteenBit ? index16(reinterpret_cast<const short*>(row), x, c) : row[3 * x + c];
    };
    const auto put = [&](int x, int c, float v) {
      const float clamped = std::clamp(v, 0.0f, top);
      if (sixteenBit) {
        reinterpret_cast<short*>(row)[3 * x + c] = static_cast<short>(clamped);
      } else {
        row[3 * x + c] = static_cast<unsigned char>(clamped);
      }
    };
    for (int x = 0; x < p.w; ++x) {
      const int g = pg[x];
      // G is added back in int, where the sum cannot wrap, and clamped before the lookup. The
      // tables hold absolute intensities, not differences.
      const uint16_t gv = inv[clampIndex(g)], bv = inv[clampIndex(pb[x] + g)], rv = inv[clampIndex(pr[x] + g)];
      if (!pm) {
        if (sixteenBit) {
          put(x, 0, rv), put(x, 1, gv), put(x, 2, bv);
        } else {
          row[3 * x + 0] = static_cast<unsigned char>(rv >> 7);
          row[3 * x + 1] = static_cast<unsigned char>(gv >> 7);
          row[3 * x + 2] = static_cast<unsigned char>(bv >> 7);
        }
        continue;
      }
      const float mw = pm[x] / 255.0f, a = colourKeep * mw;
      const float gn = gv * scale, bn = bv * scale, rn = rv * scale;
      // All three originals are read before the first put, because put overwrites the same pixel.
      const float r0 = get(x, 0), g0 = get(x, 1), b0 = get(x, 2);
      // With mask 51 and colourKeep 0.5, mw is 0.2 and a is 0.1. If g0 = 100 and gn = 110, g1 is
      // 108; red differences of 50 (original) and 30 (converted) give 108 + 5 + 27 = 140. A mask
      // of 255 with colourKeep 1 returns the original pixel.
      const float g1 = mw * g0 + (1 - mw) * gn;
      put(x, 0, g1 + a * (r0 - g0) + (1 - a) * (rn - gn));
      put(x, 1, g1);
      put(x, 2, g1 + a * (b0 - g0) + (1 - a) * (bn - gn));
    }
  });
  return 1;
}
