#include "road/effect/texture_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/errors.h"
#include "foundation/gauss_kernel.h"
#include "foundation/kernel_clones.h"
#include "foundation/parallel.h"
#include "foundation/stage_times.h"
#include "foundation/thread_scratch.h"
#include "road/effect/chunked_separable.h"
#include "vlisorbel30.h"

namespace {

struct TextureLowRows;    // a band's blurred rows, per thread
struct TextureSourceRow;  // an aligned copy of a 16-bit source row, per thread
struct TextureWorkPlanes; // a band's rows of the two work planes, per thread

int16_t saturate16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// v / 2^sf rounded to nearest, ties to even.
int64_t shiftRoundHalfEven(int64_t v, int sf) {
  return (v + (int64_t(1) << (sf - 1)) - 1 + ((v >> sf) & 1)) >> sf;
}

// The per-pixel steps of the channel passes, built for each processor level (kernel_clones.h).

// d[x] := min(s, 32767) - min(b, 32767) for channel c of pixel x of three-channel rows:
// the texture the smoothing removed (8-bit samples x 128 stay below 32767).
VL_KERNEL_CLONES void channelDifference(const uint8_t* __restrict s, const uint16_t* __restrict b, int c,
                                        int16_t* __restrict d, int w) {
  for (int x = 0; x < w; ++x) {
    const int bv = b[3 * x + c] < 32767 ? b[3 * x + c] : 32767;
    d[x] = static_cast<int16_t>((s[3 * x + c] << 7) - bv);
  }
}
VL_KERNEL_CLONES void channelDifference(const uint16_t* __restrict s, const uint16_t* __restrict b, int c,
                                        int16_t* __restrict d, int w) {
  for (int x = 0; x < w; ++x) {
    const int bv = b[3 * x + c] < 32767 ? b[3 * x + c] : 32767;
    const int sv = s[3 * x + c] < 32767 ? s[3 * x + c] : 32767;
    d[x] = static_cast<int16_t>(sv - bv);
  }
}

// Channel c of pixel x of a three-channel row := s[x] - l[x], saturated; returns the
// largest magnitude written, or m when larger.
VL_KERNEL_CLONES int putHighPass(const int16_t* __restrict s, const int16_t* __restrict l, int16_t* __restrict d,
                                 int c, int w, int m) {
  for (int x = 0; x < w; ++x) {
    const int v = saturate16(static_cast<int>(s[x]) - l[x]);
    d[3 * x + c] = static_cast<int16_t>(v);
    const int magnitude = v < 0 ? -v : v;
    m = magnitude > m ? magnitude : m;
  }
  return m;
}

// b[i] := min(b[i], 32768) + t[a[i]], kept within 0 .. 32768, for n samples; t is indexed
// from -32768 to 32767 (words, so that the look-ups vectorise as gathers).
VL_KERNEL_CLONES void addTextureRow(const int16_t* __restrict a, uint16_t* __restrict b, const int32_t* __restrict t,
                                    std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const int v = (b[i] < 32768 ? b[i] : 32768) + t[a[i]];
    b[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > 32768 ? 32768 : v));
  }
}

}  // namespace

int highPassTexture(const HostRgb& source, const Rgb16Image& a, const Rgb16Image& b, float sigma) {
  const vl::StageTimer timer(vl::Stage::kTexture);
  const int w = a.width, h = a.height;

  sigma = std::max(0.75f, sigma);
  const int half = static_cast<int>(2.0f + sigma);
  const int length = 2 * half + 1;
  std::vector<int16_t> kernel(static_cast<std::size_t>(length) + 5);
  const int divisor = computeGaussFilter(kernel.data(), length, 2048, sigma);

  // Bands of rows side by side, all channels in one parallel loop. A band's column blur
  // reads `half` rows above and below it, so each band makes its own rows of the two work
  // planes for those rows too: bands of up to 10 x half rows keep that repeated work near
  // a tenth. There are as many bands as a multiple of the team, so that every thread gets
  // the same number of rows (a band never shorter than 2 x half).
  const long team = vl::parallelThreads();
  const long rounds = vl::chunkCount(h, team * 10 * half);
  const int bandRows = std::min(h, std::max(2 * half, static_cast<int>(vl::chunkCount(h, team * rounds))));
  const int workRows = std::min(h, bandRows + 2 * half);  // most rows a band works on
  const int workRowBytes = static_cast<int>(vlRowStep(static_cast<int64_t>(w) * 6));
  const int planeRowBytes = (workRowBytes / 3) / 4 * 4 + 16;
  std::vector<int> rowMax(static_cast<std::size_t>(h), 0);
  // Per band [r0, r1) and channel: P1 := the channel's texture difference and P2 := P1
  // blurred along rows, over rows [lo, hi) that the column blur of the band reads (mirrored
  // at the image's edges); A's channel := P1 minus P2 blurred along columns on the band's
  // rows, a few rows at a time (the separable filter's passes, see chunked_separable.h).
  const ChunkedSeparable<int16_t> blur{kernel.data(), length, w, h, divisor};
  const auto fail = [] { throw static_cast<int>(kErrOutOfMemory); };
  vl::parallelChunks(h, bandRows, [&](long, long begin, long end) {
    const int r0 = static_cast<int>(begin), r1 = static_cast<int>(end);
    int lo = h, hi = 0;
    for (int e = r0 - half; e < r1 + half; ++e) {
      const int y = prim::borderIndex(e, h, prim::kBorderMirrorR);
      lo = std::min(lo, y);
      hi = std::max(hi, y + 1);
    }
    // Row y of the band's work planes is row y - lo of the thread's P1 (one a channel,
    // made in one pass over the rows, which are so read once) and P2.
    const std::size_t planeSamples = static_cast<std::size_t>(planeRowBytes / 2) * workRows;
    int16_t* work = vl::threadScratch<TextureWorkPlanes, int16_t>(4 * planeSamples);
    const PlaneRows<int16_t> planes1[3] = {{work, planeRowBytes},
                                           {work + planeSamples, planeRowBytes},
                                           {work + 2 * planeSamples, planeRowBytes}};
    const PlaneRows<int16_t> plane2{work + 3 * planeSamples, planeRowBytes};
    std::vector<const int16_t*> table(static_cast<std::size_t>(kChunkRows + length));
    int16_t* low = vl::threadScratch<TextureLowRows, int16_t>(static_cast<std::size_t>(kChunkRows) * w);
    uint16_t* sourceRow = vl::threadScratch<TextureSourceRow, uint16_t>(static_cast<std::size_t>(w) * 3);
    for (int y = lo; y < hi; ++y) {
      if (source.eightBit) {
        for (int c = 0; c < 3; ++c) channelDifference(source.row(y), b.row(y), c, planes1[c].row(y - lo), w);
        continue;
      }
      const uint16_t* row = reinterpret_cast<const uint16_t*>(source.row(y));
      if (reinterpret_cast<std::uintptr_t>(source.row(y)) % alignof(uint16_t) != 0) {
        // a row at an odd address is read through an aligned copy
        std::memcpy(sourceRow, source.row(y), static_cast<std::size_t>(w) * 3 * sizeof(uint16_t));
        row = sourceRow;
      }
      for (int c = 0; c < 3; ++c) channelDifference(row, b.row(y), c, planes1[c].row(y - lo), w);
    }
    for (int c = 0; c < 3; ++c) {
      const PlaneRows<int16_t>& plane1 = planes1[c];
      for (int y = lo; y < hi; y += kChunkRows)
        if (!blur.rows(plane1, plane2, y - lo, std::min(hi, y + kChunkRows) - lo)) fail();
      for (int y0 = r0; y0 < r1; y0 += kChunkRows) {
        const int y1 = std::min(r1, y0 + kChunkRows);
        if (!blur.columns(plane2, low, w * static_cast<int>(sizeof(int16_t)), y0, y1, table.data(), lo)) fail();
        for (int y = y0; y < y1; ++y)
          rowMax[y] = putHighPass(plane1.row(y - lo), low + static_cast<std::size_t>(y - y0) * w, a.signedRow(y), c, w,
                                  rowMax[y]);
      }
    }
  });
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

  // Every 16-bit texture value through the curve and the amount, once, in runs of
  // ascending values (so that the knot interval of a value is found by stepping on).
  std::vector<int32_t> table(65536);
  vl::parallelFor(65536, 4096, [&](long i0, long i1) {
    int i = 0;
    for (long at = i0; at < i1; ++at) {
      const int v = static_cast<int>(at) - 32768;
      int64_t out = v;
      if (boost && v >= kx[0] && v < kx[16]) {
        while (!(kx[i] <= v && v < kx[i + 1])) ++i;
        out = ky[i] + (v - kx[i]) * (ky[i + 1] - ky[i]) / (kx[i + 1] - kx[i]);
      }
      out = std::max<int64_t>(-32768, std::min<int64_t>(32767, out));
      table[static_cast<std::size_t>(at)] = saturate16(shiftRoundHalfEven(out * factor, 10));
    }
  });

  const int32_t* lut = table.data() + 32768;
  const std::size_t n = a.samples();
  vl::parallelRows(a.height, static_cast<long>(n), 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) addTextureRow(a.signedRow(y), b.row(y), lut, n);
  });
}
