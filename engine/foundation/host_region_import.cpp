// Import of a block of a host image into float planes, clipped to the image: the part
// inside the image is converted (scaled, no centring offset) into the top-left of each
// plane, and the columns and rows beyond the image's right and bottom edges repeat its
// last column and row (the bottom-right block the corner pixel).
#include <algorithm>

#include "foundation/borders.h"
#include "foundation/host_layout.h"

using namespace hostdetail;

namespace {

template <class L>
void importClipped(int type, const uint8_t* host, int step, int imageWidth, int imageHeight, int x, int y,
                   GIMG<float>* const planes[], int count) {
  using S = typename L::Sample;
  const int W = planes[0]->width, H = planes[0]->height;
  const int padRight = std::max(x - imageWidth + W, 0);
  const int padBottom = std::max(y - imageHeight + H, 0);
  const prim::Size copy{W - padRight, H - padBottom};
  const S* origin = samples<S>(pixelAddress(type, host, step, x, y));
  for (int c = 0; c < count; ++c) {
    GIMG<float>* p = planes[c];
    p->status = prim::mapChannels<L::samples, 1, 1>(origin, step, L::first + c, p->roiOrigin, p->step, 0, copy,
                                                    ToFloat<S>{L::scale, 0.0f});
    if (copy.width > 0 && copy.height > 0)
      replicateEdges<float, 1>(p->roiOrigin, p->step, {W, H}, 0, padBottom, 0, padRight);
  }
}

}  // namespace

int importGrayRegion(int type, const uint8_t* host, int step, int imageWidth, int imageHeight, int x, int y,
                     GIMG<float>* dst) {
  GIMG<float>* const planes[1] = {dst};
  return withGrayLayout(type, [&](auto layout) {
    importClipped<decltype(layout)>(type, host, step, imageWidth, imageHeight, x, y, planes, 1);
  });
}

int importHostRegion3f(int type, const uint8_t* host, int step, int imageWidth, int imageHeight, int x, int y,
                       GIMG<float>* const planes[3]) {
  return withColourLayout(type, [&](auto layout) {
    importClipped<decltype(layout)>(type, host, step, imageWidth, imageHeight, x, y, planes, 3);
  });
}
