// Front ends that run the wavelet edge and wavelet denoise filters on a rectangle of a
// caller's image. Each cuts out the rectangle (x, y, roiW, roiH) with a margin of m
// context pixels on every side, brings it into 16-bit (or float) work planes, runs one
// wavelet variant (some also the EnhEdge detail enhancer and a chroma stage) and writes
// the work area back, only in their last step.
//
// Buffers hold rows one after the other with no gap: one channel of width samples a row,
// or packed R, G, B (3 samples a pixel, 3 width a row); samples are 8-bit (0..255) or,
// with is16bit, 16-bit (0..32767, handled as signed). The single-channel front end's
// buffer holds the work area itself (its first roiH + 2m rows, roiW + 2m samples each);
// x and y serve only the margin check. The packed front ends' buffer holds the whole
// image and the work area starts at pixel (x - m, y - m).
//
// Margin check: x >= m, y >= m, width - x - roiW >= m, height - y - roiH >= m (and a
// non-negative rectangle); otherwise 0 is returned with the image untouched.
//
// EnhEdge stage (when amount, widened to double, exceeds 1.1): EnhEdge with sigmas
// 0.75 sigma[0], 0.75 sigma[1], epsilon 0.05, no scaling, detail gains (filters/
// edge_detail_gains.h) edgeGain = amount and baseGain 1, so the detail grows with amount;
// the plane goes through float and back, rounded (ties to even) and saturated.
//
// Variants: with parallel != 0 one channel runs vdwledge_16s_C1IR(sigma, medianSize,
// weights, directions, noiseLevel, gain, mix, extra), three planes vdwledge2_16s_P3IR
// (levels noiseLevel x 3, factors 3.0 x 3); with parallel = 0 vdwledgeSerial_16s_C1IR
// (sigma, medianSize, directions, noiseLevel, 3.0, gain, extra) and vdwledge_16s_P3IR.
// Work planes that cannot be allocated throw MemoryException (the image untouched).
#pragma once

// One channel, m = 8: the variant, then the EnhEdge stage (also when the variant refused
// the plane); 8-bit results saturated to 0..255. Returns the variant's result.
int waveletEdgePlane(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH,
                     int medianSize, const float sigma[2], int directions, int parallel, const float* weights,
                     float noiseLevel, float gain, float mix, float extra, float amount);

// Multi-scale edge filter (families/video/wavelet_gauss_edge.h) on one channel or packed RGB,
// m = 12; 8-bit samples are worked on at 64 times their value (thresholds likewise) and
// divided back with rounding (ties to even) and saturation. thresholds: 4 values, or 12
// (four a channel) for RGB; factors and limits are passed unchanged. The single-channel
// buffer holds the work area, the RGB buffer the whole image. Returns the filter's result.
int gaussEdgePlane(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH,
                   int medianSize, const float thresholds[4], const float* factors, const float* limits,
                   int directions, int scaleCount, float floor);
int gaussEdgeRGB(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH, int medianSize,
                 const float thresholds[12], const float* factors, const float* limits, int directions,
                 int scaleCount, float floor);

// Flags of waveletEnhanceRGB.
enum WaveletEnhanceFlags {
  kEnhanceInYuv = 1,     // work in luma and colour difference instead of R, G, B
  kEnhanceKeepYuv = 2,   // leave the result in luma and colour difference (with kEnhanceInYuv)
  kEnhanceFilter = 4,    // run the filter stage
};

// Packed RGB, m = 8. In YUV (8-bit: U, V centred on 128; 16-bit: on 0) the luma runs the
// one-channel variant and the EnhEdge stage, then, when a chroma sigma exceeds 0.51 or
// |saturation - 1| > 1e-6, each colour difference is scaled by trunc(4 saturation) / 4
// (only when |saturation - 1| > 0.001) and sharpened by gaussSharpen16s(chromaSigma,
// sharpenAmount, sharpenThreshold, sharpenKeep). In RGB the three-plane variant runs,
// then the EnhEdge stage on each plane. With kEnhanceKeepYuv a 16-bit result carries its
// colour differences offset by 16384. Returns the variant's result, 0 without
// kEnhanceFilter (the area then only makes the colour round trip).
int waveletEnhanceRGB(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH,
                      int medianSize, const float sigma[2], int directions, int flags, const float chromaSigma[2],
                      float amount, int parallel, const float* weights, float noiseLevel, float gain, float mix,
                      float extra, float sharpenAmount, float sharpenThreshold, float sharpenKeep, float saturation);

// waveletEnhanceRGB on the whole frame (interlaced = 0, its result), or on each field in
// turn (rows 0, 2, ... then 1, 3, ...; height / 2 rows, y / 2, roiH / 2), returning 1.
// Throws the int 402 when the field buffer cannot be allocated.
int waveletEnhanceFrame(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH,
                        int medianSize, const float sigma[2], int directions, int flags, const float chromaSigma[2],
                        float amount, int interlaced, int parallel, const float* weights, float noiseLevel, float gain,
                        float mix, float extra, float sharpenAmount, float sharpenThreshold, float sharpenKeep,
                        float saturation);

// Host pixels of four samples (colour in samples 1..3, sample 0 untouched), 8-bit
// (sampleMode 0) or 16-bit (sampleMode 1), separate source and destination (row lengths
// in bytes). Reads the rectangle grown by 20 pixels, edges repeated where it leaves the
// image, runs vdwldn4scale_32fRGB_P3IR(settingsA, settingsB, settingsC, directions,
// scaleCount, floor) on float planes and writes the rectangle, clipped to the image,
// into dst (8-bit: rounded and saturated; 16-bit: limited to 32768 and rounded).
// Returns 1 whatever the filter returned; 0 with dst untouched for x > width, y > height
// or another sampleMode.
int hostWaveletNoiseFilter(int sampleMode, const void* src, int srcRowBytes, int width, int height, int x, int y,
                           int roiW, int roiH, void* dst, int dstRowBytes, const float* settingsA,
                           const float* settingsB, const float* settingsC, int directions, int scaleCount,
                           float floor);
