// Denoise-and-2x kernels of YCbCr frames.
#include "families/video/sr_denoise2x_kernel.h"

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

constexpr int kMargin = 22;      // working rectangle inset
constexpr int kMotionRange = 4;  // global motion search range, both axes
// Bounds the frame list to 2 * 4 + 1 = 9 frames.
constexpr int kMaxCentre = 4;

using Plane = PlaneImage<uint8_t>;
using Frame = PlaneImage3<uint8_t>;

// Cost smoothing of the sort costs: nine-tap Gaussians with the phase's sigmas, or (V5)
// a 5 x 5 box mean.
struct CostSmoothing {
  const float* spatialSigma = nullptr;  // null: box mean
  // Tested separately from spatialSigma; when set, each pointer is indexed by phase and needs four
  // entries.
  const float* temporalSigma = nullptr;
};

// src covers only the working rectangle, so it lands at (22, 22) and the border of dst stays as it
// was.
void copyInto(const Plane& src, const Frame* dst, int plane, IppiSize size) {
  prim::copy(src.data, src.step, dst->row(plane, kMargin) + kMargin, dst->step, size);
}

// Prepares what the phases share (motion, sharpened frames, gradient map), then lets each phase
// estimate, collect candidates and blend into its own output. The confidence planes are written
// last, because the costs still need the estimate's chroma.
int denoise2x(Frame* frames, int centre, Frame* const out[4], const float noiseLevel[4], const float selfWeight[4],
              const float chromaWeight[4], const int counts[2], const float temporalBias[4], CostSmoothing smooth,
              int showConfidence, float preSharpen) {
  // A negative centre falls back to frame 0, so that the refusal below still has a frame to copy.
  const Frame* F = &frames[centre < 0 ? 0 : centre];
  const IppiSize size{F->size.width - 2 * kMargin, F->size.height - 2 * kMargin};
  const int nS = counts[0], nT = counts[1], slots = nS + nT;
  // The centre is checked before frameSizesAgree uses it to count frames. The smallest accepted
  // frame is 46 x 46, which leaves a 2 x 2 working rectangle.
  if (size.width < 2 || size.height < 2 || nS < 1 || nT < 1 || slots > 12 || centre < 0 || centre > kMaxCentre ||
      !frameSizesAgree(frames, 2 * centre + 1)) {
    const CallingThreadOnly oneThread;
    for (int p = 0; p < 4; ++p) copyToSized(F, out[p]);
    return 0;
  }
  // Outputs of another size are first made the frames' size, as the copies would.
  for (int p = 0; p < 4; ++p) planedetail::sizeLike(out[p], F->size);
  PhaseSettings ph[4];
  bool anyOn = false, anyTemporal = false;
  for (int p = 0; p < 4; ++p) {
    ph[p] = phaseSettings(noiseLevel[p], temporalBias[p], chromaWeight[p]);
    anyOn = anyOn || ph[p].on;
    anyTemporal = anyTemporal || ph[p].temporal;
  }
  if (!anyOn) {
    runPhases([&](int p) {
      if (p == 0)
        copyToSized(F, out[0]);
      else
        halfPelShift(F, out[p], kPhase[p][0], kPhase[p][1]);
    });
    return 1;
  }

  int vx = 0, vy = 0;
  PlaneHolder<Plane> gradient;
  {
    // Its plane steps are small and many: a team each would only wait on the cores.
    const CallingThreadOnly oneThread;
    // The search runs before the sharpening and so sees the caller's luma. Without temporal phases
    // the motion stays (0, 0).
    if (anyTemporal)
      searchMotionLinear8u(frames, centre, kMargin, kMargin, size, kMotionRange, kMotionRange, &vx, &vy);
    {
      planefilter::UnsharpWork<uint8_t> work;
      const float gains[3] = {preSharpen, 1.0f, 1.0f};
      // All frames are sharpened alike, so the candidate costs compare like with like. The
      // gradient map below is then taken from the sharpened centre luma.
      for (int k = 0; k <= 2 * centre; ++k) planefilter::unsharpMask8u(work, frames[k], gains, 0);
    }
    PlaneHolder<Plane> scratch;
    for (auto* h : {&gradient, &scratch}) allocPlaneImage(h->get(), size.width, size.height);
    const Plane luma = F->plane(0);
    gradientMap(&luma, kMargin, kMargin, gradient.get(), scratch.get());
  }
  const MotionSet motion = motionSet(vx, vy);

  // The four phases share only what they read (the frames and the gradient map): each
  // has its own store and work planes. The last phase fused leaves its confidence map.
  int lastOn = 0;
  // At least one phase is on here, so the loop always finds one; with phases 0 and 2 on, lastOn is
  // 2.
  for (int p = 0; p < 4; ++p)
    if (ph[p].on) lastOn = p;
  // Declared outside the lambda so that the confidence map outlives the phase that filled it. Only
  // phase lastOn touches this store.
  CandidateStoreHolder<CandidateStoreYCbCr> lastStore;
  const auto phase = [&](int p) {
    const int dx = kPhase[p][0], dy = kPhase[p][1];
    const float h = noiseLevel[p];
    Frame* O = out[p];
    // Unlike the return above for no active phase, an idle phase is built here from the centre
    // frame after its sharpening.
    if (!ph[p].on) {
      if (p == 0)
        copyToSized(F, O);
      else
        halfPelShift(F, O, dx, dy);
      return;
    }
    // O holds the estimate that every cost is measured against, so it must stay unchanged until
    // the blend replaces it.
    halfPelShift(F, O, dx, dy);

    CandidateStoreHolder<CandidateStoreYCbCr> own;
    CandidateStoreYCbCr& store = p == lastOn ? *lastStore.get() : *own.get();
    initCandidateStoreYCbCr(&store, size.width, size.height, kMargin, kMargin, slots, 1, showConfidence ? 1 : 0);
    PlaneHolder<Frame> value;
    allocPlaneImage3(value.get(), size.width, size.height);
    PlaneHolder<Plane> cost, aux, scratch;
    for (auto* w : {&cost, &aux, &scratch}) allocPlaneImage(w->get(), size.width, size.height);

    // Empty slots. A slot that receives no candidate in this phase holds the estimate, so
    // that its weight, should the gradient discount give it one, pulls nowhere.
    resetCandidateCosts(&store);
    for (int i = 0; i < slots; ++i)
      for (int c = 0; c < 3; ++c)
        prim::copy(O->row(c, kMargin) + kMargin, O->step, store.slotValue[i].data[c], store.slotValue[i].step, size);

    const uint8_t chroma = static_cast<uint8_t>(ph[p].chroma);
    if (ph[p].spatial) {
      const uint8_t gain = static_cast<uint8_t>(ph[p].gainS);
      for (const Offset& o : spatialPairs(p)) {
        // The two positions always add up to dx and dy, so their mean lies on the output pixel:
        // for dx = 1 and o.x = 2 the samples are at 2 and -1, whose mean is 0.5.
        const int x1 = kMargin + o.x, y1 = kMargin + o.y, x2 = kMargin + dx - o.x, y2 = kMargin + dy - o.y;
        if (smooth.spatialSigma)
          refPairCostMedGauss8u(O, F, chroma, gain, kMargin, kMargin, x1, y1, x2, y2, cost.get(), value.get(),
                                aux.get(), scratch.get(), smooth.spatialSigma[p]);
        else
          refPairCostMedBox8u(O, F, chroma, gain, kMargin, kMargin, x1, y1, x2, y2, cost.get(), value.get(),
                              aux.get(), scratch.get());
        // Spatial candidates compete for slots 0 to nS - 1 and temporal ones for the rest, so
        // neither kind can displace the other. Counts {4, 6} give slots 0..3 and 4..9.
        srCandidateInsert3x8u(&store, cost.get(), value.get(), aux.get(), 0, nS - 1);
      }
    }
    if (ph[p].temporal) {
      const uint8_t gain = static_cast<uint8_t>(ph[p].gainT);
      for (int d = 1; d <= centre; ++d) {
        const Frame* P = &frames[centre - d];
        const Frame* N = &frames[centre + d];
        for (int u : temporalOffsets(motion, d, dx))
          for (int v : temporalOffsets(motion, d, dy)) {
            // Motion is taken as linear through the centre frame. With vx = 1, d = 2, u = 0 and dx
            // = 1, mx is -2: the earlier frame is sampled at -2 and the later at 3, again centred
            // on 0.5.
            const int mx = u - d * vx, my = v - d * vy;
            const int x1 = kMargin + mx, y1 = kMargin + my, x2 = kMargin + dx - mx, y2 = kMargin + dy - my;
            if (smooth.temporalSigma)
              refPairCostMedGauss2F8u(O, P, N, chroma, gain, kMargin, kMargin, x1, y1, x2, y2, cost.get(),
                                      value.get(), aux.get(), scratch.get(), smooth.temporalSigma[p]);
            else
              refPairCostMedBox2F8u(O, P, N, chroma, gain, kMargin, kMargin, x1, y1, x2, y2, cost.get(),
                                    value.get(), aux.get(), scratch.get());
            // Every distance d shares one slot range, so a far frame pair can win a slot over a
            // near one.
            srCandidateInsert3x8u(&store, cost.get(), value.get(), aux.get(), nS, slots - 1);
          }
      }
    }
    // Strong gradients lower the costs of the half-pixel phases, whose estimate errs most
    // there.
    const Plane* discount = nullptr;
    // aux is free once the last candidate is inserted, and it must then hold the discount until
    // the blend has read it. Phase 0 passes null.
    if (p != 0) {
      gradientDiscount(gradient.get(), h, aux.get());
      discount = aux.get();
    }
    srCandidateBlend3x8u(&store, O, discount, 0, slots - 1, h, fusionSelfWeight(selfWeight[p]));
    // Has to follow the blend, which compares and writes the chroma of O.
    if (showConfidence) copyInto(store.confidence, O, 2, size);
  };
  runPhases(phase);
  CandidateStoreYCbCr& store = *lastStore.get();
  if (showConfidence) {
    // If phase 3 is off, its Cr shows the map of the last active phase, for example phase 1 when
    // only 0 and 1 are on. If it is on, this writes its own map again.
    copyInto(store.confidence, out[3], 2, size);
    for (int p = 0; p < 4; ++p) copyInto(*gradient, out[p], 1, size);
  }
  return 1;
}

}  // namespace

// The position in out is the phase number that indexes every setting array, so out10 belongs to
// index 1 and out01 to index 2.
int srDenoise2XKernel(PlaneImage3<uint8_t>* frames, int centre, PlaneImage3<uint8_t>* out00,
                      PlaneImage3<uint8_t>* out10, PlaneImage3<uint8_t>* out01, PlaneImage3<uint8_t>* out11,
                      const float noiseLevel[4], const float selfWeight[4], const float chromaWeight[4],
                      const int candidateCounts[2], const float temporalBias[4], const float spatialCostSigma[4],
                      const float temporalCostSigma[4], int showConfidence, float preSharpen) {
  Frame* const out[4] = {out00, out10, out01, out11};
  return denoise2x(frames, centre, out, noiseLevel, selfWeight, chromaWeight, candidateCounts, temporalBias,
                   CostSmoothing{spatialCostSigma, temporalCostSigma}, showConfidence, preSharpen);
}

int srDenoise2XKernelV5(PlaneImage3<uint8_t>* frames, int centre, PlaneImage3<uint8_t>* out00,
                        PlaneImage3<uint8_t>* out10, PlaneImage3<uint8_t>* out01, PlaneImage3<uint8_t>* out11,
                        const float noiseLevel[4], const float selfWeight[4], const float chromaWeight[4],
                        const int candidateCounts[2], const float temporalBias[4], int showConfidence,
                        float preSharpen) {
  Frame* const out[4] = {out00, out10, out01, out11};
  // The empty CostSmoothing leaves both sigma pointers null, which selects the box mean for both
  // kinds of candidate.
  return denoise2x(frames, centre, out, noiseLevel, selfWeight, chromaWeight, candidateCounts, temporalBias,
                   CostSmoothing{}, showConfidence, preSharpen);
}
