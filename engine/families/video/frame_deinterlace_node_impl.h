// Template body of the deinterlacing frame node (families/video/frame_deinterlace_node.h).
#pragma once
#include <algorithm>
#include <type_traits>

#include "foundation/parallel.h"
#include "foundation/plane_border.h"
#include "foundation/plane_copy.h"
#include "families/video/deinterlace_steps.h"
#include "families/video/node_block_loop.h"

namespace dinode {

// Only rows of the parity that is not kept are written, each from the kept rows directly above and
// below it, so dst must already hold a copy of src.
template <class T>
void rebuildChromaRows(const PlaneImage<T>& src, PlaneImage<T>* dst, int currentIsEven) {
  const int W = std::min(src.size.width, dst->size.width);
  // The margin of two row pairs keeps row y + 1 inside the planes: height 10 gives n = 3, so rows
  // 1, 3, 5 or 2, 4, 6 are rebuilt and the rows below stay as copied. Heights under 6 rebuild
  // nothing.
  const int n = std::min(src.size.height, dst->size.height) / 2 - 2;
  const int first = currentIsEven ? 1 : 2;
  for (int i = 0; i < n; ++i) {
    const int y = first + 2 * i;
    const T* a = src.row(y - 1);
    const T* b = src.row(y + 1);
    T* o = dst->row(y);
    for (int x = 0; x < W; ++x) {
      const int s = a[x] + b[x];
      // Halves round to the even value: a sum of 5 gives 2, a sum of 7 gives 4.
      o[x] = static_cast<T>((s + ((s >> 1) & 1)) >> 1);  // the mean of two samples fits T
    }
  }
}

template <class T, class Block>
int computeDeinterlaced(CFrameP<T>& node, Block&& block) {
  const FrameWindow* window = node.window;
  if (!window || !node.inputs || window->count != 5 || node.inputs->count < 5) return FRAME_ERR_DI_WINDOW;
  const DIParams& prm = *static_cast<const DIParams*>(node.params);
  const FieldChoice fc = fieldChoice(node.index, window->fieldPeriod, window->fieldFlip, prm.fieldOrder);

  CFrameP<T>* in[5];
  for (int k = 0; k < 5; ++k) in[k] = dynamic_cast<CFrameP<T>*>(node.inputs->node[k]);
  // The cast leaves null for an input of another sample type, which then counts as missing just
  // like a negative index.
  auto present = [&](int k) { return in[k] && in[k]->index >= 0; };
  float balance = prm.balance;
  if (!(present(0) && present(1) && present(2) && present(3) && present(4))) {
    if (!present(2)) {
      // Without a centre frame there is nothing to build from; the result is 0, but the emptied
      // index makes a later request compute again.
      node.index = FRAME_NONE;
      return 0;
    }
    // Any missing neighbour switches the balance off for the whole frame.
    balance = 0.0f;
  }
  const PlaneImage<T>* centre = in[2]->plane(0);
  PlaneImage<T>* out = node.plane(0);
  if (!centre || !centre->data || !out) return FRAME_ERR_PLANE;
  ensurePlaneImageSize(out, centre->size.width, centre->size.height);
  const int w = out->size.width, h = out->size.height;
  // An input without a plane of the centre's size counts as missing: its fields come
  // from the centre frame.
  const PlaneImage<T>* planes[5];
  for (int k = 0; k < 5; ++k) {
    const PlaneImage<T>* p = in[k] ? in[k]->plane(0) : nullptr;
    planes[k] = p && p->data && p->size.width == w && p->size.height == h ? p : nullptr;
  }
  copyBorderFrame(centre, out, 2, 2);

  // The strength is scaled up for 16-bit samples: 0.5 becomes 64.
  const float strength = std::is_same<T, int16_t>::value ? prm.strength * 128.0f : prm.strength;
  const DeinterlaceGrid g = deinterlaceBlockGrid(w, h, 2);
  const int stop = runNodeBlocks(node, g, w, h, false, [&](int x, int y, int bw, int bh) {
    block(planes, out, x, y, bw, bh, fc.currentIsEven, fc.topFieldFirst, prm.radius, strength, prm.spatialWeight,
          balance);
  });

  if (node.planeCount >= 3 && in[2]->planeCount >= 3) {
    // Planes 1 and 2 run as separate tasks, each writing only its own output plane. They are
    // processed even when the luma loop stopped early, and that stop value is still returned.
    vl::parallelFor(2, 1, [&](long begin, long end) {
      for (long c = 1 + begin; c < 1 + end; ++c) {
        const PlaneImage<T>* src = in[2]->plane(static_cast<int>(c));
        PlaneImage<T>* dst = node.plane(static_cast<int>(c));
        copyToSized(src, dst);
        rebuildChromaRows(*src, dst, fc.currentIsEven);
      }
    });
  }
  return stop;
}

}  // namespace dinode
