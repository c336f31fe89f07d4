// Per-channel standard deviations of independent noise carried through the engine's
// RGB <-> YUV transform.
#pragma once

void yuvSigmaFromRgb(const float rgb[3], float yuv[3]);
// Negative variances that the inverse gives for inconsistent inputs count as 0.
void rgbSigmaFromYuv(const float yuv[3], float rgb[3]);
