// CNLBase: the sweep shared by the non-local (block-matching) denoisers.
//
// It walks a grid of reference blocks over one to three float planes and, for every
// reference block, computes in one pass the squared distance to every block position of
// a square search window around it, then hands that distance map to the derived class
// (TFdoABlock), which selects similar blocks and filters them.
//
// Distances: |ref|^2 + |blk|^2 - 2 <ref, blk>, the correlation for the whole window from
// one forward FFT of the (180-degree turned, zero-padded) reference block, a complex
// product with the window's spectrum and one inverse FFT; the block energies from
// summed-area tables of the squared planes, kept in double so that large bright planes
// keep their precision.
//
// Geometry: reference blocks are visited in group rows y0 = 0, 2 stepY, 4 stepY, ... and
// column positions x = 0, stepX, 2 stepX, ...; each (x, y0) places a searchW x searchH
// window (centred on its 2 x 2 group of references, clamped into the image) and serves
// the four references (x + j stepX, y0 + i stepY), i, j in {0, 1}, clamped so that the
// last blocks touch the right and bottom borders.
//
// Parallel sweep: the group rows are cut into bands laid out from the image geometry
// alone (see kTargetBands), run as parallel chunks; each band gets its
// own record from the derived class and its own maps and spectra. A failure in a band
// stops the sweep and the lowest failed band's exception reaches proc's caller.
#pragma once
#include <fftw3.h>

#include "foundation/img.h"

class CNLBase {
 public:
  // One band of the sweep: group rows [firstGroup, endGroup) and the image rows
  // [rowBegin, rowEnd) that its search windows (and so every block it hands out) cover.
  struct Band {
    int index;
    int firstGroup, endGroup;
    int rowBegin, rowEnd;
  };
  // Bands: about kTargetBands of them, so that busy cores leave no idle ones waiting on
  // a long last band; each of kMinBandRows (or half the window, so that a band's strip
  // stays within three times its rows) to kBandRows image rows.
  static constexpr int kTargetBands = 128;
  static constexpr int kMinBandRows = 12;
  static constexpr int kBandRows = 48;

  int blockW = 8, blockH = 8;
  int stepX = 3, stepY = 3;
  int searchW = 32, searchH = 32;
  int width = 0, height = 0;  // of the summed-area tables held
  int nSsiPlanes = 0;
  GIMG<double>* ssi[3] = {};  // summed-area tables of the squared planes
  int fftW = 0, fftH = 0, fftPadW = 0;
  fftwf_plan searchFwd = nullptr;  // from the process-wide plan cache, not owned
  fftwf_plan searchInv = nullptr;

  // Block 8, step 3, search 32.
  CNLBase();
  // Block blockSize, step (int)(blockSize / 3.0 + 0.5), search searchSize.
  CNLBase(int blockSize, int searchSize);
  virtual ~CNLBase();
  CNLBase(const CNLBase&) = delete;
  CNLBase& operator=(const CNLBase&) = delete;

  // The default geometry (8, 3, 32), no tables held, no plans.
  void setDefaultGeometry();
  // fftW x fftH := searchW x searchH and the two in-place 2-D plans of that shape.
  // Throws kErrFftBuffer / 106 (plan buffer, plan).
  void makeSearchPlans();
  // Keeps, replaces or allocates the tables for nPlanes (1 .. 3; others change nothing)
  // planes of width x height.
  void allocSsiPlanes(int width, int height, int nPlanes);
  // ssi[p] := summed-area table of planes[p]^2 for p < nSsiPlanes. Returns 0.
  int computeSSI(GIMG<float>* const* planes);
  // The summed squares of the block at (x, y) in table p (x, y >= 0).
  float blockEnergy(int p, int x, int y) const;

  // 0 when the sweep would run on these planes; 4 for a plane count outside 1 .. 3, a
  // plane smaller than the search window, a block below 2, a window narrower than
  // block + step (either axis) or a step below 1; 2 when a plane's size differs from
  // the first's.
  int checkSweep(GIMG<float>* const* planes, int nPlanes) const;
  // The check, the tables and the sweep. Returns the check's refusal with nothing
  // changed, else 0. Throws what the bands throw (111: spectrum buffers; the image codes;
  // the derived class's).
  int proc(GIMG<float>* const* planes, int nPlanes);

  // The band layout of a sweep over a plane of this height (geometry only).
  int bandCount(int imageHeight) const;
  int groupsPerBand(int groups) const;
  Band band(int imageHeight, int index) const;
  // Offsets that centre the window on a 2 x 2 group of references.
  int offsetX() const { return (searchW - blockW - stepX) / 2; }
  int offsetY() const { return (searchH - blockH - stepY) / 2; }

 protected:
  // Called on the calling thread before the bands run.
  virtual void beginSweep(int /*bands*/, int /*imageWidth*/, int /*imageHeight*/) {}
  // The working record of one band, made on the band's thread.
  virtual void* newThreadBuffer(const Band& band) = 0;
  // One reference block at (x, y), its window at (originX, originY); the map may be
  // overwritten. The result is not looked at.
  virtual int TFdoABlock(void* record, int x, int y, int originX, int originY, float refEnergy,
                         GIMG<float>* distanceMap) = 0;
  virtual void deleteThreadBuffer(void* record) = 0;

 private:
  void sweepBand(GIMG<float>* const* planes, int nPlanes, const Band& b);
  void releaseSsi();
};
