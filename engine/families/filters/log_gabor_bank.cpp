/*
 * Denoises an 8-bit image by shrinking its responses to a bank of oriented band-pass filters held
 * in the frequency domain. setImage splits the image into a low-pass and a high-pass plane;
 * measureNoise gathers response magnitudes of the high-pass plane into histograms,
 * computeThresholds turns these into one threshold per scale, and filterNoise shrinks the
 * responses tile by tile and adds the low-pass plane back. An image must therefore be set before
 * measuring or filtering. Measuring is optional, as filterNoise otherwise works with the
 * thresholds already stored. Tiles run in parallel, each worker with its own buffers.
 */
#include "families/filters/log_gabor_bank.h"

#include <fftw3.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "foundation/frame_copy.h"
#include "foundation/parallel.h"
#include "foundation/plane_border.h"
#include "foundation/plane_histogram.h"
#include "families/filters/plane_taper.h"
#include "families/filters/fft_plans.h"
#include "families/filters/row_column_gauss.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "prim/median.h"

namespace {

constexpr int kTile = LogGaborBank::kTile;
constexpr int kScales = LogGaborBank::kScales;
constexpr int kPad = LogGaborBank::kPad;
constexpr std::size_t kArea = static_cast<std::size_t>(kTile) * kTile;
constexpr int kRealStep = kTile * static_cast<int>(sizeof(float));
// The inverse transforms are unscaled: the spectrum is divided by the tile area (a power
// of two, so exactly) once after the forward transform.
constexpr float kInverseScale = 1.0f / static_cast<float>(kArea);
constexpr int kOverlap = 30;  // tile margin left of and above each filtered block

// fftwf_malloc'd floats of one tile worker.
class TileBuffer {
 public:
  // fftwf_malloc returns memory aligned for FFTW's SIMD code, which a plan made on such memory
  // expects of the arrays passed to fftwf_execute_dft.
  explicit TileBuffer(std::size_t floats) : data_(static_cast<float*>(fftwf_malloc(sizeof(float) * floats))) {
    if (!data_) throw MemoryException();
  }
  ~TileBuffer() { fftwf_free(data_); }
  // A copy would free the same block twice.
  TileBuffer(const TileBuffer&) = delete;
  TileBuffer& operator=(const TileBuffer&) = delete;
  float* get() const { return data_; }

 private:
  float* data_;
};

// Work planes of one tile: the spectrum and one response (complex), a real tile.
struct TileWork {
  // Complex planes hold interleaved real and imaginary parts, hence two floats per sample. The
  // separate magnitude plane lets filterNoise keep its running sum in real while it computes the
  // magnitudes of the next response.
  TileBuffer spectrum{2 * kArea}, response{2 * kArea}, real{kArea}, magnitude{kArea};
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kArea);  // quantised magnitudes
  fftwf_complex* c(const TileBuffer& b) const { return reinterpret_cast<fftwf_complex*>(b.get()); }
};

// spectrum := the scaled forward transform of the real tile.
void forwardTile(const float* real, TileWork& w, fftwf_plan forward) {
  float* s = w.spectrum.get();
  for (std::size_t i = 0; i < kArea; ++i) {
    s[2 * i] = real[i];
    s[2 * i + 1] = 0.0f;
  }
  // The transform runs in place, and the input tile is no longer needed afterwards, so callers
  // reuse real for other data.
  fftwf_execute_dft(forward, w.c(w.spectrum), w.c(w.spectrum));
  for (std::size_t i = 0; i < 2 * kArea; ++i) s[i] *= kInverseScale;
}

// response := the inverse transform of filter x spectrum.
void respond(const float* filter, TileWork& w, fftwf_plan inverse) {
  const float* __restrict s = w.spectrum.get();
  float* __restrict r = w.response.get();
  // The filter is real, so one factor scales both parts. It covers only one side of the spectrum,
  // which makes the response complex: its magnitude measures local strength regardless of phase,
  // and its real part is the filtered signal.
  for (std::size_t i = 0; i < kArea; ++i) {
    r[2 * i] = filter[i] * s[2 * i];
    r[2 * i + 1] = filter[i] * s[2 * i + 1];
  }
  fftwf_execute_dft(inverse, w.c(w.response), w.c(w.response));
}

// m[i] = |response[i]| over the tile (correctly rounded square roots, four at a time).
void magnitudes(const float* response, float* m) {
  for (std::size_t i = 0; i < kArea; i += 4) {
    const __m128 a = _mm_loadu_ps(response + 2 * i), b = _mm_loadu_ps(response + 2 * i + 4);
    // The shuffles separate four interleaved pairs: elements 0 and 2 of a and b give the real
    // parts, elements 1 and 3 the imaginary ones.
    const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(m + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
  }
}

// One TileWork serves all tiles of a chunk, so a buffer still holds the previous tile's data when
// body starts, and body must fill it before reading it.
template <class Fn>
void runTiles(long count, Fn&& body) {
  vl::parallelChunks(count, 1, [&](long, long begin, long end) {
    TileWork work;
    for (long t = begin; t < end; ++t) body(t, work);
  });
}

}  // namespace

LogGaborBank::LogGaborBank(int nOrient) : nOrient_(nOrient) {
  if (nOrient < 4 || nOrient > 12)
    throw std::invalid_argument("LogGaborBank: the orientation count must lie in 4..12");
  try {
    filters_.assign(static_cast<std::size_t>(kScales * nOrient) * kArea, 0.0f);
    sums_.assign(static_cast<std::size_t>(kScales) * kArea, 0.0f);
  } catch (const std::bad_alloc&) {
    // Callers then see the same exception type as for a failed plane allocation.
    throw MemoryException();
  }
  buildFilters();
  fftPlanComplex2d(kTile, kTile, true);
  fftPlanComplex2d(kTile, kTile, false);
}

LogGaborBank::~LogGaborBank() {
  freePlaneImage(&output_);
  freePlaneImage(&highpass_);
  freePlaneImage(&lowpass_);
}

void LogGaborBank::buildFilters() {
  const double pi = 3.14159265358979323846;
  const double sigmaTheta = pi / nOrient_ / kAngleSpacingOverSigma;
  const double logSigma = std::log(kRadialSigmaRatio);
  for (int i = 0; i < kTile; ++i)
    for (int j = 0; j < kTile; ++j) {
      // Frequencies are scaled so that -1 is the Nyquist frequency and the centre sample is zero
      // frequency.
      const double x = 2.0 * j / kTile - 1.0, y = 2.0 * i / kTile - 1.0;
      const bool centre = i == kTile / 2 && j == kTile / 2;
      const double r = centre ? 1.0 : std::sqrt(x * x + y * y);
      const double theta = std::atan2(-y, x);
      const double st = std::sin(theta), ct = std::cos(theta);
      // Moves zero frequency from the centre of the tile to index 0, where FFTW keeps it: row
      // kTile / 2 goes to row 0, and row 0 to row kTile / 2.
      const std::size_t at = static_cast<std::size_t>((i + kTile / 2) % kTile) * kTile + (j + kTile / 2) % kTile;
      for (int o = 0; o < nOrient_; ++o) {
        const double phi = o * pi / nOrient_;
        const double sp = std::sin(phi), cp = std::cos(phi);
        // The atan2 of the sine and cosine of the difference wraps the angular distance into
        // 0..pi: directions of -170 and 170 degrees are 20 degrees apart, not 340.
        const double d = std::fabs(std::atan2(st * cp - ct * sp, ct * cp + st * sp));
        const double spread = std::exp(-d * d / (2.0 * sigmaTheta * sigmaTheta));
        for (int s = 0; s < kScales; ++s) {
          const double wavelength = kMinWavelength * std::pow(kScaleRatio, s);
          // The logarithm is 0, and the filter at its peak, where r = 2 / wavelength: a wavelength
          // of 8 pixels peaks at r = 0.25, an eighth of a cycle per pixel.
          const double l = std::log(r * wavelength / 2.0);
          const double radial = centre ? 0.0 : std::exp(-(l * l) / (2.0 * logSigma * logSigma));
          filters_[filterOffset(s, o) + at] = static_cast<float>(radial * kFilterGain * spread);
        }
      }
    }
  // Sums over orientations of the coarser scales, accumulated in float from the finest
  // scale of each sum upwards.
  for (int from = 0; from < kScales; ++from) {
    float* sum = sums_.data() + static_cast<std::size_t>(from) * kArea;
    for (int s = from; s < kScales; ++s)
      for (int o = 0; o < nOrient_; ++o) {
        const float* f = filter(s, o);
        for (std::size_t k = 0; k < kArea; ++k) sum[k] += f[k];
      }
  }
}

int LogGaborBank::setImage(const PlaneImage<uint8_t>& image) {
  const int w = image.size.width, h = image.size.height;
  // Rejected input leaves the planes and the size of the previous image in place.
  if (!image.data || w <= 0 || h <= 0) return 0;
  const int pw = w + 2 * kPad, ph = h + 2 * kPad;
  ensurePlaneImageSize(&lowpass_, pw, ph);
  ensurePlaneImageSize(&highpass_, pw, ph);
  ensurePlaneImageSize(&output_, w, h);
  width_ = w;
  height_ = h;

  PlaneHolder<PlaneImage<uint8_t>> a;
  allocPlaneImage(a.get(), pw, ph);
  prim::copy(image.data, image.step, a->row(kPad) + kPad, a->step, image.size);
  // The replicated border gives the median and Gaussian kernels real neighbours at the image edge,
  // and filterNoise reads a little of it right of and below the image.
  replicateBorder(a.get(), kPad, kPad, kPad, kPad);
  const prim::Size inner1{pw - 2, ph - 2};
  if (prefilterMode == 1) {
    // The mean of the 3 x 1 and the 1 x 3 median inside a one-pixel frame, ties to even.
    PlaneHolder<PlaneImage<uint8_t>> horiz, vert;
    allocPlaneImage(horiz.get(), pw, ph);
    allocPlaneImage(vert.get(), pw, ph);
    // Both medians read a and write planes of their own, so a can take the result only after both
    // are done.
    prim::filterMedianHoriz(a->row(1) + 1, a->step, horiz->row(1) + 1, horiz->step, inner1, 3);
    prim::filterMedianVert(a->row(1) + 1, a->step, vert->row(1) + 1, vert->step, inner1, 3);
    for (int y = 1; y < ph - 1; ++y) {
      const uint8_t* hr = horiz->row(y);
      const uint8_t* vr = vert->row(y);
      uint8_t* d = a->row(y);
      for (int x = 1; x < pw - 1; ++x) {
        const int s = hr[x] + vr[x];
        // Only odd sums need rounding: 5 gives (5 + 0) >> 1 = 2 and 7 gives (7 + 1) >> 1 = 4, so
        // 2.5 and 3.5 both go to the even neighbour.
        d[x] = static_cast<uint8_t>((s + ((s >> 1) & 1)) >> 1);
      }
    }
  }

  // Taken after the prefilter, so the low-pass and high-pass planes add up to the prefiltered
  // image, not to the input.
  PlaneHolder<PlaneImage<float>> f;
  allocPlaneImage(f.get(), pw, ph);
  prim::convert<uint8_t, float>(a->data, a->step, f->data, f->step, a->size);
  if (lowpassMode >= 1 && lowpassMode <= 3) {
    const int k = lowpassMode + 1;  // median of 5, 7, 9 over the region inset by 2, 3, 4
    PlaneHolder<PlaneImage<uint8_t>> m;
    allocPlaneImage(m.get(), pw, ph);
    prim::filterMedian(a->row(k) + k, a->step, m->row(k) + k, m->step, prim::Size{pw - 2 * k, ph - 2 * k},
                       prim::Size{2 * k + 1, 2 * k + 1}, k, k);
    // The median leaves the outer k rows and columns of m unwritten; they are filled from a, which
    // makes the high-pass part 0 there.
    copyBorderFrame(a.get(), m.get(), k, k);
    prim::convert<uint8_t, float>(m->data, m->step, lowpass_.data, lowpass_.step, m->size);
  } else {
    // Modes 4..8 select sigma 1, 2.5, 4, 2, 5 (kernels 1..5); any other mode sigma 4.
    const int selector = lowpassMode >= 4 && lowpassMode <= 8 ? lowpassMode - 3 : 3;
    // Whatever this call leaves in highpass_ is overwritten by the difference below.
    planefilter::filterRowColumn32f(*f, lowpass_, selector, highpass_);
    // The unfiltered frame of eight pixels is the image itself (no high-pass part).
    copyBorderFrame(f.get(), &lowpass_, 8, 8);
  }
  vl::parallelRows(ph, pw, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const float* fr = f->row(y);
      const float* lr = lowpass_.row(y);
      float* hr = highpass_.row(y);
      for (int x = 0; x < pw; ++x) hr[x] = fr[x] - lr[x];
    }
  });
  return 1;
}

int LogGaborBank::resetStatistics() {
  tileCount = 0;
  std::memset(histogram, 0, sizeof(histogram));
  // With thresholds of 0 the shrinkage in filterNoise reduces to the plain gain, limited to
  // minGain..maxGain.
  std::fill(threshold, threshold + kScales, 0.0f);
  return 1;
}

int LogGaborBank::measureNoise(const PlaneImage<uint8_t>& image) {
  setImage(image);
  return measureNoise();
}

int LogGaborBank::measureNoise() {
  if (width_ <= 0) return 0;
  // Each measurement starts afresh; histograms of several images are not added up.
  resetStatistics();
  const int w = width_, h = height_;
  const int nCols = std::max(1, w / kTile), nRows = std::max(1, h / kTile);
  const int extentW = std::min(w, kTile), extentH = std::min(h, kTile);
  // With more than four tiles in a direction every second one is measured: 7 columns use 0, 2, 4
  // and 6, so usedCols = (7 + 1) / 2 = 4.
  const int colStep = nCols > 4 ? 2 : 1, rowStep = nRows > 4 ? 2 : 1;
  const int usedCols = (nCols + colStep - 1) / colStep, usedRows = (nRows + rowStep - 1) / rowStep;
  const long tiles = static_cast<long>(usedCols) * usedRows;
  // Each tile counts into its own block, so the workers need no lock, and the integer sums below
  // come out the same in any order.
  std::vector<uint32_t> partial(static_cast<std::size_t>(tiles) * kScales * 256, 0u);
  // Both plans are obtained before the tiles start, because FFTW allows concurrent execution of a
  // plan but by default not concurrent planning.
  const fftwf_plan forward = fftPlanComplex2d(kTile, kTile, true);
  const fftwf_plan inverse = fftPlanComplex2d(kTile, kTile, false);
  const IppiSize extent{extentW, extentH};
  runTiles(tiles, [&](long t, TileWork& work) {
    const int c = static_cast<int>(t % usedCols) * colStep, r = static_cast<int>(t / usedCols) * rowStep;
    float* real = work.real.get();
    // An image smaller than a tile fills only part of it; the rest must be zero and not an earlier
    // tile's data.
    std::fill(real, real + kArea, 0.0f);
    prim::copy(highpass_.row(kPad + r * kTile) + kPad + c * kTile, highpass_.step, real, kRealStep, extent);
    forwardTile(real, work, forward);
    uint32_t* hist = partial.data() + static_cast<std::size_t>(t) * kScales * 256;
    for (int s = 0; s < kScales; ++s)
      for (int o = 0; o < nOrient_; ++o) {
        respond(filter(s, o), work, inverse);
        // The spectrum already holds the tile, so real is free to take the magnitudes.
        magnitudes(work.response.get(), real);
        // All orientations of a scale share one histogram. computeThresholds divides by the same
        // histScale, so the scale must not change between measuring and that call.
        scaleToHistogram8u(real, kRealStep, &extent, hist + s * 256, work.bytes.data(), kTile, histScale[s]);
      }
  });
  for (long t = 0; t < tiles; ++t)
    for (int s = 0; s < kScales; ++s)
      for (int b = 0; b < 256; ++b) histogram[s][b] += partial[(static_cast<std::size_t>(t) * kScales + s) * 256 + b];
  tileCount = static_cast<int>(tiles);
  return 1;
}

int LogGaborBank::computeThresholds() {
  if (tileCount < 1) return 0;
  for (int s = 0; s < kScales; ++s) {
    uint64_t total = 0;
    for (uint32_t n : histogram[s]) total += n;
    const double target = static_cast<double>(quantile[s]) * static_cast<double>(total);
    // Stays at 256, one past the last bin, when the target is never reached, as with a quantile
    // above 1.
    int k = 256;
    uint64_t running = 0;
    for (int b = 0; b < 256; ++b) {
      running += histogram[s][b];
      // Takes the first bin at which the running count reaches the target: with counts 300, 150,
      // 100, ... of 1000 and quantile 0.5 the sums are 300, 450, 550, so k = 2; a histScale of 4
      // then gives a threshold of 0.5.
      if (static_cast<double>(running) >= target) {
        k = b;
        break;
      }
    }
    threshold[s] = static_cast<float>(k) / histScale[s];
  }
  return 1;
}

int LogGaborBank::filterNoise(const PlaneImage<uint8_t>& image) {
  setImage(image);
  return filterNoise();
}

int LogGaborBank::filterNoise() {
  if (width_ <= 0) return 0;
  // Existing statistics replace the stored thresholds on every run, so thresholds set by hand last
  // only while tileCount is 0.
  if (tileCount > 0) computeThresholds();
  const int w = width_, h = height_;
  // Rounded up so that a partial block at the right or bottom edge is filtered too.
  const int nCols = (w + kStep - 1) / kStep, nRows = (h + kStep - 1) / kStep;
  const fftwf_plan forward = fftPlanComplex2d(kTile, kTile, true);
  const fftwf_plan inverse = fftPlanComplex2d(kTile, kTile, false);
  // Scales fs .. ls - 1 are shrunk, those from ls on are added unchanged, and those below fs are
  // left out of the result: with 1 and 3, scale 0 is dropped and scales 1 and 2 are shrunk.
  const int fs = std::clamp(firstScale, 0, kScales), ls = std::clamp(lastScale, 0, kScales);
  runTiles(static_cast<long>(nCols) * nRows, [&](long t, TileWork& work) {
    const int x0 = static_cast<int>(t % nCols) * kStep, y0 = static_cast<int>(t / nCols) * kStep;
    // The window at image position (x0 - 30, y0 - 30), clamped to columns 0 .. w + 1 and
    // rows 0 .. h + 1 of the image (the padded high-pass part holds those).
    float* real = work.real.get();
    int cols[kTile];
    for (int i = 0; i < kTile; ++i) cols[i] = kPad + std::clamp(x0 - kOverlap + i, 0, w + 1);
    for (int i = 0; i < kTile; ++i) {
      const float* src = highpass_.row(kPad + std::clamp(y0 - kOverlap + i, 0, h + 1));
      float* d = real + static_cast<std::size_t>(i) * kTile;
      for (int j = 0; j < kTile; ++j) d[j] = src[cols[j]];
    }
    const IppiSize tileSize{kTile, kTile};
    const IppiRect middle{16, 16, kTile - 32, kTile - 32};
    // The transform treats the tile as periodic, so a jump between opposite edges would spread
    // into the result. The kept block starts at 30, 14 samples inside the rectangle that starts at
    // 16.
    taperOutsideRect32f(real, kRealStep, &tileSize, &middle, 16);
    forwardTile(real, work, forward);

    std::fill(real, real + kArea, 0.0f);
    for (int s = fs; s < ls; ++s) {
      const float thr = threshold[s], g = gain[s], lo = minGain[s], hi = maxGain[s];
      for (int o = 0; o < nOrient_; ++o) {
        respond(filter(s, o), work, inverse);
        const float* __restrict resp = work.response.get();
        const float* __restrict mag = work.magnitude.get();
        float* __restrict acc = real;
        magnitudes(resp, work.magnitude.get());
        for (std::size_t i = 0; i < kArea; ++i) {
          const float m = mag[i];
          // With g = 1 and thr = 1 a magnitude of 4 gets the factor 0.75, while 0.5 gives -1 and
          // is raised to lo.
          const float k = std::min(std::max((m - thr) * g / m, lo), hi);
          // A zero magnitude makes the quotient above infinite or NaN, so the sum takes 0 there
          // instead.
          acc[i] += m > 0.0f ? k * resp[2 * i] : 0.0f;
        }
      }
    }
    if (ls < kScales) {
      // The transform is linear, so one inverse transform of the summed filters replaces one per
      // scale and orientation.
      respond(sumFrom(ls), work, inverse);
      const float* resp = work.response.get();
      for (std::size_t i = 0; i < kArea; ++i) real[i] += resp[2 * i];
    }
    const IppiSize block{std::min(kStep, w - x0), std::min(kStep, h - y0)};
    // Blocks of different tiles do not overlap, so the workers can write output_ without a lock.
    prim::copy(real + kOverlap * kTile + kOverlap, kRealStep, output_.row(y0) + x0, output_.step, block);
  });
  // The high-pass and low-pass planes are only read here, so filterNoise can run again with other
  // gains without a new setImage.
  vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const float* l = lowpass_.row(kPad + y) + kPad;
      float* o = output_.row(y);
      for (int x = 0; x < w; ++x) o[x] += l[x];
    }
  });
  return 1;
}

int LogGaborBank::setQuantiles(const float* values) {
  // The caller's array must hold kScales values. They take effect at the next computeThresholds.
  std::copy(values, values + kScales, quantile);
  return kScales;
}

int LogGaborBank::getState(LogGaborState* st) const {
  st->tileCount = tileCount;
  st->prefilterMode = prefilterMode;
  for (int s = 0; s < kScales; ++s) {
    st->quantile[s] = quantile[s];
    st->gain[s] = gain[s];
    st->minGain[s] = minGain[s];
    st->maxGain[s] = maxGain[s];
    st->threshold[s] = threshold[s];
    st->histScale[s] = histScale[s];
    // A null pointer skips that scale's histogram; any other must have room for the whole row of
    // counters.
    if (st->histogram[s]) std::memcpy(st->histogram[s], histogram[s], sizeof(histogram[s]));
  }
  return 1;
}

int LogGaborBank::setState(const LogGaborState* st) {
  // With a positive tileCount the next filterNoise recomputes the thresholds from the histograms
  // and quantiles, so the copied thresholds last only if tileCount is 0. A scale whose histogram
  // pointer is null keeps this bank's own counts. The low-pass mode and the range of shrunken
  // scales are not part of the state.
  tileCount = st->tileCount;
  prefilterMode = st->prefilterMode;
  for (int s = 0; s < kScales; ++s) {
    quantile[s] = st->quantile[s];
    gain[s] = st->gain[s];
    minGain[s] = st->minGain[s];
    maxGain[s] = st->maxGain[s];
    threshold[s] = st->threshold[s];
    histScale[s] = st->histScale[s];
    if (st->histogram[s]) std::memcpy(histogram[s], st->histogram[s], sizeof(histogram[s]));
  }
  return 1;
}
