#include "effect/texture_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/gauss_kernel.h"
#include "core/guarded_buffer.h"
#include "core/parallel.h"
#include "core/stage_times.h"
#include "core/thread_scratch.h"
#include "effect/chunked_separable.h"

namespace {

struct TextureLowRows;  // a band's blurred rows, per thread

int16_t saturate16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// v / 2^sf rounded to nearest, ties to even.
int64_t shiftRoundHalfEven(int64_t v, int sf) {
  return (v + (int64_t(1) << (sf - 1)) - 1 + ((v >> sf) & 1)) >> sf;
}

// The per-pixel steps of the channel passes, built for AVX2 and for the baseline processor.

// d[x] := channel c of pixel x of a three-channel row.
__attribute__((target_clones("avx2", "default"))) void takeChannel(const int16_t* __restrict s, int c,
                                                                   int16_t* __restrict d, int w) {
  for (int x = 0; x < w; ++x) d[x] = s[3 * x + c];
}

// Channel c of pixel x of a three-channel row := s[x] - l[x], saturated; returns the
// largest magnitude written, or m when larger.
__attribute__((target_clones("avx2", "default"))) int putHighPass(const int16_t* __restrict s,
                                                                  const int16_t* __restrict l, int16_t* __restrict d,
                                                                  int c, int w, int m) {
  for (int x = 0; x < w; ++x) {
    const int v = saturate16(static_cast<int>(s[x]) - l[x]);
    d[3 * x + c] = static_cast<int16_t>(v);
    const int magnitude = v < 0 ? -v : v;
    m = magnitude > m ? magnitude : m;
  }
  return m;
}

// A 16-bit plane in a guarded strip of the caller's memory.
struct WorkPlane {
  std::unique_ptr<GuardedBuffer> buffer;
  int step;

  WorkPlane(int rowBytes, int height, EngineAllocFn alloc, EngineFreeFn free, void* ctx)
      : buffer(std::make_unique<GuardedBuffer>(static_cast<std::size_t>(rowBytes) * (height + 1), alloc, free, ctx)),
        step(rowBytes) {}
  int16_t* row(int y) const { return reinterpret_cast<int16_t*>(buffer->data + static_cast<int64_t>(step) * y); }
};

// a := min(source, 32767) - min(b, 32767): the texture the passes removed.
void textureDifference(const HostRgb& source, const Rgb16Image& a, const Rgb16Image& b) {
  const std::size_t n = a.samples();
  vl::parallelRows(a.height, static_cast<long>(n), 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      int16_t* __restrict pa = a.signedRow(y);
      const uint16_t* __restrict pb = b.row(y);
      if (source.eightBit) {
        const uint8_t* __restrict s = source.row(y);
        for (std::size_t i = 0; i < n; ++i) {
          const int bv = pb[i] < 32767 ? pb[i] : 32767;
          pa[i] = static_cast<int16_t>((s[i] << 7) - bv);  // 8-bit samples x 128 stay below 32767
        }
      } else {
        std::memcpy(pa, source.row(y), n * sizeof(uint16_t));  // the source may be unaligned
        for (std::size_t i = 0; i < n; ++i) {
          const int bv = pb[i] < 32767 ? pb[i] : 32767;
          const int sv = static_cast<uint16_t>(pa[i]);
          pa[i] = static_cast<int16_t>((sv < 32767 ? sv : 32767) - bv);
        }
      }
    }
  });
}

}  // namespace

int highPassTexture(const HostRgb& source, const Rgb16Image& a, const Rgb16Image& b, float sigma,
                    EngineAllocFn alloc, EngineFreeFn free, void* ctx) {
  const vl::StageTimer timer(vl::Stage::kTexture);
  const int w = a.width, h = a.height;
  textureDifference(source, a, b);

  sigma = std::max(0.75f, sigma);
  const int half = static_cast<int>(2.0f + sigma);
  const int length = 2 * half + 1;
  std::vector<int16_t> kernel(static_cast<std::size_t>(length) + 5);
  const int divisor = computeGaussFilter(kernel.data(), length, 2048, sigma);

  const int workRowBytes = (w * 6) / 16 * 16 + 16;
  const int planeRowBytes = (workRowBytes / 3) / 4 * 4 + 16;
  WorkPlane p1(planeRowBytes, h, alloc, free, ctx);
  WorkPlane p2(planeRowBytes, h, alloc, free, ctx);
  std::vector<int> rowMax(static_cast<std::size_t>(h), 0);
  // Per channel: P1 := the channel and P2 := P1 blurred along rows, band by band; A's
  // channel := P1 minus P2 blurred along columns, a few rows at a time (the separable
  // filter's passes, see chunked_separable.h).
  const ChunkedSeparable<int16_t> blur{kernel.data(), length, w, h, divisor};
  const PlaneRows<int16_t> plane1{p1.row(0), p1.step}, plane2{p2.row(0), p2.step};
  const long chunks = (h + kChunkRows - 1) / kChunkRows;
  const long grain = std::max(1L, vl::rowGrain(h, w, length + 2.0) / kChunkRows);
  const auto fail = [] { throw static_cast<int>(kErrOutOfMemory); };
  for (int c = 0; c < 3; ++c) {
    vl::parallelFor(chunks, grain, [&](long k0, long k1) {
      for (long k = k0; k < k1; ++k) {
        const int r0 = static_cast<int>(k) * kChunkRows, r1 = std::min(h, r0 + kChunkRows);
        for (int y = r0; y < r1; ++y) takeChannel(a.signedRow(y), c, p1.row(y), w);
        if (!blur.rows(plane1, plane2, r0, r1)) fail();
      }
    });
    vl::parallelFor(chunks, grain, [&](long k0, long k1) {
      std::vector<const int16_t*> table(static_cast<std::size_t>(kChunkRows + length));
      int16_t* low = vl::threadScratch<TextureLowRows, int16_t>(static_cast<std::size_t>(kChunkRows) * w);
      for (long k = k0; k < k1; ++k) {
        const int r0 = static_cast<int>(k) * kChunkRows, r1 = std::min(h, r0 + kChunkRows);
        if (!blur.columns(plane2, low, w * static_cast<int>(sizeof(int16_t)), r0, r1, table.data())) fail();
        for (int y = r0; y < r1; ++y)
          rowMax[y] = putHighPass(p1.row(y), low + static_cast<std::size_t>(y - r0) * w, a.signedRow(y), c, w,
                                  rowMax[y]);
      }
    });
  }
  releaseGuardedBuffer(p1.buffer.get());
  releaseGuardedBuffer(p2.buffer.get());
  return h > 0 ? *std::max_element(rowMax.begin(), rowMax.end()) : 0;
}

void addTexture(const Rgb16Image& a, const Rgb16Image& b, int maxMagnitude, float amount, float invBoost) {
  const vl::StageTimer timer(vl::Stage::kTexture);
  // The boost curve's knots: X[8 +- k] = +-(M k / 8), Y[8 +- k] = +-(M (k / 8)^invBoost).
  const bool boost = invBoost < 0.99f || invBoost > 1.01f;
  const int64_t m = maxMagnitude;
  int64_t kx[17], ky[17];
  kx[8] = ky[8] = 0;
  for (int k = 1; k <= 8; ++k) {
    kx[8 + k] = static_cast<int64_t>(static_cast<float>(m * k) * 0.125f);
    const double yk = std::pow(k * 0.125, static_cast<double>(invBoost)) * static_cast<double>(m);
    ky[8 + k] = static_cast<int64_t>(std::min(yk, 1e15));
    kx[8 - k] = -kx[8 + k];
    ky[8 - k] = -ky[8 + k];
  }
  const float scaled = std::isnan(amount) ? 0.0f : std::min(32767.0f, std::max(-32768.0f, amount * 1024.0f));
  const int64_t factor = static_cast<int16_t>(static_cast<int>(scaled));

  // Every 16-bit texture value through the curve and the amount, once.
  std::vector<int16_t> table(65536);
  for (int v = -32768; v <= 32767; ++v) {
    int64_t out = v;
    if (boost && v >= kx[0] && v < kx[16]) {
      int i = 0;
      while (!(kx[i] <= v && v < kx[i + 1])) ++i;
      out = ky[i] + (v - kx[i]) * (ky[i + 1] - ky[i]) / (kx[i + 1] - kx[i]);
    }
    out = std::max<int64_t>(-32768, std::min<int64_t>(32767, out));
    table[static_cast<std::size_t>(v + 32768)] = saturate16(shiftRoundHalfEven(out * factor, 10));
  }

  const int16_t* lut = table.data() + 32768;
  const std::size_t n = a.samples();
  vl::parallelRows(a.height, static_cast<long>(n), 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const int16_t* __restrict pa = a.signedRow(y);
      uint16_t* __restrict pb = b.row(y);
      for (std::size_t i = 0; i < n; ++i) {
        const int v = (pb[i] < 32768 ? pb[i] : 32768) + lut[pa[i]];
        pb[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > 32768 ? 32768 : v));
      }
    }
  });
}
