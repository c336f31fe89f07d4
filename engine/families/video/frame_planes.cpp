// Client operations of the frame nodes: ARGB conversion, plane median, plane noise.
#include "families/video/frame_planes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/plane_copy.h"
#include "prim/median.h"
#include "families/video/frame_layout.h"
#include "families/video/gauss_noise.h"
#include "families/video/plane_resample.h"

namespace {

// Keeps the low 32 bits of the index, with no overflow trouble for negative ones: -1 gives
// 4294967295. Indices 2^32 apart share a seed.
uint32_t noiseSeed(int64_t index) { return static_cast<uint32_t>(static_cast<uint64_t>(index)); }

// Both factors must be below 0.49 to average: 0.25 x 0.25 does, while 0.25 x 0.5, or an exact
// halving, goes to Lanczos.
ResampleKind resampleKind(double fx, double fy) {
  return fx < 0.49 && fy < 0.49 ? ResampleKind::Supersample : ResampleKind::Lanczos3;
}

// The two overloads pick the store by sample type, so convertARGB can stay one template. The
// planes must already be W x H, since the whole frame is stored from (0, 0) to (0, 0) without
// scaling.
void writeDirect(PlaneImage<uint8_t>* const p[3], uint8_t* buf, int stride, int W, int H, uint8_t convert) {
  yCbCrPlanesToARGBFrame(p[0], p[1], p[2], 0, 0, buf, stride, W, H, 0, 0, W, H, convert, nullptr);
}
void writeDirect(PlaneImage<int16_t>* const p[3], uint16_t* buf, int stride, int W, int H, uint8_t convert) {
  planes16sToARGB16Frame(p[0], p[1], p[2], 0, 0, buf, stride, W, H, 0, 0, W, H, convert, nullptr);
}

// Plane resampled into work (W x H).
void resampleInto(PlaneImage<uint8_t>& plane, PlaneImage<uint8_t>& work, double fx, double fy) {
  resamplePlane(plane.data, plane.step, plane.size, work.data, work.step, work.size, 1, fx, fy,
                resampleKind(fx, fy));
}
// 16-bit: the frame's plane is first cleared of negative samples, then resampled as
// unsigned samples and limited to 32767.
void resampleInto(PlaneImage<int16_t>& plane, PlaneImage<int16_t>& work, double fx, double fy) {
  // Has to come before the cast below, where a sample of -1 would be read as 65535 and spread into
  // its neighbours. It writes into the plane it was given, not into a copy.
  for (int y = 0; y < plane.size.height; ++y) {
    int16_t* r = plane.row(y);
    for (int x = 0; x < plane.size.width; ++x) r[x] = std::max<int16_t>(r[x], 0);
  }
  resamplePlane(reinterpret_cast<const uint16_t*>(plane.data), plane.step, plane.size,
                reinterpret_cast<uint16_t*>(work.data), work.step, work.size, 1, fx, fy, resampleKind(fx, fy));
  // Resampling as unsigned can overshoot the signed range. Without this limit a result of 33000
  // would read back as -32536 in the int16_t plane.
  for (int y = 0; y < work.size.height; ++y) {
    uint16_t* r = reinterpret_cast<uint16_t*>(work.row(y));
    for (int x = 0; x < work.size.width; ++x) r[x] = std::min<uint16_t>(r[x], 32767);
  }
}

// Starting at buf + 1 with 3 channels and a pixel step of 4 leaves alpha alone. The cast keeps the
// low 8 bits of the deviation, so 258 acts as 2.
void addFrameNoise(uint8_t* buf, int stride, int W, int H, int noise, int64_t index) {
  vnoise::addNoise(buf + 1, stride, W, H, 3, 4, static_cast<uint8_t>(noise), noiseSeed(index), 0, 255);
}
void addFrameNoise(uint16_t* buf, int stride, int W, int H, int noise, int64_t index) {
  // The buffer is treated as signed here and the lower bound is -32768, so noise may leave
  // negative samples; clearNegative has to run afterwards.
  vnoise::addNoise(reinterpret_cast<int16_t*>(buf) + 1, stride, W, H, 3, 4, static_cast<int16_t>(noise),
                   noiseSeed(index), -32768, 32767);
}

// Unsigned 8-bit samples cannot be negative; the empty overload only lets the template call it for
// either type.
void clearNegative(uint8_t*, int, int, int) {}
void clearNegative(uint16_t* buf, int stride, int W, int H) {
  for (int y = 0; y < H; ++y) {
    int16_t* r = reinterpret_cast<int16_t*>(prim::rowPtr(buf, stride, y));
    for (int x = 0; x < W; ++x)
      for (int c = 1; c <= 3; ++c) r[4 * x + c] = std::max<int16_t>(r[4 * x + c], 0);
  }
}

// The pointer is not read, it only selects the overload. For 8-bit planes 300 becomes 44.
double planeDeviation(uint8_t*, int deviation) { return static_cast<uint8_t>(deviation); }
double planeDeviation(int16_t*, int deviation) { return static_cast<int16_t>(deviation); }

}  // namespace

template <class T>
CFrameP<T>::~CFrameP() {
  for (PlaneImage<T>& p : planes) freePlaneImage(&p);
}

template <class T>
int CFrameP<T>::convertARGB(ArgbSample* buffer, int dstStride, int W, int H, uint8_t convert, int noise) {
  if (planeCount < 3) return FRAME_ERR_PLANE;
  const IppiSize fs = planes[0].size;
  // Every plane is read at the frame's size.
  for (const PlaneImage<T>& p : planes)
    if (!p.data || p.size.width < fs.width || p.size.height < fs.height) return FRAME_ERR_PLANE;
  if (W == fs.width && H == fs.height) {
    PlaneImage<T>* p[3] = {&planes[0], &planes[1], &planes[2]};
    writeDirect(p, buffer, dstStride, W, H, convert);
  } else {
    // Factors are destination over source: 1920 to 480 gives 0.25.
    const double fx = static_cast<double>(W) / fs.width, fy = static_cast<double>(H) / fs.height;
    PlaneHolder<PlaneImage3<T>> work;
    allocPlaneImage3(work.get(), W, H);
    PlaneImage<T> wp[3] = {work->plane(0), work->plane(1), work->plane(2)};
    // Each resample is parallel inside, so the planes go one after the other.
    for (int k = 0; k < 3; ++k) {
      // A copy of the plane record, so that narrowing its size leaves planes[k] as it was. The
      // samples are still the frame's own.
      PlaneImage<T> src = planes[k];
      src.size = fs;  // all three planes are read at the frame's size
      resampleInto(src, wp[k], fx, fy);
    }
    PlaneImage<T>* p[3] = {&wp[0], &wp[1], &wp[2]};
    writeDirect(p, buffer, dstStride, W, H, convert);
  }
  // Noise goes onto the stored colour samples, after any conversion, and the clearing follows
  // because the noise itself can push 16-bit samples below 0.
  if (noise != 0) addFrameNoise(buffer, dstStride, W, H, noise, index);
  clearNegative(buffer, dstStride, W, H);
  return 0;
}

template <class T>
int CFrameP<T>::medianFilterPlane(int k, int mode, int fieldwise) {
  PlaneImage<T>* p = plane(k);
  if (!p) return FRAME_ERR_PLANE;
  if (mode == 0) return 0;
  if (mode < 0 || mode > 3) return FRAME_ERR_PLANE;
  const int r = mode;
  PlaneHolder<PlaneImage<T>> work;
  // The median writes into the plane itself, so it reads from this untouched copy; otherwise
  // filtered samples would feed their neighbours' medians.
  copyToSized(p, work.get());
  const int w = p->size.width - 2 * r;
  // Filters rows row0, row0 + rowStride and so on. Multiplying both steps by rowStride makes the
  // row above and below in the kernel a row of the same field. A plane too small for the border is
  // left as it is, and the call still returns 0.
  auto run = [&](int row0, int rows, int rowStride) {
    if (w <= 0 || rows <= 0) return;
    const T* s = work->row(row0) + r;
    T* d = p->row(row0) + r;
    const int ss = work->step * rowStride, ds = p->step * rowStride;
    if (mode == 3)
      prim::filterMedian(s, ss, d, ds, IppiSize{w, rows}, IppiSize{7, 7}, 3, 3);
    else
      prim::filterMedianCross(s, ss, d, ds, IppiSize{w, rows}, mode == 1 ? 3 : 5);
  };
  if (!fieldwise) {
    run(r, p->size.height - 2 * r, 1);
  } else {
    // With height 10 and r = 1 this is 9 / 2 - 2 = 2 rows a field: rows 2 and 4, then 3 and 5. The
    // start at 2r leaves r rows of the same field above.
    const int rows = std::max(p->size.height - 1, 0) / 2 - 2 * r;
    run(2 * r, rows, 2);
    run(2 * r + 1, rows, 2);
  }
  return 0;
}

template <class T>
int CFrameP<T>::addPlaneNoise(int k, int deviation) {
  PlaneImage<T>* p = plane(k);
  if (!p) return FRAME_ERR_PLANE;
  if (!p->data) return 0;
  // Saturates to the limits of T, so an int16_t plane can hold negative samples afterwards.
  vnoise::addNoise(p->data, p->step, p->size.width, p->size.height, 1, 1, planeDeviation(p->data, deviation),
           noiseSeed(index), std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  return 0;
}

// The member bodies are visible only here, so the header's extern template declarations rely on
// these two lines; another sample type needs a line in both places.
template class CFrameP<uint8_t>;
template class CFrameP<int16_t>;
