/*
 * Turns a finished max-tree into a filtered image in two passes. The first walks the nodes level
 * by level and derives each newLevel from the parent's; the second looks up every pixel's node
 * through levelStart and status, in parallel. The input's grey values select the node, so it must
 * still hold the image the tree was built from.
 */
#include <cstdlib>

#include "foundation/parallel.h"
#include "families/enhance/max_tree.h"

namespace {

// Every output pixel takes the new level of its node.
void writeNewLevels(const MaxTree& tree, const GrayBuffer8& input, GrayBuffer8& output) {
  const uint64_t w = input.width;
  vl::parallelRows(static_cast<long>(input.height), static_cast<long>(w), 2.0, [&](long y0, long y1) {
    for (uint64_t p = static_cast<uint64_t>(y0) * w; p < static_cast<uint64_t>(y1) * w; ++p)
      output.pixels[p] = tree.nodes[tree.levelStart[input.pixels[p]] + tree.status[p]].newLevel;
  });
}

// Parents lie at lower levels, so walking the levels upward sees every parent's new
// level before its children.
template <bool kKeepContrast>
void areaFilter(MaxTree* tree, const GrayBuffer8& input, GrayBuffer8& output, uint64_t lambda) {
  MaxTreeNode* nodes = tree->nodes;
  for (int v = 0; v < 256; ++v) {
    const uint64_t first = tree->levelStart[v], end = first + tree->levelNodeCount[v];
    for (uint64_t idx = first; idx < end; ++idx) {
      MaxTreeNode& node = nodes[idx];
      const MaxTreeNode& parent = nodes[node.parent];
      // The root has no lower level to fall to, so it keeps its own even when its area is under
      // lambda. Subtractive example: a kept node of level 120 whose parent went from 100 to 90
      // becomes 110.
      if (node.parent == idx)
        node.newLevel = node.level;
      else if (node.area < lambda)
        node.newLevel = parent.newLevel;
      else if (kKeepContrast)
        node.newLevel = static_cast<uint8_t>(parent.newLevel + node.level - parent.level);
      else
        node.newLevel = node.level;
    }
  }
  writeNewLevels(*tree, input, output);
}

}  // namespace

void AreaFilterDirect(MaxTree* tree, const GrayBuffer8& input, GrayBuffer8& output, uint64_t lambda) {
  areaFilter<false>(tree, input, output, lambda);
}

void AreaFilterSubtractive(MaxTree* tree, const GrayBuffer8& input, GrayBuffer8& output, uint64_t lambda) {
  areaFilter<true>(tree, input, output, lambda);
}
