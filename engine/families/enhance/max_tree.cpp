#include "families/enhance/max_tree.h"

#include <cstring>
#include <new>

#include "families/enhance/open_levels.h"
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
// of one index a pixel, sized from the histogram, so no queue can overflow. Images of
// fewer than 2^32 pixels use 32-bit indices (half the queue, a cheaper column division).
template <class Idx>
struct LevelQueue {
  Idx* pixels;
  uint64_t head;
  uint64_t tail;
};

// With the queues, one byte a pixel that marks it reached (queued or done): the test
// every neighbour goes through, kept in an array 8 times smaller than the status.
template <class Idx>
struct LevelQueues {
  LevelQueue<Idx>* level = nullptr;
  Idx* storage = nullptr;
  uint8_t* reached = nullptr;
};

template <class Idx>
void LevelQueueDelete(LevelQueues<Idx>& q) {
  prim::freeVector(q.level);
  prim::freeVector(q.storage);
  prim::freeVector(q.reached);
  q.level = nullptr;
  q.storage = nullptr;
  q.reached = nullptr;
}

template <class Idx>
bool LevelQueueCreate(LevelQueues<Idx>& q, uint64_t pixelCount, const uint64_t (&counts)[256]) {
  q.level = allocArray<LevelQueue<Idx>>(256, true);
  q.storage = allocArray<Idx>(pixelCount, false);
  q.reached = allocArray<uint8_t>(pixelCount, true);
  if (!q.level || !q.storage || !q.reached) {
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
template <class Idx>
inline int PixelNeighbors4(Idx width, Idx pixelCount, Idx p, Idx (&out)[4]) {
  const Idx x = p % width;
  int n = 0;
  if (x + 1 < width) out[n++] = p + 1;
  if (p >= width) out[n++] = p - width;
  if (x > 0) out[n++] = p - 1;
  if (p + width < pixelCount) out[n++] = p + width;
  return n;
}

template <class Idx>
struct Flood {
  MaxTree* tree;
  LevelQueue<Idx>* queue;
  uint8_t* reached;
  OpenLevels open;
  const uint8_t* image;
  Idx width;
  Idx pixelCount;

  // Floods the component of level h that is open, building its node; `area` holds the
  // pixels already counted for it and receives its total. Returns the nearest lower
  // level with an open component (the new node's parent), or -1 for the root. The
  // recursion only climbs to higher levels, so it is at most 256 calls deep.
  int level(int h, uint64_t& area) {
    int64_t* status = tree->status;
    uint64_t* nodeCount = tree->levelNodeCount;
    LevelQueue<Idx>& here = queue[h];
    uint64_t a = area;
    while (here.head != here.tail) {
      ++a;
      const Idx p = here.pixels[here.head++];
      status[p] = static_cast<int64_t>(nodeCount[h]);
      Idx nb[4];
      const int n = PixelNeighbors4(width, pixelCount, p, nb);
      for (int i = 0; i < n; ++i) {
        const Idx q = nb[i];
        if (reached[q]) continue;
        reached[q] = 1;
        const int lq = image[q];
        LevelQueue<Idx>& there = queue[lq];
        there.pixels[there.tail++] = q;
        open.raise(lq);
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
    const int m = open.below(h);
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
    open.lower(h);
    area = a;
    return m;
  }
};

// Floods the whole image from its first darkest pixel; false when the queues cannot be
// allocated.
template <class Idx>
bool floodAll(MaxTree* tree, const uint8_t* px, uint64_t width, uint64_t n, const uint64_t (&count)[256]) {
  LevelQueues<Idx> queues;
  if (!LevelQueueCreate(queues, n, count)) return false;
  uint64_t start = 0;
  for (uint64_t p = 1; p < n; ++p)
    if (px[p] < px[start]) start = p;

  Flood<Idx> flood{tree, queues.level, queues.reached, {}, px, static_cast<Idx>(width), static_cast<Idx>(n)};
  const int h = px[start];
  queues.reached[start] = 1;
  flood.open.raise(h);
  LevelQueue<Idx>& first = queues.level[h];
  first.pixels[first.tail++] = static_cast<Idx>(start);
  uint64_t area = 0;
  flood.level(h, area);
  LevelQueueDelete(queues);
  return true;
}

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
  for (uint64_t p = 0; p < n; ++p) ++count[px[p]];
  for (int l = 1; l < 256; ++l) tree->levelStart[l] = tree->levelStart[l - 1] + count[l - 1];

  const bool flooded = n < (uint64_t{1} << 32) ? floodAll<uint32_t>(tree, px, image.width, n, count)
                                                  : floodAll<uint64_t>(tree, px, image.width, n, count);
  if (!flooded) {
    MaxTreeRelease(tree);
    return nullptr;
  }
  return tree;
}
