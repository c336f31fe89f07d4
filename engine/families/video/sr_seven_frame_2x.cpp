// Seven-frame 2x super-resolution of YCbCr frames.
#include "families/video/sr_seven_frame_2x.h"

#include <algorithm>
#include <cmath>

#include "foundation/plane_copy.h"
#include "foundation/thread_count.h"
#include "foundation/plane_fill.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/median_filter.h"
#include "prim/arith.h"
#include "prim/copy.h"
#include "prim/detail.h"
#include "families/video/block_motion_search.h"
#include "families/video/candidate_lists.h"
#include "families/video/candidate_store.h"
#include "families/video/half_pel_shift.h"
#include "families/video/mc_difference_maps.h"
#include "families/video/zoom_candidates.h"

namespace {

constexpr int kX0 = 22, kY0 = 18;  // working rectangle origin (and margins)
constexpr int kCentre = 3;
constexpr int kMaxCandidates = 8;
constexpr float kLocalErrorSigma = 2.5f;

using Plane = PlaneImage<uint8_t>;
using Frame = PlaneImage3<uint8_t>;
using zoomcand::kPhase;

struct V {
  int x, y;
};

// One motion choice along one axis: frames at distance j1 test the motion at whole
// pixels (offset a of the earlier frame, -a of the later one), frames at distance j2 at
// the phase position (offsets a' and b', a' + b' = 1), before the global motion term.
struct MotionRow {
  int j1, a, j2, a2, b2;
};
constexpr MotionRow kRows[8] = {{2, 3, 1, 2, -1}, {2, 1, 1, 1, 0},  {2, -1, 1, 0, 1},  {2, -3, 1, -1, 2},
                                {3, 2, 2, 2, -1}, {3, 1, 2, 1, 0},  {3, -1, 2, 0, 1},  {3, -2, 2, -1, 2}};

inline uint8_t mean2(int a, int b) { return static_cast<uint8_t>(prim::detail::shiftRoundHalfEven(a + b, 1)); }
inline int sat8(int v) { return v > 255 ? 255 : v; }
inline int absd(int a, int b) { return a > b ? a - b : b - a; }

// The luma of a frame around the rectangle pixel (x, y), moved by (ox, oy).
inline int Y(const Frame* f, int x, int y, int ox = 0, int oy = 0) { return f->row(0, kY0 + y + oy)[kX0 + x + ox]; }

// Local error of the half-pixel phase p's estimate O (luma, inside the rectangle), less
// t and at least 0, into D; its blur into Dblur (scratch: a plane of the same size).
void localError(int p, const Frame* F, const Frame* O, const Frame* O11, int t, Plane* D, Plane* Dblur,
                Plane* scratch) {
  const IppiSize size = D->size;
  for (int y = 0; y < size.height; ++y) {
    uint8_t* d = D->row(y);
    for (int x = 0; x < size.width; ++x) {
      const int o = Y(O, x, y);
      int e;
      if (p == 1)
        e = mean2(sat8(absd(Y(F, x, y), o) + absd(Y(F, x, y, 1, 0), o)),
                  sat8(absd(Y(O11, x, y), o) + absd(Y(O11, x, y, 0, -1), o)));
      else if (p == 2)
        e = mean2(sat8(absd(Y(F, x, y), o) + absd(Y(F, x, y, 0, 1), o)),
                  sat8(absd(Y(O11, x, y), o) + absd(Y(O11, x, y, -1, 0), o)));
      else
        e = mean2(sat8(absd(Y(F, x, y), o) + absd(Y(F, x, y, 1, 0), o)),
                  sat8(absd(Y(F, x, y, 0, 1), o) + absd(Y(F, x, y, 1, 1), o)));
      d[x] = static_cast<uint8_t>(std::max(0, e - t));
    }
  }
  prim::copy(D->data, D->step, Dblur->data, Dblur->step, size);
  planefilter::guass9Filter(*Dblur, *scratch, kLocalErrorSigma, kLocalErrorSigma);
}

// O inside the rectangle := (g O + sum of w(cost_k) value_k) / (g + sum of w(cost_k)),
// rounded to nearest with ties to even; with `confidence`, half the total weight too.
void fuse(const CandidateStoreYCbCr& store, const int table[256], float g, Frame* O, Plane* confidence) {
  const IppiSize size{store.width, store.height};
  const int n = store.slotCount;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      float S = g, A[3];
      for (int c = 0; c < 3; ++c) A[c] = g * static_cast<float>(O->row(c, kY0 + y)[kX0 + x]);
      for (int k = 0; k < n; ++k) {
        const float w = static_cast<float>(table[store.slotCost[k].row(y)[x]]);
        S += w;
        for (int c = 0; c < 3; ++c) A[c] += w * static_cast<float>(store.slotValue[k].row(c, y)[x]);
      }
      if (confidence) confidence->row(y)[x] = prim::detail::saturateFloat<uint8_t>(0.5f * S);
      const float r = 1.0f / S;
      for (int c = 0; c < 3; ++c) O->row(c, kY0 + y)[kX0 + x] = prim::detail::saturateFloat<uint8_t>(A[c] * r);
    }
}

}  // namespace

int sr_2X_7YFrameYCbCr(const PlaneImage3<uint8_t>* frames, int centre, PlaneImage3<uint8_t>* out00,
                       PlaneImage3<uint8_t>* out10, PlaneImage3<uint8_t>* out01, PlaneImage3<uint8_t>* out11,
                       const float noiseLevel[4], const float selfWeight[4], int candidateCount,
                       int showConfidence) {
  Frame* const out[4] = {out00, out10, out01, out11};
  const Frame* F = &frames[centre < 0 ? 0 : centre];
  const IppiSize size{F->size.width - 2 * kX0, F->size.height - 2 * kY0};
  if (size.width < 2 || size.height < 2 || candidateCount < 1 || candidateCount > kMaxCandidates ||
      centre != kCentre || !zoomcand::frameSizesAgree(frames, 7)) {
    const CallingThreadOnly oneThread;
    for (Frame* o : out) copyToSized(F, o);
    return 0;
  }
  // Outputs of another size are first made the frames' size, as the copies would.
  for (Frame* o : out) planedetail::sizeLike(o, F->size);
  float g[4];
  for (int p = 0; p < 4; ++p) g[p] = std::max(255.0f * selfWeight[p], 0.000001f);
  zoomcand::runPhases([&](int p) { halfPelShift(F, out[p], kPhase[p][0], kPhase[p][1]); });
  if (std::all_of(noiseLevel, noiseLevel + 4, [](float h) { return h < 0.51f; })) return 1;

  // Phase (1,1)'s store keeps the confidence map (zero unless that phase is fused).
  CandidateStoreHolder<CandidateStoreYCbCr> held11;
  CandidateStoreYCbCr& store11 = *held11.get();
  initCandidateStoreYCbCr(&store11, size.width, size.height, kX0, kY0, candidateCount, 0, showConfidence ? 1 : 0);
  if (showConfidence) setPlaneImage<uint8_t>(0, &store11.confidence);
  // The half-pixel phases compare with phase (1,1)'s estimate, which that phase replaces.
  PlaneHolder<Frame> estimate11;
  int gx = 0, gy = 0;
  {
    const CallingThreadOnly oneThread;  // small plane steps: a team each would only wait
    copyToSized(out[3], estimate11.get());
    searchMotionLinear8u(frames, centre, kX0, kY0, size, 4, 3, &gx, &gy);
  }

  // The four phases share only what they read: each has its own store and work planes,
  // and they run side by side.
  const Frame* frame = frames;
  zoomcand::runPhases([&](int p) {
    const double sigma = noiseLevel[p];
    if (!(sigma > 0.51)) return;
    Frame* O = out[p];
    CandidateStoreHolder<CandidateStoreYCbCr> own;
    CandidateStoreYCbCr& store = p == 3 ? store11 : *own.get();
    if (p != 3) initCandidateStoreYCbCr(&store, size.width, size.height, kX0, kY0, candidateCount, 0, 0);
    PlaneHolder<Frame> prediction;
    allocPlaneImage3(prediction.get(), size.width, size.height);
    PlaneHolder<Plane> cost, D, Dblur, scratch;
    for (auto* h : {&cost, &D, &Dblur, &scratch}) allocPlaneImage(h->get(), size.width, size.height);
    // One candidate: its cost median filtered, then kept among the best.
    auto keep = [&]() {
      planefilter::medianSepV3H3_8u(*cost, *scratch);
      srCandidateInsert3x8u(&store, cost.get(), prediction.get(), nullptr, 0, candidateCount - 1);
    };
    if (p != 0) {
      const int t = std::clamp(static_cast<int>(std::trunc(sigma + 0.4)), 0, 255);
      localError(p, F, O, estimate11.get(), t, D.get(), Dblur.get(), scratch.get());
    }
    // Empty slots: cost 255 and the estimate as value.
    resetCandidateCosts(&store);
    for (int k = 0; k < candidateCount; ++k)
      for (int c = 0; c < 3; ++c)
        prim::copy(O->row(c, kY0) + kX0, O->step, store.slotValue[k].data[c], store.slotValue[k].step, size);

    if (p == 0) {
      for (int j = 1; j <= centre - 1; ++j)
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            const V m{j * gx + dx, j * gy + dy};
            mcPairCostSum8u(O, &frame[centre - j], &frame[centre + j], kX0, kY0, -m.x, -m.y, m.x, m.y, cost.get(),
                            prediction.get());
            keep();
          }
    } else {
      // Two-step candidate of rows u (horizontal axis) and v (vertical axis) of the table;
      // d1, d2 at distance j1, e1, e2 at distance j2.
      auto candidate = [&](int j1, int j2, V d1, V d2, V e1, V e2) {
        mcPairCostRows8u(F, &frame[centre - j1], &frame[centre + j1], kX0, kY0, d1.x, d1.y, d2.x, d2.y, cost.get(),
                         scratch.get());
        prim::subSat(cost->data, cost->step, Dblur->data, Dblur->step, cost->data, cost->step, size);
        mcPairCostAccum8u(O, &frame[centre - j2], &frame[centre + j2], kX0, kY0, e1.x, e1.y, e2.x, e2.y,
                          cost.get(), D.get(), prediction.get());
        keep();
      };
      if (p == 1) {
        for (int s = -2; s <= 2; ++s)
          for (const MotionRow& r : kRows) {
            const int vy1 = r.j1 * (gy + s), vy2 = r.j2 * (gy + s);
            candidate(r.j1, r.j2, {r.a - r.j1 * gx, -vy1}, {-r.a + r.j1 * gx, vy1}, {r.a2 - r.j2 * gx, -vy2},
                      {r.b2 + r.j2 * gx, vy2});
          }
      } else if (p == 2) {
        for (int t = -2; t <= 2; ++t)
          for (const MotionRow& r : kRows) {
            const int vx1 = r.j1 * (gx + t), vx2 = r.j2 * (gx + t);
            candidate(r.j1, r.j2, {-vx1, r.a - r.j1 * gy}, {vx1, -r.a + r.j1 * gy}, {-vx2, r.a2 - r.j2 * gy},
                      {vx2, r.b2 + r.j2 * gy});
          }
      } else {
        for (int half = 0; half < 2; ++half)
          for (int ui = 4 * half; ui < 4 * half + 4; ++ui)
            for (int vi = 4 * half; vi < 4 * half + 4; ++vi) {
              const MotionRow &u = kRows[ui], &v = kRows[vi];
              const int j1 = u.j1, j2 = u.j2;
              candidate(j1, j2, {u.a - j1 * gx, v.a - j1 * gy}, {-u.a + j1 * gx, -v.a + j1 * gy},
                        {u.a2 - j2 * gx, v.a2 - j2 * gy}, {u.b2 + j2 * gx, v.b2 + j2 * gy});
            }
      }
    }
    int table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<int>(255.0 * std::exp(-std::pow(i / sigma, 2.0)));
    fuse(store, table, g[p], O, p == 3 && showConfidence ? &store.confidence : nullptr);
  });
  if (showConfidence)
    for (Frame* o : out)
      prim::copy(store11.confidence.data, store11.confidence.step, o->row(2, kY0) + kX0, o->step, size);
  return 1;
}
