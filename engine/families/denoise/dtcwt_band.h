// Bands and one-level filter banks of the dual-tree complex wavelet transform.
//
// A band is a float plane with a border of 5 samples (6 on the right and bottom, the last
// never filled) that wrapBorders refills by periodic extension, so that every filter pass
// is circular. analyzeLevel splits a band into a half-size lowpass band LL and three
// half-size detail bands for tree (i, j) (row filters of tree i, column filters of tree
// j): B2 lowpass along rows and highpass along columns, B3 the opposite, B4 highpass
// along both; synthesizeLevel is its exact inverse. The first level uses the first-stage
// (Farras) filters, later levels the 10-tap Q-shift filters. Rows of every step run in
// parallel; every output sample is computed the same way for any thread count.
#pragma once
#include <memory>

#include "foundation/img.h"

namespace vl {

class CDTDWT2dBand {
 public:
  // Nominal size (both even) and kind: 0 the content has the nominal size, any other
  // value half of it. Throws 2 for an odd size and the image allocation codes.
  CDTDWT2dBand(int width, int height, int kind, int border = 5);

  int contentWidth() const { return image->roiWidth; }
  int contentHeight() const { return image->roiHeight; }
  float* row(int y) { return image->roiRow(y); }  // y may be in -border .. content + border
  const float* row(int y) const { return image->roiRow(y); }

  int kind;
  std::unique_ptr<GIMG<float>> image;  // ROI = content
  int width, height;                   // nominal
  int border;
};

// Periodic border fill, copied outward one sample at a time (a content narrower than the
// border repeats).
void wrapBorders(CDTDWT2dBand& band);
bool sameShape(const CDTDWT2dBand& a, const CDTDWT2dBand& b);

// Whole-band operations, border included (the content plus border samples on every side
// and the extra right column and bottom row); false, with nothing changed, unless both
// bands have one border and the content sizes fit.
// dst := src transposed (dst's content is src's with width and height exchanged).
bool transposeBand(const CDTDWT2dBand& src, CDTDWT2dBand& dst);
// dst += src (equal content sizes).
bool accumulateBand(CDTDWT2dBand& dst, const CDTDWT2dBand& src);
// Sets the region of interest back to the content (kind 0: the nominal size, else half of it).
void resetBandRoi(CDTDWT2dBand& band);
// Copies the content-size block at the image's region of interest into the band and wraps
// the border; false, with nothing copied, when that region is smaller than the content.
bool loadBand(CDTDWT2dBand& band, const GIMG<float>& image);

// The intermediate bands of a level: lo and hi hold the row-filtered halves. One work set
// serves every level of a transform (scratch, sized by the largest).
struct CDTDWT2dLevelWork {
  std::unique_ptr<CDTDWT2dBand> lo, hi;
  // Keeps the bands when they can hold a level whose larger band has content w x h.
  void ensure(int w, int h);
};

// Filter taps (10 each, published order): filters(firstStage, tree) -> {lo, hi} of the
// analysis pair; synthesis filters are these reversed. Null for a tree other than 0, 1.
struct FilterPair {
  const float* lo;
  const float* hi;
};
FilterPair dtcwtAnalysisFilters(bool firstStage, int tree);

// Codes: 0 done; 2 a border other than 5, the larger band not exactly twice LL, a detail
// band shaped unlike LL, or the larger band's sides not multiples of 4; 4 a tree index
// other than 0 or 1. Nothing is written unless the result is 0. `in` (analysis) and the
// four bands (synthesis) must have wrapped borders.
int analyzeLevel(CDTDWT2dLevelWork& work, bool firstStage, int i, int j, const CDTDWT2dBand& in, CDTDWT2dBand& ll,
                 CDTDWT2dBand& b2, CDTDWT2dBand& b3, CDTDWT2dBand& b4);
// out := the synthesis; with accumulate, out += weight x the synthesis instead.
int synthesizeLevel(CDTDWT2dLevelWork& work, bool firstStage, int i, int j, const CDTDWT2dBand& ll,
                    const CDTDWT2dBand& b2, const CDTDWT2dBand& b3, const CDTDWT2dBand& b4, CDTDWT2dBand& out,
                    bool accumulate = false, float weight = 1.0f);

}  // namespace vl
