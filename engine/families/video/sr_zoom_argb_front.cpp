// 2x zoom of one ARGB8 block from seven frames: multi-frame luma with edge sharpening,
// the centre frame's chroma enlarged by neighbour means.
#include <algorithm>
#include <cstring>

#include "foundation/plane_copy.h"
#include "foundation/thread_count.h"
#include "families/filters/edge_detail_gains.h"
#include "prim/detail.h"
#include "families/video/frame_layout.h"
#include "families/video/phase_planes.h"
#include "families/video/sr_front_blocks.h"
#include "families/video/sr_packed_front_ends.h"
#include "families/video/sr_zoom2x_kernel.h"

using srfront::BlockWindow;
using srfront::kZoomCentre;
using srfront::kZoomFrames;
using srfront::kZoomMargin;
using srfront::Records;

namespace {

// The sum is formed in int, so 255 + 255 does not wrap. Exact halves go to the even neighbour: 4
// and 5 give 4, 5 and 6 give 6.
inline uint8_t mean2(int a, int b) { return static_cast<uint8_t>(prim::detail::shiftRoundHalfEven(a + b, 1)); }

// The four luma phases, enlarged, through the edge filter and back.
void sharpenLuma(PlaneImage<uint8_t>* q, float amount) {
  const int w = 2 * q[0].size.width, h = 2 * q[0].size.height;
  PlaneHolder<PlaneImage<uint8_t>> e;
  allocPlaneImage(e.get(), w, h);
  // The phases are interleaved into one picture first, so that the filter sees true neighbours of
  // the enlarged image; filtering a phase alone would treat samples two output pixels apart as
  // adjacent.
  assemble2x2Planes8u(&q[0], &q[1], &q[2], &q[3], e.get());
  PlaneHolder<PlaneImage<float>> f, g;
  allocPlaneImage(f.get(), w, h);
  allocPlaneImage(g.get(), w, h);
  copyToSized(e.get(), f.get());
  // The filter runs on values scaled to 0 .. 1; the loop after it scales back by 255.
  for (int y = 0; y < h; ++y)
    for (float* r = f->row(y); r < f->row(y) + w; ++r) *r *= 1.0f / 255.0f;
  EnhEdge filter(1.25f, 1.25f, 0.0001f, 1.0, 1.0);
  applyDetailGains(filter, *f, *g, amount, 3.0f * amount);
  for (int y = 0; y < h; ++y) {
    const float* s = g->row(y);
    uint8_t* d = e->row(y);
    // Sharpening can overshoot the 8-bit range, so the result is saturated and not merely cast.
    for (int x = 0; x < w; ++x) d[x] = prim::detail::saturateFloat<uint8_t>(s[x] * 255.0f);
  }
  split2x2Planes8u(e.get(), &q[0], &q[1], &q[2], &q[3]);
}

// Phase (dx, dy) of the block: the luma phase's block and the chroma of the centre
// window, averaged with its right-hand and lower neighbours as the phase asks.
void finishPhases(const PlaneImage<uint8_t>* q, const PlaneImage3<uint8_t>& a, int cw, int ch,
                  PlaneImage3<uint8_t>* p) {
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < ch; ++i)
      std::memcpy(p[k].row(0, i), q[k].row(kZoomMargin + i) + kZoomMargin, static_cast<std::size_t>(cw));
  for (int c = 1; c < 3; ++c)
    for (int i = 0; i < ch; ++i) {
      const uint8_t* s = a.row(c, kZoomMargin + i) + kZoomMargin;
      // The row below and the sample s[j + 1] reach one past the block at its last row and column.
      // They come from the window's margin, so the window must extend at least that far.
      const uint8_t* below = a.row(c, kZoomMargin + i + 1) + kZoomMargin;
      uint8_t* p00 = p[0].row(c, i);
      uint8_t* p10 = p[1].row(c, i);
      uint8_t* p01 = p[2].row(c, i);
      uint8_t* p11 = p[3].row(c, i);
      for (int j = 0; j < cw; ++j) {
        p00[j] = s[j];
        p10[j] = mean2(s[j], s[j + 1]);
        p01[j] = mean2(s[j], below[j]);
        // Built from the two means just stored, so it must come last. With s = 100, right 104 and
        // below 108, p10 is 102, p01 is 104 and this gives 103.
        p11[j] = mean2(p01[j], p10[j]);
      }
    }
}

}  // namespace

// Cuts a padded window around the block from every frame, runs the luma kernel on the windows,
// enlarges the centre's chroma separately and writes the joined phases to dst. A return of 0
// leaves dst untouched.
int srZoom2XFrontARGB(const uint8_t* const* frames, const int* frameSteps, int width, int height, int frameCount,
                      int x, int y, int blockWidth, int blockHeight, uint8_t* dst, int dstStep,
                      const float noiseLevel[4], const float selfWeight[4], const int candidateCounts[2],
                      const float temporalBias[4], int showConfidence, float sharpen) {
  // Of the seven frame pointers only the centre one is required here; the others may be null and
  // are handled below.
  if (frameCount != kZoomFrames || !frames || !frames[kZoomCentre] || !frameSteps || !dst) return 0;
  const BlockWindow b = srfront::blockWindow(width, height, x, y, blockWidth, blockHeight, kZoomMargin, true);
  if (b.empty()) return 0;
  Records<PlaneImage3<uint8_t>, 1> a;
  allocPlaneImage3(&a[0], b.padW, b.padH);
  argb8ToYCbCrPlanes(frames[kZoomCentre], frameSteps[kZoomCentre], width, height, b.x0, b.y0, &a[0], nullptr);

  // A missing neighbour turns the temporal candidates off; its window repeats the centre's.
  float bias[4] = {temporalBias[0], temporalBias[1], temporalBias[2], temporalBias[3]};
  // These windows are private copies, which the kernel needs because it sharpens its input in
  // place.
  Records<PlaneImage<uint8_t>, kZoomFrames> luma;
  for (int i = 0; i < kZoomFrames; ++i) {
    allocPlaneImage(&luma[i], b.padW, b.padH);
    if (frames[i]) argb8ToLumaPlane(frames[i], frameSteps[i], width, height, b.x0, b.y0, &luma[i]);
  }
  // A second loop is needed because the centre's luma, index 3, is not yet converted when the
  // first loop passes frames 0 to 2.
  for (int i = 0; i < kZoomFrames; ++i)
    if (!frames[i]) {
      std::fill(bias, bias + 4, 0.0f);
      copyToSized(&luma[kZoomCentre], &luma[i]);
    }

  Records<PlaneImage<uint8_t>, 4> q;
  for (int p = 0; p < 4; ++p) allocPlaneImage(&q[p], b.padW, b.padH);
  // Above 1 the excess is halved, since the amount is applied twice, before matching and again on
  // the enlarged luma: 2.0 becomes 1.5. Values up to 1.0001 pass unchanged.
  const float amount = sharpen > 1.0001f ? 1.0f + (sharpen - 1.0f) * 0.5f : sharpen;
  srZoom2XKernel8u(luma.data(), kZoomCentre, &q[0], &q[1], &q[2], &q[3], amount, noiseLevel, selfWeight, candidateCounts,
                   bias, showConfidence);
  // The same threshold at which the kernel starts to sharpen: a sharpen of 1.08 gives 1.04 and
  // skips both steps. It must run before finishPhases cuts the block out of q.
  if (static_cast<double>(amount) > 1.05) {
    const CallingThreadOnly oneThread;  // small plane steps: a team each would only wait
    sharpenLuma(q.data(), amount);
  }

  // From here the planes have the block's own size; the margin has served its purpose and is
  // dropped.
  Records<PlaneImage3<uint8_t>, 4> p;
  for (int k = 0; k < 4; ++k) allocPlaneImage3(&p[k], b.cw, b.ch);
  finishPhases(q.data(), a[0], b.cw, b.ch, p.data());
  yCbCrPlanesToARGB8(&p[0], &p[1], &p[2], &p[3], 0, 0, dst, dstStep, 2 * width, 2 * height, x, y, b.cw, b.ch,
                     showConfidence == 0, nullptr);
  return 1;
}
