// Host pixels to float images and planes, from the host's first pixel or a given pixel,
// with the centring offset of 0.49 code steps.
#include "foundation/host_layout.h"

using namespace hostdetail;

int importHostImage3f(int type, const uint8_t* host, int step, int x, int y, IMG3<float>* dst) {
  return withColourLayout(type, [&](auto layout) {
    using L = decltype(layout);
    using S = typename L::Sample;
    // Cannot be null here, because the layout switch has already accepted the type.
    const uint8_t* origin = pixelAddress(type, host, step, x, y);
    // Reading starts at sample L::first, which skips the unused leading sample of four-sample
    // pixels. An 8-bit 128 becomes 128.49 / 256, about 0.5019.
    dst->status = prim::mapChannels<L::samples, 3, 3>(samples<S>(origin), step, L::first, dst->roiOrigin, dst->step,
                                                      0, dst->size(), ToFloat<S>{L::scale, 0.49f * L::scale});
  });
}

int importPlanes3f(int type, const uint8_t* host, int step, GIMG<float>* const planes[3]) {
  return withColourLayout(type, [&](auto layout) {
    using L = decltype(layout);
    using S = typename L::Sample;
    const prim::Size size = planes[0]->size();
    for (int c = 0; c < 3; ++c)
      planes[c]->status = prim::mapChannels<L::samples, 1, 1>(samples<S>(host), step, L::first + c, planes[c]->roiOrigin,
                                                              planes[c]->step, 0, size,
                                                              ToFloat<S>{L::scale, 0.49f * L::scale});
  });
}

int importPlanesAt(int type, const uint8_t* host, int step, int, int, int x, int y, int w, int h,
                   GIMG<float>* planes[3]) {
  for (int c = 0; c < 3; ++c) {
    if (planes[c] && planes[c]->width == w && planes[c]->height == h) continue;
    if (planes[c]) {
      // release() comes before delete because it throws on a damaged guard, while the destructor
      // would stay silent.
      planes[c]->release();
      delete planes[c];
      // Cleared before the allocation below, which may throw, so that the caller's array is not
      // left pointing at a deleted image.
      planes[c] = nullptr;
    }
    planes[c] = new GIMG<float>(w, h);
  }
  const uint8_t* origin = pixelAddress(type, host, step, x, y);
  // Gray types do get an address, but importPlanes3f refuses them, so they end in 0 as well.
  if (!origin) return 0;
  return importPlanes3f(type, origin, step, planes) ? 3 : 0;
}

int importGrayPlane(int type, const uint8_t* host, int step, GIMG<float>* dst) {
  return withGrayLayout(type, [&](auto layout) {
    using L = decltype(layout);
    using S = typename L::Sample;
    // The status of the conversion is kept in dst; the return value tells only whether the type
    // was a gray one.
    dst->status = prim::mapChannels<1, 1, 1>(samples<S>(host), step, 0, dst->roiOrigin, dst->step, 0, dst->size(),
                                             ToFloat<S>{L::scale, 0.49f * L::scale});
  });
}
