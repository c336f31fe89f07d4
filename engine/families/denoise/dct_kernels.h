// Float DCT kernels of the denoisers. Kernels with a leading n are orthonormal (DCT-II
// forward, DCT-III inverse, sum of squares kept); the others are scaled:
//   X[k] = 2 sum_n x[n] cos(pi (2n + 1) k / 16)                 (forward, every k)
//   x[n] = X[0] + 2 sum_{k>=1} X[k] cos(pi (2n + 1) k / 16)     (inverse)
// so a scaled round trip multiplies by 16 per dimension.
//
// A stack is 512 floats, index = slice x 64 + row x 8 + column; after the forward 3-D
// transform the index reads slice frequency x 64 + vertical x 8 + horizontal frequency.
// Everything runs in place or between caller arrays on the calling thread; nothing
// allocates.
#pragma once

namespace vl {

// Orthonormal 3-D DCT of a stack of eight 8 x 8 blocks, in place, and its inverse.
void nDCT8x8x8(float* stack);
void nIDCT8x8x8(float* stack);

// Orthonormal 2-D DCT of a 4 x 4 block (rows, then columns), in place: element 0 is the
// block sum / 4.
void nDCT4x4(float* block);
// Orthonormal 4-point DCT of v[0], v[stride], v[2 stride], v[3 stride], in place.
void nDCT4Strided(float* v, int stride);
// Orthonormal 4-point DCT of each column of a 4 x 4 block src into the same column of dst.
void nDCT4x4Cols(float* dst, const float* src);

// Scaled 8-point DCT; the strided form reads src[i srcStride] and writes dst[k dstStride].
void DCT8(float* dst, const float* src);
void DCT8Strided(float* dst, const float* src, int dstStride, int srcStride);
// Scaled 8-point DCT of each column of an 8 x 8 block into the same column of dst.
void DCT8x8Cols(float* dst, const float* src);
// Scaled 2-D DCT (rows, then columns) of every whole 8 x 8 tile of an image of `height`
// rows of `width` floats, `stride` floats apart; partial tiles at the right and bottom
// are left alone. Returns the number of tile rows (height / 8), or 0 with nothing
// written when height or width is under 8.
int DCT8x8Tiles(float* dst, const float* src, int stride, int height, int width);
// Scaled 2-D inverse of an 8 x 8 block (dst may be src).
void IDCT8x8(float* dst, const float* src);
// Scaled 3-D inverse of a stack, in place.
void IDCT8x8x8(float* stack);

}  // namespace vl
