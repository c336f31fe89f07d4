// Pull-driven evaluation of the frame graph.
#include "families/video/frame_graph.h"

#include <algorithm>
#include <utility>

CentredFrameWindow::CentredFrameWindow(int size) : size_(size < 1 ? 1 : (size > kMaxFrameInputs ? kMaxFrameInputs : size)) {}

int CentredFrameWindow::selectInputs(int64_t index) {
  count = size_;
  for (int i = 0; i < size_; ++i) indices[i] = index - size_ / 2 + i;
  return 0;
}

bool Frame::serves(int64_t held, int64_t wanted) const {
  const int64_t d = held - wanted;
  return -tolerance <= d && d <= tolerance;
}

// Brings input position i to the window's i-th index for every i: nodes that already
// hold a needed index are swapped into place; the others are recomputed, taking first
// the empty nodes, then those farthest outside the new window.
int Frame::fetchInputs(int64_t r) {
  const int rc = window->selectInputs(r);
  if (rc != 0) return rc;
  if (window->count <= 0) return 0;
  FrameInputs& in = *inputs;
  const int n = in.count;
  const int64_t first = window->indices[0];
  const int64_t last = window->indices[window->count - 1];
  for (int i = 0; i < window->count && i < n; ++i) {
    const int64_t need = window->indices[i];
    if (serves(in.node[i]->index, need)) continue;
    int found = -1;
    for (int j = i + 1; j < n; ++j)
      if (serves(in.node[j]->index, need)) {
        found = j;
        break;
      }
    if (found >= 0) {
      std::swap(in.node[i], in.node[found]);
      continue;
    }
    if (in.node[i]->index != FRAME_NONE) {
      int chosen = -1;
      int64_t best = FRAME_NONE;  // a later node replaces the best only with a larger distance
      for (int j = i + 1; j < n; ++j) {
        const int64_t held = in.node[j]->index;
        if (held == FRAME_NONE) {
          chosen = j;
          break;
        }
        const int64_t d = std::max(first - held, held - last);
        if (d > best) {
          best = d;
          chosen = j;
        }
      }
      if (chosen >= 0) std::swap(in.node[i], in.node[chosen]);
    }
    const int got = in.node[i]->getFrame(need);
    if (got != 0) return got;
  }
  return 0;
}

int Frame::getFrame(int64_t r) {
  if (serves(index, r)) return 0;
  index = r;
  try {
    if (inputs && window) {
      const int rc = fetchInputs(r);
      if (rc != 0) {
        index = FRAME_NONE;
        return rc;
      }
    }
    const int rc = computeFrame();
    if (rc == 0) return 0;
    index = FRAME_NONE;
    return rc == FRAME_NO_FRAME ? 0 : rc;
  } catch (...) {
    index = FRAME_NONE;
    throw;
  }
}

int Frame::invalidate() {
  index = FRAME_NONE;
  if (inputs)
    for (int i = 0; i < inputs->count; ++i) inputs->node[i]->invalidate();
  return 0;
}
