/*
 * Converts between three YUV planes and packed RGB pixels. Two float kernels do the arithmetic
 * over one rectangle, at the same position in source and destination, using a single work plane of
 * the rectangle's size. The 16-bit front ends widen their input to float records, run a kernel on
 * them and narrow the result. Since the input is copied first, the buffer form can write its
 * result over its own source.
 */
#include "families/filters/yuv_planes.h"

#include "foundation/plane_copy.h"
#include "prim/arith.h"
#include "prim/copy.h"
#include "prim/fill.h"
#include "prim/threshold.h"

namespace {

// Both sizes are tested because the same coordinates address both records. A rectangle with x = 2
// and width = 3 needs records at least 5 wide.
bool fits(const IppiRect& r, IppiSize a, IppiSize b) {
  return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= a.width &&
         r.y + r.height <= a.height && r.x + r.width <= b.width && r.y + r.height <= b.height;
}

// Pixel (r.x, r.y) of a plane and of a packed record, as sample pointers.
template <class T>
T* at(T* plane, int step, const IppiRect& r) { return prim::rowPtr(plane, step, r.y) + r.x; }
template <class T>
T* at(const PlaneImage<Packed3<T>>* rec, const IppiRect& r) {
  // The offset r.x is added while the pointer still counts whole pixels, so it skips 3 samples per
  // column; only then does it become a sample pointer.
  return planedetail::samples(prim::rowPtr(rec->data, rec->step, r.y) + r.x);
}

void zero(PlaneImage<Packed3<float>>* rec) {
  const float z[3] = {0, 0, 0};
  prim::set<float, 3>(z, planedetail::samples(rec->data), rec->step, rec->size);
}

}  // namespace

namespace {

// The rectangle of a YUV record (F: float or const float) and a work plane T of its size.
template <class F>
struct RectWork {
  // Owns the work plane; T only points into it and is valid as long as this object lives.
  PlaneHolder<PlaneImage<float>> t;
  float* T;
  int ts, ys;
  IppiSize size;
  F *Y, *U, *V;

  // Templated on the record type so that const and writable YUV records both work, matching F.
  template <class Rec>
  RectWork(Rec* yuv, const IppiRect& r) : ys(yuv->step), size{r.width, r.height} {
    allocPlaneImage(t.get(), r.width, r.height);
    // The data pointer and step exist only after the allocation above.
    T = t->data;
    ts = t->step;
    Y = at(yuv->data[0], ys, r);
    U = at(yuv->data[1], ys, r);
    V = at(yuv->data[2], ys, r);
  }
};

}  // namespace

int yuvToRgbPlanes32f(const PlaneImage3<float>* yuv, PlaneImage<Packed3<float>>* rgb, const IppiRect* rect) {
  const IppiRect r = *rect;
  if (!fits(r, yuv->size, rgb->size)) return 0;
  RectWork<const float> w(yuv, r);
  float* T = w.T;
  const int ts = w.ts, ys = w.ys;
  const IppiSize size = w.size;
  float* out = at(rgb, r);

  // Each output channel starts afresh from U or V, so the three blocks do not depend on one
  // another's order.
  prim::mulC(w.V, ys, 1.14f, T, ts, size);
  prim::add(T, ts, w.Y, ys, T, ts, size);
  prim::insertChannel<float, 3>(T, ts, out, rgb->step, 0, size);

  prim::mulC(w.U, ys, 2.032f, T, ts, size);
  prim::add(T, ts, w.Y, ys, T, ts, size);
  prim::insertChannel<float, 3>(T, ts, out, rgb->step, 2, size);

  // Nesting the factors lets one work plane serve both chroma terms: V ends up with 1.47462 x
  // -0.394 = -0.581 and U with -0.394.
  prim::mulC(w.V, ys, 1.47462f, T, ts, size);
  prim::add(T, ts, w.U, ys, T, ts, size);
  prim::mulC(T, ts, -0.394f, T, ts, size);
  prim::add(T, ts, w.Y, ys, T, ts, size);
  prim::insertChannel<float, 3>(T, ts, out, rgb->step, 1, size);
  return 1;
}

int rgbToYuvPlanes32f(const PlaneImage<Packed3<float>>* rgb, PlaneImage3<float>* yuv, const IppiRect* rect) {
  const IppiRect r = *rect;
  if (!fits(r, yuv->size, rgb->size)) return 0;
  RectWork<float> w(yuv, r);
  float* T = w.T;
  const int ts = w.ts, ys = w.ys;
  const IppiSize size = w.size;
  const float* in = at(rgb, r);

  // Red must come first: its products overwrite Y, U and V, and the other two channels are added
  // to them.
  prim::extractChannel<float, 3>(in, rgb->step, 0, T, ts, size);
  prim::mulC(T, ts, 0.299f, w.Y, ys, size);
  prim::mulC(T, ts, -0.147f, w.U, ys, size);
  prim::mulC(T, ts, 0.615f, w.V, ys, size);

  // Each factor is applied to the work plane as it stands, in a chain.
  auto chain = [&](float toY, float toU, float toV) {
    // T is scaled in place, so each factor multiplies the ones before it. For green, U gets 0.587
    // x -0.492334 = -0.289 and V gets -0.289 x 1.78201 = -0.515. Changing toY or toU therefore
    // also changes the later weights.
    prim::mulC(T, ts, toY, T, ts, size);
    prim::add(w.Y, ys, T, ts, w.Y, ys, size);
    prim::mulC(T, ts, toU, T, ts, size);
    prim::add(w.U, ys, T, ts, w.U, ys, size);
    prim::mulC(T, ts, toV, T, ts, size);
    prim::add(w.V, ys, T, ts, w.V, ys, size);
  };
  prim::extractChannel<float, 3>(in, rgb->step, 1, T, ts, size);
  chain(0.587f, -0.492334f, 1.78201f);
  // T has to be reloaded, since the chain for green left it scaled.
  prim::extractChannel<float, 3>(in, rgb->step, 2, T, ts, size);
  chain(0.114f, 3.82456f, -0.229358f);
  return 1;
}

namespace {
template <class D>
int yuvToRgbRect(const PlaneImage3<int16_t>* yuv, PlaneImage<Packed3<D>>* rgb, const IppiRect* r) {
  PlaneHolder<PlaneImage3<float>> f;
  copyToSized(yuv, f.get());
  PlaneHolder<PlaneImage<Packed3<float>>> g;
  allocPlaneImage(g.get(), yuv->size.width, yuv->size.height);
  zero(g.get());  // the kernel writes only the rectangle
  // The result is not checked: a refused rectangle leaves g at the zeros set above, which then
  // reach the destination.
  yuvToRgbPlanes32f(f.get(), g.get(), r);
  // The cap matters for the unsigned form, whose type could hold more than 32767.
  prim::thresholdGT<float, 3>(planedetail::samples(g->data), g->step, planedetail::samples(g->data), g->step,
                              g->size, 32767.0f);
  copyToSized(g.get(), rgb);
  return 1;
}
}  // namespace

int yuvToRgbPlanes(const PlaneImage3<int16_t>* yuv, PlaneImage<Packed3<uint16_t>>* rgb, const IppiRect* r) {
  return yuvToRgbRect(yuv, rgb, r);
}

int yuvToRgbPlanes(const PlaneImage3<int16_t>* yuv, PlaneImage<Packed3<int16_t>>* rgb, const IppiRect* r) {
  return yuvToRgbRect(yuv, rgb, r);
}

int yuvToRgbPlanes(int16_t* buffer, int stride, int width, int height) {
  const IppiSize size{width, height};
  PlaneHolder<PlaneImage3<float>> f;
  allocPlaneImage3(f.get(), width, height);
  PlaneHolder<PlaneImage<int16_t>> plane;
  allocPlaneImage(plane.get(), width, height);
  for (int c = 0; c < 3; ++c) {
    prim::extractChannel<int16_t, 3>(buffer, stride, c, plane->data, plane->step, size);
    prim::convert<int16_t, float>(plane->data, plane->step, f->data[c], f->step, size);
  }
  PlaneHolder<PlaneImage<Packed3<float>>> g;
  allocPlaneImage(g.get(), width, height);
  const IppiRect whole{0, 0, width, height};
  yuvToRgbPlanes32f(f.get(), g.get(), &whole);
  // The buffer is overwritten only here, after all its samples were read into f.
  prim::convert<float, int16_t, 3>(planedetail::samples(g->data), g->step, buffer, stride, size);
  return 1;
}

int rgbToYuvPlanes(const PlaneImage<Packed3<uint16_t>>* rgb, PlaneImage3<int16_t>* yuv, const IppiRect* r) {
  PlaneHolder<PlaneImage<Packed3<float>>> g;
  copyToSized(rgb, g.get());
  PlaneHolder<PlaneImage3<float>> f;
  allocPlaneImage3(f.get(), rgb->size.width, rgb->size.height);
  for (float* p : f->data) prim::set(0.0f, p, f->step, f->size);  // the kernel writes only the rectangle
  rgbToYuvPlanes32f(g.get(), f.get(), r);
  // There is no cap before this step: a grey pixel of 65535 has Y near 65535 and is saturated to
  // 32767 by the conversion.
  copyToSized(f.get(), yuv);
  return 1;
}
