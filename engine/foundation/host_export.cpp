// Float images and planes to host pixels, from the host's first pixel. The source is
// first multiplied in place to code values (by 256 or 32768) and keeps that scaling.
#include "foundation/host_layout.h"
#include "prim/arith.h"

using namespace hostdetail;

namespace {

// Scales one float plane to code values and writes it into host channel `channel`.
template <class L>
void exportPlane(float* plane, int planeStep, prim::Size size, int channel, uint8_t* host, int step) {
  using S = typename L::Sample;
  prim::mulC(plane, planeStep, 1.0f / L::scale, plane, planeStep, size);
  prim::mapChannels<1, L::samples, 1>(plane, planeStep, 0, samples<S>(host), step, channel, size, ToHost<S>{});
}

}  // namespace

int exportImage3f(IMG3<float>* src, int type, uint8_t* host, int step) {
  return withColourLayout(type, [&](auto layout) {
    using L = decltype(layout);
    using S = typename L::Sample;
    prim::mulC<3>(src->roiOrigin, src->step, 1.0f / L::scale, src->roiOrigin, src->step, src->roiSize());
    src->status = prim::mapChannels<3, L::samples, 3>(src->roiOrigin, src->step, 0, samples<S>(host), step, L::first,
                                                      src->size(), ToHost<S>{});
  });
}

int exportPlaneBuffers3f(float* const planes[3], const int planeSteps[3], const prim::Size* size, int type,
                         uint8_t* host, int step) {
  return withColourLayout(type, [&](auto layout) {
    using L = decltype(layout);
    for (int c = 0; c < 3; ++c) exportPlane<L>(planes[c], planeSteps[c], *size, L::first + c, host, step);
  });
}

int exportPlanes3f(GIMG<float>* const planes[3], int type, uint8_t* host, int step) {
  float* const data[3] = {planes[0]->roiOrigin, planes[1]->roiOrigin, planes[2]->roiOrigin};
  const int steps[3] = {planes[0]->step, planes[1]->step, planes[2]->step};
  const prim::Size size = planes[0]->size();
  return exportPlaneBuffers3f(data, steps, &size, type, host, step);
}

int exportGrayPlane(GIMG<float>* src, int type, uint8_t* host, int step) {
  return withGrayLayout(type, [&](auto layout) {
    exportPlane<decltype(layout)>(src->roiOrigin, src->step, src->size(), 0, host, step);
  });
}
