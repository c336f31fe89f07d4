// Wavelet edge enhancement of a rectangle of a packed RGB image, in RGB or in luma and
// colour difference, whole frames or field by field.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "foundation/chunk_scratch.h"
#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "families/filters/yuv_planes.h"
#include "families/filters/directional_coring.h"
#include "families/filters/gauss_sharpen.h"
#include "families/filters/wavelet_edge_planes.h"
#include "families/video/front_wavelet_stages.h"
#include "families/video/phase_planes.h"
#include "families/video/wavelet_front_ends.h"

namespace {

constexpr int kMargin = 8;

// Takes a long so that callers can add first and clamp afterwards: 32000 + 16384 = 48384 comes out
// as 32767.
int16_t sat16(long v) { return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767)); }

// The work area of a packed image: w x h pixels from pixel (x0, y0), rows `width` apart.
template <class S>
struct Area {
  // Points into the caller's image and owns nothing. Rows passed to row() count from y0, and the
  // distance between rows is the full image width, not w.
  S* base;
  int width, x0, y0, w, h;
  // With width 100, x0 = 2 and y0 = 3, row(1) lies 3 * (4 * 100 + 2) = 1206 samples after base.
  S* row(int i) const { return base + 3 * ((static_cast<std::ptrdiff_t>(y0) + i) * width + x0); }
};

// The area's packed pixels seen as a packed record (no copy).
template <class S>
PlaneImage<Packed3<S>> packedView(const Area<S>& a) {
  // The step is in bytes: 6 * 100 = 600 for 16-bit samples at width 100. The cast relies on
  // Packed3 being three adjacent samples with no padding.
  return PlaneImage<Packed3<S>>{reinterpret_cast<Packed3<S>*>(a.row(0)), static_cast<int32_t>(3 * sizeof(S)) * a.width,
                                IppiSize{a.w, a.h}};
}

// Rows [y0, y1) of a record seen as a record of their own.
template <class T>
PlaneImage<T> rowsOf(const PlaneImage<T>& p, int y0, int y1) {
  // Keeps the step and shares the samples, so writes through the view land in p, which must
  // outlive it.
  return PlaneImage<T>{p.row(y0), p.step, IppiSize{p.size.width, y1 - y0}};
}
template <class T>
PlaneImageN<T, 3> rowsOf(const PlaneImageN<T, 3>& p, int y0, int y1) {
  PlaneImageN<T, 3> r = p;
  for (int c = 0; c < 3; ++c) r.data[c] = p.row(c, y0);
  r.size.height = y1 - y0;
  return r;
}

// body(y0, y1) over bands of the h rows of w pixels, in parallel.
template <class Body>
void inBands(int h, int w, double cost, Body body) {
  // Bands may run at the same time, so a body must write only to rows of its own band.
  vl::parallelRows(h, w, cost, [&](long y0, long y1) { body(static_cast<int>(y0), static_cast<int>(y1)); });
}

// body(y0, y1, planes) over bands of kByteBandRows of the h rows of w pixels, in
// parallel, each with three 8-bit planes of the band's size to work through. Their
// memory is taken before any band starts (MemoryException before anything is written).
constexpr int kByteBandRows = 8;
template <class Body>
void throughByteBands(int w, int h, Body body) {
  // Rounds the row length up to a multiple of 64: w = 100 gives 128.
  const int step = (w + 63) / 64 * 64;
  // Room for three planes of a full band, in units of four bytes and rounded up: 3 * 8 * 128 =
  // 3072 bytes give 768.
  vl::ChunkScratch blocks((static_cast<std::size_t>(3) * kByteBandRows * step + 3) / 4);
  vl::parallelFor(h, kByteBandRows, [&](long y0, long y1) {
    // Held until the lambda ends, so body must not keep the planes after it returns.
    const vl::ChunkScratch::Lease lease(blocks);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(lease.get());
    // The last band can be shorter: 20 rows split into 8, 8 and 4.
    const int rows = static_cast<int>(y1 - y0);
    PlaneImage3<uint8_t> planes;
    // Planes are spaced by the full band height even in a short band: at step 128 they start at
    // bytes 0, 1024 and 2048.
    for (int c = 0; c < 3; ++c) planes.data[c] = bytes + static_cast<std::ptrdiff_t>(c) * kByteBandRows * step;
    planes.step = step;
    planes.size = IppiSize{w, rows};
    body(static_cast<int>(y0), static_cast<int>(y1), planes);
  });
}

// Splits the area's channels into three int16 planes (values unchanged).
template <class S>
void splitArea(const Area<S>& a, PlaneImage3<int16_t>& work) {
  inBands(a.h, a.w, 3.0, [&](int y0, int y1) {
    for (int c = 0; c < 3; ++c)
      for (int i = y0; i < y1; ++i) {
        const S* s = a.row(i) + c;
        int16_t* d = work.row(c, i);
        for (int j = 0; j < a.w; ++j) d[j] = static_cast<int16_t>(s[3 * j]);
      }
  });
}
// Interleaves three planes into the area, each sample clamped to [lo, hi].
template <class S, class P>
void interleave(const PlaneImageN<P, 3>& work, const Area<S>& a, int lo, int hi) {
  inBands(a.h, a.w, 3.0, [&](int y0, int y1) {
    for (int c = 0; c < 3; ++c)
      for (int i = y0; i < y1; ++i) {
        const P* s = work.row(c, i);
        S* d = a.row(i) + c;
        // The clamp comes before the narrowing cast, so with a byte target 300 becomes 255 and
        // does not wrap to 44.
        for (int j = 0; j < a.w; ++j) d[3 * j] = static_cast<S>(std::clamp<int>(s[j], lo, hi));
      }
  });
}

// Fills work from the area, whose size work must already have. Plain RGB is split as it is; for
// YUV, 16-bit pixels convert straight into work, while 8-bit ones pass through byte planes, band
// by band.
void loadWork(bool is16, void* buffer, int width, int x0, int y0, int w, int h, int flags, PlaneImage3<int16_t>& work) {
  const bool yuv = flags & kEnhanceInYuv;
  if (is16) {
    const Area<int16_t> a{static_cast<int16_t*>(buffer), width, x0, y0, w, h};
    if (!yuv) return splitArea(a, work);
    const PlaneImage<Packed3<uint16_t>> rgb = packedView(Area<uint16_t>{static_cast<uint16_t*>(buffer), width, x0, y0, w, h});
    const IppiRect r = {0, 0, w, h};
    rgbToYuvPlanes(&rgb, &work, &r);
    return;
  }
  const Area<uint8_t> a{static_cast<uint8_t*>(buffer), width, x0, y0, w, h};
  if (!yuv) return splitArea(a, work);
  const PlaneImage<Packed3<uint8_t>> rgb = packedView(a);
  throughByteBands(w, h, [&](int r0, int r1, PlaneImage3<uint8_t>& planes) {
    const PlaneImage<Packed3<uint8_t>> from = rowsOf(rgb, r0, r1);
    // A view of the rows of work, so the widening copy below writes into work itself.
    PlaneImage3<int16_t> to = rowsOf(work, r0, r1);
    rgbToYuvPlanes8u(&from, &planes);
    copyToSized(&planes, &to);
  });
}

void storeWork(bool is16, void* buffer, int width, int x0, int y0, int w, int h, int flags,
               PlaneImage3<int16_t>& work) {
  // kEnhanceKeepYuv counts only together with kEnhanceInYuv; on its own it changes nothing.
  const bool yuv = flags & kEnhanceInYuv, keepYuv = yuv && (flags & kEnhanceKeepYuv);
  if (is16) {
    const Area<int16_t> a{static_cast<int16_t*>(buffer), width, x0, y0, w, h};
    if (!yuv || keepYuv) {
      // 16-bit colour difference is centred on 0 in work, and the clamp to 0..32767 below would
      // cut off its negative half. Adding 16384 keeps it: -1000 is stored as 15384. Luma, plane 0,
      // is not moved.
      if (keepYuv)
        inBands(h, w, 2.0, [&](int r0, int r1) {
          for (int c = 1; c < 3; ++c)
            for (int i = r0; i < r1; ++i) {
              int16_t* r = work.row(c, i);
              for (int j = 0; j < w; ++j) r[j] = sat16(r[j] + 16384L);
            }
        });
      return interleave(work, a, 0, 32767);
    }
    PlaneHolder<PlaneImage<Packed3<uint16_t>>> rgb;
    const IppiRect r = {0, 0, w, h};
    yuvToRgbPlanes(&work, rgb.get(), &r);
    const Area<uint16_t> out{static_cast<uint16_t*>(buffer), width, x0, y0, w, h};
    inBands(h, w, 3.0, [&](int r0, int r1) {
      // Copies 3 * w samples a row, so buffer pixels to the left and right of the area keep their
      // values.
      for (int i = r0; i < r1; ++i) std::copy(&rgb->row(i)[0].c[0], &rgb->row(i)[0].c[0] + 3 * w, out.row(i));
    });
    return;
  }
  const Area<uint8_t> a{static_cast<uint8_t*>(buffer), width, x0, y0, w, h};
  // Needs no shift as in the 16-bit case, because 8-bit colour difference is already centred on
  // 128 in work.
  if (!yuv || keepYuv) return interleave(work, a, 0, 255);
  const PlaneImage<Packed3<uint8_t>> rgb = packedView(a);
  throughByteBands(w, h, [&](int r0, int r1, PlaneImage3<uint8_t>& planes) {
    const PlaneImage3<int16_t> from = rowsOf(work, r0, r1);
    // Views the buffer itself, so the conversion below writes the final pixels with no further
    // copy.
    PlaneImage<Packed3<uint8_t>> to = rowsOf(rgb, r0, r1);
    copyToSized(&from, &planes);  // saturated to 0..255
    yuvToRgbPlanes8u(&planes, &to);
  });
}

// Colour-difference plane: centred, scaled by trunc(4 saturation) / 4, sharpened.
void chromaStage(PlaneImage<int16_t>& t, bool is16, const float chromaSigma[2], float sharpenAmount,
                 float sharpenThreshold, float sharpenKeep, float saturation) {
  // The value that stands for no colour. It is taken off before scaling, so that grey stays grey,
  // and put back at the end.
  const int centre = is16 ? 0 : 128;
  const bool scale = std::fabs(static_cast<double>(saturation) - 1.0) > 0.001;
  // Saturation works in quarter steps, rounded towards zero: 1.3 gives trunc(5.2) = 5, an
  // effective 1.25. An 8-bit sample of 148 then becomes 20 * 5 / 4 = 25 above the centre.
  const long k = static_cast<int16_t>(std::trunc(4.0f * saturation));
  const int w = t.size.width, h = t.size.height;
  inBands(h, w, 4.0, [&](int y0, int y1) {
    for (int i = y0; i < y1; ++i) {
      int16_t* r = t.row(i);
      for (int j = 0; j < w; ++j) {
        long v = r[j] - centre;
        if (scale) v = std::lrint(static_cast<double>(v * k) / 4.0);  // ties to even
        r[j] = sat16(v);
      }
    }
  });
  // Runs between the two band passes because it takes the whole plane, with the centre already
  // removed.
  planefilter::gaussSharpen16s(t, chromaSigma, sharpenAmount, sharpenThreshold, sharpenKeep);
  if (centre)
    inBands(h, w, 1.0, [&](int y0, int y1) {
      for (int i = y0; i < y1; ++i) {
        int16_t* r = t.row(i);
        for (int j = 0; j < w; ++j) r[j] = sat16(r[j] + static_cast<long>(centre));
      }
    });
}

}  // namespace

// Loads the rectangle with its margin into planes, filters them if kEnhanceFilter is set, and
// writes the whole area back. The result comes from the edge filter; it is 0 for a rejected call
// and also when the filter flag is off, though the pixels are still loaded and stored then.
int waveletEnhanceRGB(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH,
                      int medianSize, const float sigma[2], int directions, int flags, const float chromaSigma[2],
                      float amount, int parallel, const float* weights, float noiseLevel, float gain, float mix,
                      float extra, float sharpenAmount, float sharpenThreshold, float sharpenKeep, float saturation) {
  if (!buffer || !wavefront::marginFits(width, height, x, y, roiW, roiH, kMargin)) return 0;
  const bool is16 = is16bit != 0;
  const int w = roiW + 2 * kMargin, h = roiH + 2 * kMargin, x0 = x - kMargin, y0 = y - kMargin;
  PlaneHolder<PlaneImage3<int16_t>> work;
  allocPlaneImage3(work.get(), w, h);
  loadWork(is16, buffer, width, x0, y0, w, h, flags, *work);

  int result = 0;
  if (flags & kEnhanceFilter) {
    // Views of the planes of work: changes made through p are what storeWork later writes.
    PlaneImage<int16_t> p[3] = {work->plane(0), work->plane(1), work->plane(2)};
    const bool doEnh = wavefront::wantsEnhEdge(amount);
    // In YUV the edge filter and the EnhEdge stage touch luma only; colour difference goes through
    // chromaStage instead.
    if (flags & kEnhanceInYuv) {
      result = wavefront::edgeVariant1(p[0], parallel, sigma, medianSize, weights, directions, noiseLevel, gain, mix,
                                       extra);
      if (doEnh) {
        PlaneImage<int16_t>* luma[1] = {&p[0]};
        wavefront::enhEdgeStage(luma, 1, sigma, amount);
      }
      // Skips the colour stage when neither sigma exceeds 0.51 and saturation is practically 1. A
      // saturation of 1.0005 passes this test, yet chromaStage does not scale for it, as its own
      // limit is 0.001, and only sharpens.
      if (static_cast<double>(chromaSigma[0]) > 0.51 || static_cast<double>(chromaSigma[1]) > 0.51 ||
          std::fabs(static_cast<double>(saturation) - 1.0) > 1e-6)
        for (int c = 1; c < 3; ++c)
          chromaStage(p[c], is16, chromaSigma, sharpenAmount, sharpenThreshold, sharpenKeep, saturation);
    } else {
      // The three channels share one noise level and one factor. weights and mix reach only the
      // parallel variant.
      const float levels[3] = {noiseLevel, noiseLevel, noiseLevel}, factors[3] = {3.0f, 3.0f, 3.0f};
      result = parallel ? vdwledge2_16s_P3IR(*work, sigma, medianSize, levels, factors, weights, directions, gain,
                                             mix, extra)
                        : vdwledge_16s_P3IR(*work, sigma, medianSize, levels, factors, directions, gain, extra);
      if (doEnh) {
        PlaneImage<int16_t>* all[3] = {&p[0], &p[1], &p[2]};
        wavefront::enhEdgeStage(all, 3, sigma, amount);
      }
    }
  }
  storeWork(is16, buffer, width, x0, y0, w, h, flags, *work);
  return result;
}

// Runs waveletEnhanceRGB once on a whole frame, or once on each field when interlaced is set. The
// interlaced path returns 1 whatever the filter reports, and the whole-frame path passes its
// result on.
int waveletEnhanceFrame(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH,
                        int medianSize, const float sigma[2], int directions, int flags, const float chromaSigma[2],
                        float amount, int interlaced, int parallel, const float* weights, float noiseLevel, float gain,
                        float mix, float extra, float sharpenAmount, float sharpenThreshold, float sharpenKeep,
                        float saturation) {
  auto run = [&](void* buf, int h, int yy, int rh) {
    return waveletEnhanceRGB(is16bit, buf, width, h, x, yy, roiW, rh, medianSize, sigma, directions, flags,
                             chromaSigma, amount, parallel, weights, noiseLevel, gain, mix, extra, sharpenAmount,
                             sharpenThreshold, sharpenKeep, saturation);
  };
  if (!interlaced) return run(buffer, height, y, roiH);
  if (!buffer || width <= 0 || height < 2) return 1;
  // An odd row count is rounded down: 481 rows give fields of 240.
  const int h2 = height / 2;
  const size_t bytes = static_cast<size_t>(width) * h2 * 3 * (is16bit ? 2 : 1);
  // free is the deleter, matching malloc, so the block is released on each way out, exceptions
  // included.
  std::unique_ptr<void, decltype(&std::free)> field(std::malloc(bytes), &std::free);
  if (!field) throw 402;
  // Both fields use the same block, so one is extracted, filtered and put back before the next is
  // read.
  for (int f = 0; f < 2; ++f) {
    if (is16bit) {
      extractFieldRGB16(f, static_cast<const uint16_t*>(buffer), width, height, static_cast<uint16_t*>(field.get()));
      // The rectangle is halved with the field: y = 40 and roiH = 100 become 20 and 50. The margin
      // still counts 8 rows of the field, so y must be at least 16 in the frame.
      run(field.get(), h2, y / 2, roiH / 2);
      insertFieldRGB16(f, static_cast<uint16_t*>(buffer), width, height, static_cast<const uint16_t*>(field.get()));
    } else {
      extractFieldRGB8(f, static_cast<const uint8_t*>(buffer), width, height, static_cast<uint8_t*>(field.get()));
      run(field.get(), h2, y / 2, roiH / 2);
      insertFieldRGB8(f, static_cast<uint8_t*>(buffer), width, height, static_cast<const uint8_t*>(field.get()));
    }
  }
  return 1;
}
