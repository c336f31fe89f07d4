// Reduction of 32-bit pixels by area, the tests' exact measure of a picture seen below
// 100 %: each output pixel is the mean of the source pixels under it, each weighted by the
// part of it that the output pixel covers (every source pixel counts), rounded to the
// nearest level. The four bytes of a pixel are averaged apart. Rows run in parallel; the
// result does not depend on the thread count.
#pragma once

// Reduces srcW x srcH pixels (rows of srcRowBytes) to dstW x dstH pixels (rows of
// dstRowBytes). Sizes below 1 write nothing.
void reduceByArea(const unsigned char* src, int srcRowBytes, int srcW, int srcH, unsigned char* dst, int dstRowBytes,
                  int dstW, int dstH);
