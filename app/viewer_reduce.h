// Reduction of opaque 32-bit pixels as image viewers reduce a picture with Qt's smooth
// scaling, sample for sample: along each axis every output pixel weighs the source pixels
// under it in 14-bit fixed point (the first by the part of it inside, the inner ones
// alike, the last by what is left), and the fractions of the sums are dropped, so each
// sample is about the area mean rounded down. Rows run in parallel; the result does not
// depend on the thread count.
#pragma once

// Reduces srcW x srcH pixels (rows of srcRowBytes, bytes B, G, R, X) to dstW x dstH pixels
// (rows of dstRowBytes, alpha 255) when dstW < srcW and dstH < srcH; returns false and
// writes nothing otherwise.
bool reduceAsViewer(const unsigned char* src, int srcRowBytes, int srcW, int srcH, unsigned char* dst,
                    int dstRowBytes, int dstW, int dstH);
