#include "enhance/max_tree.h"

#include <cstring>
#include <new>

#include "prim/core.h"

namespace {

// Arrays come from the primitives' vector allocator; null on exhaustion.
template <class T>
T* allocArray(uint64_t n, bool zero) {
  if (n > UINT64_MAX / sizeof(T)) return nullptr;
  void* p = prim::mallocVector(static_cast<std::size_t>(n * sizeof(T)));
  if (p && zero) std::memset(p, 0, static_cast<std::size_t>(n * sizeof(T)));
  return static_cast<T*>(p);
}

// One first-in first-out queue a grey level. The slices of all levels share one buffer
// of one index a pixel, sized from the histogram, so no queue can overflow.
struct LevelQueue {
  uint64_t* pixels;
  uint64_t head;
  uint64_t tail;
};

struct LevelQueues {
  LevelQueue* level = nullptr;
  uint64_t* storage = nullptr;
};

void LevelQueueDelete(LevelQueues& q) {
  prim::freeVector(q.level);
  prim::freeVector(q.storage);
  q.level = nullptr;
  q.storage = nullptr;
}

bool LevelQueueCreate(LevelQueues& q, uint64_t pixelCount, const uint64_t (&counts)[256]) {
  q.level = allocArray<LevelQueue>(256, true);
  q.storage = allocArray<uint64_t>(pixelCount, false);
  if (!q.level || !q.storage) {
    LevelQueueDelete(q);
    return false;
  }
  uint64_t offset = 0;
  for (int l = 0; l < 256; ++l) {
    q.level[l].pixels = q.storage + offset;
    offset += counts[l];
  }
  return true;
}

// Neighbours of p in the order right, up, left, down; returns how many were written.
inline int PixelNeighbors4(uint64_t width, uint64_t pixelCount, uint64_t p, uint64_t (&out)[4]) {
  const uint64_t x = p % width;
  int n = 0;
  if (x + 1 < width) out[n++] = p + 1;
  if (p >= width) out[n++] = p - width;
  if (x > 0) out[n++] = p - 1;
  if (p + width < pixelCount) out[n++] = p + width;
  return n;
}

struct Flood {
  MaxTree* tree;
  LevelQueue* queue;
  bool open[256];
  const uint8_t* image;
  uint64_t width;
  uint64_t pixelCount;

  // Floods the component of level h that is open, building its node; `area` holds the
  // pixels already counted for it and receives its total. Returns the nearest lower
  // level with an open component (the new node's parent), or -1 for the root. The
  // recursion only climbs to higher levels, so it is at most 256 calls deep.
  int level(int h, uint64_t& area) {
    int64_t* status = tree->status;
    uint64_t* nodeCount = tree->levelNodeCount;
    LevelQueue& here = queue[h];
    uint64_t a = area;
    while (here.head != here.tail) {
      ++a;
      const uint64_t p = here.pixels[here.head++];
      status[p] = static_cast<int64_t>(nodeCount[h]);
      uint64_t nb[4];
      const int n = PixelNeighbors4(width, pixelCount, p, nb);
      for (int i = 0; i < n; ++i) {
        const uint64_t q = nb[i];
        if (status[q] != -1) continue;
        const int lq = image[q];
        LevelQueue& there = queue[lq];
        there.pixels[there.tail++] = q;
        status[q] = -2;
        open[lq] = true;
        if (lq > h) {
          uint64_t child = 0;
          int m = lq;
          do m = level(m, child);
          while (m != h);
          a += child;
        }
      }
    }
    ++nodeCount[h];
    int m = h - 1;
    while (m >= 0 && !open[m]) --m;
    MaxTreeNode* node;
    if (m >= 0) {
      node = &tree->nodes[tree->levelStart[h] + nodeCount[h] - 1];
      node->parent = tree->levelStart[m] + nodeCount[m];
    } else {
      node = &tree->nodes[tree->levelStart[h]];
      node->parent = tree->levelStart[h];
    }
    node->area = a;
    node->level = static_cast<uint8_t>(h);
    open[h] = false;
    area = a;
    return m;
  }
};

}  // namespace

GrayBuffer8* GrayBuffer8Create(uint64_t width, uint64_t height) {
  auto* b = new (std::nothrow) GrayBuffer8;
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  b->pixels = width && height && width <= UINT64_MAX / height ? allocArray<uint8_t>(width * height, false) : nullptr;
  if (!b->pixels) {
    delete b;
    return nullptr;
  }
  return b;
}

void GrayBuffer8Delete(GrayBuffer8* buffer) {
  if (!buffer) return;
  prim::freeVector(buffer->pixels);
  delete buffer;
}

void MaxTreeRelease(MaxTree* tree) {
  if (!tree) return;
  prim::freeVector(tree->nodes);
  prim::freeVector(tree->levelNodeCount);
  prim::freeVector(tree->levelStart);
  prim::freeVector(tree->status);
  prim::freeVector(tree);
}

MaxTree* MaxTreeCreate(const GrayBuffer8& image) {
  const uint64_t n = image.width * image.height;
  if (n == 0 || !image.pixels) return nullptr;
  auto* tree = allocArray<MaxTree>(1, true);
  if (!tree) return nullptr;
  tree->status = allocArray<int64_t>(n, false);
  tree->levelStart = allocArray<uint64_t>(256, true);
  tree->levelNodeCount = allocArray<uint64_t>(256, true);
  tree->nodes = allocArray<MaxTreeNode>(n, false);
  if (!tree->status || !tree->levelStart || !tree->levelNodeCount || !tree->nodes) {
    MaxTreeRelease(tree);
    return nullptr;
  }
  const uint8_t* px = image.pixels;
  uint64_t count[256] = {};
  for (uint64_t p = 0; p < n; ++p) {
    tree->status[p] = -1;
    ++count[px[p]];
  }
  for (int l = 1; l < 256; ++l) tree->levelStart[l] = tree->levelStart[l - 1] + count[l - 1];

  LevelQueues queues;
  if (!LevelQueueCreate(queues, n, count)) {
    MaxTreeRelease(tree);
    return nullptr;
  }
  uint64_t start = 0;
  for (uint64_t p = 1; p < n; ++p)
    if (px[p] < px[start]) start = p;

  Flood flood{tree, queues.level, {}, px, image.width, n};
  const int h = px[start];
  tree->status[start] = -2;
  flood.open[h] = true;
  LevelQueue& first = queues.level[h];
  first.pixels[first.tail++] = start;
  uint64_t area = 0;
  flood.level(h, area);
  LevelQueueDelete(queues);
  return tree;
}
