/*
 * Splits a bordered float plane into four half-size bands and rebuilds it, treating the plane as
 * periodic. Analysis filters and halves the rows into two scratch bands, wraps those, then filters
 * the columns; synthesis undoes this in reverse, columns first. The passes read past the content
 * instead of testing for edges, so whatever they read must be wrapped beforehand. They write
 * content samples only, so a result needs wrapBorders before it feeds another level. The scratch
 * bands are overwritten by each call, so one work set cannot serve two calls at the same time.
 */
#include "families/denoise/dtcwt_band.h"

#include <cstring>
#include <new>

#include "foundation/parallel.h"
#include "prim/arith.h"
#include "prim/copy.h"

namespace vl {
namespace {

// Tree-0 lowpass filters; every other filter follows from them by the exact relations:
// highpass h1[n] = (-1)^n h0[9 - n]; Q-shift tree 1 = tree 0 reversed; first-stage
// tree-1 lowpass = h0[8 - n] (n <= 8), 0 at n = 9.
constexpr float kFarrasLo[10] = {0.0f,          -0.088388348f, 0.088388348f, 0.69587999f, 0.69587999f,
                                 0.088388348f,  -0.088388348f, 0.011226792f, 0.011226792f, 0.0f};
constexpr float kQshiftLo[10] = {0.03516384f, 0.0f,        -0.08832942f, 0.23389032f, 0.76027237f,
                                 0.5875183f,  0.0f,        -0.11430184f, 0.0f,        0.0f};

// The first index is the firstStage flag itself, so 1 selects the Farras taps and 0 the Q-shift
// taps.
struct Filters {
  float lo[2][2][10];  // [firstStage][tree]
  float hi[2][2][10];
  Filters() {
    for (int n = 0; n < 10; ++n) {
      lo[1][0][n] = kFarrasLo[n];
      lo[1][1][n] = n <= 8 ? kFarrasLo[8 - n] : 0.0f;
      lo[0][0][n] = kQshiftLo[n];
      lo[0][1][n] = kQshiftLo[9 - n];
    }
    // Runs once all of lo is filled, since each highpass reads its own lowpass backwards with
    // alternating sign. For first-stage tree 0, hi[1] = -lo[8] = -0.011226792 and hi[2] = lo[7] =
    // 0.011226792.
    for (int s = 0; s < 2; ++s)
      for (int t = 0; t < 2; ++t)
        for (int n = 0; n < 10; ++n) hi[s][t][n] = (n % 2 ? -1.0f : 1.0f) * lo[s][t][9 - n];
  }
};

// Built on first use, which the language makes thread-safe; pointers into it stay valid until the
// program exits.
const Filters& filters() {
  static const Filters f;
  return f;
}

// Covers both directions: decimation reads up to 4 samples beyond each side of the content,
// interpolation up to 2.
constexpr int kBorder = 5;

// Columns: Y(r) = sum_k h[k] X(2r + 5 - k), row by row.
void decimateColumns(const CDTDWT2dBand& x, const float* h, CDTDWT2dBand& y) {
  const int w = y.contentWidth();
  parallelRows(y.contentHeight(), w, 20.0, [&](long r0, long r1) {
    for (int r = static_cast<int>(r0); r < r1; ++r) {
      float* __restrict o = y.row(r);
      // Cleared because the taps are added one after another, a whole source row per tap, which
      // keeps the inner loop on contiguous memory.
      std::memset(o, 0, sizeof(float) * w);
      for (int k = 0; k < 10; ++k) {
        // A zero tap would cost a full row of work for nothing; four of the ten Q-shift lowpass
        // taps are zero.
        if (h[k] == 0.0f) continue;
        const float hk = h[k];
        const float* __restrict s = x.row(2 * r + 5 - k);
        for (int c = 0; c < w; ++c) o[c] += hk * s[c];
      }
    }
  });
}

// Rows: Y(c) = sum_k h[k] X(2c + 5 - k), for the content rows of x, into lo and hi.
void decimateRows(const CDTDWT2dBand& x, const float* hl, const float* hh, CDTDWT2dBand& lo, CDTDWT2dBand& hi) {
  // Only the content rows of lo and hi are written, so the caller must wrap them before a column
  // pass reads above or below.
  const int w = lo.contentWidth();
  parallelRows(x.contentHeight(), 2 * w, 20.0, [&](long r0, long r1) {
    for (int r = static_cast<int>(r0); r < r1; ++r) {
      const float* s = x.row(r);
      float* __restrict a = lo.row(r);
      float* __restrict b = hi.row(r);
      for (int c = 0; c < w; ++c) {
        // For c = 3, p points at sample 11 and the ten taps cover samples 11 down to 2.
        const float* p = s + 2 * c + 5;  // p[-k]
        float u = 0.0f, v = 0.0f;
        for (int k = 0; k < 10; ++k) {
          u += hl[k] * p[-k];
          v += hh[k] * p[-k];
        }
        a[c] = u;
        b[c] = v;
      }
    }
  });
}

// Columns: Y(y) = sum over k with y + 4 - k even of g[k] X((y + 4 - k) / 2), g = h reversed;
// the sum of two such (lowpass and highpass inputs).
void interpolateColumns(const CDTDWT2dBand& xl, const float* hl, const CDTDWT2dBand& xh, const float* hh,
                        CDTDWT2dBand& y) {
  const int w = y.contentWidth();
  parallelRows(y.contentHeight(), w, 20.0, [&](long r0, long r1) {
    for (int r = static_cast<int>(r0); r < r1; ++r) {
      float* __restrict o = y.row(r);
      std::memset(o, 0, sizeof(float) * w);
      // Just the five taps of matching parity meet a source row. For r = 7, m = 3 and k runs 1, 3,
      // 5, 7, 9, so h[8] weights row 5 and h[0] weights row 1.
      const int m = r >> 1, odd = r & 1;
      for (int t = 0; t < 5; ++t) {
        const int k = 2 * t + odd;  // g[k] = h[9 - k], source row m + 2 - t
        const float gl = hl[9 - k], gh = hh[9 - k];
        const float* __restrict a = xl.row(m + 2 - t);
        const float* __restrict b = xh.row(m + 2 - t);
        for (int c = 0; c < w; ++c) o[c] += gl * a[c] + gh * b[c];
      }
    }
  });
}

// Rows: out(x) (+)= weight x sum of the interpolations of lo (hl) and hi (hh).
void interpolateRows(const CDTDWT2dBand& lo, const float* hl, const CDTDWT2dBand& hi, const float* hh,
                     CDTDWT2dBand& out, bool accumulate, float weight) {
  const int w = out.contentWidth();
  // Taps split by the parity of the output column and already reversed: ge holds h[9], h[7] ..
  // h[1] for even x, go holds h[8], h[6] .. h[0] for odd x.
  float ge[2][5], go[2][5];
  for (int t = 0; t < 5; ++t) {
    ge[0][t] = hl[9 - 2 * t];
    ge[1][t] = hh[9 - 2 * t];
    go[0][t] = hl[8 - 2 * t];
    go[1][t] = hh[8 - 2 * t];
  }
  parallelRows(out.contentHeight(), w, 20.0, [&](long r0, long r1) {
    for (int r = static_cast<int>(r0); r < r1; ++r) {
      const float* a = lo.row(r);
      const float* b = hi.row(r);
      float* __restrict o = out.row(r);
      for (int x = 0; x < w; ++x) {
        const int m = x >> 1;
        const float(&g)[2][5] = (x & 1) ? go : ge;
        float v = 0.0f;
        for (int t = 0; t < 5; ++t) v += g[0][t] * a[m + 2 - t] + g[1][t] * b[m + 2 - t];
        // The weight takes part only when accumulating; a plain write stores v unscaled and
        // ignores the old sample.
        o[x] = accumulate ? o[x] + weight * v : v;
      }
    }
  });
}

bool isShape(const CDTDWT2dBand& b, int w, int h) {
  return b.border == kBorder && b.contentWidth() == w && b.contentHeight() == h;
}

}  // namespace

// A nominal 8 x 6 band of nonzero kind with border 5 has 4 x 3 content inside a 15 x 14 image.
// Allocation failure is turned into the integer code 1, so callers catch ints for both errors.
CDTDWT2dBand::CDTDWT2dBand(int w, int h, int k, int b) : kind(k), width(w), height(h), border(b) {
  if (w % 2 || h % 2) throw 2;
  const int cw = k == 0 ? w : (w + 1) / 2, ch = k == 0 ? h : (h + 1) / 2;
  try {
    image = std::make_unique<GIMG<float>>(cw + 2 * b + 1, ch + 2 * b + 1);
  } catch (const std::bad_alloc&) {
    throw 1;
  }
  // row(b) counts from the top of the allocation, so the region starts b samples in and
  // coordinates down to -b stay inside the image.
  image->roiOrigin = image->row(b) + b;
  image->roiWidth = cw;
  image->roiHeight = ch;
}

void wrapBorders(CDTDWT2dBand& band) {
  const int cw = band.contentWidth(), ch = band.contentHeight(), r = band.border;
  // Sides come first, for content rows only; the whole-row copies below then carry the side
  // borders along and so fill the corners.
  for (int y = 0; y < ch; ++y) {
    float* row = band.row(y);
    // The outward order matters for narrow content: with cw = 2, row[-3] copies row[-1], which was
    // set from row[1] two steps earlier.
    for (int k = 1; k <= r; ++k) row[-k] = row[cw - k];
    for (int k = 0; k < r; ++k) row[cw + k] = row[k];
  }
  const size_t bytes = sizeof(float) * static_cast<size_t>(cw + 2 * r);
  for (int k = 1; k <= r; ++k) std::memcpy(band.row(-k) - r, band.row(ch - k) - r, bytes);
  for (int k = 0; k < r; ++k) std::memcpy(band.row(ch + k) - r, band.row(k) - r, bytes);
}

bool sameShape(const CDTDWT2dBand& a, const CDTDWT2dBand& b) {
  return a.border == b.border && a.contentWidth() == b.contentWidth() && a.contentHeight() == b.contentHeight();
}

namespace {

// The band's samples from (-border, -border) on: content + 2 x border + 1 each way.
prim::Size wholeSize(const CDTDWT2dBand& b) {
  return {b.contentWidth() + 2 * b.border + 1, b.contentHeight() + 2 * b.border + 1};
}
const float* wholeOrigin(const CDTDWT2dBand& b) { return b.row(-b.border) - b.border; }

}  // namespace

// Borders move with the content, so a wrapped src gives a wrapped dst without another wrapBorders.
bool transposeBand(const CDTDWT2dBand& src, CDTDWT2dBand& dst) {
  if (src.border != dst.border || src.contentWidth() != dst.contentHeight() ||
      src.contentHeight() != dst.contentWidth())
    return false;
  const prim::Size whole = wholeSize(src);
  const int w = whole.width;
  // Column strips of the source, each written as rows of the destination.
  parallelRows(w, whole.height, 1.0, [&](long x0, long x1) {
    // x0 counts from the left border, hence destination row x0 - border. Strips write disjoint
    // destination rows, so they need no locking.
    prim::transpose(wholeOrigin(src) + x0, src.image->step, dst.row(static_cast<int>(x0) - dst.border) - dst.border,
                    dst.image->step, {static_cast<int>(x1 - x0), whole.height});
  });
  return true;
}

// Adding the borders too keeps dst wrapped, provided both bands were wrapped before.
bool accumulateBand(CDTDWT2dBand& dst, const CDTDWT2dBand& src) {
  if (!sameShape(dst, src)) return false;
  const prim::Size whole = wholeSize(dst);
  parallelRows(whole.height, whole.width, 1.0, [&](long y0, long y1) {
    const int y = static_cast<int>(y0) - dst.border;
    prim::add(src.row(y) - src.border, src.image->step, dst.row(y) - dst.border, dst.image->step,
              dst.row(y) - dst.border, dst.image->step, {whole.width, static_cast<int>(y1 - y0)});
  });
  return true;
}

void resetBandRoi(CDTDWT2dBand& band) {
  GIMG<float>& img = *band.image;
  img.roiOrigin = img.row(band.border) + band.border;
  img.roiWidth = band.kind == 0 ? band.width : (band.width + 1) / 2;
  img.roiHeight = band.kind == 0 ? band.height : (band.height + 1) / 2;
}

bool loadBand(CDTDWT2dBand& band, const GIMG<float>& image) {
  const int w = band.contentWidth(), h = band.contentHeight();
  // A larger region is accepted; only its top-left block of content size is used.
  if (image.roiWidth < w || image.roiHeight < h) return false;
  prim::copy(image.roiOrigin, image.step, band.row(0), band.image->step, {w, h});
  wrapBorders(band);
  return true;
}

void CDTDWT2dLevelWork::ensure(int w, int h) {  // w, h multiples of 4
  // The bands of the largest level serve the smaller ones with a smaller content.
  if (!lo || lo->image->width < w / 2 + 2 * kBorder + 1 || lo->image->height < h + 2 * kBorder + 1) {
    // Both old bands are released before the new ones are allocated, which keeps peak memory down.
    // w must be a multiple of 4 because the constructor throws when w / 2 is odd.
    lo.reset();
    hi.reset();
    lo = std::make_unique<CDTDWT2dBand>(w / 2, h, 0);
    hi = std::make_unique<CDTDWT2dBand>(w / 2, h, 0);
  }
  // Only the sizes change; the region's origin stays put, because the border is the same. After a
  // 64 x 64 level, a 32 x 32 level uses 16 x 32 of the existing 32 x 64 content.
  for (CDTDWT2dBand* b : {lo.get(), hi.get()}) {
    b->width = w / 2;
    b->height = h;
    b->image->roiWidth = w / 2;
    b->image->roiHeight = h;
  }
}

FilterPair dtcwtAnalysisFilters(bool firstStage, int tree) {
  if (tree != 0 && tree != 1) return {nullptr, nullptr};
  const Filters& f = filters();
  return {f.lo[firstStage][tree], f.hi[firstStage][tree]};
}

int analyzeLevel(CDTDWT2dLevelWork& work, bool firstStage, int i, int j, const CDTDWT2dBand& in, CDTDWT2dBand& ll,
                 CDTDWT2dBand& b2, CDTDWT2dBand& b3, CDTDWT2dBand& b4) {
  const int w = in.contentWidth(), h = in.contentHeight();
  if (in.border != kBorder || w % 4 || h % 4 || !isShape(ll, w / 2, h / 2) || !sameShape(ll, b2) ||
      !sameShape(ll, b3) || !sameShape(ll, b4))
    return 2;
  const FilterPair rows = dtcwtAnalysisFilters(firstStage, i), cols = dtcwtAnalysisFilters(firstStage, j);
  if (!rows.lo || !cols.lo) return 4;
  work.ensure(w, h);
  decimateRows(in, rows.lo, rows.hi, *work.lo, *work.hi);
  // The column passes reach 4 rows above and below the content, which decimateRows left unfilled.
  wrapBorders(*work.lo);
  wrapBorders(*work.hi);
  decimateColumns(*work.lo, cols.lo, ll);
  decimateColumns(*work.lo, cols.hi, b2);
  decimateColumns(*work.hi, cols.lo, b3);
  decimateColumns(*work.hi, cols.hi, b4);
  return 0;
}

int synthesizeLevel(CDTDWT2dLevelWork& work, bool firstStage, int i, int j, const CDTDWT2dBand& ll,
                    const CDTDWT2dBand& b2, const CDTDWT2dBand& b3, const CDTDWT2dBand& b4, CDTDWT2dBand& out,
                    bool accumulate, float weight) {
  const int w = out.contentWidth(), h = out.contentHeight();
  if (out.border != kBorder || w % 4 || h % 4 || !isShape(ll, w / 2, h / 2) || !sameShape(ll, b2) ||
      !sameShape(ll, b3) || !sameShape(ll, b4))
    return 2;
  const FilterPair rows = dtcwtAnalysisFilters(firstStage, i), cols = dtcwtAnalysisFilters(firstStage, j);
  if (!rows.lo || !cols.lo) return 4;
  work.ensure(w, h);
  // Bands cut from the same row-filtered half are merged first: ll and b2 rebuild the row-lowpass
  // half, b3 and b4 the row-highpass half.
  interpolateColumns(ll, cols.lo, b2, cols.hi, *work.lo);
  interpolateColumns(b3, cols.lo, b4, cols.hi, *work.hi);
  // interpolateRows reads two columns beyond either side of these bands.
  wrapBorders(*work.lo);
  wrapBorders(*work.hi);
  interpolateRows(*work.lo, rows.lo, *work.hi, rows.hi, out, accumulate, weight);
  return 0;
}

}  // namespace vl
