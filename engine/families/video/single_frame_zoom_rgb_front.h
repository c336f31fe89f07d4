// The single-frame 2x zoom (families/video/single_frame_zoom.h) on RGB buffers, in place.
//
// A buffer of w x h pixels whose rows are 3 w samples long holds the small image of
// w / 2 x h / 2 pixels in its top-left corner and receives the 2x image over
// 2 (w / 2) x 2 (h / 2) pixels; with an odd w or h the last column or row keeps what it
// held. The pixels near the border that the zoom does not compute repeat
// the nearest computed ones; a small image under 7 x 7 pixels is enlarged by pixel
// replication. When enhance exceeds 1.01 the enlarged image is sharpened by the YUV edge
// enhancement (luma gain enhance, blur sigma edgeB, adaptive gain edgeC) and always ends
// in RGB; otherwise keepYCbCr / keepYuv != 0 leaves it in YCbCr (BT.601) / YUV. Sizes are
// the caller's responsibility. Return 1; throw MemoryException when a working image
// cannot be allocated (the buffer is unchanged unless the enhancement ran out).
#pragma once
#include <cstdint>

// RGB8: 3 bytes a pixel, rows 3 w bytes apart.
int zoom2XFrontRGB8(uint8_t* buf, int w, int h, const float sigma[4], const float level[4], int clampTwice,
                    float enhance, float edgeB, float edgeC, int keepYCbCr);
// RGB16: three 16-bit samples a pixel (0..32767; negative samples read as 0), rows 3 w
// samples apart.
int zoom2XFrontRGB16(uint16_t* buf, int w, int h, const float sigma[4], const float level[4], int clampTwice,
                     float enhance, float edgeB, float edgeC, int keepYuv);
