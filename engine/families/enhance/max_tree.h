// Max-tree of an 8-bit grey image: the tree of the 4-connected components of all upper
// level sets, built by hierarchical-queue flooding, and the area filters on it.
//
// Nodes of level l occupy nodes[levelStart[l] ..] in the order they were completed;
// pixel p belongs to nodes[levelStart[level(p)] + status[p]]. A node's area counts the
// pixels of its component (its own level and every level above it inside it). The root
// is the one node at the image's minimum and is its own parent.
//
// The area opening uses this tree on one thread and for an image of one strip; with more
// threads and strips, the tree of concurrent_area_opening.h, built on strips side by side.
#pragma once
#include <cstdint>

// A bare raster: width x height bytes, rows back to back.
struct GrayBuffer8 {
  uint64_t width = 0;
  uint64_t height = 0;
  uint8_t* pixels = nullptr;
};

// Record plus width x height bytes (uninitialised); null when allocation fails.
GrayBuffer8* GrayBuffer8Create(uint64_t width, uint64_t height);
void GrayBuffer8Delete(GrayBuffer8* buffer);

struct MaxTreeNode {
  uint64_t parent;  // index into MaxTree::nodes; the root is its own parent
  uint64_t area;    // pixels of the component
  uint8_t level;
  uint8_t newLevel;  // written by a filter pass
};

struct MaxTree {
  int64_t* status = nullptr;          // per pixel: index of its node within its level
  uint64_t* levelStart = nullptr;     // 256: pixels below each level
  uint64_t* levelNodeCount = nullptr;  // 256: nodes built at each level
  MaxTreeNode* nodes = nullptr;       // one slot per pixel
};

// Builds the tree of `image`; null when an allocation fails (nothing is left allocated)
// or the image is empty.
MaxTree* MaxTreeCreate(const GrayBuffer8& image);
void MaxTreeRelease(MaxTree* tree);

// Area filters into `output` (same size as `input`, which the tree was built from).
// Direct: every node with area < lambda takes its parent's new level; others keep
// their level (an area equal to lambda survives). Subtractive: a kept node takes its
// parent's new level plus its own contrast to its parent.
void AreaFilterDirect(MaxTree* tree, const GrayBuffer8& input, GrayBuffer8& output, uint64_t lambda);
void AreaFilterSubtractive(MaxTree* tree, const GrayBuffer8& input, GrayBuffer8& output, uint64_t lambda);
