/*
 * Splits float planes into subsampled phase images, one for each plane and each offset inside a
 * factorX by factorY cell, and puts them back together by interleaving or averaging. Components
 * are ordered by phase first and plane second, an order that the splitting constructor, merge and
 * average all depend on. Dimensions and factors are fixed by make, and the set owns the component
 * images.
 */
#include "families/denoise/polyphase_set.h"

#include <algorithm>

#include "foundation/parallel.h"

// Arguments are checked before anything is stored, so a refused call changes nothing. The fields
// must be set before the loop, because the component count and sizes are derived from them.
bool PolyphaseSet::make(int count, int w, int h, int fx, int fy) {
  if (count < 1 || count > 3 || fx < 1 || fx > 4 || fy < 1 || fy > 4 || w < 1 || h < 1) return false;
  factorX = fx;
  factorY = fy;
  planeCount = count;
  width = w;
  height = h;
  for (int i = 0; i < componentCount(); ++i) components[i] = new GIMG<float>(componentWidth(), componentHeight());
  return true;
}

PolyphaseSet::PolyphaseSet(int count, GIMG<float>* const* planes, int fx, int fy) {
  // count is tested before planes[0] is read. That plane's size is then used for all planes, so
  // the others must be at least as large.
  if (count < 1 || !make(count, planes[0]->roiWidth, planes[0]->roiHeight, fx, fy)) return;
  const int cw = componentWidth(), ch = componentHeight();
  vl::parallelFor(componentCount(), 1, [&](long i0, long i1) {
    for (long i = i0; i < i1; ++i) {
      int px, py, p;
      componentIndex(static_cast<int>(i), &px, &py, &p);
      GIMG<float>& c = *components[i];
      for (int j = 0; j < ch; ++j) {
        // Positions past the edge repeat the last row or column. With width 5, factor 2 and px =
        // 1, k = 2 would need column 5 and takes column 4.
        const float* s = planes[p]->roiRow(std::min(py + factorY * j, height - 1));
        float* d = c.row(j);
        for (int k = 0; k < cw; ++k) d[k] = s[std::min(px + factorX * k, width - 1)];
      }
    }
  });
}

// Only allocates; no samples are written here. Refused arguments leave the set without components.
PolyphaseSet::PolyphaseSet(int count, int w, int h, int fx, int fy) { make(count, w, h, fx, fy); }

PolyphaseSet::~PolyphaseSet() {
  for (auto& c : components) {
    delete c;
    c = nullptr;
  }
}

// Inverts index = (py * factorX + px) * planeCount + plane. With three planes and factorX = 2,
// index 7 is phase 2, plane 1, so px = 0 and py = 1. The zero tests avoid dividing by a count or
// factor of 0.
void PolyphaseSet::componentIndex(int index, int* px, int* py, int* plane) const {
  const int phase = planeCount ? index / planeCount : 0;
  *plane = planeCount ? index % planeCount : 0;
  *px = factorX ? phase % factorX : 0;
  *py = factorX ? phase / factorX : 0;
}

// Returns 7 for a factor outside 2 .. 4, 4 for a different plane count and 0 on success.
// Components write to separate pixels, so they can run in parallel even within one plane.
int PolyphaseSet::merge(int count, GIMG<float>* const* dst) const {
  if (factorX < 2 || factorX > 4 || factorY < 2 || factorY > 4) return 7;
  if (count != planeCount) return 4;
  const int W = dst[0]->roiWidth, H = dst[0]->roiHeight;
  const int cw = componentWidth(), ch = componentHeight();
  // Factor 2 covers every pixel of the plane; larger factors only whole phase periods.
  const bool whole = factorX == 2 && factorY == 2;
  // With factor 3 and W = 10 only three periods are written, and column 9 keeps its old value.
  // With factor 2 an odd last column is filled by phase 0, while the loop tests stop phase 1 at
  // the edge.
  const int w = whole ? cw : std::min(W / factorX, cw), h = whole ? ch : std::min(H / factorY, ch);
  vl::parallelFor(componentCount(), 1, [&](long i0, long i1) {
    for (long i = i0; i < i1; ++i) {
      int px, py, p;
      componentIndex(static_cast<int>(i), &px, &py, &p);
      const GIMG<float>& c = *components[i];
      for (int j = 0; j < h && py + factorY * j < H; ++j) {
        float* d = dst[p]->roiRow(py + factorY * j);
        const float* s = c.row(j);
        for (int k = 0; k < w && px + factorX * k < W; ++k) d[px + factorX * k] = s[k];
      }
    }
  });
  return 0;
}

// Gives each plane the mean of its phases at component size, not at full size. Unlike merge it
// also accepts factor 1.
int PolyphaseSet::average(int count, GIMG<float>* const* dst) const {
  if (count != planeCount) return 4;
  const int phases = factorX * factorY;
  for (int p = 0; p < count; ++p) {
    GIMG<float>& d = *dst[p];
    const int w = std::min(d.roiWidth, componentWidth()), h = std::min(d.roiHeight, componentHeight());
    // Work is split by rows, since all phases of a plane add into the same output row.
    vl::parallelRows(h, w, phases, [&](long y0, long y1) {
      for (long y = y0; y < y1; ++y) {
        float* __restrict o = d.roiRow(static_cast<int>(y));
        std::fill(o, o + w, 0.0f);
        for (int ph = 0; ph < phases; ++ph) {
          const float* __restrict s = components[ph * planeCount + p]->row(static_cast<int>(y));
          for (int x = 0; x < w; ++x) o[x] += s[x];
        }
        // Two divisions can round differently from a single 1 / (factorX * factorY), so changing
        // this may alter the last bits of the result.
        const float k = (1.0f / static_cast<float>(factorY)) / static_cast<float>(factorX);
        for (int x = 0; x < w; ++x) o[x] *= k;
      }
    });
  }
  return 0;
}
