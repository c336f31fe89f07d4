// Last steps of the video enhancement pipeline on frames of 4-byte pixels (bytes 0, 1, 2
// the colour, byte 3 carried along; strides in bytes).
//
// cropResizeARGB: cuts top, bottom, left and right pixels off src and copies the rest
//   into the outWidth x outHeight frame dst, byte for byte when the sizes match, else
//   resampled on all four bytes (area averaging when a factor is below 0.3, else
//   Lanczos). 0 when nothing remains after the crop (dst untouched), else 1.
// autoLevelsYCbCr: stretches Y, Cb, Cr held in bytes 0, 1, 2 in place between their
//   0.5 % percentiles (histograms over the frame less an 8-pixel border when a side is
//   above 32): lumaStrength p > 0.01 stretches Y, chromaStrength q > 0.01 stretches Cb
//   and Cr symmetrically about mid-grey; each v becomes round((max(0, v - s) f) / 128),
//   saturated, with s and f of the channel. Strengths are taken as at most 2; a factor
//   above 255 is held at 255. Returns 1.
// videoZoomSharpen: corrects the levels of the frame's Y, Cb, Cr as autoLevelsYCbCr
//   does and sharpens it with the edge enhancement of the YCbCr frame (detail gain
//   sharpen, edge gain 1 + 2 sharpen, base blur sigmas max(0.8, zoomX) and max(0.8,
//   zoomY), luma-guided chroma over 1.5 times those), then returns it to R, G, B in
//   place (byte 3 untouched). Returns 1, or 0 with the frame unchanged when the frame is
//   smaller than 8 x 8, a setting lies outside sharpen 0..10, zoomX and zoomY
//   0.01..10, the strengths 0..2, or the work image cannot be allocated.
#pragma once
#include <cstdint>

int cropResizeARGB(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, int top, int bottom, int left,
                   int right, uint8_t* dst, int dstStride, int outWidth, int outHeight);

int videoZoomSharpen(uint8_t* frame, int stride, int width, int height, float sharpen, float zoomX, float zoomY,
                     float lumaStrength, float chromaStrength);

int autoLevelsYCbCr(uint8_t* image, int stride, int width, int height, float lumaStrength, float chromaStrength);

// The levels of autoLevelsYCbCr for channels 0, 1, 2: subtrahends and factors (in 1/128).
struct VideoLevels {
  int sub[3];
  int factor[3];
};
VideoLevels videoLevels(const uint8_t* image, int stride, int width, int height, float lumaStrength,
                        float chromaStrength);
