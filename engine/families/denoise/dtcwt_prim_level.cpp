/*
 * Runs one analysis or synthesis level through the wavelet primitives, splitting the rows among
 * threads. A setup call fixes the direction, taps and anchor, and forward or inverse then accepts
 * only the matching direction. Neither changes the object, so the four tree combinations of a
 * level need separate setups only where the filters differ.
 */
#include "families/denoise/dtcwt_prim_level.h"

#include <atomic>

#include "foundation/parallel.h"
#include "prim/wavelet.h"

namespace vl {
namespace {

constexpr int kTaps = 10;
constexpr int kBorder = 5;

}  // namespace

void CDTDWT2dPrimLevel::setup(Direction d, bool firstStage, bool treeZero) {
  const FilterPair f = dtcwtAnalysisFilters(firstStage, treeZero ? 0 : 1);
  for (int n = 0; n < kTaps; ++n) {
    // Synthesis uses the analysis taps in reverse, so tap 0 of the inverse is tap 9 of the forward
    // filter.
    lo_[n] = d == kForward ? f.lo[n] : f.lo[kTaps - 1 - n];
    hi_[n] = d == kForward ? f.hi[n] : f.hi[kTaps - 1 - n];
  }
  // Matches the alignment in the hand-written passes: analysis reads X(2r + 5 - k), synthesis is
  // centred on y + 4 - k.
  anchor_ = d == kForward ? 5 : 4;
  border = kBorder;
  direction_ = d;
}

void CDTDWT2dPrimLevel::setupForward(bool firstStage, bool treeZero) { setup(kForward, firstStage, treeZero); }
void CDTDWT2dPrimLevel::setupInverse(bool firstStage, bool treeZero) { setup(kInverse, firstStage, treeZero); }

bool CDTDWT2dPrimLevel::fits(const CDTDWT2dBand& large, const CDTDWT2dBand& ll, const CDTDWT2dBand& b2,
                             const CDTDWT2dBand& b3, const CDTDWT2dBand& b4) const {
  // Compares sizes and borders only; whether the borders have been wrapped is not checked.
  return large.border == border && ll.border == border && large.contentWidth() == 2 * ll.contentWidth() &&
         large.contentHeight() == 2 * ll.contentHeight() && sameShape(ll, b2) && sameShape(ll, b3) &&
         sameShape(ll, b4);
}

int CDTDWT2dPrimLevel::forward(const CDTDWT2dBand& in, CDTDWT2dBand& ll, CDTDWT2dBand& b2, CDTDWT2dBand& b3,
                               CDTDWT2dBand& b4) const {
  if (direction_ != kForward || !fits(in, ll, b2, b3, b4)) return 4;
  // The primitive's bands: ll, lh (lowpass along rows, highpass along columns) = b2, hl = b3, hh = b4.
  float* bands[4] = {ll.row(0), b2.row(0), b3.row(0), b4.row(0)};
  const int steps[4] = {ll.image->step, b2.image->step, b3.image->step, b4.image->step};
  const prim::Size size{ll.contentWidth(), ll.contentHeight()};
  // Several tasks may set this at once, hence the atomic. A failure does not stop the other tasks,
  // so the output bands may be partly written when 6 is returned.
  std::atomic<bool> failed{false};
  // Rows are counted in the half-size bands here; each task gets the full base pointers and its
  // own range y0 to y1.
  parallelRows(size.height, 4L * size.width, 2.0 * kTaps, [&](long y0, long y1) {
    if (prim::waveletAnalysisRows32f(in.row(0), in.image->step, bands, steps, size, lo_, hi_, kTaps, anchor_,
                                     static_cast<int>(y0), static_cast<int>(y1)) != prim::kOk)
      failed = true;
  });
  return failed ? 6 : 0;
}

int CDTDWT2dPrimLevel::inverse(const CDTDWT2dBand& ll, const CDTDWT2dBand& b2, const CDTDWT2dBand& b3,
                               const CDTDWT2dBand& b4, CDTDWT2dBand& out) const {
  if (direction_ != kInverse || !fits(out, ll, b2, b3, b4)) return 4;
  const float* bands[4] = {ll.row(0), b2.row(0), b3.row(0), b4.row(0)};
  const int steps[4] = {ll.image->step, b2.image->step, b3.image->step, b4.image->step};
  const prim::Size size{ll.contentWidth(), ll.contentHeight()};
  std::atomic<bool> failed{false};
  // Here the split is over rows of the full-size output, while size still describes the half-size
  // input bands.
  parallelRows(out.contentHeight(), out.contentWidth(), 2.0 * kTaps, [&](long y0, long y1) {
    if (prim::waveletSynthesisRows32f(bands, steps, size, out.row(0), out.image->step, lo_, hi_, kTaps, anchor_,
                                      static_cast<int>(y0), static_cast<int>(y1)) != prim::kOk)
      failed = true;
  });
  return failed ? 6 : 0;
}

}  // namespace vl
