// Smoothing and wavelet edge sharpening of one channel of an 8-bit or 16-bit image, in
// place, on a 15-bit working plane (16-bit samples limited to 32767, 8-bit samples times
// 128): an optional median, SUSAN smoothing, two serial four-direction wavelet edge
// passes (coarse, then fine) and one eight-direction wavelet edge pass, then a blend with
// the input samples.
#pragma once

// image: first sample of the channel; pixelStep and rowStep in samples, so the channel
// may be one of several interleaved ones.
//   smoothThreshold  brightness threshold of the smoothing (8-bit scale); runs above 0.2
//   smoothSigma      its spatial sigma
//   edgeMix          mix of the eight-direction pass
//   keepInput        weight of the input in the final blend (1 keeps it, 0 takes the
//                    processed plane)
//   medianMask       <= 0 none, 1 3x3 cross, 2 3x3 square, 3 5x5 square, 4+ 7x7 square
//   edgeThresholds   thresholds of the three wavelet passes (8-bit scale); pass 0 and 1
//                    run above 0.1, pass 2 above 0.01 (or when its gain exceeds 1.01)
//   edgeGains        upper gain limits of passes 0 and 1, gain of pass 2
// Final value: s keepInput + P (1 - keepInput) (/ 128 for 8-bit images), saturated to
// 0 .. 255 or 0 .. 32767 and truncated toward zero. Images under 13 pixels on a side are
// not smoothed; wavelet passes leave planes of 16 pixels or less on a side alone.
// Returns 1. Throws MemoryException before the image is written.
int smoothWaveletEdgePlane(int sixteenBit, void* image, int pixelStep, int rowStep, int width, int height,
                           float smoothThreshold, float smoothSigma, float edgeMix, float keepInput, int medianMask,
                           const float edgeThresholds[3], const float edgeGains[3]);
