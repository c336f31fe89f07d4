// Edge and detail enhancement of packed frames and of one channel of interleaved images:
// the samples are split into float planes, run through enhEdgeYUVPlanes (luma filter,
// chroma blur, shift and luma-guided chroma; families/filters/edge_enhance_yuv.h) or EnhEdge alone,
// and written back in place. The frame is written only after the filtering succeeded;
// a MemoryException leaves it untouched.
//
// Settings, in this order wherever a front end takes them:
//   chromaShiftX, chromaShiftY   whole-pixel chroma shift (clamped to -7..7)
//   baseGain, gainEpsilon        constant detail gain and EnhEdge's range epsilon (raised
//                                to at least 1e-5)
//   blurSigmaX, blurSigmaY       EnhEdge's base-layer blur
//   edgeGain                     detail gain of the local edge measure
// The gains are detail gains (families/filters/edge_detail_gains.h): the luma becomes base +
// (input - base) x (baseGain + edgeGain x edge measure), so baseGain 1 with edgeGain 0
// gives the input back and larger gains sharpen.
//   chromaBlurSigmaX, Y          chroma blur
//   chromaGuideSigmaX, Y         luma smoothing and search radius of the guided chroma
//   chromaMatchLimit             luma contrast below which a pixel keeps its chroma
// The luma filter is built with sigmas 1.5, 1.5, epsilon 0.01 and no resampling, then
// takes the settings above.
#pragma once
#include <cstdint>

// The frame members (no colour conversion: the first sample of a pixel is the luma, the
// next two the chroma). Each returns 1.
//
// The 8-bit, 16-bit and RGB members round their results to nearest (ties to even), so a
// sample the filter leaves alone comes back unchanged.
//
// 8-bit samples at bytes 0, 1, 2 of pixels bytesPerPixel (>= 3) apart: plane value =
// sample x float(1 / 255.1); back: value x 255.1, below 0 -> 0, above 255 -> 255.
int enhEdgeFrame8u(uint8_t* frame, int bytesPerPixel, int rowBytes, int width, int height, int chromaShiftX,
                   int chromaShiftY, double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY,
                   double edgeGain, double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                   double chromaGuideSigmaY, double chromaMatchLimit);
// Pixels of three signed 16-bit samples: value = sample / 65536; back: x 65536, clamped to
// -32767..32767.
int enhEdgeFrame16u(int16_t* frame, int rowBytes, int width, int height, int chromaShiftX, int chromaShiftY,
                    double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY, double edgeGain,
                    double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                    double chromaGuideSigmaY, double chromaMatchLimit);
// Pixels of three signed 64-bit samples, fixed point with 16 fraction bits: value =
// sample / 65536 on planes with an 8-pixel replicated margin; back: x 65536 truncated,
// without clamping (only values beyond the 64-bit range saturate; NaN gives 0).
int enhEdgeFrame64s(int64_t* frame, int rowBytes, int width, int height, int chromaShiftX, int chromaShiftY,
                    double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY, double edgeGain,
                    double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                    double chromaGuideSigmaY, double chromaMatchLimit);
// R, G, B samples, unsigned 16-bit (sixteenBit != 0; value = sample / 32768, back x 32768
// clamped to 0..32767) or 8-bit (value = sample / 256, back x 256 clamped to 0..255);
// rowStride counts samples. Converted to analogue YUV before the filter and
// back after it.
int enhEdgeFrameRGB(int sixteenBit, void* frame, int rowStride, int width, int height, int chromaShiftX,
                    int chromaShiftY, double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY,
                    double edgeGain, double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                    double chromaGuideSigmaY, double chromaMatchLimit);

// The interleaved-image members: planes with an 8-pixel replicated margin, results
// rounded to nearest (ties to even). depth 0: 8-bit samples, value = sample / 255;
// depth 1: unsigned 16-bit samples in 0..32768, value = sample / 32768, results clamped
// to 0..32768.
//
// One channel of a 1-, 3- or 4-channel image through EnhEdge alone (always applied, with
// sigmas blurSigmaX, blurSigmaY and epsilon gainEpsilon): image points at the channel's
// first sample, consecutive samples `channels` apart. Returns 1, or 0 with the image
// untouched for another depth or channel count.
int enhEdgePlane(int depth, void* image, int channels, int rowBytes, int width, int height, double baseGain,
                 double gainEpsilon, double blurSigmaX, double blurSigmaY, double edgeGain);
// Pixels of four samples: channel 0 is never read or written, channels 1, 2, 3 are the
// luma and chroma planes of enhEdgeYUVPlanes. Returns 1, or 0 with the frame untouched
// for another depth.
int enhEdgeFrameAYUV(int depth, void* frame, int rowBytes, int width, int height, int chromaShiftX,
                     int chromaShiftY, double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY,
                     double edgeGain, double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                     double chromaGuideSigmaY, double chromaMatchLimit);
