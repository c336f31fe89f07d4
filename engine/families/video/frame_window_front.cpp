// A window of RGB16 frames around a centre frame, the centre's result written back.
#include "foundation/plane_image.h"
#include "families/video/frame_layout.h"
#include "families/video/single_frame_zoom_fronts.h"

int frameWindowFrontRGB16(uint16_t* const* frames, int n, int w, int h, int, int, int, int keepYuv) {
  if (n < 0 || n > 3) return 0;
  PlaneHolder<PlaneImage3<int16_t>> result;
  allocPlaneImage3(result.get(), w, h);
  importRGB16Plane(reinterpret_cast<const int16_t*>(frames[n]), 3 * w, w, h, result.get());
  exportRGB16PlanesB(result.get(), frames[n], w, h, keepYuv == 0);
  return 1;
}
