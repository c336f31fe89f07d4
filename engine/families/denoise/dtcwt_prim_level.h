// One level of the dual-tree transform over the primitives' two-dimensional wavelet steps
// (prim/wavelet.h): the same filter pair along rows and columns, so it computes the
// trees (0, 0) and (1, 1) of analyzeLevel and synthesizeLevel (dtcwt_band.h), which it
// matches to float rounding. An alternative to those banks; the transform does not use it.
//
//   CDTDWT2dPrimLevel level;
//   level.setupForward(firstStage, treeZero);
//   level.forward(in, ll, b2, b3, b4);   // in wrapped; b2 lowpass along rows, highpass
//                                        // along columns, b3 the opposite, b4 both highpass
//   level.setupInverse(firstStage, treeZero);
//   level.inverse(ll, b2, b3, b4, out);  // the four bands wrapped; out overwritten
#pragma once
#include "families/denoise/dtcwt_band.h"

namespace vl {

class CDTDWT2dPrimLevel {
 public:
  // The analysis pair of tree 0 (treeZero) or tree 1, first-stage or Q-shift, anchor 5.
  void setupForward(bool firstStage, bool treeZero);
  // The synthesis pair (the analysis pair reversed), anchor 4.
  void setupInverse(bool firstStage, bool treeZero);

  // Codes: 0 done; 4 when not set up for the direction, a band's border differs from the
  // object's, the larger band's content is not exactly twice ll's or a detail band is
  // shaped unlike ll (nothing written); 6 when a primitive step fails.
  int forward(const CDTDWT2dBand& in, CDTDWT2dBand& ll, CDTDWT2dBand& b2, CDTDWT2dBand& b3, CDTDWT2dBand& b4) const;
  int inverse(const CDTDWT2dBand& ll, const CDTDWT2dBand& b2, const CDTDWT2dBand& b3, const CDTDWT2dBand& b4,
              CDTDWT2dBand& out) const;

  int border = 0;  // 0 until set up, then 5

 private:
  enum Direction { kNone, kForward, kInverse };
  void setup(Direction d, bool firstStage, bool treeZero);
  bool fits(const CDTDWT2dBand& large, const CDTDWT2dBand& ll, const CDTDWT2dBand& b2, const CDTDWT2dBand& b3,
            const CDTDWT2dBand& b4) const;

  Direction direction_ = kNone;
  float lo_[10] = {}, hi_[10] = {};
  int anchor_ = 0;
};

}  // namespace vl
