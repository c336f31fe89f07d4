// A wavelet-style noise filter for one 8-bit plane built on a bank of log-Gabor filters
// applied in the frequency domain, on 128 x 128 tiles.
//
// setImage splits the image (padded by 16 replicated pixels on every side) into a
// low-pass part (a square median or a 17-tap Gaussian, by lowpassMode) and the high-pass
// rest. measureNoise histograms, per scale, the magnitudes of the filter responses of
// the high-pass part over sample tiles; computeThresholds turns a quantile of each
// histogram into a noise threshold. filterNoise rebuilds the high-pass part tile by tile
// (tiles 68 pixels apart, tapered outside their middle 96 x 96) from its responses, each
// shrunk by the gain clamp((m - threshold) x gain / m, minGain, maxGain) of its magnitude
// m, and adds the low-pass part back: the result is the float plane output().
//
// Statistics persist between images until resetStatistics, measureNoise or setState.
// Filtering and measuring run over tiles in parallel (vl::parallelChunks) with the same
// result for any thread count; one bank must not be used by two threads at once. The
// FFTs are FFTW plans from the engine's plan cache (families/filters/fft_plans.h).
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/plane_image.h"

// Statistics and shrink settings of a bank, for export and import (entries past the
// bank's scale count are not used).
struct LogGaborState {
  float quantile[8];
  float gain[8];
  float minGain[8];
  float maxGain[8];
  int tileCount;
  float threshold[8];
  float histScale[8];
  uint32_t* histogram[8];  // caller-owned buffers of 256 counts (null: not copied)
  int prefilterMode;
};

class LogGaborBank {
 public:
  static constexpr int kTile = 128;   // FFT tile side
  static constexpr int kScales = 4;   // number of scales
  static constexpr int kPad = 16;     // replicated band around the image
  static constexpr int kStep = 68;    // distance of the filtered tiles
  static constexpr double kScaleRatio = 2.75;
  static constexpr double kMinWavelength = 2.0;
  static constexpr double kRadialSigmaRatio = 0.55;
  static constexpr double kAngleSpacingOverSigma = 1.6;
  static constexpr double kFilterGain = 0.8630713826833621;

  // nOrient orientations, 4..12 (std::invalid_argument otherwise). Builds the filters;
  // throws MemoryException when memory runs out.
  explicit LogGaborBank(int nOrient);
  ~LogGaborBank();
  LogGaborBank(const LogGaborBank&) = delete;
  LogGaborBank& operator=(const LogGaborBank&) = delete;

  // Splits the image into the low-pass and high-pass parts. Returns 1, or 0 (nothing
  // changed) for an image without pixels.
  int setImage(const PlaneImage<uint8_t>& image);
  // Histograms of the current high-pass part (after setImage(image) in the first form):
  // tileCount, histograms and thresholds are reset first. Every tile is used, or every
  // second in each direction that has more than four tiles. Returns 1, or 0 when no
  // image is set.
  int measureNoise(const PlaneImage<uint8_t>& image);
  int measureNoise();
  // threshold[s] = k / histScale[s], k the first bin at which the running count reaches
  // quantile[s] x the total (256 when none does). Returns 0 (nothing changed) when no
  // tile has been measured, else 1.
  int computeThresholds();
  // output() := low-pass + shrunk high-pass (thresholds first recomputed when tiles have
  // been measured). Returns 1, or 0 when no image is set.
  int filterNoise(const PlaneImage<uint8_t>& image);
  int filterNoise();
  // quantile[s] = values[s]; returns the number of scales.
  int setQuantiles(const float* values);
  // tileCount, histograms and thresholds := 0; returns 1.
  int resetStatistics();
  // Copy the state fields (histograms through the record's buffers); return 1.
  int getState(LogGaborState* state) const;
  int setState(const LogGaborState* state);

  const PlaneImage<float>& output() const { return output_; }
  const PlaneImage<float>& lowpass() const { return lowpass_; }
  const PlaneImage<float>& highpass() const { return highpass_; }
  // Filter (s, o) with the zero frequency at (0, 0), kTile x kTile floats row by row.
  const float* filter(int s, int o) const { return filters_.data() + filterOffset(s, o); }
  // Sum over orientations of the filters of scales s .. kScales - 1.
  const float* sumFrom(int s) const { return sums_.data() + static_cast<std::size_t>(s) * kTileArea; }

  // Settings, read by the operations above.
  int prefilterMode = 0;  // 1: de-speckle the padded image before the split
  int lowpassMode = 6;    // 1, 2, 3: median 5, 7, 9; 4..8: Gaussian sigma 1, 2.5, 4, 2, 5; else sigma 4
  int firstScale = 0;     // scales firstScale <= s < lastScale are shrunk; coarser ones pass,
  int lastScale = kScales;  // finer ones are dropped
  float quantile[kScales] = {0, 0, 0, 0};
  float gain[kScales] = {1, 1, 1, 1};
  float minGain[kScales] = {0.1f, 0.1f, 0.1f, 0.1f};
  float maxGain[kScales] = {1, 1, 1, 1};
  float histScale[kScales] = {16, 24, 64, 256};
  // Statistics.
  int tileCount = 0;
  float threshold[kScales] = {0, 0, 0, 0};
  uint32_t histogram[kScales][256] = {};

  int orientations() const { return nOrient_; }

 private:
  static constexpr std::size_t kTileArea = static_cast<std::size_t>(kTile) * kTile;
  std::size_t filterOffset(int s, int o) const {
    return static_cast<std::size_t>(s * nOrient_ + o) * kTileArea;
  }
  void buildFilters();

  int nOrient_;
  int width_ = 0, height_ = 0;  // image size; 0 until an image is set
  std::vector<float> filters_;  // kScales x nOrient planes
  std::vector<float> sums_;     // kScales planes
  PlaneImage<float> lowpass_, highpass_, output_;
};
