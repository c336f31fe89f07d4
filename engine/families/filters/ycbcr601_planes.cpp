/*
 * Converts three float planes in place between RGB and offset YCbCr. Scaled source planes are
 * summed into scratch planes, and the results are copied back only once all three are ready,
 * because each output mixes several inputs. The 16-bit entry points share one wrapper that unpacks
 * channels 1..3 into float planes, runs the chosen float kernel for the range 0..32768, then caps
 * the results and packs them back.
 */
#include "families/filters/ycbcr601_planes.h"

#include <initializer_list>

#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "prim/threshold.h"

namespace {

struct Term {
  const float* plane;
  float k;
};

// Scratch planes W0..W3 and the steps of the record and of the scratch planes.
struct Kernel {
  PlaneHolder<PlaneImage4<float>> w;
  int ps, ws;
  IppiSize size;

  explicit Kernel(const PlaneImage3<float>* planes) : ps(planes->step), size(planes->size) {
    allocPlaneImage4(w.get(), size.width, size.height);
    ws = w->step;
  }
  // W[dst] := sum of plane x k, in order, through W[scratch]:
  // W[dst] := p0 x k0; W[scratch] := p1 x k1; W[dst] += W[scratch]; ...
  void sum(int dst, int scratch, std::initializer_list<Term> terms) {
    // The first term overwrites W[dst], so no clearing is needed. W[scratch] is destroyed, so it
    // must not hold a finished result: callers build W0, W1, W2 in that order, each using the next
    // plane as scratch.
    bool first = true;
    for (const Term& t : terms) {
      if (first) {
        prim::mulC(t.plane, ps, t.k, w->data[dst], ws, size);
        first = false;
      } else {
        prim::mulC(t.plane, ps, t.k, w->data[scratch], ws, size);
        prim::add(w->data[dst], ws, w->data[scratch], ws, w->data[dst], ws, size);
      }
    }
  }
  void offset(int dst, float o) { prim::addC(w->data[dst], ws, o, w->data[dst], ws, size); }
  // Must come after the last sum, since the sums still read the planes overwritten here.
  void storeInto(PlaneImage3<float>* planes) {
    for (int c = 0; c < 3; ++c) prim::copy(w->data[c], ws, planes->data[c], ps, size);
  }
};

struct Offsets {
  float o16, o128;
};
Offsets offsets(float lo, float hi) {
  // For lo = 0 and hi = 32768 this gives o16 = 2056.03 and o128 = 16448.25.
  const float d = hi - lo;
  return {(16.0f / 255.0f) * d, (128.0f / 255.0f) * d};
}

}  // namespace

int rgbToYCbCr601Planes32f(PlaneImage3<float>* planes, float lo, float hi) {
  const Offsets o = offsets(lo, hi);
  const float *R = planes->data[0], *G = planes->data[1], *B = planes->data[2];
  Kernel k(planes);
  k.sum(0, 1, {{R, 0.257f}, {G, 0.504f}, {B, 0.098f}});
  k.offset(0, o.o16);
  // These factors sum to 0, as do those of W2, so a grey pixel lands on o128 in both chroma
  // planes.
  k.sum(1, 2, {{R, -0.148f}, {G, -0.291f}, {B, 0.439f}});
  k.offset(1, o.o128);
  k.sum(2, 3, {{R, 0.439f}, {G, -0.368f}, {B, -0.071f}});
  k.offset(2, o.o128);
  k.storeInto(planes);
  return 1;
}

int yCbCr601ToRgbPlanes32f(PlaneImage3<float>* planes, float lo, float hi) {
  const Offsets o = offsets(lo, hi);
  float *Y = planes->data[0], *Cb = planes->data[1], *Cr = planes->data[2];
  const int s = planes->step;
  Kernel k(planes);
  // The offsets are removed in the caller's planes themselves; their old content is not needed, as
  // storeInto replaces it.
  prim::subC(Y, s, o.o16, Y, s, planes->size);
  prim::subC(Cb, s, o.o128, Cb, s, planes->size);
  prim::subC(Cr, s, o.o128, Cr, s, planes->size);
  k.sum(0, 1, {{Y, 1.164f}, {Cr, 1.596f}});
  k.sum(1, 2, {{Y, 1.164f}, {Cr, -0.813f}, {Cb, -0.392f}});
  k.sum(2, 3, {{Y, 1.164f}, {Cb, 2.017f}});
  k.storeInto(planes);
  return 1;
}

namespace {

// Channels 1..3 of the 4 x 16-bit buffer through float planes and back.
int convert16u(uint16_t* buffer, int stride, IppiSize size, int (*kernel)(PlaneImage3<float>*, float, float)) {
  PlaneHolder<PlaneImage3<float>> f;
  allocPlaneImage3(f.get(), size.width, size.height);
  PlaneHolder<PlaneImage<uint16_t>> plane;
  allocPlaneImage(plane.get(), size.width, size.height);
  for (int c = 1; c <= 3; ++c) {
    prim::extractChannel<uint16_t, 4>(buffer, stride, c, plane->data, plane->step, size);
    prim::convert<uint16_t, float>(plane->data, plane->step, f->data[c - 1], f->step, size);
  }
  kernel(f.get(), 0.0f, 32768.0f);
  for (int c = 1; c <= 3; ++c) {
    float* p = f->data[c - 1];
    // The cap is needed because uint16_t could hold results up to 65535.
    prim::thresholdGT(p, f->step, p, f->step, size, 32768.0f);
    prim::convert<float, uint16_t>(p, f->step, plane->data, plane->step, size);
    prim::insertChannel<uint16_t, 4>(plane->data, plane->step, buffer, stride, c, size);
  }
  return 1;
}

}  // namespace

int rgbToYCbCr601Planes16u(uint16_t* buffer, int stride, IppiSize size) {
  return convert16u(buffer, stride, size, rgbToYCbCr601Planes32f);
}

int yCbCr601ToRgbPlanes16u(uint16_t* buffer, int stride, IppiSize size) {
  return convert16u(buffer, stride, size, yCbCr601ToRgbPlanes32f);
}

// Shares its signature with the two converters above, so it fits the same function pointer type.
int returnOne(uint16_t*, int, IppiSize) { return 1; }
