/*
 * Drives block matching over one to three planes: proc checks the planes, builds summed-area
 * tables of their squares, announces the sweep and runs the bands in parallel. Each band
 * transforms its search windows and reference blocks, turns their products into distance maps and
 * passes each map to the derived class through TFdoABlock. sweepBand only reads the tables, plans
 * and geometry that the bands share, so computeSSI has to finish before the first band starts.
 * Band limits follow from the geometry and the image height, not from the thread count.
 */
#include "families/denoise/nl_base.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/parallel.h"
#include "families/filters/fft_plans.h"
#include "prim/nonlocal_ops.h"

namespace {

constexpr int kErrSpectrumBuffer = 111;

// Rounds a third of the block to the nearest whole step: 8 gives 2.67 + 0.5, cut to 3, and 11
// gives 4.
int stepFor(int blockSize) { return static_cast<int>(blockSize / 3.0 + 0.5); }

}  // namespace

CNLBase::CNLBase() { makeSearchPlans(); }

CNLBase::CNLBase(int blockSize, int searchSize)
    : blockW(blockSize), blockH(blockSize), stepX(stepFor(blockSize)), stepY(stepFor(blockSize)),
      searchW(searchSize), searchH(searchSize) {
  makeSearchPlans();
}

CNLBase::~CNLBase() { releaseSsi(); }

void CNLBase::releaseSsi() {
  for (auto& s : ssi) {
    delete s;
    s = nullptr;
  }
}

void CNLBase::setDefaultGeometry() {
  blockW = blockH = 8;
  stepX = stepY = 3;
  searchW = searchH = 32;
  width = height = nSsiPlanes = 0;
  for (auto& s : ssi) s = nullptr;
}

// The plans and the padded width follow searchW and searchH as they stand at the call, so this
// must run again after either changes; sweepBand sizes its spectra from these fields.
void CNLBase::makeSearchPlans() {
  fftW = searchW;
  fftH = searchH;
  fftPadW = fftPaddedWidth(fftW);
  if (fftW < 1 || fftH < 1) return;  // a geometry the sweep refuses
  searchFwd = fftPlanForward2d(fftH, fftW);
  searchInv = fftPlanInverse2d(fftH, fftW);
}

void CNLBase::allocSsiPlanes(int w, int h, int nPlanes) {
  if (nPlanes < 1 || nPlanes > 3) return;
  // A new plane count drops all the tables, while an unchanged count keeps each table whose size
  // still matches.
  if (nPlanes != nSsiPlanes) releaseSsi();
  for (int p = 0; p < 3; ++p) {
    if (p >= nPlanes) {
      delete ssi[p];
      ssi[p] = nullptr;
      continue;
    }
    if (ssi[p] && ssi[p]->width == w && ssi[p]->height == h) continue;
    delete ssi[p];
    // Cleared before the allocation, so that if new throws the destructor does not delete the old
    // table a second time.
    ssi[p] = nullptr;
    ssi[p] = new GIMG<double>(w, h);
  }
  width = w;
  height = h;
  nSsiPlanes = nPlanes;
}

int CNLBase::computeSSI(GIMG<float>* const* planes) {
  // One plane per chunk, because each table row builds on the row above it. Rows {1, 2} and {3, 4}
  // have running sums 1, 5 and 9, 25, so the table reads 1, 5 and 10, 30.
  vl::parallelFor(nSsiPlanes, 1, [&](long p0, long p1) {
    for (long p = p0; p < p1; ++p) {
      GIMG<double>& s = *ssi[p];
      const GIMG<float>& v = *planes[p];
      const int w = std::min(width, v.roiWidth), h = std::min(height, v.roiHeight);
      for (int y = 0; y < h; ++y) {
        const float* __restrict in = v.roiRow(y);
        double* __restrict out = s.row(y);
        const double* __restrict above = y ? s.row(y - 1) : nullptr;
        double run = 0;
        for (int x = 0; x < w; ++x) {
          run += static_cast<double>(in[x]) * in[x];
          out[x] = above ? above[x] + run : run;
        }
      }
    }
  });
  return 0;
}

// The corners are inclusive: a block of 8 at (5, 0) sums to s[7][12] - s[7][4], and the terms
// above row 0 or left of column 0 drop out. The differences are taken in double and only the
// result is narrowed.
float CNLBase::blockEnergy(int p, int x, int y) const {
  const GIMG<double>& s = *ssi[p];
  const int x1 = x + blockW - 1, y1 = y + blockH - 1;
  double e = s.row(y1)[x1];
  if (x > 0 && y > 0) e += s.row(y - 1)[x - 1];
  if (x > 0) e -= s.row(y1)[x - 1];
  if (y > 0) e -= s.row(y - 1)[x1];
  return static_cast<float>(e);
}

int CNLBase::checkSweep(GIMG<float>* const* planes, int nPlanes) const {
  if (nPlanes < 1 || nPlanes > 3) return 4;
  if (blockW < 2 || blockH < 2 || stepX < 1 || stepY < 1) return 4;
  // A window of at least block + step keeps offsetX and offsetY from going negative and leaves
  // room for both references of a pair.
  if (searchW < blockW + stepX || searchH < blockH + stepY) return 4;
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  if (w < searchW || h < searchH) return 4;
  for (int p = 1; p < nPlanes; ++p)
    if (planes[p]->roiWidth != w || planes[p]->roiHeight != h) return 2;
  return 0;
}

// Spreads the groups over kTargetBands bands, rounding up, then clamps. With step 3 and window 32
// the limits are 3 and 8 groups: 180 groups ask for 2 per band and get 3, while 667 get 6. The
// inner min keeps the clamp's bounds in order when half of a tall window exceeds kBandRows.
int CNLBase::groupsPerBand(int groups) const {
  const int rowPitch = 2 * stepY;
  auto groupsFor = [&](int rows) { return std::max(1, (rows + rowPitch - 1) / rowPitch); };
  const int fewest = groupsFor(std::max(kMinBandRows, searchH / 2)), most = groupsFor(kBandRows);
  return std::clamp((groups + kTargetBands - 1) / kTargetBands, std::min(fewest, most), most);
}

int CNLBase::bandCount(int imageHeight) const {
  // Group rows start below this limit: 1080 rows and step 3 give 1078, hence 180 groups at pitch 6
  // and, with 3 per band, 60 bands.
  const int rowLimit = imageHeight - stepY + 1, rowPitch = 2 * stepY;
  const int groups = std::max(0, (rowLimit + rowPitch - 1) / rowPitch);
  const int perBand = groupsPerBand(groups);
  return (groups + perBand - 1) / perBand;
}

CNLBase::Band CNLBase::band(int imageHeight, int index) const {
  const int rowLimit = imageHeight - stepY + 1, rowPitch = 2 * stepY;
  const int groups = std::max(0, (rowLimit + rowPitch - 1) / rowPitch);
  const int perBand = groupsPerBand(groups);
  Band b;
  b.index = index;
  b.firstGroup = index * perBand;
  b.endGroup = std::min(groups, b.firstGroup + perBand);
  // Must stay the same clamp as in sweepBand, so that the rows claimed here cover the windows read
  // there. With the default geometry and height 1080, band 1 holds groups 3 to 5: y0 runs from 18
  // to 30, the origins from 8 to 20, and the rows from 8 to 51, which overlaps band 0.
  auto originY = [&](int y0) { return std::clamp(y0 - offsetY(), 0, imageHeight - searchH); };
  b.rowBegin = originY(b.firstGroup * rowPitch);
  b.rowEnd = std::min(imageHeight, originY((b.endGroup - 1) * rowPitch) + searchH);
  return b;
}

int CNLBase::proc(GIMG<float>* const* planes, int nPlanes) {
  if (int refused = checkSweep(planes, nPlanes)) return refused;
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  allocSsiPlanes(w, h, nPlanes);
  computeSSI(planes);
  const int bands = bandCount(h);
  beginSweep(bands, w, h);
  vl::parallelFor(bands, 1, [&](long b0, long b1) {
    for (long b = b0; b < b1; ++b) sweepBand(planes, nPlanes, band(h, static_cast<int>(b)));
  });
  return 0;
}

void CNLBase::sweepBand(GIMG<float>* const* planes, int nPlanes, const Band& b) {
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  const int validW = searchW - blockW + 1, validH = searchH - blockH + 1;
  const std::size_t specFloats = static_cast<std::size_t>(fftH) * fftPadW;
  // Spectra sit in slots of whole cache lines, so every slot has the planning alignment.
  const std::size_t slot = (specFloats + 15) & ~static_cast<std::size_t>(15);
  GIMG<float> map(searchW, searchH);
  FftBuffer windows(slot * nPlanes, kErrSpectrumBuffer);
  // Reference spectra by column side j and row i, per plane: the right-hand references of
  // one column position are the left-hand ones of the next, so each is transformed once.
  FftBuffer references(slot * 4 * nPlanes, kErrSpectrumBuffer);
  FftBuffer product(slot, kErrSpectrumBuffer);
  auto refSpectrum = [&](int side, int i, int p) { return references.get() + ((side * 2 + i) * nPlanes + p) * slot; };
  // The energies of every block position within the band's rows, looked up by each window.
  const int energyRows = std::max(0, b.rowEnd - blockH + 1 - b.rowBegin), energyW = w - blockW + 1;
  const std::size_t energyPlane = static_cast<std::size_t>(energyRows) * energyW;
  std::vector<float> bandEnergy(energyPlane * nPlanes);
  for (int p = 0; p < nPlanes; ++p)
    for (int y = 0; y < energyRows; ++y) {
      float* __restrict row = bandEnergy.data() + p * energyPlane + static_cast<std::size_t>(y) * energyW;
      for (int x = 0; x < energyW; ++x) row[x] = blockEnergy(p, x, b.rowBegin + y);
    }
  // The destructor hands the record back even when a block throws partway through the band.
  struct Record {
    CNLBase* owner;
    void* p;
    ~Record() { owner->deleteThreadBuffer(p); }
  } record{this, newThreadBuffer(b)};

  // FFTW does not normalise, so a forward and inverse pair multiplies by the sample count; the -2
  // of the distance formula is divided by it here.
  const float scale = -2.0f / static_cast<float>(searchW * searchH);
  const int offX = offsetX(), offY = offsetY();
  for (int g = b.firstGroup; g < b.endGroup; ++g) {
    const int y0 = g * 2 * stepY;
    int left = 0;  // the side whose spectra hold the left-hand references
    // The position moves by one step although it serves two reference columns, so an inner column
    // is handed out twice: as the right side of one window and the left side of the next.
    for (int x = 0; x < w - 2 * stepX + 1; x += stepX) {
      const int originX = std::clamp(x - offX, 0, w - searchW);
      const int originY = std::clamp(y0 - offY, 0, h - searchH);
      for (int p = 0; p < nPlanes; ++p) {
        // Rows lie fftPadW apart because the in-place transform needs room for its extra complex
        // column.
        float* spec = windows.get() + p * slot;
        for (int r = 0; r < searchH; ++r)
          std::memcpy(spec + r * fftPadW, planes[p]->roiRow(originY + r) + originX, sizeof(float) * searchW);
        fftwf_execute_dft_r2c(searchFwd, spec, reinterpret_cast<fftwf_complex*>(spec));
      }
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
          // Clamping can repeat a reference: with w = 100, block 8 and step 3, x = 93 puts both
          // columns at 92.
          const int refY = std::min(y0 + i * stepY, h - blockH);
          const int refX = std::min(x + j * stepX, w - blockW);
          const int side = j == 0 ? left : 1 - left;
          // After the first column only the right side is new. Its refX equals the left refX of
          // the next position, even when clamped, so swapping the sides is enough.
          const bool transform = j == 1 || x == 0;
          float refEnergy = 0.0f;
          for (int p = 0; p < nPlanes; ++p) {
            const float refE = blockEnergy(p, refX, refY);
            float* ref = refSpectrum(side, i, p);
            if (transform) {
              // An earlier in-place transform may have filled the whole slot, so it is zeroed
              // before the block is written.
              std::fill(ref, ref + specFloats, 0.0f);
              for (int r = 0; r < blockH; ++r) {
                const float* src = planes[p]->roiRow(refY + blockH - 1 - r) + refX;
                for (int c = 0; c < blockW; ++c) ref[r * fftPadW + c] = src[blockW - 1 - c];
              }
              fftwf_execute_dft_r2c(searchFwd, ref, reinterpret_cast<fftwf_complex*>(ref));
            }
            float* corr = product.get();
            // The turned block makes this product a correlation whose columns are shifted by
            // blockW - 1. The circular wrap reaches only the columns before that shift: with block
            // 8 and window 32, columns 7 to 31 are read and hold no wrapped terms. The result has
            // its own buffer because the inverse overwrites it, while both spectra are needed
            // again.
            prim::mulComplex32fc(ref, windows.get() + p * slot, corr, static_cast<int>(specFloats / 2));
            fftwf_execute_dft_c2r(searchInv, reinterpret_cast<fftwf_complex*>(corr), corr);
            // map := sum over the planes of refE + E(block) - 2 corr (E = 0 outside the
            // valid positions); the first plane writes, the others add.
            const float* be = bandEnergy.data() + p * energyPlane + originX;
            for (int r = 0; r < searchH; ++r) {
              float* __restrict d = map.row(r);
              const int c0 = r < validH ? validW : 0;
              if (r < validH) {
                const float* __restrict er = be + static_cast<std::size_t>(originY - b.rowBegin + r) * energyW;
                const float* __restrict cr = corr + (r + blockW - 1) * fftPadW + blockW - 1;
                if (p == 0)
                  for (int c = 0; c < validW; ++c) d[c] = (refE + er[c]) + cr[c] * scale;
                else
                  for (int c = 0; c < validW; ++c) d[c] += (refE + er[c]) + cr[c] * scale;
              }
              if (p == 0)
                std::fill(d + c0, d + searchW, refE);
              else
                for (int c = c0; c < searchW; ++c) d[c] += refE;
            }
            refEnergy += refE;
          }
          // The map can be spoiled by the callee, since plane 0 writes each sample afresh for the
          // next reference.
          TFdoABlock(record.p, refX, refY, originX, originY, refEnergy, &map);
        }
      left = 1 - left;
    }
  }
  map.release();
}
