/*
 * Supplies the shared parts of grouping similar blocks and collecting the results. GroupSearch
 * picks the nearest positions from a distance map, keeping one minimum per row so that a pick need
 * not scan the whole map. NLThreadBuffer holds a band's scratch memory, turns picks into image
 * positions and copies the blocks out. BandStrips gives each band its own accumulation rows, as
 * neighbouring bands overlap, and adds them to the image once the bands are done.
 */
#include "families/denoise/nl_group.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "foundation/parallel.h"
#include "prim/nonlocal_ops.h"

namespace {
// Meant to exceed real distances, so blanked positions lose to open ones. When no open position is
// left, next still returns a position, with this value as its distance.
constexpr float kExcluded = 1e20f;
}

// For a square window, sample (x, y) becomes hw[y] * hw[x]: the rows are weighted, turned into
// columns by the transpose and weighted again. The caller owns the result.
GIMG<float>* newHammingWindow(int w, int h) {
  auto* window = new GIMG<float>(w, h);
  std::vector<float> hw(std::max(w, 2));
  prim::hammingWindow(hw.data(), std::max(w, 2));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) window->row(y)[x] = 1.0f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) window->row(y)[x] *= hw[x];
  prim::transposeSquare(window->base, window->step, std::min(w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) window->row(y)[x] *= hw[x];
  return window;
}

// Adds into four interleaved sums, joined in a fixed order. Six gains give g0 + g4, g1 + g5, g2
// and g3; n = 0 gives 0.
double sumOfGains(const float* gains, int n) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  int k = 0;
  for (; k + 4 <= n; k += 4)
    for (int l = 0; l < 4; ++l) s[l] += gains[k + l];
  for (int l = 0; k < n; ++k, ++l) s[l] += gains[k];
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// rowMin and rowArg are borrowed: they need validH_ entries and must outlive the search.
GroupSearch::GroupSearch(GIMG<float>* map, int bw, int bh, int rx, int ry, float* rowMin, int* rowArg)
    : map_(map),
      validW_(map->width - bw + 1),
      validH_(map->height - bh + 1),
      rx_(rx),
      ry_(ry),
      rowMin_(rowMin),
      rowArg_(rowArg) {
  rescan(0, validH_ - 1);
}

namespace {

// The smallest of s[0 .. n) and its first position (n >= 1): four lanes of minima, then
// the first sample equal to the minimum.
inline void rowMinimum(const float* s, int n, float* minimum, int* at) {
  float m = s[0];
  int c = 0;
#ifdef __SSE2__
  if (n >= 4) {
    __m128 lanes = _mm_loadu_ps(s);
    for (c = 4; c + 4 <= n; c += 4) lanes = _mm_min_ps(_mm_loadu_ps(s + c), lanes);
    // Two folds bring the smallest of the four lanes into lane 0: first across the halves, then
    // across neighbours.
    lanes = _mm_min_ps(lanes, _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm_min_ps(lanes, _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_cvtss_f32(lanes);
  }
#endif
  // Takes the tail left by the vector loop, or the whole row when that loop did not run.
  for (; c < n; ++c) m = s[c] < m ? s[c] : m;
  c = 0;
#ifdef __SSE2__
  const __m128 target = _mm_set1_ps(m);
  for (; c + 4 <= n; c += 4)
    if (const int hit = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(s + c), target))) {
      *minimum = m;
      *at = c + __builtin_ctz(static_cast<unsigned>(hit));
      return;
    }
#endif
  while (s[c] != m) ++c;
  *minimum = m;
  *at = c;
}

}  // namespace

void GroupSearch::rescan(int y0, int y1) {
  for (int r = std::max(y0, 0); r <= std::min(y1, validH_ - 1); ++r) rowMinimum(map_->row(r), validW_, &rowMin_[r], &rowArg_[r]);
}

void GroupSearch::exclude(int cx, int cy) {
  const int x0 = std::max(cx - rx_, 0), x1 = std::min(cx + rx_, map_->width - 1);
  const int y0 = std::max(cy - ry_, 0), y1 = std::min(cy + ry_, map_->height - 1);
  // A row whose first minimum lies outside the blanked columns keeps it (the blanked
  // samples only grew): only the others are scanned again.
  for (int y = y0; y <= y1; ++y) {
    std::fill(map_->row(y) + x0, map_->row(y) + x1 + 1, kExcluded);
    // Rows from validH_ on hold no block position and have no stored minimum, so they are blanked
    // without a scan.
    if (y < validH_ && rowArg_[y] >= x0 && rowArg_[y] <= x1) rescan(y, y);
  }
}

// Taking the minimum of the row minima settles ties by the topmost row, then the leftmost column.
// The pick is blanked with its surroundings, so the next call moves on to another position while
// open ones remain.
float GroupSearch::next(int* mx, int* my) {
  int best;
  float d;
  rowMinimum(rowMin_, validH_, &d, &best);
  *my = best;
  *mx = rowArg_[best];
  exclude(*mx, *my);
  return d;
}

// Starts at zero because the band adds its blocks into it. The value planes and weight planes
// share one allocation.
BandStrips::Strip::Strip(int begin, int n, int w, int v, int wt)
    : rowBegin(begin), rows(n), width(w), values(v), weights(wt), data(static_cast<std::size_t>(v + wt) * n * w) {
  std::fill(data.get(), data.get() + static_cast<std::size_t>(v + wt) * n * w, 0.0f);
}

// Leaves one empty slot per band, so it must run before make, which stores by band index; bands on
// different threads then write different slots.
void BandStrips::begin(int bands, int width, int values, int weights) {
  strips_.clear();
  strips_.resize(bands);
  width_ = width;
  values_ = values;
  weights_ = weights;
}

BandStrips::Strip& BandStrips::make(const CNLBase::Band& band) {
  strips_[band.index] = std::make_unique<Strip>(band.rowBegin, band.rowEnd - band.rowBegin, width_, values_, weights_);
  return *strips_[band.index];
}

void BandStrips::addInto(GIMG<float>* const* values, GIMG<float>* const* weights, int height) {
  const int w = width_;
  // Threads split the image rows, not the strips, so no two write the same row. Each row adds its
  // strips in band order, which keeps the float sums the same for any thread count.
  vl::parallelRows(height, w, values_ + weights_, [&](long y0, long y1) {
    for (const auto& s : strips_) {
      if (!s) continue;
      // Overlap of chunk and strip: rows 40 to 59 against a strip of 8 to 51 give 40 to 51.
      // Without overlap the loop does not run.
      const long from = std::max<long>(y0, s->rowBegin), to = std::min<long>(y1, s->rowBegin + s->rows);
      for (long y = from; y < to; ++y) {
        const int yi = static_cast<int>(y);
        for (int i = 0; i < values_; ++i) {
          float* __restrict d = values[i]->roiRow(yi);
          const float* __restrict v = s->value(i, yi);
          for (int x = 0; x < w; ++x) d[x] += v[x];
        }
        for (int j = 0; j < weights_; ++j) {
          float* __restrict d = weights[j]->roiRow(yi);
          const float* __restrict v = s->weight(j, yi);
          for (int x = 0; x < w; ++x) d[x] += v[x];
        }
      }
    }
  });
  // Frees the strips, so begin is needed before another sweep.
  strips_.clear();
}

NLThreadBuffer::NLThreadBuffer(int bufferFloats, int blockFloats, int mapRows, const CNLBase::Band& b)
    : spectrum(bufferFloats, kErrFftBuffer),
      gains(bufferFloats / 2 + 2),
      weight(blockFloats),
      rowMin(mapRows),
      rowArg(mapRows),
      band(b) {}

// The reference is candidate 0 at distance 0 and is blanked in window coordinates, so pick does
// not find it again while open positions remain. The search uses this buffer's row arrays, so a
// second group invalidates the first.
GroupSearch NLThreadBuffer::startGroup(GIMG<float>* map, int bw, int bh, int rx, int ry, int x, int y, int ox,
                                       int oy) {
  GroupSearch search(map, bw, bh, rx, ry, rowMin.data(), rowArg.data());
  search.exclude(x - ox, y - oy);
  candX[0] = x;
  candY[0] = y;
  candDist[0] = 0.0f;
  return search;
}

// Fills candidate k, with the window origin added to turn the map position into an image position.
// Slot 0 belongs to the reference, so k starts at 1.
float NLThreadBuffer::pick(GroupSearch& search, int k, int ox, int oy) {
  int mx, my;
  const float d = search.next(&mx, &my);
  candX[k] = ox + mx;
  candY[k] = oy + my;
  candDist[k] = d;
  return d;
}

// Candidates 0 to depth - 1 must be set beforehand. Blocks lie blockFloats apart and rows
// paddedWidth apart; the padding after each row is not written and keeps its old contents.
void NLThreadBuffer::gather(const GIMG<float>& plane, int depth, int bw, int bh, int blockFloats, int paddedWidth) {
  float* spec = spectrum.get();
  for (int j = 0; j < depth; ++j)
    for (int r = 0; r < bh; ++r)
      std::memcpy(spec + j * blockFloats + r * paddedWidth, plane.roiRow(candY[j] + r) + candX[j], sizeof(float) * bw);
}
