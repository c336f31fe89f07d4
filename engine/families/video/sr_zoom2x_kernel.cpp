// Multi-frame 2x zoom kernels of one plane (8-bit and 16-bit signed).
#include "families/video/sr_zoom2x_kernel.h"

#include "foundation/plane_copy.h"
#include "foundation/thread_count.h"
#include "families/filters/unsharp_mask.h"
#include "prim/copy.h"
#include "families/video/block_motion_search.h"
#include "families/video/candidate_cost_maps.h"
#include "families/video/half_pel_shift.h"
#include "families/video/candidate_lists.h"
#include "families/video/candidate_store.h"
#include "families/video/zoom_candidates.h"

namespace {

using namespace zoomcand;

// Taken off on both sides, so the working rectangle is the frame size less 52 in either direction;
// with the minimum of 2 below, a 54 x 54 frame is the smallest accepted.
constexpr int kMargin = 26;        // working rectangle inset
constexpr int kMinWorking = 2;     // smallest working width and height
constexpr int kMotionRange = 4;    // global motion search range, both axes

// The functions of one sample type.
struct Fns8u {
  using T = uint8_t;
  using Store = CandidateStore8u;
  // These members are compile-time function pointers, so Ops reaches the matching function without
  // a run-time choice. A new sample type needs the same set of names with compatible signatures.
  static constexpr auto shift = halfPelShiftPlane8u;
  static void sharpen(planefilter::UnsharpWork<T>& w, PlaneImage<T>& p, float amount, int largeMask) {
    planefilter::unsharpMask8u(w, p, amount, largeMask);
  }
  static constexpr auto motion = searchMotionLinearPlane8u;
  static constexpr auto spatial = refPairCostMedBoxPlane8u;
  static constexpr auto temporal = refPairCostMedBoxPlane2F8u;
  static constexpr auto init = initCandidateStore8u;
  static constexpr auto insert = srCandidateInsert8u;
  static constexpr auto fuse = srCandidateBlend8u;
};

struct Fns16s {
  using T = int16_t;
  using Store = CandidateStore16s;
  static constexpr auto shift = halfPelShiftPlane16s;
  static void sharpen(planefilter::UnsharpWork<T>& w, PlaneImage<T>& p, float amount, int largeMask) {
    planefilter::unsharpMask16s(w, p, amount, largeMask);
  }
  static constexpr auto motion = searchMotionLinearPlane16s;
  static constexpr auto spatial = refPairCostMedBoxPlane16s;
  static constexpr auto temporal = refPairCostMedBoxPlane2F16s;
  static constexpr auto init = initCandidateStore16s;
  static constexpr auto insert = srCandidateInsert16s;
  static constexpr auto fuse = srCandidateBlend16s;
};

// The operations of one sample type: its functions with the kernel's fixed arguments.
template <class Fn>
struct Ops {
  using T = typename Fn::T;
  using Store = typename Fn::Store;
  static void shift(const PlaneImage<T>* s, PlaneImage<T>* d, int dx, int dy) { Fn::shift(s, d, dx, dy); }
  static void sharpen(planefilter::UnsharpWork<T>& w, PlaneImage<T>& p, float amount) { Fn::sharpen(w, p, amount, 0); }
  static void motion(const PlaneImage<T>* f, IppiSize size, int* gx, int* gy) {
    // The centre index is the literal 3 here, which holds because zoom refuses any other centre
    // before it calls this.
    Fn::motion(f, 3, kMargin, kMargin, size, kMotionRange, kMotionRange, gx, gy);
  }
  static void spatial(const PlaneImage<T>* r, const PlaneImage<T>* f, T gain, int x1, int y1, int x2, int y2,
                      PlaneImage<T>* cost, PlaneImage<T>* value, PlaneImage<T>* aux, PlaneImage<T>* scratch) {
    Fn::spatial(r, f, gain, kMargin, kMargin, x1, y1, x2, y2, cost, value, aux, scratch);
  }
  static void temporal(const PlaneImage<T>* r, const PlaneImage<T>* a, const PlaneImage<T>* b, T gain, int x1,
                       int y1, int x2, int y2, PlaneImage<T>* cost, PlaneImage<T>* value, PlaneImage<T>* aux,
                       PlaneImage<T>* scratch) {
    Fn::temporal(r, a, b, gain, kMargin, kMargin, x1, y1, x2, y2, cost, value, aux, scratch);
  }
  static void init(Store* s, IppiSize size, int slots, int confidence) {
    Fn::init(s, size.width, size.height, kMargin, kMargin, slots, 1, confidence ? 1 : 0);
  }
  static void insert(Store* s, PlaneImage<T>* cost, PlaneImage<T>* value, PlaneImage<T>* aux, int lo, int hi) {
    Fn::insert(s, cost, value, aux, lo, hi);
  }
  static void fuse(Store* s, PlaneImage<T>* out, PlaneImage<T>* discount, int slots, float h, float self) {
    // The slot range is inclusive and spans spatial and temporal slots together: 10 slots are
    // passed as 0 .. 9.
    Fn::fuse(s, out, discount, 0, slots - 1, h, self);
  }
};

// The view of a plane's working rectangle.
template <class T>
PlaneImage<T> working(const PlaneImage<T>* p, IppiSize size) {
  // The view points into p's own pixels and owns nothing: writing through it changes p, and it is
  // valid only until p is reallocated.
  return PlaneImage<T>{p->row(kMargin) + kMargin, p->step, size};
}

// Shared body of both kernels. It checks the arguments, settles the per-phase settings, then does
// the work common to the phases in a fixed order (motion search, sharpening, gradient map) and
// finally runs the phases, which read those results. A refusal returns 0 before any frame is
// changed.
template <class Ops>
int zoom(PlaneImage<typename Ops::T>* frames, int centre, PlaneImage<typename Ops::T>* const out[4],
         float preSharpen, const float noiseLevel[4], const float selfWeight[4], const int counts[2],
         const float temporalBias[4], int showConfidence) {
  using T = typename Ops::T;
  // A negative centre falls back to frame 0, so that the refusal below still has a frame to take
  // its size from and to copy.
  const PlaneImage<T>* C = &frames[centre < 0 ? 0 : centre];
  const IppiSize size{C->size.width - 2 * kMargin, C->size.height - 2 * kMargin};
  const int nS = counts[0], nT = counts[1];
  // The two counts share one limit: 6 + 6 passes, 7 + 6 is refused, and so is a zero count of
  // either kind.
  if (centre != 3 || size.width < kMinWorking || size.height < kMinWorking || nS < 1 || nT < 1 || nS + nT > 12 ||
      !frameSizesAgree(frames, 7)) {
    const CallingThreadOnly oneThread;
    for (int p = 0; p < 4; ++p) copyToSized(C, out[p]);
    return 0;
  }
  // Outputs of another size are first made the frames' size, as the copies would.
  for (int p = 0; p < 4; ++p) planedetail::sizeLike(out[p], C->size);
  PhaseSettings ph[4];
  bool anyOn = false, anyTemporal = false;
  for (int p = 0; p < 4; ++p) {
    // The settings are worked out for all phases up front, because the steps before the phases
    // depend on whether any phase is fused and whether any uses temporal candidates.
    ph[p] = phaseSettings(noiseLevel[p], temporalBias[p]);
    anyOn = anyOn || ph[p].on;
    anyTemporal = anyTemporal || ph[p].temporal;
  }
  // This return comes before the sharpening, so the frames stay as the caller passed them. Phase 0
  // lies on the centre frame's own samples and needs no interpolation, hence the copy.
  if (!anyOn) {
    runPhases([&](int p) {
      if (p == 0)
        copyToSized(C, out[0]);
      else
        Ops::shift(C, out[p], kPhase[p][0], kPhase[p][1]);
    });
    return 1;
  }

  int gx = 0, gy = 0;
  PlaneHolder<PlaneImage<T>> gradient;
  {
    // Its plane steps are small and many: a team each would only wait on the cores.
    const CallingThreadOnly oneThread;
    // The motion is searched before the loop below rewrites the frames, so it sees them
    // unsharpened. Without temporal candidates the search is skipped and gx, gy stay 0, which the
    // spatial candidates never read.
    if (anyTemporal) Ops::motion(frames, size, &gx, &gy);
    {
      planefilter::UnsharpWork<T> work;
      for (int k = 0; k < 7; ++k) Ops::sharpen(work, frames[k], preSharpen);
    }
    PlaneHolder<PlaneImage<T>> scratch;
    for (auto* h : {&gradient, &scratch}) allocPlaneImage(h->get(), size.width, size.height);
    // Taken after the sharpening, from the same centre pixels that the phases will read, and
    // finished before they start, since they share it.
    gradientMap(C, kMargin, kMargin, gradient.get(), scratch.get());
  }
  const MotionSet motion = motionSet(gx, gy);

  // The four phases share only what they read (the frames and the gradient map): each
  // has its own store and work planes, and they run side by side, one task each.
  const int slots = nS + nT;
  const auto phase = [&](int p) {
    const int dx = kPhase[p][0], dy = kPhase[p][1];
    const float h = noiseLevel[p];
    PlaneImage<T>* R = out[p];
    // Phase 0 left unfused beside a fused phase: the copy is of the centre after the sharpening
    // step, unlike the early return above, which copies it before.
    if (p == 0 && !ph[p].on) {
      copyToSized(C, R);
      return;
    }
    // The estimate serves three times: as the final picture of an unfused phase, as the reference
    // the candidates are matched against, and as the base of the fusion.
    Ops::shift(C, R, dx, dy);
    if (!ph[p].on) return;

    CandidateStoreHolder<typename Ops::Store> held;
    typename Ops::Store& store = *held.get();
    // One store holds both kinds in separate ranges. With counts {4, 6} there are 10 slots: 0 .. 3
    // spatial and 4 .. 9 temporal.
    Ops::init(&store, size, slots, showConfidence);
    PlaneHolder<PlaneImage<T>> cost, value, aux, scratch;
    for (auto* w : {&cost, &value, &aux, &scratch}) allocPlaneImage(w->get(), size.width, size.height);

    // Empty slots. A slot that receives no candidate in this phase holds the estimate, so
    // that its weight, should the gradient discount give it one, pulls nowhere.
    const PlaneImage<T> estimate = working(R, size);
    resetCandidateCosts(&store);
    for (int i = 0; i < slots; ++i)
      prim::copy(estimate.data, estimate.step, store.slotValue[i].data, store.slotValue[i].step, size);

    if (ph[p].spatial) {
      const T gain = saturatedSetting<T>(ph[p].gainS);
      // The two offsets of a pair add up to (dx, dy), so their midpoint is the phase position. For
      // phase (1,0), an offset of (2,0) is paired with (-1,0), and the mean column is 0.5.
      for (const Offset& o : spatialPairs(p)) {
        Ops::spatial(R, C, gain, kMargin + o.x, kMargin + o.y, kMargin + dx - o.x, kMargin + dy - o.y, cost.get(),
                     value.get(), aux.get(), scratch.get());
        // Limiting the insertion to the spatial slots keeps these candidates from pushing out
        // temporal ones, however low their costs are.
        Ops::insert(&store, cost.get(), value.get(), aux.get(), 0, nS - 1);
      }
    }
    if (ph[p].temporal) {
      const T gain = saturatedSetting<T>(ph[p].gainT);
      // k is the distance in frames from the centre, so k = 3 pairs the first frame with the last.
      for (int k = 1; k <= 3; ++k)
        for (int u : temporalOffsets(motion, k, dx))
          for (int v : temporalOffsets(motion, k, dy)) {
            // The motion is taken off in the earlier frame and added in the later one, so the pair
            // stays symmetric about the phase position. With gx = 3, k = 2, dx = 1 and u = 1 the
            // columns are 1 - 6 = -5 and 1 - 1 + 6 = 6, whose mean is again 0.5.
            Ops::temporal(R, &frames[3 - k], &frames[3 + k], gain, kMargin + u - k * gx, kMargin + v - k * gy,
                          kMargin + dx - u + k * gx, kMargin + dy - v + k * gy, cost.get(), value.get(), aux.get(),
                          scratch.get());
            Ops::insert(&store, cost.get(), value.get(), aux.get(), nS, slots - 1);
          }
    }
    // Strong gradients lower the costs of the half-pixel phases, whose estimate errs most
    // there.
    PlaneImage<T>* discount = nullptr;
    if (p != 0) {
      // aux is free for reuse here, as the last candidate has already been inserted. Phase 0
      // leaves the discount null.
      gradientDiscount(gradient.get(), h, aux.get());
      discount = aux.get();
    }
    // Writes the result over the estimate in R. It has to follow both candidate loops, because
    // their costs are measured against the unfused R.
    Ops::fuse(&store, R, discount, slots, h, fusionSelfWeight(selfWeight[p]));
    // Replaces the fused pixels of the working rectangle by the map; the border keeps the
    // estimate. Unfused phases returned earlier and still show their picture.
    if (showConfidence) {
      PlaneImage<T> target = working(R, size);
      prim::copy(store.confidence.data, store.confidence.step, target.data, target.step, size);
    }
  };
  runPhases(phase);
  return 1;
}

}  // namespace

int srZoom2XKernel8u(PlaneImage<uint8_t>* frames, int centre, PlaneImage<uint8_t>* out00, PlaneImage<uint8_t>* out10,
                     PlaneImage<uint8_t>* out01, PlaneImage<uint8_t>* out11, float preSharpen,
                     const float noiseLevel[4], const float selfWeight[4], const int candidateCounts[2],
                     const float temporalBias[4], int showConfidence) {
  // The position in this array is the phase number, which also indexes kPhase and the settings
  // arrays, so the order must not change.
  PlaneImage<uint8_t>* const out[4] = {out00, out10, out01, out11};
  return zoom<Ops<Fns8u>>(frames, centre, out, preSharpen, noiseLevel, selfWeight, candidateCounts, temporalBias,
                     showConfidence);
}

// Same flow as the 8-bit entry; the sample type and its functions come from Fns16s, and the frames
// are likewise sharpened in place.
int srZoom2XKernel16s(PlaneImage<int16_t>* frames, int centre, PlaneImage<int16_t>* out00,
                      PlaneImage<int16_t>* out10, PlaneImage<int16_t>* out01, PlaneImage<int16_t>* out11,
                      float preSharpen, const float noiseLevel[4], const float selfWeight[4],
                      const int candidateCounts[2], const float temporalBias[4], int showConfidence) {
  PlaneImage<int16_t>* const out[4] = {out00, out10, out01, out11};
  return zoom<Ops<Fns16s>>(frames, centre, out, preSharpen, noiseLevel, selfWeight, candidateCounts, temporalBias,
                      showConfidence);
}
