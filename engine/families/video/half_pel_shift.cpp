// Sub-pixel phase filters (integer kernels and bilinear means).
#include "families/video/half_pel_shift.h"

#include "foundation/plane_copy.h"
#include "prim/detail.h"
#include "prim/linear_filter.h"

namespace {

// Rows top to bottom, each left to right (vertical offset j, horizontal offset i).
// Every kernel is symmetric under both reflections, so the primitive's convolution
// order reads it as the correlation the tables show.
constexpr int32_t kPhase00[49] = {
    0, 0,   1,   2,   1,   0,   0,  //
    0, 2,   -6,  -23, -6,  2,   0,  //
    1, -6,  -18, 122, -18, -6,  1,  //
    2, -23, 122, 724, 122, -23, 2,  //
    1, -6,  -18, 122, -18, -6,  1,  //
    0, 2,   -6,  -23, -6,  2,   0,  //
    0, 0,   1,   2,   1,   0,   0};
// Half a pixel down: 7 wide, 6 high (offsets j = -2 .. 3).
constexpr int32_t kPhase01[42] = {
    0, 1,   4,   5,   4,   1,   0,  //
    0, 1,   -32, -43, -32, 1,   0,  //
    2, -18, 67,  500, 67,  -18, 2,  //
    2, -18, 67,  500, 67,  -18, 2,  //
    0, 1,   -32, -43, -32, 1,   0,  //
    0, 1,   4,   5,   4,   1,   0};
// Half a pixel right: 6 wide (offsets i = -2 .. 3), 7 high; the transpose of kPhase01.
constexpr int32_t kPhase10[42] = {
    0, 0,   2,   2,   0,   0,  //
    1, 1,   -18, -18, 1,   1,  //
    4, -32, 67,  67,  -32, 4,  //
    5, -43, 500, 500, -43, 5,  //
    4, -32, 67,  67,  -32, 4,  //
    1, 1,   -18, -18, 1,   1,  //
    0, 0,   2,   2,   0,   0};
// Half a pixel right and down: 6 x 6, offsets -2 .. 3 both ways. The upper three rows sum to 14,
// -104 and 604, and the lower three mirror them, which makes 1028.
constexpr int32_t kPhase11[36] = {
    0, 2,   5,   5,   2,   0,  //
    2, -12, -42, -42, -12, 2,  //
    5, -42, 339, 339, -42, 5,  //
    5, -42, 339, 339, -42, 5,  //
    2, -12, -42, -42, -12, 2,  //
    0, 2,   5,   5,   2,   0};

// The divisor equals the sum of the taps, so a flat area keeps its value. A change to a table must
// keep the two in step.
struct PhaseKernel {
  const int32_t* taps;
  int divisor;
};

// Has to run before phaseKernel, which would treat any non-zero offset as 1.
bool validPhase(int dx, int dy) { return (dx == 0 || dx == 1) && (dy == 0 || dy == 1); }

PhaseKernel phaseKernel(int dx, int dy) {
  if (dx == 0) return dy == 0 ? PhaseKernel{kPhase00, 1024} : PhaseKernel{kPhase01, 1024};
  return dy == 0 ? PhaseKernel{kPhase10, 1024} : PhaseKernel{kPhase11, 1028};
}

// One plane: the inner rectangle inset by 3 (anchor (3, 3) puts offset -3 .. 3 or
// -2 .. 3 under every tap).
template <class T>
void shiftPlane(const T* src, int srcStep, T* dst, int dstStep, IppiSize size, int dx, int dy) {
  // The taps reach up to 3 pixels to each side, so 3 are cut from every edge; a 7 x 7 plane leaves
  // one pixel.
  const IppiSize inner{size.width - 6, size.height - 6};
  if (inner.width <= 0 || inner.height <= 0 || !src || !dst) return;
  const PhaseKernel k = phaseKernel(dx, dy);
  // Width follows dx and height follows dy. They must match the table's layout, or its rows would
  // be read at the wrong length.
  const IppiSize ksize{dx == 0 ? 7 : 6, dy == 0 ? 7 : 6};
  // In convolution order tap i reads offset 3 - i, so one anchor fits both sizes: seven taps cover
  // 3 down to -3, six cover 3 down to -2.
  prim::filter2D32s(prim::rowPtr(src, srcStep, 3) + 3, srcStep, prim::rowPtr(dst, dstStep, 3) + 3, dstStep, inner,
                    k.taps, ksize, 3, 3, k.divisor);
}

template <class T>
T mean2(T a, T b) {
  // The sum is formed in 32 bits, so two 16-bit values cannot overflow. Ties go to even: 1 and 2
  // give 2, and 2 and 3 also give 2.
  return static_cast<T>(prim::detail::shiftRoundHalfEven(static_cast<int32_t>(a) + static_cast<int32_t>(b), 1));
}

// dst(x, y) := mean2(a(x, y), b(x, y)) over the size.
template <class T>
void meanRows(const T* a, int aStep, const T* b, int bStep, T* dst, int dstStep, IppiSize size) {
  prim::detail::mapRows2<T, 1>(a, aStep, b, bStep, dst, dstStep, size, [](T x, T y) { return mean2(x, y); });
}

// Shifted bilinear phases of one plane over (w - 1) x (h - 1); tmp (the source's size)
// only for (1, 1).
template <class T>
void bilinearPlane(const T* src, int srcStep, T* dst, int dstStep, IppiSize size, int dx, int dy,
                   PlaneImage<T>* tmp) {
  // The last column has no right neighbour and the last row none below, so both are left out.
  const IppiSize region{size.width - 1, size.height - 1};
  if (region.width <= 0 || region.height <= 0 || !src || !dst) return;
  const T* right = src + 1;
  const T* below = prim::rowPtr(src, srcStep, 1);
  if (dx == 1 && dy == 0) {
    meanRows(src, srcStep, right, srcStep, dst, dstStep, region);
  } else if (dx == 0 && dy == 1) {
    meanRows(src, srcStep, below, srcStep, dst, dstStep, region);
  } else {
    // For the diagonal phase tmp takes the horizontal means of row y and dst those of row y + 1.
    // Rounding twice can differ from one mean of four: 0, 1 over 1, 1 gives 0 and 1, then 0, while
    // the exact mean is 0.75.
    meanRows(src, srcStep, right, srcStep, tmp->data, tmp->step, region);
    meanRows(below, srcStep, below + 1, srcStep, dst, dstStep, region);
    // Runs in place: dst is both the second input and the output.
    meanRows<T>(tmp->data, tmp->step, dst, dstStep, dst, dstStep, region);
  }
}

template <class T>
int bilinearShift(const PlaneImage<T>* src, PlaneImage<T>* dst, int dx, int dy) {
  if (!validPhase(dx, dy)) return 0;
  // The only phase that resizes dst; for the others it must already hold the region.
  if (dx == 0 && dy == 0) {
    copyToSized(src, dst);
    return 1;
  }
  PlaneHolder<PlaneImage<T>> tmp;
  // The other phases still receive the pointer but never read through it.
  if (dx == 1 && dy == 1) allocPlaneImage(tmp.get(), src->size.width, src->size.height);
  bilinearPlane(src->data, src->step, dst->data, dst->step, src->size, dx, dy, tmp.get());
  return 1;
}

template <class T>
int bilinearShift3(const PlaneImage3<T>* src, PlaneImage3<T>* dst, int dx, int dy) {
  if (!validPhase(dx, dy)) return 0;
  if (dx == 0 && dy == 0) {
    copyToSized(src, dst);
    return 1;
  }
  PlaneHolder<PlaneImage<T>> tmp;
  // One temporary serves all three planes, which share a size; each pass overwrites it before
  // reading it.
  if (dx == 1 && dy == 1) allocPlaneImage(tmp.get(), src->size.width, src->size.height);
  for (int c = 0; c < 3; ++c)
    bilinearPlane(src->data[c], src->step, dst->data[c], dst->step, src->size, dx, dy, tmp.get());
  return 1;
}

template <class T>
int shift(const PlaneImage<T>* src, PlaneImage<T>* dst, int dx, int dy) {
  if (!validPhase(dx, dy)) return 0;
  // A plane too small to filter writes nothing, and the result is still 1, so 1 does not prove
  // that dst changed.
  shiftPlane(src->data, src->step, dst->data, dst->step, src->size, dx, dy);
  return 1;
}

template <class T>
int shift3(const PlaneImage3<T>* src, PlaneImage3<T>* dst, int dx, int dy) {
  if (!validPhase(dx, dy)) return 0;
  // The planes are filtered independently, with the same kernel and the same steps.
  for (int c = 0; c < 3; ++c) shiftPlane(src->data[c], src->step, dst->data[c], dst->step, src->size, dx, dy);
  return 1;
}

}  // namespace

// These entry points fix the pixel type of the templates above; the arithmetic is the same for 8
// and 16 bits.
int halfPelShift(const PlaneImage3<uint8_t>* src, PlaneImage3<uint8_t>* dst, int dx, int dy) {
  return shift3(src, dst, dx, dy);
}
int halfPelShift16s(const PlaneImage3<int16_t>* src, PlaneImage3<int16_t>* dst, int dx, int dy) {
  return shift3(src, dst, dx, dy);
}
int halfPelShiftPlane8u(const PlaneImage<uint8_t>* src, PlaneImage<uint8_t>* dst, int dx, int dy) {
  return shift(src, dst, dx, dy);
}
int halfPelShiftPlane16s(const PlaneImage<int16_t>* src, PlaneImage<int16_t>* dst, int dx, int dy) {
  return shift(src, dst, dx, dy);
}

// Unlike halfPelShift, this family fills dst from its first row and column and leaves out the last
// ones, so the two leave different borders.
int bilinearHalfPelShift(const PlaneImage3<uint8_t>* src, PlaneImage3<uint8_t>* dst, int dx, int dy) {
  return bilinearShift3(src, dst, dx, dy);
}
int bilinearHalfPelShift16s(const PlaneImage3<int16_t>* src, PlaneImage3<int16_t>* dst, int dx, int dy) {
  return bilinearShift3(src, dst, dx, dy);
}
int bilinearHalfPelShiftPlane8u(const PlaneImage<uint8_t>* src, PlaneImage<uint8_t>* dst, int dx, int dy) {
  return bilinearShift(src, dst, dx, dy);
}
int bilinearHalfPelShiftPlane16s(const PlaneImage<int16_t>* src, PlaneImage<int16_t>* dst, int dx, int dy) {
  return bilinearShift(src, dst, dx, dy);
}
