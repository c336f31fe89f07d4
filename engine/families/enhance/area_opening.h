// Area opening of an 8-bit image on its max-tree: every bright 4-connected structure
// of fewer than `area` pixels is flattened to the level of its surroundings. Applied
// to an inverted image it is an area closing.
#pragma once
#include "foundation/img.h"

class AreaOpening {
 public:
  double area = 0;  // threshold in pixels, truncated; an area equal to it survives

  // Filters the image's region of interest in place. Returns 0, or 7 (image unchanged)
  // when the tree or a buffer cannot be allocated; an empty region is left as it is.
  int apply(GIMG<unsigned char>* image) const;
};

// Callers of the area filters: applies an opening of `area` pixels and throws the int
// kErrMaxTree (109) when it fails.
void areaOpenOrThrow(GIMG<unsigned char>* image, int area);
