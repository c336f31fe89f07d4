#include "foundation/block_fetch.h"

#include <algorithm>

#include "foundation/block_walk.h"
#include "foundation/borders.h"
#include "foundation/host_layout.h"
#include "foundation/kernel_clones.h"
#include "foundation/parallel.h"

namespace {

struct Area {
  int copyW, copyH, padX, padY;
};

// The part of a bw x bh block at (x, y) that lies inside the image, and the rest.
Area blockArea(int bw, int bh, int width, int height, int x, int y) {
  const int padX = std::max(0, bw + x - width);
  const int padY = std::max(0, bh + y - height);
  return {bw - padX, bh - padY, padX, padY};
}

// Calls f(sample type) for pixel types 1 and 3; false for any other type.
template <class F>
bool withRgbSamples(int pixelType, F&& f) {
  if (pixelType == kHostRgb8) return f(uint8_t{}), true;
  if (pixelType == kHostRgb16) return f(uint16_t{}), true;
  return false;
}

// n packed three-sample pixels into three plane rows, in one pass over the pixels.
template <class S>
__attribute__((always_inline)) inline void unpackPixelsOf(const S* __restrict row, float* const out[3], int n,
                                                          hostdetail::ToFloat<S> toFloat) {
  float* __restrict o0 = out[0];
  float* __restrict o1 = out[1];
  float* __restrict o2 = out[2];
  for (int x = 0; x < n; ++x) {
    o0[x] = toFloat(row[3 * x]);
    o1[x] = toFloat(row[3 * x + 1]);
    o2[x] = toFloat(row[3 * x + 2]);
  }
}

VL_KERNEL_CLONES void unpackPixels(const uint8_t* row, float* const out[3], int n,
                                   hostdetail::ToFloat<uint8_t> toFloat) {
  unpackPixelsOf(row, out, n, toFloat);
}

VL_KERNEL_CLONES void unpackPixels(const uint16_t* row, float* const out[3], int n,
                                   hostdetail::ToFloat<uint16_t> toFloat) {
  unpackPixelsOf(row, out, n, toFloat);
}

}  // namespace

int fetchBlock(int pixelType, const uint8_t* src, int srcStep, int width, int height, int x, int y,
               GIMG<float>* planes[3], const FetchRowsDone* rowsDone) {
  return withRgbSamples(pixelType, [&](auto sample) {
    using S = decltype(sample);
    const float s = std::is_same_v<S, uint8_t> ? 1.0f / 256.0f : 1.0f / 32768.0f;
    const hostdetail::ToFloat<S> toFloat{s, 0.49f * s};
    const int bw = planes[0]->width, bh = planes[0]->height;
    const Area a = blockArea(bw, bh, width, height, x, y);
    const S* origin = hostdetail::samples<S>(pixelAddress(pixelType, src, srcStep, x, y));
    // Row by row, each source row into the three planes in one pass. The padding is made
    // with its row: a row below the image is fetched again from the image's last row, and
    // the last column is repeated to the right.
    vl::parallelRows(bh, 3L * bw, 2.0, [&](long r0, long r1) {
      for (int r = static_cast<int>(r0); r < r1; ++r) {
        const S* row = prim::rowPtr(origin, srcStep, std::min(r, a.copyH - 1));
        float* out[3] = {planes[0]->row(r), planes[1]->row(r), planes[2]->row(r)};
        unpackPixels(row, out, a.copyW, toFloat);
        for (float* o : out) std::fill(o + a.copyW, o + bw, o[a.copyW - 1]);
      }
      if (rowsDone) (*rowsDone)(static_cast<int>(r0), static_cast<int>(r1));
    });
  });
}

int fetchBlockC3(int pixelType, const uint8_t* src, int srcStep, int width, int height, int x, int y,
                 IMG3<float>* block) {
  return withRgbSamples(pixelType, [&](auto sample) {
    using S = decltype(sample);
    const float s = std::is_same_v<S, uint8_t> ? 1.0f / 256.0f : 1.0f / 32768.0f;
    const hostdetail::ToFloat<S> toFloat{s, 0.49f * s};
    const Area a = blockArea(block->width, block->height, width, height, x, y);
    const S* origin = hostdetail::samples<S>(pixelAddress(pixelType, src, srcStep, x, y));
    vl::parallelRows(a.copyH, 3L * a.copyW, 2.0, [&](long r0, long r1) {
      for (int r = static_cast<int>(r0); r < r1; ++r) {
        prim::mapChannels<3, 3, 3>(prim::rowPtr(origin, srcStep, r), srcStep, 0, block->row(r), block->step, 0,
                                   {a.copyW, 1}, toFloat);
      }
    });
    padReplicate(block, 0, 0, a.padX, a.padY);
  });
}

void fetchBlockPlanes16s(const int16_t* const* planes, int count, int step, int width, int height, int x, int y,
                         GIMG<float>* const* blocks) {
  if (count <= 0) return;
  const Area a = blockArea(blocks[0]->width, blocks[0]->height, width, height, x, y);
  const hostdetail::ToFloat<int16_t> toFloat{1.0f / 32768.0f, 0.0f};
  vl::parallelRows(a.copyH, static_cast<long>(count) * a.copyW, 2.0, [&](long r0, long r1) {
    for (int r = static_cast<int>(r0); r < r1; ++r) {
      for (int i = 0; i < count; ++i) {
        const int16_t* row = prim::rowPtr(planes[i], step, y + r) + x;
        prim::mapChannels<1, 1, 1>(row, step, 0, blocks[i]->row(r), blocks[i]->step, 0, {a.copyW, 1}, toFloat);
      }
    }
  });
  for (int i = 0; i < count; ++i) padReplicate(blocks[i], 0, 0, a.padX, a.padY);
}
