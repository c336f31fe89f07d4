// Multi-pass SUSAN smoothing of one packed image or plane, with the wavelet edge filter
// accenting the edges after every pass.
#include <vector>

#include "foundation/plane_copy.h"
#include "families/filters/yuv_planes.h"
#include "families/filters/wavelet_edge_filter.h"
#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "families/susan/susan_front_ends.h"
#include "families/susan/susan_region_smoothing.h"
#include "families/susan/susan_tables.h"

namespace {

// Together with kGrowth this leaves the grown region 16 - 8 = 8 pixels from the edges, the room
// that the kernels' windows have.
constexpr int kMargin = 16;   // the region's distance from every edge
constexpr int kGrowth = 8;    // the kernels get the region grown by this much
constexpr float kShrink = 0.75f;
// 255 * 64 = 16320 still fits int16, and the extra bits let the filter work on fractions of a
// sample step.
constexpr int kByteScale = 6;  // 8-bit planes enter the edge filter times 2^6

// Wraps the caller's memory without copying or owning it. The step assumes rows back to back and,
// for Packed3 pixels, a type exactly three samples wide.
template <class T>
PlaneImage<T> view(T* data, int width, int height) {
  return PlaneImage<T>{data, static_cast<int32_t>(sizeof(T) * width), IppiSize{width, height}};
}

// The edge filter on one working plane through the 16-bit plane c.
void accentEdges(PlaneImage<uint8_t>& plane, PlaneImage<int16_t>& c, const float sigma[2], float gain, float mix) {
  static const float kDirections[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  const IppiSize size = plane.size;
  prim::convert(plane.data, plane.step, c.data, c.step, size);
  // A sample of 200 becomes 12800 here; the scaling by kByteScale after the filter divides by 64
  // again and brings an unchanged 12800 back to 200.
  prim::mulCScaled(c.data, c.step, 1 << kByteScale, c.data, c.step, size, 0);
  vdwledge_16s_C1IR(c, sigma, 0, kDirections, 8, 2.0f, gain, mix, 0.0f);
  prim::mulCScaled(c.data, c.step, 1, c.data, c.step, size, kByteScale);
  prim::convert(c.data, c.step, plane.data, plane.step, size);
}
// Float planes pass through 16-bit integers without scaling, so an accented plane holds whole
// numbers afterwards.
void accentEdges(PlaneImage<float>& plane, PlaneImage<int16_t>& c, const float sigma[2], float gain, float mix) {
  static const float kDirections[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  copyToSized(&plane, &c);
  vdwledge_16s_C1IR(c, sigma, 0, kDirections, 8, 4.0f, gain, mix, 0.0f);
  copyToSized(&c, &plane);
}

// The members: working image, conversions, kernel and the planes the edge filter accents.
//   load(B), store(B), smooth(A, B, region, thresholds, sigmas), edgePlanes(B)
struct Byte8uPlane {
  using Work = PlaneImage<uint8_t>;
  // Points to the caller's pixels; load reads them and only store writes them.
  uint8_t* image;
  int width, height;
  void load(Work* b) const {
    const Work in = view(image, width, height);
    copyToSized(&in, b);
  }
  void store(const Work& b) const {
    Work out = view(image, width, height);
    copyToSized(&b, &out);
  }
  // The copy a is the single frame and b the reference that receives the result. The final 0
  // leaves the centre out, which selects the classic mode with the median fallback.
  static int smooth(const Work* a, Work* b, const PlaneRect* roi, const float* t, const float* s, const float* w) {
    return snSmoothing_8uFn(&a, 1, b, roi, *t, *s, w, 0);
  }
  // The returned record shares b's pixels, so accenting it changes b itself.
  static std::vector<PlaneImage<uint8_t>> edgePlanes(const Work& b) { return {b}; }
};

struct Float16sPlane {
  using Work = PlaneImage<float>;
  int16_t* image;
  int width, height;
  void load(Work* b) const {
    const PlaneImage<int16_t> in = view(image, width, height);
    copyToSized(&in, b);
  }
  void store(const Work& b) const {
    PlaneImage<int16_t> out = view(image, width, height);
    copyToSized(&b, &out);
  }
  // Only the first threshold and sigma reach the float kernel, as this member has one channel.
  static int smooth(const Work* a, Work* b, const PlaneRect* roi, const float* t, const float* s, const float* w) {
    return snSmoothPlane32f(&a, 1, b, roi, *t, *s, w, 0);
  }
  static std::vector<PlaneImage<float>> edgePlanes(const Work& b) { return {b}; }
};

struct Byte8uColour {
  using Work = PlaneImage3<uint8_t>;
  // Picks the conversions, the kernel and the accented planes together, so it must stay the same
  // from load to store.
  bool yuv;
  uint8_t* image;
  int width, height;
  void load(Work* b) const {
    // Packed3 makes one pixel of three samples, so the view's width counts pixels while its step
    // counts bytes.
    const PlaneImage<Packed3<uint8_t>> in = view(reinterpret_cast<Packed3<uint8_t>*>(image), width, height);
    if (yuv)
      rgbToYuvPlanes8u(&in, b);
    else
      prim::deinterleave<uint8_t, 3>(image, in.step, b->data, b->step, in.size);
  }
  void store(const Work& b) const {
    PlaneImage<Packed3<uint8_t>> out = view(reinterpret_cast<Packed3<uint8_t>*>(image), width, height);
    if (yuv)
      yuvToRgbPlanes8u(&b, &out);
    else
      copyToSized(&b, &out);
  }
  int smooth(const Work* a, Work* b, const PlaneRect* roi, const float* t, const float* s, const float* w) const {
    return (yuv ? snSmoothing_8uYUVFn : snSmoothing_8uRGBFn)(&a, 1, b, roi, t, s, w, 0);
  }
  std::vector<PlaneImage<uint8_t>> edgePlanes(const Work& b) const {
    // The chroma planes are smoothed but not accented.
    if (yuv) return {b.plane(0)};
    return {b.plane(0), b.plane(1), b.plane(2)};
  }
};

// Float working planes through a packed float buffer.
struct Float16sColour {
  using Work = PlaneImage3<float>;
  bool yuv;
  int16_t* image;
  int width, height;
  // Packed float stage between the caller's int16 pixels and the float planes, filled by load and
  // again by store; nothing in it is needed between the two.
  PlaneHolder<PlaneImage<Packed3<float>>> buffer;
  Float16sColour(bool yuvModel, int16_t* data, int w, int h) : yuv(yuvModel), image(data), width(w), height(h) {
    // Allocated here, before smoothImage starts, so a failure leaves the caller's image untouched.
    allocPlaneImage(buffer.get(), w, h);
  }
  PlaneImage<Packed3<int16_t>> packed() const {
    return view(reinterpret_cast<Packed3<int16_t>*>(image), width, height);
  }
  void load(Work* b) {
    const PlaneImage<Packed3<int16_t>> in = packed();
    // The sample type changes first and the layout second; store takes the two steps in reverse
    // order.
    copyToSized(&in, buffer.get());
    const IppiRect whole{0, 0, width, height};
    if (yuv)
      rgbToYuvPlanes32f(buffer.get(), b, &whole);
    else
      prim::deinterleave<float, 3>(&buffer->data->c[0], buffer->step, b->data, b->step, buffer->size);
  }
  void store(const Work& b) {
    const IppiRect whole{0, 0, width, height};
    if (yuv)
      yuvToRgbPlanes32f(&b, buffer.get(), &whole);
    else
      copyToSized(&b, buffer.get());
    PlaneImage<Packed3<int16_t>> out = packed();
    copyToSized(buffer.get(), &out);
  }
  // Both kernels share a signature, so yuv selects just the function; t and s hold two values in
  // use for YUV and three for RGB.
  int smooth(const Work* a, Work* b, const PlaneRect* roi, const float* t, const float* s, const float* w) const {
    return (yuv ? snSmoothing_32fYUVFn : snSmoothing_32fRGBFn)(&a, 1, b, roi, t, s, w, 0);
  }
  std::vector<PlaneImage<float>> edgePlanes(const Work& b) const {
    if (yuv) return {b.plane(0)};
    return {b.plane(0), b.plane(1), b.plane(2)};
  }
};

bool regionAccepted(const void* image, int width, int height, int x, int y, int regionWidth, int regionHeight) {
  // An image 100 pixels wide accepts at most x = 16 with a region width of 68, which ends 16
  // pixels before the right edge.
  return image && susan::regionFits(width, height, x, y, regionWidth, regionHeight, kMargin);
}

// The passes common to every member; thresholds[0..count - 1] shrink after each pass.
template <class Member>
int smoothImage(Member& m, int width, int height, int x, int y, int regionWidth, int regionHeight, float* thresholds,
                int count, const float* sigmas, int extraPasses, float edgeSigma, float edgeGain, float edgeMix) {
  using Work = typename Member::Work;
  // a holds the input of a pass, b its result and c the 16-bit copy of the plane being accented.
  // All are allocated before the image is loaded, so a failed allocation cannot leave it half
  // changed.
  PlaneHolder<Work> a, b;
  PlaneHolder<PlaneImage<int16_t>> c;
  allocRecord(a.get(), width, height);
  allocRecord(b.get(), width, height);
  allocPlaneImage(c.get(), width, height);
  m.load(b.get());

  // x = 16 and width 68 become x = 8 and width 84. The smoothed pixels outside the requested
  // region are stored back as well.
  const PlaneRect grown{x - kGrowth, y - kGrowth, regionWidth + 2 * kGrowth, regionHeight + 2 * kGrowth};
  // In the byte kernels a weight of 1.0 makes frameTaps drop the centre tap; a smaller one would
  // keep it.
  const float weights[2] = {1.0f, 1.0f};
  const float edgeSigmas[2] = {edgeSigma, edgeSigma};
  // In double precision the float 0.1 lies slightly above 0.1 and the float 0.96 slightly below
  // 0.96, so both switch the accent on, while the float 1.04 lies below 1.04 and does not.
  // Comparing in float would leave it off in all three cases.
  const bool accent = static_cast<double>(edgeMix) > 0.1 || static_cast<double>(edgeGain) > 1.04 ||
                      static_cast<double>(edgeGain) < 0.96;
  // The caller's thresholds change only once the image is written.
  float t[3] = {thresholds[0], count > 1 ? thresholds[1] : 0.0f, count > 2 ? thresholds[2] : 0.0f};
  // extraPasses = 2 runs three passes; -1 runs none, yet the image still goes through load and
  // store.
  for (int pass = 0; pass <= extraPasses; ++pass) {
    // Each pass starts from the finished previous one, accents included. b keeps its contents, so
    // pixels that the kernel does not write carry over.
    copyToSized(b.get(), a.get());
    m.smooth(a.get(), b.get(), &grown, t, sigmas, weights);
    if (accent)
      for (auto& plane : m.edgePlanes(*b)) accentEdges(plane, *c, edgeSigmas, edgeGain, edgeMix);
    // Starting at 20 with extraPasses = 1, the passes use 20 and 15, and 11.25 is what remains at
    // the end.
    for (int k = 0; k < count; ++k) t[k] *= kShrink;
  }
  m.store(*b);
  // The one-plane entry points pass the address of their own parameter, so there the update ends
  // with the call.
  for (int k = 0; k < count; ++k) thresholds[k] = t[k];
  return 1;
}

}  // namespace

int snSmoothImageYUV8u(uint8_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                       float* thresholds, const float* sigmas, int extraPasses, float edgeSigma, float edgeGain,
                       float edgeMix) {
  // The pointers are checked here because smoothImage reads thresholds[0] even when no pass runs.
  if (!thresholds || !sigmas || !regionAccepted(image, width, height, x, y, regionWidth, regionHeight)) return 0;
  Byte8uColour m{true, image, width, height};
  return smoothImage(m, width, height, x, y, regionWidth, regionHeight, thresholds, 2, sigmas, extraPasses,
                     edgeSigma, edgeGain, edgeMix);
}

int snSmoothImageRGB8u(uint8_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                       float* thresholds, const float* sigmas, int extraPasses, float edgeSigma, float edgeGain,
                       float edgeMix) {
  if (!thresholds || !sigmas || !regionAccepted(image, width, height, x, y, regionWidth, regionHeight)) return 0;
  Byte8uColour m{false, image, width, height};
  // Three thresholds are used and shrunk here, against two for the YUV model.
  return smoothImage(m, width, height, x, y, regionWidth, regionHeight, thresholds, 3, sigmas, extraPasses,
                     edgeSigma, edgeGain, edgeMix);
}

int snSmoothImageYUV16s(int16_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                        float* thresholds, const float* sigmas, int extraPasses, float edgeSigma, float edgeGain,
                        float edgeMix) {
  if (!thresholds || !sigmas || !regionAccepted(image, width, height, x, y, regionWidth, regionHeight)) return 0;
  Float16sColour m(true, image, width, height);
  return smoothImage(m, width, height, x, y, regionWidth, regionHeight, thresholds, 2, sigmas, extraPasses,
                     edgeSigma, edgeGain, edgeMix);
}

int snSmoothImageRGB16s(int16_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                        float* thresholds, const float* sigmas, int extraPasses, float edgeSigma, float edgeGain,
                        float edgeMix) {
  if (!thresholds || !sigmas || !regionAccepted(image, width, height, x, y, regionWidth, regionHeight)) return 0;
  Float16sColour m(false, image, width, height);
  return smoothImage(m, width, height, x, y, regionWidth, regionHeight, thresholds, 3, sigmas, extraPasses,
                     edgeSigma, edgeGain, edgeMix);
}

int snSmoothImage8u(uint8_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                    int extraPasses, float threshold, float sigma, float edgeSigma, float edgeGain, float edgeMix) {
  // threshold and sigma arrive by value, so only the image and the region need checking.
  if (!regionAccepted(image, width, height, x, y, regionWidth, regionHeight)) return 0;
  Byte8uPlane m{image, width, height};
  return smoothImage(m, width, height, x, y, regionWidth, regionHeight, &threshold, 1, &sigma, extraPasses,
                     edgeSigma, edgeGain, edgeMix);
}

int snSmoothImage16s(int16_t* image, int width, int height, int x, int y, int regionWidth, int regionHeight,
                     int extraPasses, float threshold, float sigma, float edgeSigma, float edgeGain, float edgeMix) {
  if (!regionAccepted(image, width, height, x, y, regionWidth, regionHeight)) return 0;
  // Needs no packed buffer, unlike Float16sColour: the copies convert directly between the int16
  // image and the float plane.
  Float16sPlane m{image, width, height};
  return smoothImage(m, width, height, x, y, regionWidth, regionHeight, &threshold, 1, &sigma, extraPasses,
                     edgeSigma, edgeGain, edgeMix);
}
