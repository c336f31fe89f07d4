// Five-tap temporal filter over a sequence of frames of the base library.
#pragma once
#include "foundation/img.h"

// Frame i (2 <= i <= count - 3) becomes
//   w2 f[i] + w0 f[i-2] + w1 f[i-1] + w3 f[i+1] + w4 f[i+2]
// (added in this order, single precision) from the unfiltered frames; frames 0, 1,
// count - 2 and count - 1 stay. Every frame has frame 0's region size. Fewer than five
// frames: nothing. Returns 0. Throws the image codes of the saved copies.
int temporalFilter5Tap32f(GIMG<float>** frames, int count, const float* weights);
// The same on three interleaved channels, each weight applied to all three.
int temporalFilter5Tap32fC3(IMG3<float>** frames, int count, const float* weights);
