// PolyphaseSet: the N x M phase components of up to three planes. Component (px, py) of
// plane p holds the pixels (px + factorX i, py + factorY j); positions beyond the plane
// (when a size is not a multiple of the factor) repeat the nearest pixel of the plane.
// Component index: (py x factorX + px) x planeCount + p.
#pragma once
#include "foundation/img.h"

class PolyphaseSet {
 public:
  static constexpr int kMaxComponents = 48;  // 4 x 4 phases x 3 planes
  int factorX = 0, factorY = 0, planeCount = 0;
  int width = 0, height = 0;  // of the planes
  GIMG<float>* components[kMaxComponents] = {};

  // Splits planeCount (1 .. 3) planes of planes[0]'s size by factors 1 .. 4; other
  // counts or factors make no components.
  PolyphaseSet(int planeCount, GIMG<float>* const* planes, int factorX, int factorY);
  // The components of planes of width x height, not initialised.
  PolyphaseSet(int planeCount, int width, int height, int factorX, int factorY);
  ~PolyphaseSet();
  PolyphaseSet(const PolyphaseSet&) = delete;
  PolyphaseSet& operator=(const PolyphaseSet&) = delete;

  int componentCount() const { return factorX * factorY * planeCount; }
  int componentWidth() const { return factorX ? (width + factorX - 1) / factorX : 0; }
  int componentHeight() const { return factorY ? (height + factorY - 1) / factorY : 0; }
  void componentIndex(int index, int* px, int* py, int* plane) const;

  // Writes the components back into count destination planes. Factor 2 writes every
  // pixel; factors 3 and 4 leave the last W mod N columns and H mod N rows as they were.
  // 4 when count differs from planeCount, 7 for factors other than 2, 3 or 4 (nothing
  // written).
  int merge(int count, GIMG<float>* const* dst) const;
  // dst[p] := the mean of plane p's components (destinations of component size). 4 when
  // count differs from planeCount.
  int average(int count, GIMG<float>* const* dst) const;

 private:
  bool make(int count, int w, int h, int fx, int fy);
};
