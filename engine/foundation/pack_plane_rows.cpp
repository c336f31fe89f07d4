/*
 * Scales three float planes, converts them to 8-bit or 16-bit samples and writes them interleaved,
 * one sample of each plane in turn. Both overloads pass their row to one template, which is
 * inlined by force so that its loops are compiled with each processor clone's own instructions.
 */
#include <algorithm>

#include "foundation/block_walk.h"
#include "foundation/kernel_clones.h"

namespace blockwalk {

namespace {

// Converted a chunk at a time into contiguous samples, then interleaved: loops that
// vectorise (the interleave well only with the byte shuffles of the AVX2 build).
template <class S>
__attribute__((always_inline)) inline void packPlaneRowsOf(const float* __restrict p0, const float* __restrict p1,
                                                           const float* __restrict p2, S* __restrict out, int n,
                                                           float scale) {
  constexpr int kChunk = 256;
  S c0[kChunk], c1[kChunk], c2[kChunk];
  for (int k0 = 0; k0 < n; k0 += kChunk) {
    // The last chunk may be short: n = 600 runs as 256, 256 and 88, and n of 0 or less writes
    // nothing.
    const int m = std::min(kChunk, n - k0);
    for (int k = 0; k < m; ++k) c0[k] = prim::convertSample<S>(p0[k0 + k] * scale);
    for (int k = 0; k < m; ++k) c1[k] = prim::convertSample<S>(p1[k0 + k] * scale);
    for (int k = 0; k < m; ++k) c2[k] = prim::convertSample<S>(p2[k0 + k] * scale);
    // Each input sample makes three outputs, so the chunk at k0 = 256 starts at out[768], and out
    // needs room for 3 * n samples.
    S* __restrict o = out + 3 * k0;
    for (int k = 0; k < m; ++k) {
      o[3 * k] = c0[k];
      o[3 * k + 1] = c1[k];
      o[3 * k + 2] = c2[k];
    }
  }
}


}  // namespace

VL_KERNEL_CLONES void packPlaneRows(const float* p0, const float* p1,
                                    const float* p2, uint8_t* out, int n,
                                    float scale) {
  packPlaneRowsOf(p0, p1, p2, out, n, scale);
}

VL_KERNEL_CLONES void packPlaneRows(const float* p0, const float* p1,
                                    const float* p2, uint16_t* out, int n,
                                    float scale) {
  packPlaneRowsOf(p0, p1, p2, out, n, scale);
}

}  // namespace blockwalk
