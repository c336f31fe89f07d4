// Concurrent area opening: a max-tree built by flooding on horizontal strips side by
// side, merged along the strips' boundaries, then read off by each strip for its own
// pixels.
//
// The tree is one parent a pixel. A pixel whose parent has its level belongs to that
// parent's component, whose level root it reaches through pixels of its level; a level
// root points at a pixel of the component below it (the tree's root at itself) and holds
// the area of its component. Merging two trees along an edge between two pixels merges
// the two branches from them towards the roots into one, in decreasing level, until they
// meet: a node gains the area of the other branch's node that now lies inside it, and two
// nodes of one level become one.
#include "families/enhance/concurrent_area_opening.h"

#include <algorithm>
#include <utility>

#include "foundation/parallel.h"
#include "families/enhance/open_levels.h"
#include "prim/core.h"

namespace {

template <class Idx>
Idx* allocPixels(uint64_t n) {
  if (n > UINT64_MAX / sizeof(Idx)) return nullptr;
  return static_cast<Idx*>(prim::mallocVector(static_cast<std::size_t>(n * sizeof(Idx))));
}

// The tree of one image. Pixel indices, areas and opened levels are held in Idx, which
// holds every pixel index and one more value, kNone.
template <class Idx>
class StripTree {
 public:
  static constexpr Idx kNone = ~Idx{0};

  explicit StripTree(const GrayBuffer8& image)
      : level_(image.pixels),
        width_(static_cast<Idx>(image.width)),
        parent_(allocPixels<Idx>(image.width * image.height)),
        area_(allocPixels<Idx>(image.width * image.height)),
        queue_(allocPixels<Idx>(image.width * image.height)) {}
  ~StripTree() {
    prim::freeVector(parent_);
    prim::freeVector(area_);
    prim::freeVector(queue_);
  }
  StripTree(const StripTree&) = delete;
  StripTree& operator=(const StripTree&) = delete;

  bool allocated() const { return parent_ && area_ && queue_; }

  // The tree of rows [y0, y1) alone, by flooding from their first darkest pixel.
  void build(Idx y0, Idx y1) {
    Flood flood;
    flood.s0 = y0 * width_;
    flood.s1 = y1 * width_;
    Idx count[256] = {};
    Idx darkest = flood.s0;
    for (Idx p = flood.s0; p < flood.s1; ++p) {
      ++count[level_[p]];
      if (level_[p] < level_[darkest]) darkest = p;
    }
    Idx next = flood.s0;
    for (int l = 0; l < 256; ++l) {
      flood.head[l] = flood.tail[l] = next;
      next += count[l];
    }
    std::fill(parent_ + flood.s0, parent_ + flood.s1, kNone);
    const int h = level_[darkest];
    reach(flood, darkest);
    Idx area = 0;
    floodLevel(flood, h, area);
  }

  // Joins the trees of the two rows that meet at row y, pixel pair by pixel pair.
  void mergeAt(Idx y) {
    for (Idx x = 0; x < width_; ++x) connect((y - 1) * width_ + x, y * width_ + x);
  }

  // Writes the opened levels of rows [y0, y1) to out: a pixel takes the level of the first
  // level root on its way to the root whose area reaches lambda (the root at the latest).
  // The way is walked once to find that level, and again to leave it with this strip's
  // pixels on it (in the queues, free now), where later walks stop; other strips' pixels
  // are only read.
  void open(Idx y0, Idx y1, uint64_t lambda, uint8_t* out, std::ptrdiff_t outStep) {
    const Idx s0 = y0 * width_, s1 = y1 * width_;
    Idx* opened = queue_;
    std::fill(opened + s0, opened + s1, kNone);
    const auto own = [&](Idx q) { return q - s0 < s1 - s0; };
    for (Idx p = s0; p < s1; ++p) {
      if (opened[p] != kNone) continue;
      Idx q = p, v;
      for (;;) {
        if (own(q) && opened[q] != kNone) {
          v = opened[q];
          break;
        }
        const Idx up = parent_[q];
        if (up == q || (level_[up] != level_[q] && area_[q] >= lambda)) {
          v = level_[q];
          break;
        }
        q = up;
      }
      for (Idx r = p; r != q; r = parent_[r])
        if (own(r)) opened[r] = v;
      if (own(q)) opened[q] = v;
    }
    for (Idx y = y0; y < y1; ++y) {
      uint8_t* row = out + static_cast<std::ptrdiff_t>(y - y0) * outStep;
      const Idx* from = opened + y * width_;
      for (Idx x = 0; x < width_; ++x) row[x] = static_cast<uint8_t>(from[x]);
    }
  }

 private:
  // One first-in first-out queue a level in queue_, and the level root of each open
  // component: the first pixel queued at its level.
  struct Flood {
    Idx s0, s1;  // the strip's pixels
    Idx head[256], tail[256], root[256];
    OpenLevels open;
  };

  // Queues q; its parent, kNone until then, is itself until it is flooded.
  void reach(Flood& flood, Idx q) {
    parent_[q] = q;
    const int l = level_[q];
    queue_[flood.tail[l]++] = q;
    if (!flood.open.has(l)) {
      flood.open.raise(l);
      flood.root[l] = q;
    }
  }

  // Floods the open component of level h: its pixels point at its level root, and each
  // neighbour above h first has its own components flooded. `area` holds the pixels
  // already counted for it and receives its total. Returns the nearest lower level with
  // an open component, the parent's, or -1 at the root. The recursion only climbs, so it
  // is at most 256 calls deep.
  int floodLevel(Flood& flood, int h, Idx& area) {
    const Idx r = flood.root[h];
    Idx a = area;
    while (flood.head[h] != flood.tail[h]) {
      const Idx p = queue_[flood.head[h]++];
      ++a;
      parent_[p] = r;
      const Idx x = p % width_;
      Idx nb[4];
      int n = 0;
      if (x + 1 < width_) nb[n++] = p + 1;
      if (p >= flood.s0 + width_) nb[n++] = p - width_;
      if (x > 0) nb[n++] = p - 1;
      if (p < flood.s1 - width_) nb[n++] = p + width_;
      for (int i = 0; i < n; ++i) {
        const Idx q = nb[i];
        if (parent_[q] != kNone) continue;
        reach(flood, q);
        const int lq = level_[q];
        if (lq > h) {
          Idx child = 0;
          int m = lq;
          do m = floodLevel(flood, m, child);
          while (m != h);
          a += child;
        }
      }
    }
    const int m = flood.open.below(h);
    parent_[r] = m >= 0 ? flood.root[m] : r;
    area_[r] = a;
    flood.open.lower(h);
    area = a;
    return m;
  }

  // The level root of p's component; the pixels on the way are pointed straight at it.
  Idx levelRoot(Idx p) {
    Idx r = p;
    for (Idx q = parent_[r]; q != r && level_[q] == level_[r]; q = parent_[r]) r = q;
    while (p != r) {
      const Idx q = parent_[p];
      parent_[p] = r;
      p = q;
    }
    return r;
  }

  // The level root of the component below level root r; kNone at the tree's root.
  Idx below(Idx r) {
    const Idx q = parent_[r];
    return q == r ? kNone : levelRoot(q);
  }

  // Merges the branches from x and from y (kNone ends a branch, at its tree's root). a is
  // the highest node not yet merged, b the other branch's; each branch's nodes gain the
  // area of the last node taken from the other branch.
  void connect(Idx x, Idx y) {
    Idx a = levelRoot(x), b = levelRoot(y);
    Idx gainA = 0, gainB = 0;
    Idx last = kNone;  // the node merged last: the next one is its parent
    while (a != b) {
      if (a == kNone || (b != kNone && level_[b] > level_[a])) {
        std::swap(a, b);
        std::swap(gainA, gainB);
      }
      const Idx nextA = below(a), areaA = area_[a];
      if (last != kNone) parent_[last] = a;
      last = a;
      if (b != kNone && level_[b] == level_[a]) {
        const Idx nextB = below(b), areaB = area_[b];
        parent_[b] = a;
        area_[a] = areaA + areaB;
        gainA = areaB;
        gainB = areaA;
        b = nextB;
      } else {
        area_[a] = areaA + gainA;
        gainB = areaA;
      }
      a = nextA;
    }
    if (a != kNone && last != kNone) parent_[last] = a;
  }

  const uint8_t* level_;
  Idx width_;
  Idx* parent_;
  Idx* area_;
  Idx* queue_;  // a strip's level queues while building; then its opened levels
};

// Rows a strip.
uint64_t stripRows(uint64_t width, uint64_t height, uint64_t stripPixels) {
  return std::clamp<uint64_t>(stripPixels / width + (stripPixels % width != 0), 1, height);
}

template <class Idx>
bool openOnStrips(const GrayBuffer8& image, uint64_t lambda, uint8_t* out, std::ptrdiff_t outStep,
                  uint64_t stripPixels) {
  StripTree<Idx> tree(image);
  if (!tree.allocated()) return false;
  const uint64_t h = image.height;
  const uint64_t rows = stripRows(image.width, h, stripPixels);
  const long strips = vl::chunkCount(static_cast<long>(h), static_cast<long>(rows));
  const auto firstRow = [&](long s) { return static_cast<Idx>(static_cast<uint64_t>(s) * rows); };
  const auto endRow = [&](long s) { return static_cast<Idx>(std::min(h, static_cast<uint64_t>(s + 1) * rows)); };

  vl::parallelFor(strips, 1, [&](long s0, long s1) {
    for (long s = s0; s < s1; ++s) tree.build(firstRow(s), endRow(s));
  });
  // Round by round, groups of `span` strips are joined in pairs, the pairs side by side:
  // no two of a round touch one tree.
  for (long span = 1; span < strips; span *= 2)
    vl::parallelFor(vl::chunkCount(strips - span, 2 * span), 1, [&](long k0, long k1) {
      for (long k = k0; k < k1; ++k) tree.mergeAt(firstRow((2 * k + 1) * span));
    });
  vl::parallelFor(strips, 1, [&](long s0, long s1) {
    for (long s = s0; s < s1; ++s)
      tree.open(firstRow(s), endRow(s), lambda, out + static_cast<std::ptrdiff_t>(firstRow(s)) * outStep, outStep);
  });
  return true;
}

}  // namespace

uint64_t AreaOpeningStrips(uint64_t width, uint64_t height, uint64_t stripPixels) {
  if (width == 0 || height == 0) return 0;
  const uint64_t rows = stripRows(width, height, stripPixels);
  return height / rows + (height % rows != 0);
}

bool ConcurrentAreaOpening(const GrayBuffer8& image, uint64_t lambda, uint8_t* out, std::ptrdiff_t outStep,
                           uint64_t stripPixels) {
  if (!image.pixels || image.width == 0 || image.height == 0 || image.width > UINT64_MAX / image.height) return false;
  const uint64_t n = image.width * image.height;
  return n < (uint64_t{1} << 32) ? openOnStrips<uint32_t>(image, lambda, out, outStep, stripPixels)
                                 : openOnStrips<uint64_t>(image, lambda, out, outStep, stripPixels);
}
