// Front ends of the plain 2x zoom (families/video/single_frame_zoom.h) and of multi-frame steps
// on packed frames as callers hold them.
#pragma once
#include <cstdint>

// One channel of an interleaved 8-bit buffer: source sample (i, j) at
// j x srcRowStride + i x sampleStride, enlarged by the plain zoom (scale (1, 2): height
// only; (2, 2): both) into the destination at j x dstRowStride + i x sampleStride over
// w scaleX x h scaleY samples. The last column and row interpolate with a copy of the
// source's last column and row. 1, or 0 with nothing written for another scale pair.
int zoom2XFrontPlane8u(const uint8_t* src, int sampleStride, int srcRowStride, int w, int h, uint8_t* dst,
                       int dstRowStride, int scaleX, int scaleY);

// A window of 2 n + 1 RGB16 frames of w x h (rows 3 w samples apart), centre frame n,
// taken to YUV planes for a multi-frame step whose result goes back into the centre frame
// (as YUV when keepYuv != 0, else RGB). No such step is defined yet: the result is the
// centre frame's own YUV planes, and the other frames are not read. The three further
// arguments are not used. 1, or 0 when n is negative or above 3 (no frame touched).
int frameWindowFrontRGB16(uint16_t* const* frames, int n, int w, int h, int unused1, int unused2, int unused3,
                          int keepYuv);
