// SUSAN front ends on packed images: smoothing of one frame of a short sequence with its
// neighbours as further samples, and multi-pass smoothing of one image with a wavelet
// edge accent after each pass. They run the region smoothers of
// susan_region_smoothing.h and change the caller's image in place.
#pragma once
#include <cstdint>

// ---- One frame of a sequence ----
//
// frames: frameCount (<= 7) packed R, G, B frames of width x height pixels, rows back to
// back; frame `current` is smoothed in place, the others are only read. The region
// (x, y, regionWidth, regionHeight) limits the smoothing (a region closer to an edge than
// the mask radius is not smoothed); the conversions cover the whole frame.
// thresholds: three, in sample units ({luma, chroma} or {R, G, B}); sigmas: two or three.
// Options (other bits ignored):
//   1   YUV model (planes Y, U, V), else R, G, B
//   2   YUV model: write the result back as packed Y, U, V (chroma centred on 128, or on
//       16384 for 16-bit frames), else as R, G, B
//   4   filter every frame of the list; in the YUV model without it the current frame only
//       goes through the conversions there and back
//   16  classic SUSAN (centre left out, median fallback), else the plain weighted mean
// YUV model: a luma pre-pass on the current frame alone (thresholds[0], sigmas[0]), then
// the multi-frame pass with thresholds times 0.75 and frame weights 0.9 and 0.81 for the
// frames one and two places from the current one (1.0 for the others). RGB model: a pass
// on the current frame alone with the given thresholds, then the multi-frame pass. Then
// extraPasses plain-mean passes on the result alone at 0.75 times the thresholds.
// Result: 1 when done (also for options 0, which changes nothing); 0, nothing written,
// for frameCount > 7, current outside 0..frameCount - 1, missing pointers or a frame
// without pixels. Working images that cannot be allocated throw MemoryException before
// the frame is written.
//
// Float working planes. is16Bit 0: 8-bit frames; else three unsigned 16-bit samples a
// pixel in 0..32767 (results clamped to 32767). Option 4 is not examined in the RGB model.
int snSmoothFramesRGB32f(int is16Bit, void* const* frames, int frameCount, int current, int width, int height,
                         int x, int y, int regionWidth, int regionHeight, const float* thresholds,
                         const float* sigmas, int extraPasses, unsigned options);
// 8-bit frames and 8-bit working planes (fixed-point YUV conversions, which may change
// samples by a few units). In the RGB model without option 4 the frame is left as it is.
int snSmoothFramesRGB8u(uint8_t* const* frames, int frameCount, int current, int width, int height, int x, int y,
                        int regionWidth, int regionHeight, const float* thresholds, const float* sigmas,
                        int extraPasses, unsigned options);

// ---- Multi-pass smoothing of one image with an edge accent ----
//
// The image (rows back to back: packed R, G, B for the colour members, one sample a pixel
// for the plane members; 16-bit samples signed) is smoothed in extraPasses + 1 passes
// (none when extraPasses is negative) of the classic SUSAN mode, each on a copy of the
// previous result, within the region grown by 8 pixels on every side. The region must
// keep 16 pixels from every edge, else the result is 0 and nothing is written (nor the
// thresholds). After each pass, when edgeMix > 0.1, edgeGain > 1.04 or edgeGain < 0.96
// (compared in double precision), the wavelet edge filter (both Gaussian sigmas
// edgeSigma, eight directions of weight 1, threshold 2.0 on 8-bit working planes scaled
// by 64 or 4.0 on float working planes rounded to 16 bits, gain edgeGain, mix edgeMix)
// accents the luma plane (YUV members) or every plane; then the thresholds shrink to
// three quarters, in the caller's array for the colour members ({luma, chroma} or
// {R, G, B}; sigmas likewise). The whole image is converted to the working planes and
// back, whatever the region. Result 1 when done; MemoryException before anything is
// written when working images cannot be allocated.
//   YUV8u:  8-bit fixed-point Y, U, V planes (chroma + 128), 8-bit kernel
//   RGB8u:  8-bit R, G, B planes
//   YUV16s: float Y, U, V planes (chroma centred on 0), float kernel; back rounded and
//           saturated to int16
//   RGB16s: float R, G, B planes
//   8u, 16s: one plane, 8-bit or float kernel
// In the float members each pass also replaces the whole image but its outermost rows and
// columns by its rounded 3 x 3 median before the region gets its smoothed values.
int snSmoothImageYUV8u(uint8_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                       float* thresholds, const float* sigmas, int extraPasses, float edgeSigma, float edgeGain,
                       float edgeMix);
int snSmoothImageRGB8u(uint8_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                       float* thresholds, const float* sigmas, int extraPasses, float edgeSigma, float edgeGain,
                       float edgeMix);
int snSmoothImageYUV16s(int16_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                        float* thresholds, const float* sigmas, int extraPasses, float edgeSigma, float edgeGain,
                        float edgeMix);
int snSmoothImageRGB16s(int16_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                        float* thresholds, const float* sigmas, int extraPasses, float edgeSigma, float edgeGain,
                        float edgeMix);
int snSmoothImage8u(uint8_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                    int extraPasses, float threshold, float sigma, float edgeSigma, float edgeGain, float edgeMix);
int snSmoothImage16s(int16_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                     int extraPasses, float threshold, float sigma, float edgeSigma, float edgeGain, float edgeMix);
