/*
 * Binds the replicateEdges template to raw float and byte buffers, working in place. The second
 * template argument is the samples per pixel: 3 makes the column copies move whole interleaved
 * pixels.
 */
#include "foundation/borders.h"

void replicateBufferBorder32f(float* data, int step, prim::Size size, int top, int bottom, int left,
                              int right) {
  replicateEdges<float, 1>(data, step, size, top, bottom, left, right);
}

void replicateBufferBorder8u(uint8_t* data, int step, prim::Size size, int top, int bottom, int left,
                             int right) {
  replicateEdges<uint8_t, 1>(data, step, size, top, bottom, left, right);
}

void replicateBufferBorder8uC3(uint8_t* data, int step, prim::Size size, int top, int bottom, int left,
                               int right) {
  replicateEdges<uint8_t, 3>(data, step, size, top, bottom, left, right);
}
