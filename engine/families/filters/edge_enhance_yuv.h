// Edge enhancement of a frame held as three float planes (luma, two chroma planes): the
// luma plane gets the EnhEdge filter; the chroma planes can be blurred, shifted by whole
// pixels to realign them with the luma, and re-sharpened by a luma-guided step that takes
// each pixel's chroma from the nearby position whose smoothed luma best matches the
// pixel's own luma.
#pragma once
#include "foundation/plane_image.h"
#include "families/filters/edge_enhance.h"

// Settings of the luma-guided chroma step.
struct LumaGuideSettings {
  float guideSigmaX = 0.0f;    // horizontal sigma of the luma smoothing; search radius
                               // min(trunc(sigma + 0.4), 6)
  float guideSigmaY = 0.0f;    // vertical sigma, likewise
  float flatThreshold = 0.0f;  // |smoothed luma - luma| below which a pixel keeps its chroma
};

struct EnhEdgeYUVSettings {
  // The luma filter is constructed with these values (see EnhEdge); its gains and sigmas
  // may be set afterwards. Its baseGain and edgeGain are read as detail gains (step 1
  // below), not as EnhEdge's own.
  EnhEdgeYUVSettings(float sigmaX, float sigmaY, float epsilon, double scaleX, double scaleY)
      : filter(sigmaX, sigmaY, epsilon, scaleX, scaleY) {}

  EnhEdge filter;
  LumaGuideSettings guide;
  float chromaBlurX = 0.0f;  // sigmas of the chroma blur (a direction runs above 0.4)
  float chromaBlurY = 0.0f;
  int chromaShiftX = 0;  // whole-pixel shift of both chroma planes right (negative: left)
  int chromaShiftY = 0;  // down (negative: up); both clamped to -7..7
};

// In place on three float planes of one size, in this order:
//  1. luma: when the filter's baseGain or edgeGain exceeds 1.0 or a sigma exceeds 0.45,
//     Y := the filter applied with those two as detail gains (families/filters/edge_detail_gains.h:
//     baseGain 1 and edgeGain 0 give Y back, larger gains sharpen; the part of the result
//     that overlaps Y when the filter resamples);
//  2. chroma blur: when chromaBlurX or chromaBlurY exceeds 0.4, Cb and Cr are blurred by
//     the seven-tap Gaussian (planefilter::gaussBlur32f);
//  3. chroma shift: when a shift is not 0, both are clamped to -7..7 and written back into
//     the settings; C'(x, y) = C(clamp(x - shiftX, 0, w - 1), clamp(y - shiftY, 0, h - 1));
//  4. when guideSigmaX or guideSigmaY exceeds 0.4, Cb and Cr := lumaGuidedChroma.
// Returns 1. Throws MemoryException when a work plane cannot be allocated (the planes may
// then be partly processed).
int enhEdgeYUVPlanes(EnhEdgeYUVSettings* settings, PlaneImage<float>* Y, PlaneImage<float>* Cb,
                     PlaneImage<float>* Cr);

// outCb, outCr (made Y's size) := Cb, Cr, except inside the plane less a border of
// rx = min(trunc(guideSigmaX + 0.4), 6) columns and ry likewise rows: there B = Y blurred
// by gaussBlur32f(guideSigmaX, guideSigmaY), and every pixel p takes the chroma at
// p + (dx, dy), |dx| <= rx, |dy| <= ry, that minimises
//   |B(p + (dx, dy)) - Y(p)| x (1 + 0.3 (|dx| + |dy|) / (rx + ry))   (single precision)
// (offsets scanned row by row from (-rx, -ry); a later offset wins only when strictly
// smaller), unless |B(p) - Y(p)| < flatThreshold, where p keeps its own chroma.
// Returns 1; throws MemoryException when a plane cannot be allocated.
int lumaGuidedChroma(const LumaGuideSettings* guide, const PlaneImage<float>* Y, const PlaneImage<float>* Cb,
                     const PlaneImage<float>* Cr, PlaneImage<float>* outCb, PlaneImage<float>* outCr);
