// Internal: what the block processors share beside their BlockGrid: making and
// releasing their images and strips, writing a block row into the strip with the
// horizontal cross-fade, and flushing a finished block row from the strip into the
// destination with the vertical cross-fade.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/block_grid.h"
#include "foundation/block_layout.h"
#include "foundation/block_span.h"
#include "foundation/guarded_buffer.h"
#include "foundation/img.h"
#include "foundation/parallel.h"
#include "prim/channel_convert.h"

namespace blockwalk {

// Releases an owned image (guard checked: 103) or strip (guard checked: 104) and sets
// the pointer to null; the object is deleted even when the check throws.
template <class T, int N>
void release(IMG<T, N>*& img) {
  std::unique_ptr<IMG<T, N>> owned(img);
  img = nullptr;
  if (owned) owned->release();
}
inline void release(GuardedBuffer*& strip) {
  std::unique_ptr<GuardedBuffer> owned(strip);
  strip = nullptr;
  if (owned) releaseGuardedBuffer(owned.get());
}

// Releases every listed image and strip; the first guard failure is thrown after all
// of them were released.
class ReleaseAll {
 public:
  template <class T>
  ReleaseAll& operator()(T*& p) {
    try {
      release(p);
    } catch (int code) {
      if (!error_) error_ = code;
    }
    return *this;
  }
  template <class T, std::size_t K>
  ReleaseAll& operator()(T* (&ps)[K]) {
    for (T*& p : ps) (*this)(p);
    return *this;
  }
  void rethrow() const {
    if (error_) throw error_;
  }

 private:
  int error_ = 0;
};

inline std::vector<float> ramp(int n, float windowAlpha) {
  std::vector<float> w(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0) crossFadeRamp(n, windowAlpha, w.data());
  return w;
}

// One row of n block samples (BS floats apart) into the strip (SS samples apart):
// v = block * scale; the first `ov` samples are cross-faded with what the strip holds,
// old * (1 - W[k]) + v * W[k]; then rounded to nearest (ties to even) and saturated.
template <class S, int BS, int SS>
inline void blendRowIntoStrip(const float* __restrict block, S* __restrict strip, int n, float scale,
                              const float* __restrict w, int ov) {
  ov = std::min(ov, n);
  for (int k = 0; k < ov; ++k) {
    const float old = static_cast<float>(strip[k * SS]);
    const float v = block[k * BS] * scale;
    strip[k * SS] = prim::convertSample<S>(old * (1.0f - w[k]) + v * w[k]);
  }
  for (int k = ov; k < n; ++k) strip[k * SS] = prim::convertSample<S>(block[k * BS] * scale);
}

// Three planes' rows of n samples, times scale, rounded and saturated, into n packed
// three-sample pixels: the plain (not cross-faded) part of a planar block row.
void packPlaneRows(const float* p0, const float* p1, const float* p2, uint8_t* out, int n, float scale);
void packPlaneRows(const float* p0, const float* p1, const float* p2, uint16_t* out, int n, float scale);

// Rows [r0, r1) of the strip into the same destination rows, `samples` samples each:
// rows below `ov` are cross-faded with what the destination holds,
// strip * W[r] + dst * (1 - W[r]), rounded to nearest (ties to even); the others copied.
template <class S>
void flushStripRows(const uint8_t* strip, int stripRowBytes, uint8_t* dst, int dstStep, int r0, int r1, int samples,
                    const float* w, int ov) {
  for (int r = r0; r < r1; ++r) {
    const S* __restrict s = reinterpret_cast<const S*>(strip + static_cast<std::ptrdiff_t>(r) * stripRowBytes);
    S* __restrict d = reinterpret_cast<S*>(dst + static_cast<std::ptrdiff_t>(r) * dstStep);
    if (r < ov) {
      const float a = w[r], b = 1.0f - w[r];
      for (int i = 0; i < samples; ++i)
        d[i] = prim::convertSample<S>(static_cast<float>(s[i]) * a + static_cast<float>(d[i]) * b);
    } else {
      std::memcpy(d, s, sizeof(S) * static_cast<std::size_t>(samples));
    }
  }
}

// The course of every setBlock: the horizontal overlap ovX with the block row's
// previous block (0 returned when negative: nothing changed), the part bw x bh of the
// block inside the image, write(r0, r1, bw, W, ovX) to put block rows [r0, r1) into the
// strip(s) and, when the block ends its block row, flush(r0, r1, W, ovY) to put the same
// strip rows into the destination (0 returned when ovY is negative: the block is only
// written). Both run band by band in one parallel loop over the block's rows, at `cost`
// operations a sample of `samplesPerPixel` x bw samples a row. Returns 1.
template <class Write, class Flush>
int setBlockCourse(BlockGrid& p, int samplesPerPixel, double cost, Write write, Flush flush) {
  const int ovX = p.doneX - p.curX;
  if (ovX < 0) return 0;
  const int bw = std::min(p.blockWidth, p.width - p.curX);
  const int bh = std::min(p.blockHeight, p.height - p.curY);
  const std::vector<float> rampX = ramp(ovX, p.windowAlpha);
  const bool endsRow = p.curX + p.blockWidth >= p.width;
  const int ovY = p.doneY - p.curY;
  const bool flushes = endsRow && ovY >= 0;
  const std::vector<float> rampY = ramp(flushes ? ovY : 0, p.windowAlpha);
  vl::parallelRows(bh, static_cast<long>(samplesPerPixel) * bw, cost, [&](long r0, long r1) {
    write(static_cast<int>(r0), static_cast<int>(r1), bw, rampX.data(), ovX);
    if (flushes) flush(static_cast<int>(r0), static_cast<int>(r1), rampY.data(), ovY);
  });
  if (endsRow && !flushes) return 0;
  p.doneX = std::min(p.width, p.curX + bw);
  return 1;
}

// setBlock into a packed three-channel host image of samples S through one strip (P has
// strip, stripRowBytes, dst, dstStep): sample x of channel c of block row r is at
// rowOf(c, r, x), the samples of a row BS floats apart; they are multiplied by scale.
// With sole columns and rows (planes only), the block's sole part [soleX) x [soleY)
// (image pixels) is left out of the strip (and need not be at rowOf), and the flush
// copies only the columns `keepX` of the sole rows: the caller wrote those pixels into
// the destination itself (setSolePart).
template <class S, int BS, class P, class RowOf>
int setPackedBlock(P& p, float scale, RowOf rowOf, BlockSpan soleX = {}, BlockSpan soleY = {},
                   const std::vector<BlockSpan>* keepX = nullptr) {
  uint8_t* strip = p.strip->data;
  return setBlockCourse(
      p, 3, 8.0,
      [&](int r0, int r1, int bw, const float* w, int ov) {
        for (int r = r0; r < r1; ++r) {
          S* out = reinterpret_cast<S*>(strip + static_cast<std::ptrdiff_t>(r) * p.stripRowBytes) + 3 * p.curX;
          if constexpr (BS == 1) {  // planes: blend the overlap, then pack the rest in one pass
            const int o = std::min(ov, bw);
            for (int c = 0; c < 3; ++c) blendRowIntoStrip<S, 1, 3>(rowOf(c, r, 0), out + c, o, scale, w, o);
            // The sole part of a sole row, [s0, s1) of the block, stays out.
            const bool soleRow = soleY.holds(p.curY + r);
            const int s0 = soleRow ? std::clamp(soleX.begin - p.curX, o, bw) : bw;
            const int s1 = soleRow ? std::clamp(soleX.end - p.curX, s0, bw) : bw;
            packPlaneRows(rowOf(0, r, o), rowOf(1, r, o), rowOf(2, r, o), out + 3 * o, s0 - o, scale);
            packPlaneRows(rowOf(0, r, s1), rowOf(1, r, s1), rowOf(2, r, s1), out + 3 * s1, bw - s1, scale);
          } else {
            for (int c = 0; c < 3; ++c) blendRowIntoStrip<S, BS, 3>(rowOf(c, r, 0), out + c, bw, scale, w, ov);
          }
        }
      },
      [&](int r0, int r1, const float* w, int ov) {
        uint8_t* dst = p.dst + static_cast<std::ptrdiff_t>(p.curY) * p.dstStep;
        for (int r = r0; r < r1; ++r) {
          if (keepX && soleY.holds(p.curY + r)) {  // below ov: no sole row is cross-faded
            for (const BlockSpan& g : *keepX)
              std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * p.dstStep + 3 * sizeof(S) * g.begin,
                          strip + static_cast<std::ptrdiff_t>(r) * p.stripRowBytes + 3 * sizeof(S) * g.begin,
                          3 * sizeof(S) * static_cast<std::size_t>(g.end - g.begin));
          } else {
            flushStripRows<S>(strip, p.stripRowBytes, dst, p.dstStep, r, r + 1, 3 * p.width, w, ov);
          }
        }
      });
}

// The sole part [soleX) x [soleY) (image pixels) of the block at (x, y) from its planes
// straight into the destination image `dst` (rows dstStep bytes apart): what setBlock
// would write there through the strip, since no other block's cross-fade reaches it.
template <class S>
void setSolePart(uint8_t* dst, int dstStep, GIMG<float>* const planes[3], float scale, int x, int y, BlockSpan soleX,
                 BlockSpan soleY) {
  const int n = soleX.end - soleX.begin;
  if (n <= 0 || soleY.end <= soleY.begin) return;
  vl::parallelRows(soleY.end - soleY.begin, 3L * n, 8.0, [&](long r0, long r1) {
    for (long r = soleY.begin + r0; r < soleY.begin + r1; ++r) {
      const int br = static_cast<int>(r) - y, bc = soleX.begin - x;
      S* out = reinterpret_cast<S*>(dst + static_cast<std::ptrdiff_t>(r) * dstStep) + 3 * soleX.begin;
      packPlaneRows(planes[0]->row(br) + bc, planes[1]->row(br) + bc, planes[2]->row(br) + bc, out, n, scale);
    }
  });
}

// setBlock into signed 16-bit planes (P has strips, stripRowBytes, outPlanes, outStep):
// block planes blocks[0 .. count-1] times 32768 into the strips and output planes of the
// same index.
template <class P>
int setPlaneBlocks(P& p, GIMG<float>* const* blocks, int count) {
  return setBlockCourse(
      p, count, 5.0,
      [&](int r0, int r1, int bw, const float* w, int ov) {
        for (int r = r0; r < r1; ++r) {
          for (int i = 0; i < count; ++i) {
            int16_t* out =
                reinterpret_cast<int16_t*>(p.strips[i]->data + static_cast<std::ptrdiff_t>(r) * p.stripRowBytes);
            blendRowIntoStrip<int16_t, 1, 1>(blocks[i]->row(r), out + p.curX, bw, 32768.0f, w, ov);
          }
        }
      },
      [&](int r0, int r1, const float* w, int ov) {
        for (int i = 0; i < count; ++i)
          flushStripRows<int16_t>(p.strips[i]->data, p.stripRowBytes,
                                  reinterpret_cast<uint8_t*>(p.outPlanes[i]) + static_cast<std::ptrdiff_t>(p.curY) * p.outStep,
                                  p.outStep, r0, r1, p.width, w, ov);
      });
}

// The block planes and strips of init: `count` planes of the block size at blocks[...]
// and `strips` strips of (blockHeight + 1) x stripRowBytes bytes, after releasing what
// the arrays held before (over their whole capacity).
template <class P, std::size_t B, std::size_t K>
void makeBlocks(P& p, GIMG<float>* (&blocks)[B], int count, GuardedBuffer* (&strips)[K], int stripCount,
                EngineAllocFn alloc, EngineFreeFn free, void* ctx) {
  for (GIMG<float>*& b : blocks) release(b);
  for (GuardedBuffer*& s : strips) release(s);
  for (int i = 0; i < count; ++i) blocks[i] = new GIMG<float>(p.blockWidth, p.blockHeight);
  for (int i = 0; i < stripCount; ++i)
    strips[i] = new GuardedBuffer(static_cast<std::size_t>(p.stripRowBytes) * (p.blockHeight + 1), alloc, free, ctx);
}

}  // namespace blockwalk
