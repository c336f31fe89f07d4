/*
 * Denoises the middle frame of a short sequence by averaging its fine detail with similar detail
 * from the other frames, while its low-pass part is kept. temporalFilter finds a displacement per
 * frame, then splits the frames in place into detail and low-pass, so the search has to run before
 * the split. Each shifted detail image gets a cost per pixel and is offered to the sorted slots in
 * Work, whose costs later become weights through a table. The weighted mean is then added back to
 * the low-pass. Depth and a few overloads hide the differences between 8-bit and 16-bit samples.
 */
#include "families/video/temporal_filter.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "foundation/plane_copy.h"
#include "foundation/plane_fill.h"
#include "road/filters/gauss9_filter.h"
#include "prim/convert.h"
#include "prim/lut.h"
#include "prim/threshold.h"
#include "families/video/block_arith.h"
#include "families/video/block_motion_search.h"
#include "families/video/candidate_lists.h"
#include "families/video/mc_difference_maps.h"

namespace {

using namespace vblock;

// A displacement within the search range of 4 plus a shift of 2 reads at most 6 pixels outside the
// inner picture, so a margin of 8 covers it. Raising kShift or kSearchRange needs this sum checked
// again.
constexpr int kMargin = 8;       // picture margin of every frame
constexpr int kShift = 2;        // candidate shifts -2 .. 2 around the global displacement
constexpr int kSearchRange = 4;  // global displacement search ranges
constexpr int kMaxFrames = 9;
constexpr float kSplitSigma = 5.0f, kCostSigma = 3.0f;

// Constants that depend on the sample type; temporalFilter and Work take them from here so that
// one template serves both depths.
template <class T>
struct Depth {
  static constexpr bool k8 = std::is_same_v<T, uint8_t>;
  static constexpr int full = k8 ? 255 : 32767;  // the largest sample, the empty cost
  // The stored value of a zero difference: the 8-bit split adds 127 to fit signed detail into
  // unsigned samples, the 16-bit split stores it signed.
  static constexpr int neutralDetail = k8 ? 127 : 0;
  // Smallest sigma that is filtered. Just above 0.5 an 8-bit cost of 1 already gives 255 exp(-16),
  // which floors to 0, so only candidates of cost 0 would count.
  static constexpr float minSigma = k8 ? 0.50001f : 64.00128f;
};

// The work images of one call; every plane is released on the way out.
template <class T>
struct Work {
  PlaneImage3<float> acc;
  // sumW is the running sum of weights per pixel; f1 and f2 are float scratch for the
  // accumulation.
  PlaneImage<float> sumW, f1, f2;
  // low is not sized in the constructor: the split makes it as large as the whole frame, margin
  // included, unlike the W x H planes here.
  PlaneImage3<T> candidate, low;
  PlaneImage<T> dY, dCb, dCr, activity, map;
  PlaneImage<uint8_t> mask;
  PlaneImage<T> cost[kCandidateSlots];
  PlaneImage3<T> cand[kCandidateSlots];
  int slots = 0;

  Work(int w, int h, int k) : slots(k) {
    try {
      allocPlaneImage3(&acc, w, h);
      for (auto* p : {&sumW, &f1, &f2}) allocPlaneImage(p, w, h);
      allocPlaneImage3(&candidate, w, h);
      for (auto* p : {&dY, &dCb, &dCr, &activity, &map}) allocPlaneImage(p, w, h);
      allocPlaneImage(&mask, w, h);
      for (int i = 0; i < k; ++i) {
        allocPlaneImage(&cost[i], w, h);
        // weightTable gives the full cost the weight 0, which is what keeps an unfilled slot out
        // of the mean.
        setPlaneImage(static_cast<T>(Depth<T>::full), &cost[i]);
        // Slots that no candidate reaches hold a neutral detail (and weigh 0).
        allocPlaneImage3(&cand[i], w, h);
        setPlaneImage3(static_cast<T>(Depth<T>::neutralDetail), &cand[i]);
      }
    } catch (...) {
      // A constructor that throws gets no destructor call, so the planes allocated so far must be
      // released here.
      release();
      throw;
    }
  }
  ~Work() { release(); }
  // The planes are freed by hand in release, so a copied Work would free them twice.
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  void release() {
    for (int i = 0; i < kCandidateSlots; ++i) {
      freePlaneImage3(&cand[i]);
      freePlaneImage(&cost[i]);
    }
    for (auto* p : {&dY, &dCb, &dCr, &activity, &map}) freePlaneImage(p);
    freePlaneImage(&mask);
    for (auto* p : {&sumW, &f1, &f2}) freePlaneImage(p);
    freePlaneImage3(&acc);
    freePlaneImage3(&candidate);
    freePlaneImage3(&low);
  }
};

// These overloads let the template call one name for both sample types.
int searchPerFrame(PlaneImage3<uint8_t>* f, int half, IppiSize s, int* dx, int* dy) {
  return searchMotionPerFrame8u(f, half, kMargin, kMargin, s, kSearchRange, kSearchRange, dx, dy);
}
int searchPerFrame(PlaneImage3<int16_t>* f, int half, IppiSize s, int* dx, int* dy) {
  return searchMotionPerFrame16s(f, half, kMargin, kMargin, s, kSearchRange, kSearchRange, dx, dy);
}
int split(PlaneImage3<uint8_t>* f, int half, PlaneImage3<uint8_t>* low) {
  return splitDetailPlanes8u(f, half, low, kSplitSigma);
}
int split(PlaneImage3<int16_t>* f, int half, PlaneImage3<int16_t>* low) {
  return splitDetailPlanes16s(f, half, low, kSplitSigma);
}
// The 8-bit routine also gets dY and dCb to work with, which is fine only before the candidate
// loop starts filling them.
void activity(const PlaneImage3<uint8_t>* ref, Work<uint8_t>& w) {
  localActivity8u(ref, kMargin, kMargin, &w.activity, &w.dY, &w.dCb);
}
void activity(const PlaneImage3<int16_t>* ref, Work<int16_t>& w) {
  localActivity16s(ref, kMargin, kMargin, &w.activity);
}

// Weight of every cost: 8-bit floor(255 exp(-(d / (sigma / 2))^2)); 16-bit the 13-point
// piecewise-linear curve of 32767 exp(-T^2) at the levels sigma T. The empty cost weighs 0.
std::vector<int> weightTable(bool eightBit, float sigma) {
  // With sigma 10 the divisor is 5, so a cost of 5 weighs floor(255 exp(-1)) = 93 and a cost of 0
  // weighs 255.
  if (eightBit) {
    std::vector<int> table(256);
    const float s = 0.5f * sigma;
    for (int d = 0; d < 256; ++d) {
      const double r = static_cast<double>(d) / static_cast<double>(s);
      table[static_cast<size_t>(d)] = static_cast<int>(std::floor(255.0 * std::exp(-(r * r))));
    }
    // Forced to 0 because a large sigma would give the empty cost a real weight: at sigma 510 it
    // would be 93.
    table[255] = 0;
    return table;
  }
  constexpr float kT[12] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
  constexpr int kV[13] = {32767, 32038, 30782, 25519, 12054, 6868, 3454, 1533, 600, 207, 4, 0, 0};
  int level[13];
  // Levels are capped at 32767, so with a large sigma the upper ones coincide and their segments
  // below become empty, which also avoids a division by zero.
  for (int i = 0; i < 12; ++i) level[i] = static_cast<int>(std::floor(std::min(32767.0f, sigma * kT[i])));
  level[12] = 32767;
  std::vector<int> table(32768, 0);  // costs at or above the last level weigh 0
  // Interpolates between neighbouring levels. With sigma 1000, cost 200 lies between 150 (32038)
  // and 250 (30782) and weighs 31410. The upper bound is exclusive and at most 32767, so the entry
  // of the empty cost stays 0.
  for (int k = 0; k < 12; ++k)
    for (int c = std::max(level[k], 0); c < level[k + 1]; ++c)
      table[static_cast<size_t>(c)] = static_cast<int>(
          std::floor(kV[k] + static_cast<double>(c - level[k]) * (kV[k + 1] - kV[k]) / (level[k + 1] - level[k]) + 0.5));
  return table;
}

// Runs the whole filter for either depth. All early returns come before the split, so in those
// cases the input frames keep their samples.
template <class T>
int temporalFilter(PlaneImage3<T>* frames, int half, PlaneImage3<T>* out, int matchCount, int showWeightMap,
                   float sigma, float refWeight) {
  using D = Depth<T>;
  if (half < 0) return 0;  // no reference among the frames
  PlaneImage3<T>* ref = &frames[half];
  const int W = ref->size.width - 2 * kMargin, H = ref->size.height - 2 * kMargin, n = 2 * half + 1;
  if (W < 2 || H < 2 || matchCount < 1 || matchCount > kCandidateSlots || n > kMaxFrames) {
    copyToSized(ref, out);
    return 0;
  }
  if (sigma < D::minSigma) {
    copyToSized(ref, out);
    return 1;
  }
  const IppiSize s{W, H};
  // The reference's weight in the units of the table: at 8 bits a refWeight of 0.5 gives 127.5,
  // against 255 for a candidate of cost 0.
  const float b = static_cast<float>(D::full) * refWeight;
  Work<T> w(W, H, matchCount);

  int dxg[kMaxFrames] = {}, dyg[kMaxFrames] = {};
  // Must precede the split, which overwrites the frames with their detail and would leave the
  // search nothing else to match on.
  searchPerFrame(frames, half, s, dxg, dyg);
  split(frames, half, &w.low);
  // frames[half] is a detail layer by now, so out serves as the reference detail for both the
  // costs and the mean until the last loop overwrites its inner region.
  copyToSized(ref, out);

  activity(out, w);
  weight(s, at(&w.activity), 48);  // three quarters

  for (int i = 0; i < n; ++i) {
    if (i == half) continue;
    for (int dy = -kShift; dy <= kShift; ++dy)
      for (int dx = -kShift; dx <= kShift; ++dx) {
        // Top left corner of the shifted picture in frame i: with a displacement of 3 and a shift
        // of -2, cx is 8 + 3 - 2 = 9.
        const int cx = kMargin + dxg[i] + dx, cy = kMargin + dyg[i] + dy;
        PlaneImage<T>* d[3] = {&w.dY, &w.dCb, &w.dCr};
        for (int c = 0; c < 3; ++c) {
          diff(s, at(&frames[i], c, cx, cy), at(out, c, kMargin, kMargin), at(d[c]));
          // The candidate's detail is copied to the origin so that it lines up pixel by pixel with
          // its cost plane.
          copy(s, at(&frames[i], c, cx, cy), at(&w.candidate, c));
        }
        // Folds both chroma differences into dCb. From here on dCr is no longer needed as a
        // difference and serves as scratch.
        mean2(s, at(&w.dCb), at(&w.dCr), at(&w.dCb));
        satsum(s, at(&w.dY), at(&w.dCb), at(&w.dY));
        // Differences up to the scaled activity cost nothing, so textured areas tolerate larger
        // mismatches than flat ones.
        sub0(s, at(&w.dY), at(&w.activity), at(&w.dY));
        // Lifts negative 16-bit costs to 0 before the blur, where they would otherwise pull down
        // the costs of their neighbours.
        if constexpr (!D::k8) prim::thresholdLT(w.dY.data, w.dY.step, w.dY.data, w.dY.step, s, int16_t(0));
        // Spreads each cost over its neighbourhood, so a candidate is judged by how well the
        // surroundings match and not by one noisy pixel.
        planefilter::guass9Filter(w.dY, w.dCr, kCostSigma, kCostSigma);
        if constexpr (D::k8)
          insertSortedCandidates8u(&w.dY, w.cost, &w.candidate, w.cand, matchCount, &w.dCr);
        else
          insertSortedCandidates16s(&w.dY, w.cost, &w.candidate, w.cand, matchCount, &w.mask);
      }
  }

  // Weighted mean of the reference's detail (weight b) and the kept candidates.
  const std::vector<int> table = weightTable(D::k8, sigma);
  // The accumulator starts with the reference detail times b and sumW with b, so the reference
  // takes part in the mean like one more candidate.
  for (int c = 0; c < 3; ++c) {
    prim::convert(at(out, c, kMargin, kMargin).p, out->step, w.acc.data[c], w.acc.step, s);
    prim::mulC(w.acc.data[c], w.acc.step, b, w.acc.data[c], w.acc.step, s);
  }
  prim::set(b, w.sumW.data, w.sumW.step, s);
  for (int k = 0; k < matchCount; ++k) {
    prim::detail::mapRows<T, 1>(w.cost[k].data, w.cost[k].step, w.dCr.data, w.dCr.step, s, [&](T cost) {
      // The clamp keeps the index inside the table, whose size is D::full + 1.
      return static_cast<T>(table[static_cast<size_t>(std::clamp<int>(cost, 0, D::full))]);
    });
    prim::convert(w.dCr.data, w.dCr.step, w.f1.data, w.f1.step, s);
    prim::add(w.sumW.data, w.sumW.step, w.f1.data, w.f1.step, w.sumW.data, w.sumW.step, s);
    for (int c = 0; c < 3; ++c) {
      if constexpr (D::k8) {
        prim::addProduct(w.dCr.data, w.dCr.step, w.cand[k].data[c], w.cand[k].step, w.acc.data[c], w.acc.step, s);
      } else {
        prim::convert(w.cand[k].data[c], w.cand[k].step, w.f2.data, w.f2.step, s);
        prim::addProduct(w.f1.data, w.f1.step, w.f2.data, w.f2.step, w.acc.data[c], w.acc.step, s);
      }
    }
  }
  // A factor of 0.2 maps five full weights to the largest sample: at 8 bits, 5 x 255 x 0.2 = 255.
  // f1 is free again at this point.
  prim::mulC(w.sumW.data, w.sumW.step, 0.2f, w.f1.data, w.f1.step, s);
  prim::convert(w.f1.data, w.f1.step, w.map.data, w.map.step, s);

  // Low-pass plus the mean detail (8-bit: the detail was halved and offset by 127).
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < H; ++y) {
      const float* a = w.acc.row(c, y);
      const float* sw = w.sumW.row(y);
      // low has the frame's size, while acc and sumW cover just the inner picture, hence the
      // margin offset here and for out.
      const T* lo = w.low.row(c, y + kMargin) + kMargin;
      T* o = out->row(c, y + kMargin) + kMargin;
      for (int x = 0; x < W; ++x) {
        if constexpr (D::k8) {
          // Undoes the halving and the offset together: 2 (mean - 127) + low. A mean of 130 over a
          // low-pass of 100 gives 260 + 100 - 254 = 106.
          const float t = 2.0f / sw[x];
          o[x] = prim::detail::saturateFloat<uint8_t>(a[x] * t + static_cast<float>(lo[x]) - 254.0f);
        } else {
          // The mean is saturated first and then added in 32 bits, so the sum cannot wrap before
          // its own saturation.
          const int16_t mean = prim::detail::saturateFloat<int16_t>(a[x] * (1.0f / sw[x]));
          o[x] = prim::detail::saturateInt<int16_t>(static_cast<int32_t>(mean) + lo[x]);
        }
      }
    }
  if (showWeightMap) copy(s, at(&w.map), at(out, 2, kMargin, kMargin));
  return 1;
}

}  // namespace

int splitDetailPlanes8u(PlaneImage3<uint8_t>* frames, int half, PlaneImage3<uint8_t>* low, float blurSigma) {
  PlaneHolder<PlaneImage<uint8_t>> scratch;
  const float sigmas[3] = {blurSigma, blurSigma, blurSigma};
  const int n = 2 * half + 1;
  for (int j = 0; j < n; ++j) {
    // With half = 2 the order is 0, 1, 3, 4, 2. low is reused for each frame, so whichever comes
    // last decides what it holds on return.
    PlaneImage3<uint8_t>* f = &frames[j == n - 1 ? half : (j < half ? j : j + 1)];  // the reference last
    copyToSized(f, low);
    // Allocated on the first pass only, since low gets its size from the copy just above.
    if (!scratch->data) allocPlaneImage(scratch.get(), low->size.width, low->size.height);
    planefilter::gauss9Planes8u(*low, sigmas, sigmas, *scratch);
    for (int c = 0; c < 3; ++c)
      prim::detail::mapRows2<uint8_t, 1>(f->data[c], f->step, low->data[c], low->step, f->data[c], f->step, f->size,
                                         [](uint8_t v, uint8_t l) {
                                           // A difference of 5 becomes 2 (2.5 rounds to even) and
                                           // is stored as 129. The extreme -255 rounds to -128 and
                                           // lands on -1, which is why the result is saturated.
                                           const int32_t d = static_cast<int32_t>(v) - static_cast<int32_t>(l);
                                           return prim::detail::saturateInt<uint8_t>(
                                               prim::detail::shiftRoundHalfEven(d, 1) + 127);
                                         });
  }
  return 1;
}

int splitDetailPlanes16s(PlaneImage3<int16_t>* frames, int half, PlaneImage3<int16_t>* low, float blurSigma) {
  PlaneHolder<PlaneImage<int16_t>> scratch;
  const float sigmas[3] = {blurSigma, blurSigma, blurSigma};
  const int n = 2 * half + 1;
  for (int j = 0; j < n; ++j) {
    PlaneImage3<int16_t>* f = &frames[j == n - 1 ? half : (j < half ? j : j + 1)];
    copyToSized(f, low);
    if (!scratch->data) allocPlaneImage(scratch.get(), low->size.width, low->size.height);
    planefilter::gauss9Planes16s(*low, sigmas, sigmas, *scratch);
    // Signed samples hold the difference directly, so there is no halving or offset to undo later.
    for (int c = 0; c < 3; ++c) prim::subSat(f->data[c], f->step, low->data[c], low->step, f->data[c], f->step, f->size);
  }
  return 1;
}

// Reads one pixel beyond the region on each side, so x0 and y0 must be at least 1 and the image
// must extend past the far edges too.
int localActivity16s(const PlaneImage3<int16_t>* image, int x0, int y0, PlaneImage<int16_t>* activity) {
  const IppiSize s = activity->size;
  PlaneHolder<PlaneImage<int16_t>> t1, t2;
  allocPlaneImage(t1.get(), s.width, s.height);
  allocPlaneImage(t2.get(), s.width, s.height);
  const auto p = at(image, 0, x0, y0);
  diff(s, at(image, 0, x0 - 1, y0), p, at(t1.get()));
  diff(s, at(image, 0, x0 + 1, y0), p, at(t2.get()));
  mean2(s, at(t1.get()), at(t2.get()), at(activity));
  diff(s, at(image, 0, x0, y0 - 1), p, at(t1.get()));
  diff(s, at(image, 0, x0, y0 + 1), p, at(t2.get()));
  // The vertical mean may overwrite t1 because the horizontal mean is already kept in activity.
  mean2(s, at(t1.get()), at(t2.get()), at(t1.get()));
  mean2(s, at(activity), at(t1.get()), at(activity));
  return 1;
}

// Both entry points share temporalFilter; the sample type alone selects constants and routines.
int sr_filt_NFrameYCbCr(PlaneImage3<uint8_t>* frames, int half, PlaneImage3<uint8_t>* out, int matchCount,
                        int showWeightMap, float sigma, float refWeight) {
  return temporalFilter(frames, half, out, matchCount, showWeightMap, sigma, refWeight);
}
int sr_filt_NFrameYCbCr16s(PlaneImage3<int16_t>* frames, int half, PlaneImage3<int16_t>* out, int matchCount,
                           int showWeightMap, float sigma, float refWeight) {
  return temporalFilter(frames, half, out, matchCount, showWeightMap, sigma, refWeight);
}
