/*
 * Smooths 8-bit and 16-bit planes with a separable nine-tap Gaussian, going from the input through
 * a scratch plane to the output. NinePasses holds the kernels of one call and filters any band of
 * rows; ninePasses spreads the bands over threads and picks one or two parallel loops. The
 * exported functions decide from the sigmas whether anything runs, size the scratch and then hand
 * over the planes. guass9Rows instead drives NinePasses directly on the calling thread, for a
 * single band.
 */
#include "road/filters/gauss9_filter.h"

#include <algorithm>

#include "foundation/parallel.h"
#include "road/filters/gauss_kernels.h"
#include "road/filters/work_plane.h"
#include "prim/copy.h"
#include "prim/linear_filter.h"

namespace planefilter {
namespace {

// Both the kernel's reach and the width of the unfiltered border. The tap count 9 in the filter
// calls is 2 * kHalf + 1, so the two must change together.
constexpr int kHalf = 4;

struct NoBand {
  void operator()(int, int) const {}
};

// A count of zero or less copies nothing, so verticalRows can pass its head and tail counts
// without testing them.
template <class T>
void copyRows(const T* in, int inStep, T* out, int outStep, int w, int rows) {
  if (rows > 0) prim::copy(in, inStep, out, outStep, prim::Size{w, rows});
}

// The two passes over any band of rows [r0, r1) of a w x h plane `in`: the vertical pass
// into scratch rows, then the horizontal pass from them into out rows (the band's first
// row at the pointers given).
template <class T>
struct NinePasses {
  const T* in;
  int inStep, w, h;
  bool vertical, horizontal;
  // A kernel whose pass is off stays all zero, divisor included, so the flags must be tested
  // before either is used.
  Gauss9Kernel kv{}, kh{};

  NinePasses(const T* in, int inStep, int w, int h, float sigmaX, float sigmaY)
      : in(in), inStep(inStep), w(w), h(h), vertical(gaussPassRuns(sigmaY)), horizontal(gaussPassRuns(sigmaX)) {
    if (vertical) kv = gauss9Kernel(sigmaY);
    if (horizontal) kh = gauss9Kernel(sigmaX);
  }

  // Rows within kHalf of the top and bottom keep the input.
  void verticalRows(int r0, int r1, T* scratch, int scratchStep) const {
    // The border is taken from plane rows, not band rows, so the result doesn't depend on how the
    // plane is cut. With h = 20, band [0, 10) copies rows 0 to 3 and filters 4 to 9; band [10, 20)
    // filters 10 to 15 and copies 16 to 19. A band wholly inside the border, or a plane of 8 rows
    // or fewer, leaves f0 >= f1 and is copied whole.
    const int f0 = std::max(r0, kHalf), f1 = std::min(r1, h - kHalf);
    const T* from = prim::rowPtr(in, inStep, r0);
    if (!vertical || f0 >= f1) return copyRows(from, inStep, scratch, scratchStep, w, r1 - r0);
    copyRows(from, inStep, scratch, scratchStep, w, f0 - r0);
    prim::filterColumn32s(prim::rowPtr(in, inStep, f0), inStep, prim::rowPtr(scratch, scratchStep, f0 - r0),
                          scratchStep, prim::Size{w, f1 - f0}, kv.taps, 9, kHalf, kv.divisor);
    copyRows(prim::rowPtr(in, inStep, f1), inStep, prim::rowPtr(scratch, scratchStep, f1 - r0), scratchStep, w, r1 - f1);
  }

  // When the pass runs, the outer four columns of out are not written, so whoever needs values
  // there must supply them. When it is off, the copy fills the full width, outer columns included.
  void horizontalRows(int rows, const T* scratch, int scratchStep, T* out, int outStep) const {
    if (horizontal)
      prim::filterRow32s(scratch + kHalf, scratchStep, out + kHalf, outStep, prim::Size{w - 2 * kHalf, rows}, kh.taps,
                         9, kHalf, kh.divisor);
    else
      copyRows(scratch, scratchStep, out, outStep, w, rows);
  }
};

// The two passes from `in` through `scratch` into `out` (all at least w x h): the
// vertical pass, then the horizontal one; bandDone(r0, r1) follows each band of rows
// once it is in `out`, in its chunk. When `out` is not `in`, a band's vertical rows read
// only the unchanged input, so each band runs both passes in one parallel loop; in place,
// the vertical pass ends on every row before the horizontal one writes any.
template <class T, class BandDone = NoBand>
void ninePasses(const T* in, int inStep, T* out, int outStep, T* scratch, int scratchStep, int w, int h,
                float sigmaX, float sigmaY, BandDone bandDone = {}) {
  const NinePasses<T> passes(in, inStep, w, h, sigmaX, sigmaY);
  const auto verticalRows = [&](int r0, int r1) {
    passes.verticalRows(r0, r1, prim::rowPtr(scratch, scratchStep, r0), scratchStep);
  };
  const auto horizontalRows = [&](int r0, int r1) {
    passes.horizontalRows(r1 - r0, prim::rowPtr(scratch, scratchStep, r0), scratchStep, prim::rowPtr(out, outStep, r0),
                          outStep);
    bandDone(r0, r1);
  };
  // A vertical band reads four rows beyond each end: band [10, 20) needs input rows 6 to 23, some
  // of which belong to neighbouring bands. Only the start pointers are compared, so in and out
  // must be either the same plane or not overlap at all. Bands share one scratch plane but use
  // only their own rows of it.
  if (in != out) {
    vl::parallelRows(h, w, 20.0, [&](long r0, long r1) {
      verticalRows(static_cast<int>(r0), static_cast<int>(r1));
      horizontalRows(static_cast<int>(r0), static_cast<int>(r1));
    });
  } else {
    vl::parallelRows(h, w, 10.0, [&](long r0, long r1) { verticalRows(static_cast<int>(r0), static_cast<int>(r1)); });
    vl::parallelRows(h, w, 10.0, [&](long r0, long r1) { horizontalRows(static_cast<int>(r0), static_cast<int>(r1)); });
  }
}

// The outer columns the horizontal pass leaves: source's, as in place.
void keepOuterColumns(const int16_t* in, int16_t* out, int w) {
  // The clamps keep the two ranges from overlapping in narrow rows: w = 20 copies columns 0 to 3
  // and 16 to 19, while w = 6 gives left = right = 4 and copies the whole row once.
  const int left = std::min(kHalf, w), right = std::max(w - kHalf, left);
  std::copy(in, in + left, out);
  std::copy(in + right, in + w, out + right);
}

template <class T>
int inPlaceWithScratch(PlaneImage<T>& plane, PlaneImage<T>& scratch, float sigmaX, float sigmaY) {
  // The result tells whether the sigmas ask for filtering, not whether pixels changed: an empty
  // plane still gives 1. With 0 the scratch is left untouched.
  if (!gaussPassRuns(sigmaX) && !gaussPassRuns(sigmaY)) return 0;
  const int w = plane.size.width, h = plane.size.height;
  if (!plane.data || w <= 0 || h <= 0) return 1;
  ensureAtLeast(scratch, w, h);
  ninePasses(plane.data, plane.step, plane.data, plane.step, scratch.data, scratch.step, w, h,
             sigmaX, sigmaY);
  return 1;
}

template <class T>
int inPlaceOwnScratch(PlaneImage<T>& plane, float sigmaX, float sigmaY) {
  // Tested here as well, so that a call with nothing to filter allocates no scratch.
  if (!gaussPassRuns(sigmaX) && !gaussPassRuns(sigmaY)) return 0;
  PlaneHolder<PlaneImage<T>> scratch;
  allocPlaneImage(scratch.get(), plane.size.width, plane.size.height);
  return inPlaceWithScratch(plane, *scratch, sigmaX, sigmaY);
}

template <class T>
void threePlanes(PlaneImage3<T>& img, const float sigmaX[3], const float sigmaY[3],
                 PlaneImage<T>& scratch) {
  const int w = img.size.width, h = img.size.height;
  if (!img.data[0] || w <= 0 || h <= 0) return;
  ensureAtLeast(scratch, w, h);
  // The planes run one after another because they share the scratch. Only the first plane's
  // pointer was tested, so the other two must be present whenever it is.
  for (int c = 0; c < 3; ++c)
    ninePasses(img.data[c], img.step, img.data[c], img.step, scratch.data, scratch.step, w, h,
               sigmaX[c], sigmaY[c]);
}

}  // namespace

// A NaN sigma compares false, so its pass is skipped too.
bool gaussPassRuns(float sigma) {
  // The threshold is the single-precision 0.4, so a sigma of 0.4f itself does not run.
  return static_cast<double>(sigma) > static_cast<double>(0.4f);
}

// For sigma = 1 the header's formula gives 512 in the centre, then 310, 69, 5 and 0 on each side,
// so the divisor is 512 + 2 * 384 = 1280.
Gauss9Kernel gauss9Kernel(float sigma) {
  Gauss9Kernel k{};
  k.divisor = computeGauss(k.taps, 9, sigma);
  return k;
}

int guass9Filter(PlaneImage<int16_t>& plane, float sigmaX, float sigmaY) {
  return inPlaceOwnScratch(plane, sigmaX, sigmaY);
}
int guass9Filter(PlaneImage<int16_t>& plane, PlaneImage<int16_t>& scratch, float sigmaX,
                 float sigmaY) {
  return inPlaceWithScratch(plane, scratch, sigmaX, sigmaY);
}
int guass9Filter(PlaneImage<uint8_t>& plane, float sigmaX, float sigmaY) {
  return inPlaceOwnScratch(plane, sigmaX, sigmaY);
}
int guass9Filter(PlaneImage<uint8_t>& plane, PlaneImage<uint8_t>& scratch, float sigmaX,
                 float sigmaY) {
  return inPlaceWithScratch(plane, scratch, sigmaX, sigmaY);
}

int guass9Filter(const PlaneImage3<uint8_t>& source, PlaneImage<uint8_t>& destination,
                 PlaneImage<uint8_t>& scratch, float sigmaX, float sigmaY) {
  const int w = source.size.width, h = source.size.height;
  const bool filters = gaussPassRuns(sigmaX) || gaussPassRuns(sigmaY);
  if (!source.data[0] || w <= 0 || h <= 0) return filters ? 1 : 0;
  ensureAtLeast(destination, w, h);
  if (!filters) {
    prim::copy(source.data[0], source.step, destination.data, destination.step, source.size);
    return 0;
  }
  ensureAtLeast(scratch, w, h);
  // No band callback is passed, so when the horizontal pass runs, destination's outer four columns
  // are not filled from source.
  ninePasses<uint8_t>(source.data[0], source.step, destination.data, destination.step,
                      scratch.data, scratch.step, w, h, sigmaX, sigmaY);
  return 1;
}

int guass9Filter(const PlaneImage<int16_t>& source, PlaneImage<int16_t>& destination,
                 PlaneImage<int16_t>& scratch, float sigmaX, float sigmaY, const RowsDone& rowsDone) {
  const int w = source.size.width, h = source.size.height;
  ensurePlaneImageSize(&destination, w, h);
  const bool filters = gaussPassRuns(sigmaX) || gaussPassRuns(sigmaY);
  if (!source.data || w <= 0 || h <= 0) return filters ? 1 : 0;
  if (!filters) {
    prim::copy(source.data, source.step, destination.data, destination.step, source.size);
    // The callback must see every row on this path too; it starts only after the whole copy is
    // finished.
    if (rowsDone) vl::parallelRows(h, w, 1.0, [&](long r0, long r1) { rowsDone(static_cast<int>(r0), static_cast<int>(r1)); });
    return 0;
  }
  ensureAtLeast(scratch, w, h);
  // The columns the horizontal pass leaves are source's, as in place; then the caller's.
  const bool horizontal = gaussPassRuns(sigmaX);
  ninePasses(source.data, source.step, destination.data, destination.step, scratch.data, scratch.step, w, h, sigmaX,
             sigmaY, [&](int r0, int r1) {
               // Only needed when the horizontal pass ran. Otherwise the outer columns already
               // hold the vertical pass's output, and copying source over them would undo it.
               for (int y = r0; horizontal && y < r1; ++y)
                 keepOuterColumns(source.row(y), destination.row(y), w);
               // Comes after the outer columns are restored, since the rows count as final only
               // then.
               if (rowsDone) rowsDone(r0, r1);
             });
  return 1;
}

// r0 and r1 are plane rows, while out and scratch start at the band's first row. The vertical pass
// reads up to four source rows on either side of the band, so source must stay unchanged while
// other bands are being filtered.
void guass9Rows(const PlaneImage<int16_t>& source, int r0, int r1, int16_t* out, int outStep, int16_t* scratch,
                int scratchStep, float sigmaX, float sigmaY) {
  const int w = source.size.width;
  const NinePasses<int16_t> passes(source.data, source.step, w, source.size.height, sigmaX, sigmaY);
  passes.verticalRows(r0, r1, scratch, scratchStep);
  passes.horizontalRows(r1 - r0, scratch, scratchStep, out, outStep);
  for (int y = r0; passes.horizontal && y < r1; ++y)
    keepOuterColumns(source.row(y), prim::rowPtr(out, outStep, y - r0), w);
}

int gauss9Planes16s(PlaneImage3<int16_t>& img, const float sigmaX[3], const float sigmaY[3],
                    PlaneImage<int16_t>& scratch) {
  // One running sigma among the six is enough to send all three planes through the scratch.
  if (std::none_of(sigmaX, sigmaX + 3, gaussPassRuns) && std::none_of(sigmaY, sigmaY + 3, gaussPassRuns))
    return 0;
  threePlanes(img, sigmaX, sigmaY, scratch);
  return 1;
}

int gauss9Planes16s(PlaneImage3<int16_t>& img, const float sigmaX[3], const float sigmaY[3]) {
  if (std::none_of(sigmaX, sigmaX + 3, gaussPassRuns) && std::none_of(sigmaY, sigmaY + 3, gaussPassRuns))
    return 0;
  PlaneHolder<PlaneImage<int16_t>> scratch;
  allocPlaneImage(scratch.get(), img.size.width, img.size.height);
  return gauss9Planes16s(img, sigmaX, sigmaY, *scratch);
}

int gauss9Planes8u(PlaneImage3<uint8_t>& img, const float sigmaX[3], const float sigmaY[3],
                   PlaneImage<uint8_t>& scratch) {
  // No sigma test comes first, so even with every pass off the planes are copied to the scratch
  // and back.
  threePlanes(img, sigmaX, sigmaY, scratch);
  return 1;
}

}  // namespace planefilter
