// 2x super-resolution frame node.
#include "families/video/frame_2x_node.h"

#include <algorithm>
#include <type_traits>

#include "foundation/parallel.h"
#include "foundation/plane_border.h"
#include "foundation/plane_copy.h"
#include "foundation/plane_fill.h"
#include "foundation/plane_sorted_insert.h"
#include "families/filters/edge_detail_gains.h"
#include "families/video/node_block_loop.h"
#include "families/video/phase_planes.h"
#include "families/video/sr_packed_front_ends.h"

// For 1920 x 1080 this gives 15 x 8 blocks of 130 x 138: 1920 / 15 + 2 = 130, and 1080 / 8 + 2 =
// 137, raised to 138. The minimum of 4 takes over below 512 pixels, so small frames get smaller
// blocks rather than fewer.
DeinterlaceGrid frame2xBlockGrid(int width, int height) {
  DeinterlaceGrid g;
  g.bx = std::max(width / 128, 4);
  g.by = std::max(height / 128, 4);
  g.bw = std::min(width, width / g.bx + 2);
  g.bh = std::min(height, height / g.by + 2);
  g.bw += g.bw & 1;
  g.bh += g.bh & 1;
  return g;
}

namespace {

constexpr int kInputs = 7, kCentre = 3;

// Overloads on the sample type let the templated computeFrame pick the 8-bit or 16-bit kernel at
// compile time.
int zoomFront(const PlaneImage<uint8_t>* const* f, int x, int y, int bw, int bh, PlaneImage<uint8_t>* dst,
              const float* s, const float* sc, const int* r, const float* tw, float th) {
  return srZoom2XFront8u(f, kInputs, x, y, bw, bh, dst, s, sc, r, tw, th);
}
int zoomFront(const PlaneImage<int16_t>* const* f, int x, int y, int bw, int bh, PlaneImage<int16_t>* dst,
              const float* s, const float* sc, const int* r, const float* tw, float th) {
  return srZoom2XFront16s(f, kInputs, x, y, bw, bh, dst, s, sc, r, tw, th);
}
// Planes go over in the order 0, 2, 1, 3, because enlargeChroma numbers the vertical half step 1
// and the horizontal one 2.
int assemble(const PlaneImage<uint8_t>* c, PlaneImage<uint8_t>* dst) {
  return assemble2x2Planes8u(&c[0], &c[2], &c[1], &c[3], dst);
}
int assemble(const PlaneImage<int16_t>* c, PlaneImage<int16_t>* dst) {
  return assemble2x2Planes16s(&c[0], &c[2], &c[1], &c[3], dst);
}

// (a + b) / 2 rounded to nearest, ties to even.
template <class T>
T half(int a, int b) {
  // Adding the low bit of s >> 1 lifts a tie only when the truncated half is odd: 3 and 4 give 7,
  // then 8 >> 1 = 4, while 4 and 5 give 9 >> 1 = 4. The sum is an int, so two large samples cannot
  // overflow T.
  const int s = a + b;
  return static_cast<T>((s + ((s >> 1) & 1)) >> 1);
}

template <class T>
constexpr float sampleScale() {
  return std::is_same<T, uint8_t>::value ? 255.0f : 32767.0f;
}

// Edge enhancement of a plane in place, through float planes on the 0..1 scale.
template <class T>
void enhanceEdges(PlaneImage<T>* plane, float edgeStrength) {
  PlaneHolder<PlaneImage<float>> in, out;
  copyToSized(plane, in.get());
  const float scale = sampleScale<T>();
  auto multiply = [](PlaneImage<float>& p, float f) {
    vl::parallelRows(p.size.height, p.size.width, 1.0, [&](long y0, long y1) {
      for (long y = y0; y < y1; ++y) {
        float* r = p.row(static_cast<int>(y));
        for (int x = 0; x < p.size.width; ++x) r[x] *= f;
      }
    });
  };
  // The 16-bit factor is 1 / 32767, the inverse of sampleScale, so the second multiply restores
  // the original range.
  multiply(*in, std::is_same<T, uint8_t>::value ? 1.0f / 255.0f : 3.0518509e-05f);
  EnhEdge filter(1.25f, 1.25f, 1e-4f, 1.0, 1.0);
  applyDetailGains(filter, *in, *out, edgeStrength, 3.0f * edgeStrength);
  multiply(*out, scale);
  copyToSized(out.get(), plane);
}

// Enlarges chroma plane c of the centre (or of a median over inputs) into dst.
template <class T>
int enlargeChroma(CFrameP<T>* const* in, int c, int mode, PlaneHolder<PlaneImage<T>> (&work)[4],
                  PlaneHolder<PlaneImage<uint8_t>>& mask, PlaneImage<T>* dst) {
  // The four work planes share one size: c0 holds the source samples, c1 the vertical half step,
  // c2 the horizontal one and c3 both. They are overwritten on each call, so one set serves both
  // chroma planes.
  PlaneImage<T>& c0 = *work[0];
  const PlaneImage<T>* centre = in[kCentre]->plane(c);
  const int w = c0.size.width, h = c0.size.height;
  if (mode == 0) {
    copyToSized(centre, &c0);
  } else {
    // Per-pixel median of inputs 2..4 or 1..5; an input without this plane at the
    // centre's size counts as the centre.
    const int n = mode == 1 ? 3 : 5, first = kCentre - n / 2;
    PlaneHolder<PlaneImage<T>> list[5];
    PlaneImage<T> entries[5];
    for (int k = 0; k < n; ++k) {
      allocPlaneImage(list[k].get(), w, h);
      // Filling with the largest sample value gives the sorted insertion a neutral start. After n
      // insertions every filler has been displaced, and entries[n / 2] is the median.
      setPlaneImage(static_cast<T>(std::is_same<T, uint8_t>::value ? 255 : 32767), list[k].get());
      entries[k] = *list[k];
    }
    for (int k = first; k < first + n; ++k) {
      const PlaneImage<T>* p = in[k] && in[k]->index >= 0 ? in[k]->plane(c) : nullptr;
      // Substituting the centre keeps the number of insertions at n; skipping an input would leave
      // filler in the list and shift the median. In mode 1 with one neighbour replaced, the centre
      // counts twice and is therefore the result.
      if (!p || !p->data || p->size.width != w || p->size.height != h) p = centre;
      insertSortedPlanes(p, entries, n, mask.get());
    }
    copyToSized(&entries[n / 2], &c0);
  }
  PlaneImage<T>& c1 = *work[1];
  PlaneImage<T>& c2 = *work[2];
  PlaneImage<T>& c3 = *work[3];
  // Each row reads only c0 and writes only its own row of c1, c2 and c3, so the bands do not
  // depend on their order. The last column and last row have no further neighbour and repeat their
  // own sample.
  vl::parallelRows(h, w, 3.0, [&](long y0, long y1) {
    for (long yy = y0; yy < y1; ++yy) {
      const int y = static_cast<int>(yy);
      const T* a = c0.row(y);
      const T* b = c0.row(std::min(y + 1, h - 1));
      T* r1 = c1.row(y);
      T* r2 = c2.row(y);
      for (int x = 0; x + 1 < w; ++x) r2[x] = half<T>(a[x], a[x + 1]);
      r2[w - 1] = a[w - 1];
      for (int x = 0; x < w; ++x) r1[x] = y + 1 < h ? half<T>(a[x], b[x]) : a[x];
      T* r3 = c3.row(y);
      // This averages the two means, so a[x] weighs one half and its right and lower neighbours a
      // quarter each. With a = 10, 20 and b[x] = 30, r1 is 20, r2 is 15 and r3 is 18, the tie at
      // 17.5 going to even.
      for (int x = 0; x < w; ++x) r3[x] = half<T>(r1[x], r2[x]);
    }
  });
  assemble(&c0, dst);
  replicateBorder(dst, 0, 1, 0, 1);
  return 0;
}

}  // namespace

template <class T>
int CFrame2XP<T>::computeFrame() {
  const FrameWindow* window = this->window;
  if (!window || !this->inputs || window->count != kInputs || this->inputs->count < kInputs)
    return FRAME_ERR_2X_WINDOW;
  const SR2XParams& prm = *static_cast<const SR2XParams*>(this->params);
  CFrameP<T>* in[kInputs];
  // An input node of another sample type casts to null and is then treated as missing.
  for (int k = 0; k < kInputs; ++k) in[k] = dynamic_cast<CFrameP<T>*>(this->inputs->node[k]);
  auto present = [&](int k) { return in[k] && in[k]->index >= 0; };
  bool all = true;
  for (int k = 0; k < kInputs; ++k) all = all && present(k);
  if (!present(kCentre)) {
    this->index = FRAME_NONE;
    return 0;
  }
  const PlaneImage<T>* centre = in[kCentre]->plane(0);
  PlaneImage<T>* out = this->plane(0);
  if (!centre || !centre->data || !out || !out->data) return FRAME_ERR_PLANE;
  const int w = centre->size.width, h = centre->size.height;

  // Settings of every block.
  const float k16 = std::is_same<T, int16_t>::value ? 128.0f : 1.0f;
  // The factor 128 brings strengths to the 16-bit sample range: 6.0 becomes 768.
  const float strengths[4] = {prm.leadStrength * k16, prm.strength * k16, prm.strength * k16, prm.strength * k16};
  const float scales[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
  const int ranges[2] = {prm.searchRange, prm.searchRange};
  // One absent input is enough to clear the weight. An input that is present but has a different
  // size is replaced by the centre below without clearing it.
  const float tw = all ? prm.temporalWeight : 0.0f;
  const float temporal[4] = {tw, tw, tw, tw};
  // A missing input, or one without a plane 0 of the centre's size, reads as the centre.
  const PlaneImage<T>* planes[kInputs];
  for (int k = 0; k < kInputs; ++k) {
    const PlaneImage<T>* p = present(k) ? in[k]->plane(0) : nullptr;
    planes[k] = p && p->data && p->size.width == w && p->size.height == h ? p : centre;
  }

  // The blocks share the plane pointers and settings by reference, so these must be complete
  // before the loop starts and stay unchanged while it runs.
  const int stop = runNodeBlocks(*this, frame2xBlockGrid(w, h), w, h, std::is_same<T, uint8_t>::value,
                                 [&](int x, int y, int bw, int bh) {
                                   zoomFront(planes, x, y, bw, bh, out, strengths, scales, ranges, temporal,
                                             prm.kernelThreshold);
                                 });
  if (stop != 0) return stop;
  replicateBorder(out, 0, 1, 0, 1);

  // Enhancement waits until all blocks are written because it works on the whole plane. The
  // comparison is in double, and 1.05f is slightly below 1.05, so that exact setting leaves it
  // off.
  if (static_cast<double>(prm.edgeStrength) > 1.05) enhanceEdges(out, prm.edgeStrength);

  if (!this->chromaEnabled || in[kCentre]->planeCount < 3 || this->planeCount < 3) return 0;
  // The mode is checked only once chroma is known to be wanted, so a bad value goes unreported on
  // a luma-only node.
  if (prm.chromaMode < 0 || prm.chromaMode > 2) return FRAME_ERR_CHROMA_MODE;
  PlaneHolder<PlaneImage<T>> work[4];
  PlaneHolder<PlaneImage<uint8_t>> mask;
  // Work planes take the luma size, so only chroma planes stored at full luma resolution are
  // enlarged. Others are skipped below, leaving the output plane as it was and the result 0.
  for (auto& p : work) allocPlaneImage(p.get(), w, h);
  if (prm.chromaMode != 0) allocPlaneImage(mask.get(), w, h);
  for (int c = 1; c <= 2; ++c) {
    const PlaneImage<T>* src = in[kCentre]->plane(c);
    PlaneImage<T>* dst = this->plane(c);
    if (!src || !src->data || src->size.width != w || src->size.height != h || !dst || !dst->data) continue;
    enlargeChroma(in, c, prm.chromaMode, work, mask, dst);
  }
  return 0;
}

// The header declares these instantiations extern, so they must be emitted here. Another sample
// type would also need its own zoomFront and assemble overloads.
template class CFrame2XP<uint8_t>;
template class CFrame2XP<int16_t>;
