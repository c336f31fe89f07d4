// Video enhancement pipeline: eight consecutive frames of 4-byte pixels (bytes 0, 1, 2
// R, G, B; byte 3 not colour; one row stride) become one enhanced output frame for
// frames[3]. In order: the field mode (0 detect, 1 progressive, 2 odd-row field first,
// 3 even-row field first), the noise estimate, deinterlacing to field rate (frames[0..6]
// are overwritten with progressive frames unless the mode is 1), the multi-frame denoise
// of frames 0..6 at the input size or enlarged twice (when the output is at least 1.25
// times the crop in a direction), the crop of the margins with resampling to
// outWidth x outHeight, levels and sharpening, and Gaussian film grain of deviation
// min(grain, 25), seeded alike on every call. Byte 3 of an output pixel is byte 3 of the
// matching pixel of frames[3].
//
// Progress in per mille through progress(ctx, v) (null for none): 20 (mode 0 only), 50,
// the deinterlacing steps towards 500, the denoise blocks towards 900 (called from the
// denoise threads, one call at a time), 905, 950, 1000; a return of 0 cancels.
//
// videoEnhanceFrames returns 1 when done; 2 when cancelled or a step failed (field
// detection, deinterlacing, the denoise step, including its running out of memory); or,
// with nothing read or written, -1 count not 8, -2 a null frame, -3 width or height below
// 4, -4 srcStride below 4 width, -5 null dst, -6 outWidth or outHeight below 4, -7
// dstStride below 4 outWidth, -8 margins leaving less than 4 pixels or a negative margin, -9 mode outside
// 0..3. videoEnhanceFramesNoCheck checks only the count and returns 1 when done and 0
// otherwise; it adds no grain, and a mode above 3 skips the deinterlacing. Both throw
// the int 405 when the working frame cannot be allocated.
#pragma once
#include <cstdint>

#include "families/video/deinterlace_steps.h"

int videoEnhanceFrames(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                       int dstStride, int outWidth, int outHeight, int top, int bottom, int left, int right, int mode,
                       float denoiseStrength, float sharpen, float lumaStrength, float chromaStrength, int grain,
                       VideoProgressFn progress, void* ctx);

int videoEnhanceFramesNoCheck(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                              int dstStride, int outWidth, int outHeight, int top, int bottom, int left, int right,
                              int mode, float denoiseStrength, float sharpen, float lumaStrength,
                              float chromaStrength, VideoProgressFn progress, void* ctx);
