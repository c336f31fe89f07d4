// Block layouts of the tiled block processors (one axis at a time) and the cross-fade
// ramp with which they write overlapping blocks back.
#pragma once

// Layout of one axis of `size` pixels for a requested block length `block` (at least 32)
// and neighbouring blocks overlapping by the fraction `overlap` (0 <= overlap < 1) of
// the block: writes the block length and the nominal step between block origins and
// returns the block count (what callers size their progress by):
// - size < 1.5 block: one block of size rounded up to 16;
// - size < 1.5 * 2 block (1 - overlap): two blocks of about size / 2 / (1 - overlap),
//   rounded up to 16 (so up to 1.5 block long), stepped by size / 2 rounded up to 16;
// - otherwise blocks of `block` rounded up to 16, spread evenly.
// Example for block 1024, overlap 0.03: 2000 px -> 2 blocks of 1040, step 1008.
int computeBlockLayout(int size, int block, int* length, int* step, float overlap);

// Layout of the block dispenser for a requested block length and an overlap in pixels:
// - size < 1.25 block: one block of the whole size (not rounded);
// - size < 2.5 block: two blocks, step size / 2 and length size / 2 + overlap, both
//   rounded up to even;
// - otherwise about size / (block - overlap) blocks of step + overlap (rounded up to
//   even), the step chosen so that they cover the size.
// Example for block 128, overlap 8: 1000 px -> 8 blocks of 134, step 126.
int computeBlockLayoutT(int size, int block, int overlap, int* length, int* step);

// Cross-fade weights W[0 .. n-1] of the new block over an overlap of n >= 1 columns or
// rows (index 0 at the new block's outer edge): 0.5 for n = 1; 0.33333, 0.66667 for
// n = 2; 0.25, 0.5, 0.75 for n = 3. From n = 4 on, a straight ramp k / (n - 1) when
// windowAlpha >= 0, else the normalised running sum of a generalised Blackman window of
// parameter windowAlpha: an S-shaped ramp from exactly 0 to 1 (n = 8, windowAlpha -0.05:
// 0, 0.0474, 0.2170, 0.5, 0.7830, 0.9526, 1, 1).
void crossFadeRamp(int n, float windowAlpha, float* weights);
