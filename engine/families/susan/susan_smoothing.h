// SUSAN smoothing of 8-bit images: each pixel of a region of interest becomes the mean of
// its neighbourhood weighted by a Gaussian of distance (sigma) and a Gaussian of the
// brightness difference from the current centre estimate (threshold). Kernels read
// `data` and the centre estimate from `target`, and overwrite `target`; drivers work in
// place, run an optional cross-median pre-filter and several passes with a threshold
// shrinking to three quarters, every pass weighing the same unfiltered neighbourhood.
//
// Images are rows of samples back to back (stride = width x channels). Results: 1 when
// the call ran, 0 when the geometry is refused (nothing changed): a mask wider or higher
// than the image, a region closer than the mask radius to an image edge. A buffer that
// cannot be allocated throws the int 403. Threshold or sigma 0 gives zero weights (the
// pixel keeps its value); negative values act as their absolute value.
#pragma once
#include <cstdint>

// One plane.
int susan_smoothing_8uC1(const uint8_t* data, uint8_t* target, int width, int height, int x, int y, int w,
                         int h, int threshold, float sigma);
int susan_filter_8uC1(uint8_t* image, int width, int height, int x, int y, int w, int h, int threshold,
                      int passes, int preFilter, float sigma);

// One target plane estimated from a stack of n planes (plane k at k x width x height),
// each plane's sums scaled by its weight. The driver filters plane `reference` and writes
// the result over plane 0, whatever the reference index.
int susan_smoothing_8uPn(const uint8_t* stack, uint8_t* target, int width, int height, int n, int x, int y,
                         int w, int h, int threshold, const float* planeWeights, float sigma);
int susan_filter_8uPn(uint8_t* stack, int width, int height, int n, int reference, int x, int y, int w, int h,
                      int threshold, const float* planeWeights, int passes, int preFilter, float sigma);

// Cross median: per pixel the horizontal or vertical three-sample median, whichever lies
// closer to its three samples (ties horizontal). src and dst differ; the region keeps one
// pixel from every edge. The plane form takes the vertical and the through-plane triples
// over full rows y..y+rows-1 of planes z..z+planes-1.
int cross_median_8u(const uint8_t* src, uint8_t* dst, int stride, int x, int y, int w, int h);
int cross_median_8u_planes(const uint8_t* src, uint8_t* dst, int width, int height, int y, int z, int rows,
                           int planes);

// Interleaved images of n = 1..4 independent channels, one threshold and sigma each; the
// mask radius is that of the largest sigma.
int susan_smoothing_8uCn(const uint8_t* data, uint8_t* target, int n, int width, int height, int x, int y,
                         int w, int h, const int* thresholds, const float* sigmas);
int susan_filter_8uCn(uint8_t* image, int n, int width, int height, int x, int y, int w, int h,
                      const int* thresholds, const float* sigmas, int passes, int preFilter);
int susan_smoothing_8uC3(const uint8_t* data, uint8_t* target, int width, int height, int x, int y, int w,
                         int h, const int* thresholds, const float* sigmas);

// Luma-guided YCbCr (channel 0 luma): chroma averaged with weights of luma similarity
// judged with threshold 1 and sigma 1. The driver smooths the luma in every pass and the
// chroma in the last one.
int susan_smoothing_8uYCC(const uint8_t* data, uint8_t* target, int width, int height, int x, int y, int w,
                          int h, const int* thresholds, const float* sigmas, int lumaOnly);
int susan_filter_8uYCC(uint8_t* image, int width, int height, int x, int y, int w, int h, const int* thresholds,
                       const float* sigmas, int passes, int preFilter);

// Stacks of K interleaved three-channel frames (pixel p, frame k, channel c at
// p x 3K + 3k + c): the kernels gather every frame; K < 2 is refused. The driver filters
// frame `reference` into `out` (the whole image starts as that frame): passes but the last
// on the frame alone, the last over the stack. Mode: low nibble non-zero pre-filters, high
// nibble 1 selects the luma-guided kernels.
int susan_smoothing_8uYCCxK(const uint8_t* stack, uint8_t* target, int width, int height, int K, int x, int y,
                            int w, int h, const int* thresholds, const float* sigmas);
int susan_smoothing_8uC3xK(const uint8_t* stack, uint8_t* target, int width, int height, int K, int x, int y,
                           int w, int h, const int* thresholds, const float* sigmas);
int susan_filter_8uC3xK(uint8_t* out, const uint8_t* stack, int width, int height, int K, int x, int y, int w,
                        int h, int reference, const int* thresholds, const float* sigmas, int passes, int mode);
