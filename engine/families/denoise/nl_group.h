// Pieces shared by the non-local group filters (CNLImDenoise, CNLImDnCn): the Hamming
// window of a block, the search of a group's blocks in a distance map, and the per-band
// strips in which a band of the sweep accumulates its filtered blocks and weights, added
// into the planes in band order afterwards (so results do not depend on the threads).
#pragma once
#include <memory>
#include <vector>

#include "foundation/img.h"
#include "families/filters/fft_plans.h"
#include "families/denoise/nl_base.h"
#include "families/denoise/scratch_floats.h"

// A w x h image of h(x) h(y), h the Hamming sequence of length w (0.54 - 0.46 cos(2 pi n
// / (w - 1))). Blocks are square.
GIMG<float>* newHammingWindow(int w, int h);

// The sum of n gains in double, in four interleaved partial sums (k mod 4) added as
// (s0 + s1) + (s2 + s3): a fixed order that does not wait on one long chain of additions.
double sumOfGains(const float* gains, int n);

// Picks blocks from a distance map one after another: each time the smallest distance
// over the valid positions (the first in row order on ties), then blanks (1e20) the
// square of half-sizes rx, ry around it, so no later pick lies within it.
class GroupSearch {
 public:
  // The valid positions are the top-left (map width - bw + 1) x (map height - bh + 1).
  // rowMin / rowArg: scratch of at least the map's height.
  GroupSearch(GIMG<float>* map, int bw, int bh, int rx, int ry, float* rowMin, int* rowArg);
  // Blanks the square around (cx, cy) (map coordinates).
  void exclude(int cx, int cy);
  // The next pick: its distance, position into mx, my, and its square blanked.
  float next(int* mx, int* my);

 private:
  void rescan(int y0, int y1);
  GIMG<float>* map_;
  int validW_, validH_, rx_, ry_;
  float* rowMin_;
  int* rowArg_;
};

// Per-band accumulators: `values` planes and `weights` weight planes over the rows a
// band's blocks reach.
class BandStrips {
 public:
  struct Strip {
    int rowBegin, rows, width, values, weights;
    ScratchFloats data;
    Strip(int begin, int n, int w, int v, int wt);
    float* value(int plane, int y) const {
      return data.get() + (static_cast<std::size_t>(plane) * rows + y - rowBegin) * width;
    }
    float* weight(int plane, int y) const {
      return data.get() + (static_cast<std::size_t>(values + plane) * rows + y - rowBegin) * width;
    }
  };

  void begin(int bands, int width, int values, int weights);
  // Made on the band's thread (zeroed).
  Strip& make(const CNLBase::Band& band);
  Strip& at(int band) { return *strips_[band]; }
  // values[i] += the strips' value planes and weights[j] += their weight planes, band
  // after band at every pixel; then the strips are dropped.
  void addInto(GIMG<float>* const* values, GIMG<float>* const* weights, int height);
  void clear() { strips_.clear(); }

 private:
  std::vector<std::unique_ptr<Strip>> strips_;
  int width_ = 0, values_ = 0, weights_ = 0;
};

// The working record of one band of the sweep.
struct NLThreadBuffer {
  static constexpr int kMaxCandidates = 32;
  int candX[kMaxCandidates];  // top-left corners of the group's blocks, entry 0 the reference
  int candY[kMaxCandidates];
  float candDist[kMaxCandidates];  // their distances, entry 0 = 0
  int groupSize = 0;               // blocks in the last group
  FftBuffer spectrum;              // the group, then its spectrum, in place
  ScratchFloats gains;             // magnitudes, then gains
  ScratchFloats weight;            // the window times the group weight
  std::vector<float> rowMin;       // minima of the distance map's rows (valid region)
  std::vector<int> rowArg;         // and their first columns
  CNLBase::Band band;
  NLThreadBuffer(int bufferFloats, int blockFloats, int mapRows, const CNLBase::Band& b);

  // Starts a group at the reference (x, y) of the map whose window lies at (ox, oy):
  // slot 0, and the reference's square blanked.
  GroupSearch startGroup(GIMG<float>* map, int bw, int bh, int rx, int ry, int x, int y, int ox, int oy);
  // Picks the next block into slot k (image coordinates); returns its distance.
  float pick(GroupSearch& search, int k, int ox, int oy);
  // Slices 0 .. depth - 1 of the spectrum buffer := the group's bw x bh blocks of plane.
  void gather(const GIMG<float>& plane, int depth, int bw, int bh, int blockFloats, int paddedWidth);
};

